// Text flights: capture of the departing text's glyphs before the commit, and each frame the
// departing and landing glyphs drawn into one moving rectangle with crossing alphas.
#pragma once

#include <cstdint>
#include <utility>

#include "quarl_motion/value.h"
#include "runtime/state/fwd.h"

namespace quarl::runtime::text_flights {

// The text's extent in window points and the origin its glyphs are placed at.
std::pair<quarl_motion::value::Rect, quarl_motion::value::Vec2> text_extent(
    const LayoutState& layout, std::uint32_t i, quarl_motion::value::Vec2 origin);
// The frame's flight requests take their departing text's glyphs where they were drawn; launch
// sources become launch requests.
void capture_flights(MotionState& motion, const LayoutState& layout, const PaintState& paint);
// Each flight whose landing node is present measures, then draws its departing and landing glyphs.
void draw_text_flights(MotionState& motion, const LayoutState& layout, PaintState& paint);

}  // namespace quarl::runtime::text_flights
