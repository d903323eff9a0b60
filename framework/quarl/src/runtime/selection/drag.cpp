/*
 * Moves the held selection to follow the pointer during a drag. group_point turns the pointer into
 * a node and byte index: it sorts the boxes of the group's shown texts, merges them into visual
 * lines, and picks a text on the pointer's line or an edge beside a gap. drag_selection widens
 * that point to the held unit and keeps the pressed unit selected. A changed focus element goes
 * through seal_between, while a change of indices alone only re-syncs the pins.
 */
#include "runtime/selection/drag.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "runtime/selection/model.h"
#include "runtime/selection/press.h"
#include "runtime/selection/rebind.h"
#include "runtime/selection/selection.h"
#include "runtime/selection/units.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime::selectable {
namespace {

struct Member {
  std::uint32_t node = 0;
  quarl::Edges box;
};

struct Line {
  float top = 0, bottom = 0;
  std::vector<Member> members;
};

// Members are sorted by top edge, so the earliest node of a line has to be searched for.
std::uint32_t lowest(const Line& l) {
  std::uint32_t out = l.members.front().node;
  for (const Member& m : l.members) out = std::min(out, m.node);
  return out;
}
std::uint32_t highest(const Line& l) {
  std::uint32_t out = l.members.front().node;
  for (const Member& m : l.members) out = std::max(out, m.node);
  return out;
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> group_point(const WindowState& rt,
                                                                   std::uint32_t group,
                                                                   const ResolvedEnd& anchor,
                                                                   float x, float y) {
  const Parts p = parts_of(rt);
  std::vector<Member> members;
  for (const std::uint32_t i : group_texts(p, group)) {
    if (const std::optional<quarl::Edges> box = shown_box(rt, i)) members.push_back({i, *box});
  }
  // strong_order stays a valid ordering even for NaN edges, which a plain less-than would not;
  // equal tops keep their incoming order.
  std::ranges::stable_sort(members, [](const Member& a, const Member& b) {
    return std::strong_order(a.box.top, b.box.top) < 0;
  });
  std::vector<Line> lines;
  for (const Member& m : members) {
    // Overlapping boxes share a line: after a box from 0 to 20, one from 15 to 30 joins and
    // extends the line to 30, while one starting at 20 would have opened a new line.
    if (!lines.empty() && m.box.top < lines.back().bottom) {
      if (!std::isnan(m.box.bottom))
        lines.back().bottom = std::max(lines.back().bottom, m.box.bottom);
      lines.back().members.push_back(m);
    } else {
      lines.push_back({m.box.top, m.box.bottom, {m}});
    }
  }
  for (const Line& l : lines) {
    if (!(l.top <= y && y < l.bottom)) continue;
    const Member* best = nullptr;
    float best_gap = 0;
    for (const Member& m : l.members) {
      // Zero inside the box, otherwise the horizontal distance: for a box from 10 to 50, x = 60
      // gives 10. On a tie the earlier member stays.
      const float gap = std::max({0.0f, m.box.left - x, x - m.box.right});
      if (!best || gap < best_gap) best = &m, best_gap = gap;
    }
    const std::optional<std::uint32_t> at = text_index_at(rt.layout, rt.paint, best->node, x, y);
    if (!at) return std::nullopt;
    return std::pair{best->node, *at};
  }
  const Line* above = nullptr;
  const Line* below = nullptr;
  for (const Line& l : lines) {
    if (l.bottom <= y) above = &l;
    if (!below && l.top > y) below = &l;
  }
  const auto end_of = [&](const Line& l) {
    const std::uint32_t n = highest(l);
    return std::pair{n, static_cast<std::uint32_t>(content_of(p, n).size())};
  };
  const auto start_of = [](const Line& l) { return std::pair{lowest(l), std::uint32_t{0}}; };
  // Between two lines the point stays on the anchor's side, so the next line is not touched until
  // the pointer reaches it.
  if (above && below) {
    const bool anchor_above = tree_order(p, anchor) < tree_order(p, {lowest(*below)});
    return anchor_above ? end_of(*above) : start_of(*below);
  }
  if (below) return start_of(*below);
  if (above) return end_of(*above);
  return std::nullopt;
}

void drag_selection(WindowState& rt, float x, float y) {
  const Parts p = parts_of(rt);
  Held& h = rt.input.held;
  const std::optional<ResolvedEnd> anchor = selection_holder_end(p);
  if (!anchor) {
    clear_held(h);
    sync_selection_pins(rt);
    return;
  }
  std::optional<std::pair<std::uint32_t, std::uint32_t>> at;
  const std::optional<std::string> group_path = end_group_path(p, *anchor);
  if (const std::optional<std::uint32_t> group = group_path ? live(p, *group_path) : std::nullopt) {
    at = group_point(rt, *group, *anchor, x, y);
  } else if (anchor->offscreen()) {
    // An off-screen anchor without a live group has no node to measure against, so the selection
    // stays as it is.
    return;
  } else if (const std::optional<std::uint32_t> i =
                 text_index_at(rt.layout, rt.paint, anchor->node, x, y)) {
    at = std::pair{anchor->node, *i};
  }
  if (!at) return;
  const auto [o, i] = *at;
  const auto [a, b] = unit_in(p, o, i, h.unit);
  if (!anchor->offscreen() && o == anchor->node) {
    // The pressed unit stays selected in both directions. With a word at 4 to 9 pressed, dragging
    // to a word at 0 to 3 gives 9 to 0, and to one at 10 to 14 gives 4 to 14.
    const std::uint32_t from = a < h.unit_start ? h.unit_end : h.unit_start;
    const std::uint32_t to = a < h.unit_start ? a : std::max(h.unit_end, b);
    if (!h.focus && from == h.anchor_index && to == h.focus_index) return;
    h.anchor_index = from;
    h.focus_index = to;
    const bool had_focus = h.focus.has_value();
    h.focus.reset();
    h.focus_row.reset();
    // Returning from another element changes what lies between the ends, so the fingerprint is
    // made anew.
    if (had_focus)
      seal_between(rt);
    else
      sync_selection_pins(rt);
    return;
  }
  const bool anchor_first = tree_order(p, *anchor) < tree_order(p, ResolvedEnd{o});
  // Dragging backward fixes the far edge of the pressed unit, again keeping it whole.
  const std::uint32_t from = anchor_first ? h.unit_start : h.unit_end;
  const std::uint32_t to = anchor_first ? b : a;
  const bool same_focus = h.focus && h.focus->first == rt.layout.nodes[o].path;
  if (same_focus && from == h.anchor_index && to == h.focus_index) return;
  h.anchor_index = from;
  h.focus_index = to;
  // The fingerprint covers only content strictly between the end elements, so new indices in the
  // same ones leave it valid.
  if (same_focus) {
    sync_selection_pins(rt);
    return;
  }
  h.focus.emplace(rt.layout.nodes[o].path, std::string(content_of(p, o)));
  h.focus_row.reset();
  seal_between(rt);
}

}  // namespace quarl::runtime::selectable
