// The edge fades a stuck node shows: what its scroller inherits from outside, each node on the way
// down to it bringing the fades its sticky setting declares.
#pragma once

#include "runtime/state/window.h"

namespace quarl::runtime::sticky {
enum class Edge : std::uint8_t;
enum class FadeSet : std::uint8_t;
}  // namespace quarl::runtime::sticky

namespace quarl::runtime {

// The edge fade a stuck node shows on `edge` as (length, position), device pixels: what `stop`
// inherits (its clip's soft edges for the first set; no second set is handed down here, so the
// second gives none), then each node below it down to `i` bringing its declared fades. Reads
// the build's tables: those nodes must be placed first.
std::pair<float, float> sticky_fade(const ScrollingState& scrolling, const MotionState& motion,
                                    const LayoutState& layout, const PaintState& paint,
                                    std::uint32_t i, std::uint32_t stop, sticky::Edge edge,
                                    sticky::FadeSet which);

}  // namespace quarl::runtime
