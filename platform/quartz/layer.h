// Core Animation layers: geometry, visibility, contents and a tree of sublayers, rendered into a
// bitmap context on request (`renderInContext`). A layer draws its background colour, then its
// contents (an image) or what its delegate draws, then its border, then its sublayers in order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/cg/geometry.h"
#include "platform/cg/image.h"
#include "platform/foundation/attributed_string.h"
#include "platform/foundation/object.h"

namespace platform::quartz {

class Layer;

// What a layer without contents asks to draw itself (a layer-backed view draws its view).
class LayerDelegate {
 public:
  virtual ~LayerDelegate() = default;
  // The context's user space is the layer's bounds space.
  virtual void drawLayerInContext(Layer& layer, cg::Context& context) = 0;
};

class Layer : public foundation::Object {
 public:
  static std::shared_ptr<Layer> make() { return std::make_shared<Layer>(); }
  Layer() = default;

  cg::Rect bounds() const { return bounds_; }
  void setBounds(cg::Rect bounds) { bounds_ = bounds; }
  // The anchor point's place in the superlayer's coordinates.
  cg::Point position() const { return position_; }
  void setPosition(cg::Point position) { position_ = position; }
  // In unit coordinates of the bounds; (0.5, 0.5) by default.
  cg::Point anchorPoint() const { return anchorPoint_; }
  void setAnchorPoint(cg::Point anchor) { anchorPoint_ = anchor; }
  // Derived from bounds, position and anchor point; setting it moves the position.
  cg::Rect frame() const;
  void setFrame(cg::Rect frame);

  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  float opacity() const { return opacity_; }
  void setOpacity(float opacity) { opacity_ = opacity; }
  // The object the layer shows (an image); compared by identity.
  std::shared_ptr<foundation::Object> contents() const { return contents_; }
  void setContents(std::shared_ptr<foundation::Object> contents) {
    contents_ = std::move(contents);
  }

  std::optional<cg::Color> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<cg::Color> color) { backgroundColor_ = color; }
  std::optional<cg::Color> borderColor() const { return borderColor_; }
  void setBorderColor(std::optional<cg::Color> color) { borderColor_ = color; }
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double width) { borderWidth_ = width; }
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool masks) { masksToBounds_ = masks; }
  // Whether the layer's own space has y growing downwards (sublayers are placed from its top).
  bool isGeometryFlipped() const { return geometryFlipped_; }
  void setGeometryFlipped(bool flipped) { geometryFlipped_ = flipped; }
  // Held weakly; the object must be a LayerDelegate.
  std::shared_ptr<foundation::Object> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<foundation::Object> delegate) { delegate_ = std::move(delegate); }

  // Draws the layer and its sublayers into `context`, whose user space must be this layer's
  // bounds space (flipped when its geometry is). Hidden layers draw nothing; opacity multiplies.
  void renderInContext(cg::Context& context);

  Layer* superlayer() const { return superlayer_; }
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  void addSublayer(const std::shared_ptr<Layer>& layer);
  // At `index`, clamped to the end.
  void insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index);
  void removeFromSuperlayer();

  // The running animations by key, oldest first. An animation ends on the main run loop once its
  // duration has passed; one with an infinite duration repeats until it is removed.
  std::vector<std::string> animationKeys() const;
  void addAnimation(std::string key, double duration);
  void removeAnimationForKey(std::string_view key);
  void removeAllAnimations();

  std::string_view className() const override { return "CALayer"; }

 private:
  cg::Rect bounds_;
  cg::Point position_;
  cg::Point anchorPoint_{0.5, 0.5};
  bool hidden_ = false;
  float opacity_ = 1.0f;
  std::shared_ptr<foundation::Object> contents_;
  std::optional<cg::Color> backgroundColor_;
  std::optional<cg::Color> borderColor_;
  double borderWidth_ = 0;
  bool masksToBounds_ = false;
  bool geometryFlipped_ = false;
  std::weak_ptr<foundation::Object> delegate_;
  Layer* superlayer_ = nullptr;
  std::vector<std::shared_ptr<Layer>> sublayers_;
  struct Animation {
    std::string key;
    std::uint64_t serial;
  };
  std::vector<Animation> animations_;
};

class TextLayer : public Layer {
 public:
  // A text layer shows nothing, a plain string, or an attributed string.
  using String = std::variant<std::monostate, std::string, foundation::AttributedString>;
  static std::shared_ptr<TextLayer> make() { return std::make_shared<TextLayer>(); }

  const String& string() const { return string_; }
  void setString(String string) { string_ = std::move(string); }
  // 36 points and opaque white by default, as Core Animation's.
  double fontSize() const { return fontSize_; }
  void setFontSize(double size) { fontSize_ = size; }
  cg::Color foregroundColor() const { return foregroundColor_; }
  void setForegroundColor(cg::Color color) { foregroundColor_ = color; }
  std::string_view className() const override { return "CATextLayer"; }

 private:
  friend class Layer;
  String string_;
  double fontSize_ = 36;
  cg::Color foregroundColor_{1, 1, 1, 1};
};

}  // namespace platform::quartz

namespace platform::quartz {

// CATransaction: the implicit transaction that collects layer changes until the run loop commits
// it. `flush` commits it at once; the platform records each call.
class Transaction {
 public:
  static void begin();
  static void commit();
  static void flush();
};

}  // namespace platform::quartz
