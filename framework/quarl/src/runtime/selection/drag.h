// A selection drag: the focus follows the pointer by the unit of the press that began it, inside
// the anchor's selection group.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "runtime/selection/model.h"
#include "runtime/state/fwd.h"

namespace quarl::runtime::selectable {

// The text and byte index at a window point inside the group: on the line of texts holding the
// point the nearest text, between lines the end of the line above or the start of the one below.
std::optional<std::pair<std::uint32_t, std::uint32_t>> group_point(const WindowState& rt,
                                                                   std::uint32_t group,
                                                                   const ResolvedEnd& anchor,
                                                                   float x, float y);
// Moves the held selection's focus to the point.
void drag_selection(WindowState& rt, float x, float y);

}  // namespace quarl::runtime::selectable
