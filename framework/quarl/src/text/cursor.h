// Caret and selection geometry of laid-out text, with pill chips as single units, soft and hard
// breaks and indented lines. Coordinates are the layout's (pixels at its scale, origin at its top
// left); byte indices are UTF-8 offsets into the laid-out text.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "text/engine/cursor.h"
#include "text/engine/layout.h"

namespace quarl::text::cursor {

using engine::Affinity;
using engine::Caret;
using engine::Rect;

// Selection rectangles of [start, end) with their line indices; pill boxes of the range too
// when asked.
std::vector<std::pair<Rect, std::size_t>> range_boxes(const engine::Layout& layout,
                                                      std::size_t start, std::size_t end,
                                                      bool include_pills);
// The caret's rectangle; a caret at a pill's start stands before the chip, at its end after it.
Rect cursor_geometry(Caret caret, const engine::Layout& layout, float width);
// The caret under a point; a click in a pill's box gives the pill's start or end.
Caret cursor_from_point(const engine::Layout& layout, double x, double y);
// The start or end of the visual line holding the byte (before a closing newline).
std::size_t line_edge(const engine::Layout& layout, std::size_t byte, bool end);
// The byte one line up or down at the caret's x; none below the last line.
std::optional<std::size_t> move_line(const engine::Layout& layout, std::size_t byte, bool down);

}  // namespace quarl::text::cursor
