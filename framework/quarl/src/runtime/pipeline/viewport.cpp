/*
 * Stores a reported window size and scale and says whether the change needs a relayout.
 * set_viewport compares a fitted window's height with its content first, since change_viewport
 * then overwrites the viewport that comparison may fall back on.
 */
#include "runtime/pipeline/viewport.h"

#include <cmath>

#include "flight/text_flight.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/state/layout.h"
#include "runtime/state/motion.h"

namespace quarl::runtime::frames {

bool change_viewport(LayoutState& window, MotionState& motion, float width, float height,
                     float scale) {
  // Going from 400x300 to 400x340 stores the new height and asks for no relayout.
  if (window.fits_content && width == window.viewport[0] && scale == window.scale) {
    window.viewport = {width, height};
    return false;
  }
  if (width == window.viewport[0] && height == window.viewport[1] && scale == window.scale)
    return false;
  if (scale != window.scale)
    motion.text_flights.clear();  // their glyphs were drawn at the old scale
  window.viewport = {width, height};
  window.scale = scale;
  motion.scene.set_pixel_scale(scale);
  window.needs_relayout = true;
  return true;
}

bool set_viewport(LayoutState& window, MotionState& motion, float width, float height,
                  float scale) {
  // With a content height of 300, a reported 300.4 passes as rounding, while 301 drops the fitted
  // height and sets `needs_relayout`, even though change_viewport may still return false.
  if (window.fits_content && window.animated_fitting && !window.fitting_running &&
      std::abs(height - window.content_height.value_or(window.viewport[1])) > 0.5f) {
    window.content_height.reset();
    window.needs_relayout = true;
    window.relayout_mark = false;
  }
  const bool changed = change_viewport(window, motion, width, height, scale);
  if (changed) window.relayout_mark = false;
  return changed;
}

}  // namespace quarl::runtime::frames
