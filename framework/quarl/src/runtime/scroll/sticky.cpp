// Keep requests become holds on the kept element's scroller; reveals leave pending reveals.
#include "runtime/scroll/sticky.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "el/sticky.h"
#include "el/tx.h"
#include "el/virtual_list.h"
#include "growth/group.h"
#include "runtime/commit/flatten.h"
#include "runtime/commit/measure.h"
#include "runtime/commit/virtual_window.h"
#include "runtime/motion/tracks.h"
#include "runtime/scroll/reveal.h"
#include "runtime/state/focus_order.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/selection.h"
#include "runtime/state/sticky.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {
namespace {

// Key path `path` lies strictly below `within`.
bool under(std::string_view within, std::string_view path) {
  // The slash test keeps "a/bc" from counting as below "a/b", while "a/b/c" does. The size test
  // comes first, so the index is in range.
  return path.size() > within.size() && path.starts_with(within) && path[within.size()] == '/';
}

// A commit with no request in it, as the scroll holds ask for one.
void commit_empty(WindowState& rt) {
  el::tx::Tx empty;
  commit::commit(rt, empty);
}

}  // namespace

// The test that the scrolling code runs after moving an offset: a commit is worth its cost only
// when some list now needs rows other than those it has mounted.
bool some_list_wants_window(const WindowState& w) {
  return std::any_of(w.scrolling.virtual_lists.begin(), w.scrolling.virtual_lists.end(),
                     [&](const auto& entry) { return wants_window(w, entry.first, entry.second); });
}

// Drawn boxes and nodes are read with the same index, so anything that mixes the two must check
// this first. An empty layout counts as not drawn.
bool drawn_current(const LayoutState& layout, const PaintState& paint) {
  return !layout.nodes.empty() && paint.drawn_boxes.size() == layout.nodes.size() &&
         paint.drawn.size() == layout.nodes.size();
}

bool stack_growing(const MotionState& motion, const LayoutState& layout, std::uint32_t scroller) {
  const std::optional<std::uint32_t> stack = tracks::scroll_stack(layout, motion, scroller);
  if (!stack) return false;
  const auto g = motion.growth_groups.find(layout.nodes[*stack].id.value);
  return g != motion.growth_groups.end() && g->second.growing;
}

// Decides whether a scroller may hold its visible row by itself. An explicit keep or a pending
// reveal takes precedence, and the scroller must be at rest: away from its top by more than half a
// pixel, not stuck to its end, and not moving, gliding or just moved by a request.
bool anchor_holds(const ScrollingState& scrolling, const LayoutState& layout,
                  std::uint32_t scroller) {
  const std::optional<std::string>& key = layout.nodes[scroller].key;
  if (key && (std::ranges::any_of(scrolling.keeps,
                                  [&](const auto& k) { return k.scroller_key == *key; }) ||
              std::ranges::any_of(scrolling.reveals,
                                  [&](const auto& r) { return r.scroller_key == *key; })))
    return false;
  const auto st = scrolling.scrolls.find(layout.nodes[scroller].id.value);
  if (st == scrolling.scrolls.end()) return false;
  const types::ScrollState& s = st->second;
  return s.offset_y > 0.5 && !s.stuck && !s.moving && !s.wheel_moved && s.velocity_y == 0 &&
         !s.glide_y;
}

