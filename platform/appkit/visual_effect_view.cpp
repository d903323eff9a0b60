/*
 * Picks one of three tints by material, each with a dark and a light form, and fills the layer
 * with it.
 */
#include "platform/appkit/visual_effect_view.h"

namespace platform::appkit {

// Wants a layer from the start, because the tint is painted only through the layer callback below.
VisualEffectView::VisualEffectView(cg::Rect frame) : View(frame) { setWantsLayer(true); }

void VisualEffectView::setMaterial(VisualEffectMaterial material) {
  material_ = material;
  setNeedsDisplay(true);
}

// Computed on each call, so a changed appearance shows at the next layer drawing.
cg::Color VisualEffectView::tint() const {
  bool dark = effectiveAppearance()->isDark();
  switch (material_) {
    case VisualEffectMaterial::hudWindow:
    case VisualEffectMaterial::fullScreenUI:
      return dark ? cg::Color{0.12, 0.12, 0.12, 0.9} : cg::Color{0.2, 0.2, 0.2, 0.85};
    case VisualEffectMaterial::menu:
    case VisualEffectMaterial::popover:
      return dark ? cg::Color{0.2, 0.2, 0.21, 0.92} : cg::Color{0.96, 0.96, 0.96, 0.92};
    // Catches the initial sidebar material too.
    default:
      return dark ? cg::Color{0.16, 0.16, 0.17, 0.9} : cg::Color{0.91, 0.91, 0.93, 0.9};
  }
}

void VisualEffectView::drawRect(cg::Rect /*dirtyRect*/) {}

void VisualEffectView::drawLayerInContext(quartz::Layer& /*layer*/, cg::Context& context) {
  context.setFillColor(tint());
  context.fillRect(bounds());
}

}  // namespace platform::appkit
