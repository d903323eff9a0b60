// Text selection by the pointer's press: the byte under a point of a text, and the selection a
// press starts or extends, counting clicks for words and lines.
#include "runtime/selection/press.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "runtime/links/origin.h"
#include "runtime/selection/model.h"
#include "runtime/selection/rebind.h"
#include "runtime/selection/selection.h"
#include "runtime/selection/units.h"
#include "runtime/state/hit.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/cursor.h"

namespace quarl::runtime {

// The window point is first turned back into the node's unrotated box, then brought to the
// layout's own pixels and looked up there; the byte found is last mapped from the shown text to
// the full one. A node without text or without a layout gives none.
std::optional<std::uint32_t> text_index_at(const LayoutState& layout, const PaintState& paint,
                                           std::uint32_t i, float x, float y) {
  const types::Node& n = layout.nodes[i];
  if (!n.text || !n.text_layout) return std::nullopt;
  const auto [box, point] = unturned_box_and_point(layout, paint, i, x, y);
  // A node drawn scaled shows its text at that scale.
  const float k = i < paint.drawn.size() ? std::fmax(paint.drawn[i].scale, 0.0001f) : 1.0f;
  const std::array<float, 2> o = links::origin(n, layout.scale);
  // With the box at 100, the point at 130, a drawn scale of 1.5, an origin of 4 and a layout scale
  // of 2, x becomes (30 / 1.5 - 4) * 2 = 32.
  const double lx = ((point[0] - box.left) / k - o[0]) * layout.scale;
  const double ly = ((point[1] - box.top) / k - o[1]) * layout.scale;
  std::size_t at = text::cursor::cursor_from_point(*n.text_layout, lx, ly).index;
  // The ellipsis of an elided text stands for what it hides.
  if (n.elision && at > n.elision->start) {
    // With bytes 5 to 20 hidden, a hit inside the ellipsis gives 20, and shown byte 10 behind it
    // gives 10 - 5 + 20 - 3 = 22.
    const std::size_t c = n.elision->start, r = n.elision->end;
    at = at < c + text_layout::Elision::kEllipsisBytes ? r : at - c + r - 3;
  }
  const std::size_t len = (**n.text).content.view().size();
  return static_cast<std::uint32_t>(std::min(at, len));
}

void select_from_press(WindowState& w, std::uint32_t i, std::uint32_t index, float x, float y) {
  const selectable::Parts p = selectable::parts_of(w);
  selectable::Held& h = w.input.held;
  const std::string& path = w.layout.nodes[i].path;
  // Each press is measured against the one before it, so quick presses on one spot count 1, 2, 3
  // and then stay at 3.
  std::uint8_t count = 1;
  if (const std::optional<selectable::LastPress>& last = h.last_press;
      last && last->path == path && w.motion.now - last->time <= w.input.double_click_interval &&
      std::abs(x - last->x) <= press::kSlop && std::abs(y - last->y) <= press::kSlop)
    count = last->count >= 2 ? 3 : static_cast<std::uint8_t>(last->count + 1);
  h.last_press = selectable::LastPress{path, w.motion.now, x, y, count};

  // Shift extends a selection of the same text or group from its anchor.
  const std::optional<selectable::ResolvedEnd> anchor = selectable::selection_holder_end(p);
  const selectable::ResolvedEnd at_press{i};
  bool same_scope = anchor && *anchor == at_press;
  if (anchor && !same_scope) {
    const std::optional<std::string> group = selectable::end_group_path(p, *anchor);
    same_scope = group && group == selectable::end_group_path(p, at_press);
  }
  if (same_scope && count == 1 && h.shift) {
    // The anchor stays as it is; the unit shrinks to the anchor's index, so the selection now runs
    // exactly from there to the pressed byte.
    h.unit = 0;
    h.unit_start = h.unit_end = h.anchor_index;
    h.focus_index = index;
    if (*anchor == at_press)
      h.focus.reset();
    else
      h.focus.emplace(path, std::string(selectable::content_of(p, i)));
    h.focus_row.reset();
  } else {
    // Counts 1, 2 and 3 become units 0, 1 and 2, and the unit around the byte is selected at once.
    h.unit = static_cast<std::uint8_t>(count - 1);
    const auto [a, b] = selectable::unit_in(p, i, index, h.unit);
    h.unit_start = h.anchor_index = a;
    h.unit_end = h.focus_index = b;
    h.anchor = path;
    h.anchor_text = std::string(selectable::content_of(p, i));
    h.focus.reset();
    // resolve_end tries the row forms first, so those of the old ends must go; seal_between
    // derives new ones from the fields set here and therefore runs last.
    h.anchor_row.reset();
    h.focus_row.reset();
  }
  h.selecting = true;
  selectable::seal_between(w);
}

}  // namespace quarl::runtime
