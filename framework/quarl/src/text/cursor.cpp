/*
 * Answers caret and selection questions on top of the engine's geometry, adding what it does not
 * know about pills and line breaks. cursor_geometry is the base: line_edge and move_line ask it
 * for a caret rectangle and take the line at its vertical middle. move_line then goes back from a
 * point to a byte through cursor_from_point, so the two directions have to agree on where a pill's
 * edges lie.
 */
#include "text/cursor.h"

#include <algorithm>
#include <cmath>

#include "text/line_break.h"

namespace quarl::text::cursor {

using engine::Cluster;
using engine::Line;

namespace {

bool is_pill(const engine::InlineBox& box) { return (box.id & line_break::kPillBit) != 0; }
bool trailing(const engine::InlineBox& box) { return (box.id & 1) != 0; }

// The text byte a pill box counts as. A trailing box stands after its pill, so at index 9 it
// belongs to byte 8; at index 0 there is no byte before it.
std::optional<std::size_t> pill_byte(const engine::InlineBox& box) {
  if (!is_pill(box)) return std::nullopt;
  if (!trailing(box)) return box.index;
  if (box.index == 0) return std::nullopt;
  return box.index - 1;
}

bool plain(const engine::Layout& layout) {
  return layout.boxes().empty() && std::all_of(layout.lines().begin(), layout.lines().end(),
                                               [](const Line& l) { return l.start_offset == 0; });
}

}  // namespace

std::vector<std::pair<Rect, std::size_t>> range_boxes(const engine::Layout& layout,
                                                      std::size_t start, std::size_t end,
                                                      bool include_pills) {
  return engine::selection_with(layout, start, end, include_pills ? pill_byte : nullptr);
}

Rect cursor_geometry(Caret caret, const engine::Layout& layout, float width) {
  Rect r = engine::caret_rect(layout, caret, width);
  const auto& lines = layout.lines();
  // At a line break the caret belongs to the later line after a newline, or where its affinity
  // leads in the earlier cluster's direction.
  const auto [before, after] = engine::visual_clusters(layout, caret);
  // Tops are compared because a caret between two clusters of one line needs no correction.
  if (before && after && lines[before->line].top != lines[after->line].top) {
    const bool down = caret.affinity == Affinity::Downstream;
    // After a soft break a downstream caret moves to the later line if the earlier cluster runs
    // left to right, an upstream one if it runs right to left.
    if (lines[before->line].reason == engine::BreakReason::Explicit || down != before->rtl) {
      const auto [top, bottom] = engine::caret_span(lines[after->line]);
      r = {after->leading(), top, after->leading() + width, bottom};
    }
  }
  // Pills whose boxes stand at the caret's byte.
  std::vector<std::uint64_t> ids;
  for (const auto& box : layout.boxes()) {
    if (is_pill(box) && box.index == caret.index) ids.push_back(box.id);
  }
  if (ids.empty() || lines.empty()) return r;
  // The line is found again from the rectangle, as the step above may have moved the caret to
  // another line.
  const double mid = (r.y0 + r.y1) / 2;
  auto line_it = std::find_if(lines.begin(), lines.end(), [&](const Line& l) {
    return l.top <= mid && mid <= engine::line_bottom(l);
  });
  if (line_it == lines.end()) return r;
  const Line& line = *line_it;
  const engine::LineItem* leading = nullptr;
  for (const auto& item : line.items) {
    if (item.box == Cluster::kNone) continue;
    const auto& box = layout.boxes()[item.box];
    if (std::find(ids.begin(), ids.end(), box.id) == ids.end()) continue;
    // A trailing box decides at once: the caret stands at its right edge. With a line offset of
    // 10, x 30 and advance 4 that is 44. A leading box is only remembered, since a trailing one
    // may follow.
    if (trailing(box)) {
      const double x = line.offset + item.x + item.advance;
      return {x, r.y0, x + (r.x1 - r.x0), r.y1};
    }
    if (leading == nullptr) leading = &item;
  }
  if (leading == nullptr) return r;
  const double box_x = line.offset + leading->x, box_w = leading->advance;
  const std::size_t byte = layout.boxes()[leading->box].index;
  double x = box_x;
  for (const auto& item : line.items) {
    if (item.run == Cluster::kNone) continue;
    const auto [first, last] = layout.item_bytes(item);
    if (first <= byte && byte < last) {
      const double run_x = line.offset + item.x;
      // The caret stands one box width before the run holding the pill's byte. A box at 40 with
      // width 6 and a run at 46 give 40, the box's own edge; a run at 60 gives 54.
      x = std::abs(box_x + box_w - run_x) < 1 ? box_x : run_x - box_w;
      break;
    }
  }
  return {x, r.y0, x + (r.x1 - r.x0), r.y1};
}

Caret cursor_from_point(const engine::Layout& layout, double x, double y) {
  if (plain(layout)) return engine::hit(layout, x, y);
  return engine::hit(layout, x, y, [](const engine::InlineBox& box) -> std::optional<Caret> {
    if (!is_pill(box)) return std::nullopt;
    // The affinity ties the caret to the pill's side: upstream to the text before its end,
    // downstream to the text from its start.
    return Caret{box.index, trailing(box) ? Affinity::Upstream : Affinity::Downstream};
  });
}

std::size_t line_edge(const engine::Layout& layout, std::size_t byte, bool end) {
  const auto& lines = layout.lines();
  if (lines.empty()) return byte;
  const Rect r = cursor_geometry({byte, Affinity::Downstream}, layout, 0);
  const Line& line = lines[engine::line_at(layout, (r.y0 + r.y1) / 2)];
  if (!end) return line.start;
  // The end lies before the newline. If line.end is 7 and one cluster covers bytes 5 and 6, the
  // result is 5, so a two-byte break is not split. The first test keeps line.end - 1 from wrapping
  // on an empty line.
  if (line.start < line.end && line.reason == engine::BreakReason::Explicit) {
    const auto& clusters = layout.clusters();
    for (std::size_t c = line.cluster_begin; c < line.cluster_end; ++c) {
      if (clusters[c].box == Cluster::kNone && clusters[c].start <= line.end - 1 &&
          line.end - 1 < clusters[c].end) {
        return clusters[c].start;
      }
    }
    return line.end - 1;
  }
  return line.end;
}

std::optional<std::size_t> move_line(const engine::Layout& layout, std::size_t byte, bool down) {
  const auto& lines = layout.lines();
  if (lines.empty()) return std::nullopt;
  const Rect r = cursor_geometry({byte, Affinity::Downstream}, layout, 0);
  const double y = (r.y0 + r.y1) / 2;
  std::size_t target;
  // A caret above the layout counts as being on the first line: up leads to byte 0, down to the
  // second line if there is one.
  if (y < 0) {
    if (!down) return 0;
    if (lines.size() == 1) return std::nullopt;
    target = 1;
  } else {
    const std::size_t li = engine::line_at(layout, y);
    if (down && li + 1 >= lines.size()) return std::nullopt;
    if (!down && li == 0) return 0;
    target = down ? li + 1 : li - 1;
  }
  const Line& t = lines[target];
  // Aims at the vertical middle of the target line, where the hit cannot fall on a neighbour: top
  // 20 and height 16 give 28.
  return cursor_from_point(layout, r.x0, t.top + t.line_height / 2).index;
}

}  // namespace quarl::text::cursor