std::optional<std::uint32_t> anchor_row(const ScrollingState& scrolling, const MotionState& motion,
                                        const LayoutState& layout, const PaintState& paint,
                                        std::uint32_t scroller) {
  // A virtual list gets no anchor from here, whether it is the scroller itself or is met on the
  // way down.
  if (!drawn_current(layout, paint) ||
      scrolling.virtual_lists.contains(layout.nodes[scroller].path))
    return std::nullopt;
  const float b = paint.drawn_boxes[scroller].y, c = paint.drawn_boxes[scroller].h;
  std::uint32_t in = scroller;
  for (;;) {
    // The first child that shows in the band and neither sticks nor leaves.
    std::optional<std::uint32_t> candidate;
    const std::string& within = layout.nodes[in].path;
    // Relies on nodes being stored parent first with each subtree in one run: the first path
    // outside `within` ends the subtree. Deeper descendants are in the run too, so the parent test
    // keeps just the direct children.
    for (std::uint32_t i = in + 1; i < layout.nodes.size() && under(within, layout.nodes[i].path);
         ++i) {
      if (layout.nodes[i].parent != in) continue;
      const quarl_motion::value::Rect& r = paint.drawn_boxes[i];
      if (r.w > 0 && r.h > 0 && r.y < b + c && r.y + r.h > b + 0.5f &&
          !sticky_of(scrolling, layout, i) && !subtree_exiting(motion, layout, i)) {
        candidate = i;
        break;
      }
    }
    if (!candidate || scrolling.virtual_lists.contains(layout.nodes[*candidate].path))
      return std::nullopt;
    // A row whose top edge shows is the anchor, even if its lower part is cut off. With a band
    // starting at 100, a row drawn from 60 to 140 fails this and is searched inside, where a child
    // drawn at 105 would be taken.
    if (paint.drawn_boxes[*candidate].y >= b - 0.5f) return candidate;
    // It straddles the top edge: a row inside it may show whole.
    const std::uint32_t next = *candidate + 1;
    // A first child directly follows its parent in node order, so looking at the next node tells
    // whether there is anything to search.
    if (next < layout.nodes.size() && layout.nodes[next].parent == candidate) {
      in = *candidate;
      continue;
    }
    return candidate;
  }
}

// Collects one row path for each vertical scroller that has anchoring on and is at rest. Paths are
// returned rather than indices, so capture_keeps can treat them like keys asked for by a handler.
std::vector<std::string> anchor_keeps(const ScrollingState& scrolling, const MotionState& motion,
                                      const LayoutState& layout, const PaintState& paint) {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < layout.nodes.size(); ++i) {
    const types::Node& n = layout.nodes[i];
    if (n.cold.is_none() || !n.cold->scroll_edges.anchoring) continue;
    if (scroll_axes(n) != ScrollAxes::kVertical || !anchor_holds(scrolling, layout, i)) continue;
    if (const std::optional<std::uint32_t> row = anchor_row(scrolling, motion, layout, paint, i))
      out.push_back(layout.nodes[*row].path);
  }
  return out;
}

void capture_keeps(ScrollingState& scrolling, MotionState& motion, LayoutState& layout,
                   PaintState& paint, std::vector<sticky::Keep> asked) {
  // Holds are measured against the last drawn boxes; without them there is nothing to keep.
  if (!drawn_current(layout, paint)) return;
  // Anchors go in front of the requests that were asked for. Each new keep removes earlier ones of
  // the same scroller, so an explicit request wins over the automatic anchor, and the last of
  // several requests wins.
  std::vector<std::string> anchored = anchor_keeps(scrolling, motion, layout, paint);
  if (!anchored.empty()) {
    std::vector<sticky::Keep> all;
    all.reserve(anchored.size() + asked.size());
    for (std::string& key : anchored) all.push_back(sticky::Keep{std::move(key)});
    std::move(asked.begin(), asked.end(), std::back_inserter(all));
    asked = std::move(all);
  }
  const bool stuck_known = paint.sticky_shifts.size() == layout.nodes.size();
  for (const sticky::Keep& request : asked) {
    const std::optional<std::uint32_t> hold = routing::node(layout, motion, request.node_key);
    if (!hold) continue;
    const std::optional<std::uint32_t> scroller = vertical_scroller(motion, layout, *hold);
    // Keeps name their scroller by key, so one without a key cannot be held.
    if (!scroller || !layout.nodes[*scroller].key) continue;
    const std::string& container = *layout.nodes[*scroller].key;
    // The last value is the drawn distance from the scroller's top: an element drawn at 340 in a
    // scroller at 100 is held at 240.
    sticky::Keep keep{layout.nodes[*hold].path, container, std::nullopt,
                      paint.drawn_boxes[*hold].y - paint.drawn_boxes[*scroller].y};
    if (stuck_known) {
      // Finds the nearest header, from the kept element upwards, that is pushed down by sticking
      // to the top. sticky_of also reads the existing keeps, so this has to run before they are
      // erased below; otherwise a header stuck only through the previous keep would be missed.
      for (std::optional<std::uint32_t> at = hold; at && at != scroller;
           at = layout.nodes[*at].parent) {
        const std::optional<el::sticky::Sticky> st = sticky_of(scrolling, layout, *at);
        if (paint.sticky_shifts[*at] > 0 && st && st->edge == el::sticky::StickyEdge::Top) {
          keep.sticky_key = layout.nodes[*at].path;
          // Drawn distances include the scroller's scale, which is divided out here: 24 drawn at
          // scale 2 is stored as 12. The lower bound avoids dividing by zero.
          keep.sticky_offset = (paint.drawn_boxes[*at].y - paint.drawn_boxes[*scroller].y) /
                               std::max(paint.drawn[*scroller].scale, 1e-4f);
          break;
        }
      }
    }
    // A scroller follows one hold at a time, so a new keep drops both the older keep and any
    // pending reveal there.
    std::erase_if(scrolling.keeps,
                  [&](const sticky::Keep& k) { return k.scroller_key == container; });
    std::erase_if(scrolling.reveals,
                  [&](const sticky::Reveal& r) { return r.scroller_key == container; });
    for (std::optional<std::uint32_t> at = hold; at && at != scroller;
         at = layout.nodes[*at].parent) {
      if (!keep.growth_row) {
        if (const auto g = motion.growth_row_keys.find(layout.nodes[*at].id.value);
            g != motion.growth_row_keys.end())
          keep.growth_row = g->second;
      }
      const std::optional<std::uint32_t> parent = layout.nodes[*at].parent;
      // Remembers the nearest keyed row of a virtual list, so that apply_keeps can still place the
      // element once that row is no longer mounted. An element 30 below the top of its row gets a
      // row_offset of 30.
      if (!keep.list_key && parent && layout.nodes[*at].key &&
          scrolling.virtual_lists.contains(layout.nodes[*parent].path)) {
        keep.list_key = layout.nodes[*parent].path;
        keep.row_key = *layout.nodes[*at].key;
        keep.row_offset = layout.nodes[*hold].rect.y - layout.nodes[*at].rect.y;
      }
    }
    scrolling.keeps.push_back(std::move(keep));
  }
}

