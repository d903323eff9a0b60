// Visual-effect views: translucent material that the window server blends with what lies behind
// the window. They are always layer-backed. Their look comes from the compositor, so a view
// drawing (`cacheDisplayInRect`) leaves their area as it was; rendering their layer
// (`renderInContext`) paints the material's tint, then their subviews.
#pragma once

#include "platform/appkit/view.h"

namespace platform::appkit {

enum class VisualEffectMaterial {
  titlebar = 3,
  selection = 4,
  menu = 5,
  popover = 6,
  sidebar = 7,
  headerView = 10,
  sheet = 11,
  windowBackground = 12,
  hudWindow = 13,
  fullScreenUI = 15,
  toolTip = 17,
  contentBackground = 18,
  underWindowBackground = 21,
  underPageBackground = 22,
};

class VisualEffectView : public View {
 public:
  explicit VisualEffectView(cg::Rect frame);
  VisualEffectMaterial material() const { return material_; }
  void setMaterial(VisualEffectMaterial material);
  // The material's tint in the view's effective appearance.
  cg::Color tint() const;

  void drawRect(cg::Rect dirtyRect) override;
  void drawLayerInContext(quartz::Layer& layer, cg::Context& context) override;
  std::string_view className() const override { return "NSVisualEffectView"; }

 private:
  VisualEffectMaterial material_ = VisualEffectMaterial::sidebar;
};

}  // namespace platform::appkit
