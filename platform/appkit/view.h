// Views: a tree of rectangles, each with a frame in its superview's coordinates and bounds in its
// own. Coordinates grow upwards from the bottom-left corner unless a view is flipped (then its
// origin is its top-left corner and y grows downwards). A view that wants a layer, and every view
// below it, is layer-backed: its layer follows its geometry and sits in its superview's layer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/responder.h"
#include "platform/cg/geometry.h"
#include "platform/quartz/layer.h"

namespace platform::appkit {

class Window;

enum class WindowOrderingMode { below = -1, out = 0, above = 1 };

class View : public Responder {
 public:
  static std::shared_ptr<View> make(cg::Rect frame) { return std::make_shared<View>(frame); }
  explicit View(cg::Rect frame);
  ~View() override;

  cg::Rect frame() const { return frame_; }
  void setFrame(cg::Rect frame);
  void setFrameOrigin(cg::Point origin);
  void setFrameSize(cg::Size size);
  cg::Rect bounds() const { return bounds_; }
  void setBounds(cg::Rect bounds);
  void setBoundsOrigin(cg::Point origin);
  virtual bool isFlipped() const { return false; }

  View* superview() const { return superview_; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  void addSubview(const std::shared_ptr<View>& view);
  // Above or below `relativeTo` (a subview), or above or below all subviews when it is null.
  void addSubview(const std::shared_ptr<View>& view, WindowOrderingMode place,
                  const View* relativeTo);
  void removeFromSuperview();
  bool isDescendantOf(const View& view) const;
  // The window whose view tree holds this view.
  std::shared_ptr<Window> window() const;

  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  bool isHiddenOrHasHiddenAncestor() const;
  double alphaValue() const { return alpha_; }
  void setAlphaValue(double alpha);
  bool needsDisplay() const { return needsDisplay_; }
  void setNeedsDisplay(bool needs) { needsDisplay_ = needs; }

  bool wantsLayer() const { return wantsLayer_; }
  void setWantsLayer(bool wants);
  // The backing layer while the view is layer-backed, else null.
  std::shared_ptr<quartz::Layer> layer() const { return layer_; }

  // Conversions between this view's coordinates and another view's; a null view means the base
  // coordinates of the window (origin at the bottom-left corner of the window's frame).
  cg::Point convertPointToView(cg::Point point, const View* view) const;
  cg::Point convertPointFromView(cg::Point point, const View* view) const;
  cg::Rect convertRectToView(cg::Rect rect, const View* view) const;
  cg::Rect convertRectFromView(cg::Rect rect, const View* view) const;

  Responder* nextResponder() const override;
  std::string_view className() const override { return "NSView"; }

 protected:
  // Called after the view joined or left a window's view tree.
  virtual void viewDidMoveToWindow() {}

 private:
  friend class Window;
  cg::Point toSuperview(cg::Point point) const;
  cg::Point fromSuperview(cg::Point point) const;
  cg::Point toBase(cg::Point point) const;
  cg::Point fromBase(cg::Point point) const;
  void setWindow(const std::weak_ptr<Window>& window, Window* raw);
  void updateLayerBacking();
  void syncLayerGeometry();

  cg::Rect frame_;
  cg::Rect bounds_;
  View* superview_ = nullptr;
  std::vector<std::shared_ptr<View>> subviews_;
  std::weak_ptr<Window> window_;
  Window* windowRaw_ = nullptr;
  bool hidden_ = false;
  double alpha_ = 1.0;
  bool needsDisplay_ = false;
  bool wantsLayer_ = false;
  std::shared_ptr<quartz::Layer> layer_;
};

// The base of controls: a view with a value shown as text and an enabled state.
class Control : public View {
 public:
  static std::shared_ptr<Control> make(cg::Rect frame) { return std::make_shared<Control>(frame); }
  using View::View;

  const std::string& stringValue() const { return stringValue_; }
  void setStringValue(std::string value);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  std::string_view className() const override { return "NSControl"; }

 private:
  std::string stringValue_;
  bool enabled_ = true;
};

}  // namespace platform::appkit
