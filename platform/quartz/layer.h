// Core Animation layers: geometry, visibility, contents and a tree of sublayers. Nothing is
// drawn yet; readers see what a layer tree holds.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/cg/geometry.h"
#include "platform/foundation/attributed_string.h"
#include "platform/foundation/object.h"

namespace platform::quartz {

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

  Layer* superlayer() const { return superlayer_; }
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  void addSublayer(const std::shared_ptr<Layer>& layer);
  // At `index`, clamped to the end.
  void insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index);
  void removeFromSuperlayer();

  std::string_view className() const override { return "CALayer"; }

 private:
  cg::Rect bounds_;
  cg::Point position_;
  cg::Point anchorPoint_{0.5, 0.5};
  bool hidden_ = false;
  float opacity_ = 1.0f;
  std::shared_ptr<foundation::Object> contents_;
  Layer* superlayer_ = nullptr;
  std::vector<std::shared_ptr<Layer>> sublayers_;
};

class TextLayer : public Layer {
 public:
  // A text layer shows nothing, a plain string, or an attributed string.
  using String = std::variant<std::monostate, std::string, foundation::AttributedString>;
  static std::shared_ptr<TextLayer> make() { return std::make_shared<TextLayer>(); }

  const String& string() const { return string_; }
  void setString(String string) { string_ = std::move(string); }
  std::string_view className() const override { return "CATextLayer"; }

 private:
  String string_;
};

}  // namespace platform::quartz
