// What apply asks of the virtual lists: the dropped rows' keys, the mounted-row keys, whether a
// list replaced its rows, and the room above a list's mounted rows.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/state/fwd.h"
#include "runtime/state/types_fwd.h"

namespace quarl::runtime::apply_virtual {

// Rebuilds every list's set of mounted row keys from its current window.
void refresh_mounted_rows(ScrollingState& lists);
// Whether the list node replaced its row keys in this commit without the steady mark.
bool rows_replaced(const ScrollingState& lists, const types::Node& list);
// The list's space above its window of mounted rows when `list` is a virtual list, else none.
std::optional<float> space_above(const ScrollingState& lists, const types::Node& list);
// Whether `node` is a row coming back into `list` whose key the landing holds re-admitted; adds its
// key to the list's mounted rows when it is.
bool readmit_row(const MotionState& motion, ScrollingState& lists, const types::Node& list,
                 const types::Node& node);

}  // namespace quarl::runtime::apply_virtual
