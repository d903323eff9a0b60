// Growth rows as the paint build places them, and the growth-row key map it keeps.
#pragma once

#include <utility>
#include <vector>

#include "runtime/state/fwd.h"
#include "runtime/state/types_fwd.h"

namespace quarl::runtime::growth_rows {

// Paint: the rows of `list` placed this frame, as (position, height), and the key map of only
// those.
void place_growth_rows(MotionState& motion, const LayoutState& layout, types::NodeId list,
                       std::vector<std::pair<float, float>>& placed);

}  // namespace quarl::runtime::growth_rows
