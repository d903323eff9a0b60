/*
 * Stores a new window size and scale and decides whether they call for a relayout, which the
 * result reports.
 */
#include <cmath>

#include "flight/text_flight.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/runtime.h"

namespace quarl::runtime {

bool Runtime::change_viewport(float width, float height, float new_scale) {
  // When the window fits its content, a new height alone is only recorded: 400x300 to 400x320
  // returns false.
  if (fits_content && width == viewport[0] && new_scale == scale) {
    viewport = {width, height};
    return false;
  }
  if (width == viewport[0] && height == viewport[1] && new_scale == scale) return false;
  if (new_scale != scale) text_flights.clear();  // their glyphs were drawn at the old scale
  viewport = {width, height};
  scale = new_scale;
  scene.set_pixel_scale(new_scale);
  needs_relayout = true;
  return true;
}

bool Runtime::set_viewport(float width, float height, float new_scale) {
  // Must run before change_viewport, which overwrites the old height compared here when
  // content_height is empty.
  if (fits_content && animated_fitting && !fitting_running &&
      std::abs(height - content_height.value_or(viewport[1])) > 0.5f) {
    content_height.reset();
    needs_relayout = true;
    relayout_mark = false;
  }
  const bool changed = change_viewport(width, height, new_scale);
  if (changed) relayout_mark = false;
  return changed;
}

}  // namespace quarl::runtime