void apply_keeps(WindowState& w) {
  // A mounted kept element is followed by the motion step; one whose row left the mounted window
  // is put back through the row's place, committing again while that changes the window.
  for (int pass = 0; pass < 4 && !w.scrolling.keeps.empty(); ++pass) {
    // Runs again on each pass, because the commit that ended the previous one may have changed the
    // layout.
    tracks::step_scroll(w.layout, w.motion, w.scrolling, 0);
    bool changed = false;
    for (const sticky::Keep& keep : w.scrolling.keeps) {
      const std::optional<std::uint32_t> scroller =
          scroller_named(w.motion, w.layout, keep.scroller_key);
      if (!scroller) continue;
      const auto st = w.scrolling.scrolls.find(w.layout.nodes[*scroller].id.value);
      if (st == w.scrolling.scrolls.end()) continue;
      types::ScrollState& s = st->second;
      const std::optional<std::uint32_t> hold = routing::node(w.layout, w.motion, keep.node_key);
      if (hold && vertical_scroller(w.motion, w.layout, *hold) == scroller) {
        // Rows growing under a scroller stuck to its end would carry the kept element away.
        if (stack_growing(w.motion, w.layout, *scroller)) s.stuck = false;
        continue;
      }
      // An element that is neither mounted nor inside a virtual row has no known place, so its
      // scroller is left alone.
      if (!keep.list_key) continue;
      const auto list = w.scrolling.virtual_lists.find(*keep.list_key);
      if (list == w.scrolling.virtual_lists.end()) continue;
      const el::virtual_list::VirtualList& l = list->second;
      const std::optional<std::size_t> index = l.index_of(keep.row_key);
      if (!index) continue;
      const double top = l.list_top + l.pad_top + l.prefix(*index);
      // Solves for the offset that puts the element back where it was drawn. With the row at 900,
      // the element 30 into it and a held distance of 240, the offset is 690: the element lies at
      // 930, which is 240 below the top.
      const double to =
          std::clamp(top + keep.row_offset - keep.screen_offset, 0.0, std::max(s.max_y, 0.0));
      // The first pass writes the offset even if it hardly differs, which also clears any leftover
      // motion. Later passes skip differences under half a pixel, so the loop can settle before
      // its limit of four.
      if (pass > 0 && std::abs(to - s.offset_y) < 0.5) continue;
      s.offset_y = to;
      s.velocity_y = 0;
      s.glide_y.reset();
      s.glide_target_y.reset();
      // Landing at the very end sticks again, but only for a scroller of the kind that does so.
      // The per_node index is in range because scroller_named checks it.
      s.stuck =
          w.motion.per_node[*scroller].scroll == ScrollKind::kStickToBottom && to >= s.max_y - 0.5;
      s.wheel_moved = true;
      changed = true;
    }
    if (!changed || !some_list_wants_window(w)) return;
    // Committing waits until every keep has been handled, since the indices, iterators and
    // references used in the loop above may not survive it.
    commit_empty(w);
  }
}

