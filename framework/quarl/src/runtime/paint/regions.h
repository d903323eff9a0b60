// The draw-list build's record, as it paints each node, of where the frame put what input reads
// back: hit regions, help targets and drop targets.
#pragma once

#include <cstdint>

#include "quarl_base/geometry.h"
#include "runtime/state/regions.h"

namespace quarl::runtime {
struct WindowState;
}

namespace quarl::runtime::paint {

// The regions a node painted at `box` (device pixels, in its turn's frame) within `clip` (device
// pixels, the same frame) leaves: its hit regions, help target and drop target. Called for nodes
// the walk drew, in paint order.
void record_regions(WindowState& rt, std::uint32_t i, const quarl::Edges& box,
                    const quarl::Edges& clip);

}  // namespace quarl::runtime::paint