// Returns the first match in node order. The loop is bounded by both arrays, so callers may use
// the result to index per_node without checking.
std::optional<std::uint32_t> scroller_named(const MotionState& motion, const LayoutState& layout,
                                            std::string_view key) {
  for (std::uint32_t i = 0; i < layout.nodes.size() && i < motion.per_node.size(); ++i) {
    if (layout.nodes[i].key == key && motion.per_node[i].scroll != ScrollKind::kNone &&
        motion.per_node[i].axes != ScrollAxes::kHorizontal)
      return i;
  }
  return std::nullopt;
}

}  // namespace quarl::runtime

namespace quarl::runtime {

// Read from the node's own description, not from per_node. Any sideways kind makes the answer
// horizontal, so this does not report a node as scrolling on both axes.
std::optional<ScrollAxes> scroll_axes(const types::Node& n) {
  if (n.cold.is_none() || n.cold->scroll == types::ScrollViewport::None) return std::nullopt;
  return n.cold->scroll_x_kind == types::ScrollXKind::None ? ScrollAxes::kVertical
                                                           : ScrollAxes::kHorizontal;
}

std::optional<el::sticky::Sticky> sticky_of(const ScrollingState& scrolling,
                                            const LayoutState& layout, std::uint32_t i) {
  const types::Node& n = layout.nodes.at(i);
  const el::sticky::Sticky* own = n.cold.is_none() ? nullptr : n.cold->sticky.get();
  // A kept header stays stuck exactly where it was.
  for (const sticky::Keep& keep : scrolling.keeps) {
    if (keep.sticky_key != n.path) continue;
    // Starts from the node's own settings, so whatever is not overwritten below still applies; a
    // node without any gets the defaults.
    el::sticky::Sticky kept = own ? *own : el::sticky::Sticky{};
    kept.edge = el::sticky::StickyEdge::Top;
    kept.offset = keep.sticky_offset;
    // The stored offset runs from the scroller's top to the header's top, so the header's size has
    // no part in it.
    kept.offset_includes_size = false;
    return kept;
  }
  if (!own) return std::nullopt;
  return *own;
}

bool sticky_kept(const ScrollingState& scrolling, const LayoutState& layout, std::uint32_t i) {
  return std::ranges::any_of(
      scrolling.keeps, [&](const sticky::Keep& k) { return k.sticky_key == layout.nodes[i].path; });
}

// Climbs from the parent to the nearest scroller on the edge's axis and gathers the range the node
// may move in. Without ranges recorded for the current nodes the range keeps its default, and a
// root node returns the default result.
sticky::Bounds sticky_frame_of(const ScrollingState& scrolling, const LayoutState& layout,
                               const PaintState& paint, std::uint32_t i,
                               el::sticky::StickyEdge edge) {
  sticky::Bounds out;
  const std::optional<std::uint32_t> parent = layout.nodes.at(i).parent;
  if (!parent) return out;
  const bool horizontal = edge == el::sticky::StickyEdge::Left;
  const bool recorded = paint.sticky_ranges.size() == layout.nodes.size();
  if (recorded) out.range = paint.sticky_ranges[*parent];
  for (std::optional<std::uint32_t> at = parent; at; at = layout.nodes[*at].parent) {
    if (const std::optional<ScrollAxes> axes = scroll_axes(layout.nodes[*at]);
        axes && *axes != (horizontal ? ScrollAxes::kVertical : ScrollAxes::kHorizontal)) {
      out.found = true;
      out.scroller = *at;
      break;
    }
    // Each ancestor on the way narrows the vertical range; the scroller itself does not.
    if (recorded && !horizontal && at != parent) {
      // The result is the overlap of the ranges: 0 to 500 in the parent and 40 to 450 further up
      // leave 40 to 450.
      out.range.top = std::max(out.range.top, paint.sticky_ranges[*at].top);
      out.range.bottom = std::min(out.range.bottom, paint.sticky_ranges[*at].bottom);
    }
  }
  // The scroller's own range is the scroller: a child of it moves without bound.
  if (out.found && out.scroller == *parent) out.range = sticky::Bounds{}.range;
  // A kept header is never pushed out by its parent: only the first recorded range above bounds
  // it, moved by how far that ancestor's inner bottom lies below the parent's.
  if (!horizontal && sticky_kept(scrolling, layout, i)) {
    out.range.top = -sticky::Bounds::kInf;
    out.range.bottom = sticky::Bounds::kInf;
    const auto inner_bottom = [&](std::uint32_t n) {
      return layout.nodes[n].rect.y + layout.nodes[n].rect.h - layout.nodes[n].padding.bottom;
    };
    for (std::optional<std::uint32_t> at = parent; recorded && at; at = layout.nodes[*at].parent) {
      if (!std::isfinite(paint.sticky_ranges[*at].bottom)) continue;
      // With a recorded bottom of 700, an inner bottom of 1000 for that ancestor and 900 for the
      // parent, the header may go down to 600. When the parent itself has the first finite range,
      // the difference is zero.
      out.range.bottom =
          paint.sticky_ranges[*at].bottom - (inner_bottom(*at) - inner_bottom(*parent));
      break;
    }
  }
  return out;
}

// Measures how far stuck headers reach down from the scroller's top, using the last drawn boxes.
// Null means that the target already shows inside a stuck header, which makes reveal_row_once
// stop; zero is returned when nothing covers the top or the drawing does not match the nodes.
std::optional<float> stuck_cover(const ScrollingState& scrolling, const MotionState& motion,
                                 const LayoutState& layout, const PaintState& paint,
                                 std::string_view scroller_key, std::string_view target_key) {
  if (paint.sticky_shifts.size() != layout.nodes.size() || !drawn_current(layout, paint))
    return 0.0f;
  const std::optional<std::uint32_t> scroller = scroller_named(motion, layout, scroller_key);
  if (!scroller) return 0.0f;
  std::optional<std::uint32_t> target;
  for (std::uint32_t i = 0; i < layout.nodes.size() && !target; ++i) {
    // Rows of a growing group can be named by their group's row key as well as by node key or
    // path. A target that is not mounted matches nothing, and the cover is still measured.
    const auto row = motion.growth_row_keys.find(layout.nodes[i].id.value);
    if (layout.nodes[i].key == target_key || layout.nodes[i].path == target_key ||
        (row != motion.growth_row_keys.end() && row->second == target_key))
      target = i;
  }
  const auto stuck_now = [&](std::uint32_t n) {
    const std::optional<el::sticky::Sticky> st = sticky_of(scrolling, layout, n);
    return paint.sticky_shifts[n] != 0 && st && st->edge != el::sticky::StickyEdge::Left;
  };
  // The stuck node below the scroller that holds the target, when one does.
  std::optional<std::uint32_t> holder;
  for (std::optional<std::uint32_t> at = target; at && at != scroller;
       at = layout.nodes[*at].parent) {
    if (stuck_now(*at)) {
      holder = at;
      break;
    }
  }
  const quarl_motion::value::Rect& band = paint.drawn_boxes[*scroller];
  if (holder) {
    const quarl_motion::value::Rect& t = paint.drawn_boxes[*target];
    // The target must lie wholly inside the band, give or take half a pixel. If part of it is
    // outside, the header holding it does not settle the matter and the cover is computed.
    if (t.y >= band.y - 0.5f && t.y + t.h <= band.y + band.h + 0.5f) return std::nullopt;
  }
  float cover = 0;
  for (std::uint32_t n = 0; n < layout.nodes.size(); ++n) {
    // The header that holds the target does not cover it, so it is left out, as are nodes that are
    // not shifted downwards.
    if (paint.sticky_shifts[n] <= 0 || n == holder) continue;
    const std::optional<el::sticky::Sticky> st = sticky_of(scrolling, layout, n);
    if (!st || st->edge == el::sticky::StickyEdge::Left ||
        vertical_scroller(motion, layout, n) != scroller)
      continue;
    // The lowest edge is taken, not the sum of heights, because drawn boxes already show headers
    // stacked below one another: with the band at 100, bottoms at 130 and 150 give 50.
    cover = std::max(cover, paint.drawn_boxes[n].y + paint.drawn_boxes[n].h - band.y);
  }
  return cover;
}

}  // namespace quarl::runtime
