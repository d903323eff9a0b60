// Keep requests become holds on the kept element's scroller; reveals leave pending reveals.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "el/sticky.h"
#include "el/tx.h"
#include "el/virtual_list.h"
#include "runtime/commit/measure.h"
#include "runtime/flatten.h"
#include "runtime/motion/state.h"
#include "runtime/reveal.h"
#include "runtime/runtime.h"
#include "runtime/scroll_state.h"
#include "runtime/selectable/selection.h"
#include "runtime/sticky.h"
#include "runtime/types.h"

namespace quarl::runtime {
namespace {

// A commit with no request in it, as the scroll holds ask for one.
void commit_empty(Runtime& rt) {
  el::tx::Tx empty;
  commit::commit(rt, empty);
}

// Where a scroller of height `view` at offset `o` must stand to show [top, top + height): unmoved
// when the target is in view or fills it; centred on request.
double reveal_goal(double top, double height, double view, double o, bool center) {
  // Half the free space around the target, 0 when the target is taller than the view, so a centred
  // tall target starts at its top.
  const double spare = std::max((view - height) / 2, 0.0);
  if (center) return std::max(top - spare, 0.0);
  const double lo = top, hi = top + height;
  // With a view of 100, a target at 150 to 180 gives 80 from offset 0 (its bottom edge just fits)
  // and 150 from offset 200 (its top edge).
  if (o >= lo && o + view <= hi) return o;
  if (o <= lo) return o + view < hi ? hi - view : o;
  return lo;
}

// Glide speed toward the target that a 0.32 s spring settles from this far away (2 pi / 0.32 s).
constexpr double kGlideRate = 19.634954;

}  // namespace

bool Runtime::some_list_wants_window() const {
  return std::any_of(virtual_lists.begin(), virtual_lists.end(),
                     [&](const auto& entry) { return wants_window(entry.first, entry.second); });
}

// Each request is resolved to a node, its vertical scroller and its drawn distance from that
// scroller's top; requests without a node or a keyed scroller are skipped.
void Runtime::capture_keeps(std::vector<sticky::Keep> requests) {
  if (requests.empty()) return;
  // Holds are measured against the last drawn boxes; without them there is nothing to keep.
  if (nodes.empty() || drawn_boxes.size() != nodes.size()) return;
  for (const sticky::Keep& request : requests) {
    const std::optional<std::uint32_t> hold = node(request.path);
    if (!hold) continue;
    const std::optional<std::uint32_t> scroller = vertical_scroller(*hold);
    if (!scroller || !nodes[*scroller].key) continue;
    const std::string& container = *nodes[*scroller].key;
    // A scroller has one hold at a time: the new keep replaces an older keep and a pending reveal,
    // so the last of several requests for one scroller wins.
    std::erase_if(keeps, [&](const sticky::Keep& k) { return k.container == container; });
    std::erase_if(reveals, [&](const sticky::Reveal& r) { return r.scroller == container; });
    sticky::Keep keep{nodes[*hold].path, container, std::nullopt,
                      drawn_boxes[*hold].y - drawn_boxes[*scroller].y};
    // Climbing from the element to its scroller records the innermost growth row and the innermost
    // virtual-list row, which may belong to different ancestors.
    for (std::optional<std::uint32_t> at = hold; at && at != scroller; at = nodes[*at].parent) {
      if (!keep.row) {
        if (const auto g = growth_row_keys.find(nodes[*at].id.value); g != growth_row_keys.end())
          keep.row = g->second;
      }
      const std::optional<std::uint32_t> parent = nodes[*at].parent;
      if (!keep.list && parent && nodes[*at].key && virtual_lists.contains(nodes[*parent].path)) {
        keep.list = nodes[*parent].path;
        keep.list_row = *nodes[*at].key;
        // The element's distance below its row's top lets apply_keeps work out its place after the
        // element itself is no longer mounted.
        keep.row_offset = nodes[*hold].rect.y - nodes[*at].rect.y;
      }
    }
    keeps.push_back(std::move(keep));
  }
}

void Runtime::apply_keeps() {
  // A mounted kept element is followed by the motion step; one whose row left the mounted window
  // is put back through the row's place, committing again while that changes the window.
  for (int pass = 0; pass < 4 && !keeps.empty(); ++pass) {
    step_scroll(0);
    bool changed = false;
    for (const sticky::Keep& keep : keeps) {
      const std::optional<std::uint32_t> scroller = scroller_named(keep.container);
      if (!scroller) continue;
      const auto st = scrolls.find(nodes[*scroller].id.value);
      if (st == scrolls.end()) continue;
      const std::optional<std::uint32_t> hold = node(keep.path);
      // Only an element that is missing, or now under another scroller, is placed here, and only
      // if its list row was recorded.
      if ((hold && vertical_scroller(*hold) == scroller) || !keep.list) continue;
      const auto list = virtual_lists.find(*keep.list);
      if (list == virtual_lists.end()) continue;
      const el::virtual_list::VirtualList& l = list->second;
      const std::optional<std::size_t> index = l.index_of(keep.list_row);
      if (!index) continue;
      types::ScrollState& s = st->second;
      const double top = l.list_top + l.pad_top + l.prefix(*index);
      // With the row at 1200, the element 10 below it and a kept distance of 240, the offset
      // becomes 970: 1210 - 970 is 240 again. The clamp keeps it within the scroll range.
      const double to =
          std::clamp(top + keep.row_offset - keep.offset, 0.0, std::max(s.max_y, 0.0));
      // The first pass counts as a change even at the right offset, so the window check below
      // still runs; later passes need a move of at least half a point.
      if (pass > 0 && std::abs(to - s.offset_y) < 0.5) continue;
      s.offset_y = to;
      // A running fling or glide would carry the scroller away from the restored place, so both
      // end here.
      s.velocity_y = 0;
      s.glide_y.reset();
      s.glide_target_y.reset();
      s.stuck = motion[*scroller].scroll == ScrollKind::kStickToBottom && to >= s.max_y - 0.5;
      s.wheel_moved = true;
      changed = true;
    }
    // Without a moved scroller and a list that wants other rows, another commit would change
    // nothing here. Each pass looks nodes and scroll states up afresh, since a commit may replace
    // them.
    if (!changed || !some_list_wants_window()) return;
    commit_empty(*this);
  }
}

// The first match in node order wins. The bound on motion matters to callers, which index motion
// with the result.
std::optional<std::uint32_t> Runtime::scroller_named(std::string_view key) const {
  for (std::uint32_t i = 0; i < nodes.size() && i < motion.size(); ++i) {
    if (nodes[i].key == key && motion[i].scroll != ScrollKind::kNone &&
        motion[i].axes != ScrollAxes::kHorizontal)
      return i;
  }
  return std::nullopt;
}

// The first node that matches and is not exiting decides alone; a later match in the named
// scroller is not considered.
bool Runtime::reveal_mounted(const sticky::Reveal& reveal) const {
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i].named(reveal.key) || !flatten::in_scope(nodes[i].path, reveal.scope) ||
        subtree_exiting(i))
      continue;
    const std::optional<std::uint32_t> scroller = vertical_scroller(i);
    return scroller && nodes[*scroller].key == reveal.scroller;
  }
  return false;
}

// Jumps to the target first, committing until the rows around it are mounted and the goal stays
// put, and only then rewinds the offset if the move is to be animated. The horizontal move follows
// at the end.
void Runtime::reveal_row(const reveal::ScrollReveal& request, bool instant) {
  const bool animated = request.animate && !instant && !reduced_motion;
  // Searched again after every commit, because node indexes do not outlast one. A scope "a/b"
  // admits parents at "a/b" and "a/b/c" but not "a/bc".
  const auto target = [&]() -> std::optional<std::uint32_t> {
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
      if (!nodes[i].named(request.key) || subtree_exiting(i)) continue;
      const std::optional<std::uint32_t> parent = nodes[i].parent;
      if (request.scope && parent) {
        const std::string& p = nodes[*parent].path;
        if (p != *request.scope && !p.starts_with(*request.scope + "/")) continue;
      }
      return i;
    }
    return std::nullopt;
  };
  std::optional<float> glide;
  double before = 0;
  float height = 0;
  bool found = false;
  for (int pass = 0; pass < 9; ++pass) {
    const std::optional<std::uint32_t> t = target();
    const std::optional<std::uint32_t> scroller = t ? vertical_scroller(*t) : std::nullopt;
    if (!scroller) break;
    const auto st = scrolls.find(nodes[*scroller].id.value);
    if (st == scrolls.end()) break;
    types::ScrollState& s = st->second;
    const float shown = nodes[*scroller].rect.h;
    // The velocity and offset from before the first jump are saved for the glide below; later
    // passes would read values this loop has already overwritten.
    if (pass == 0) {
      found = true;
      glide = s.glide_y;
      before = s.offset_y;
      height = shown;
      s.velocity_y = 0;
      s.glide_y.reset();
      s.glide_target_y.reset();
    }
    // The goal is clamped to this limit, so it is taken from the present layout first.
    s.max_y = std::max(scroll_overflow(*scroller), 0.0);
    const double top = nodes[*t].rect.y - nodes[*scroller].rect.y;
    const double goal = std::clamp(
        reveal_goal(top, nodes[*t].rect.h, shown, s.offset_y, request.center), 0.0, s.max_y);
    // Whether the reveal lands at the end of a scroller that sticks there.
    bool reaches_end = false;
    if (*scroller < motion.size() && motion[*scroller].scroll == ScrollKind::kStickToBottom &&
        (s.stuck || goal >= s.max_y - 0.5)) {
      double extent = 0;
      for (const std::uint32_t c : scroll_children(*scroller))
        extent =
            std::max<double>(extent, nodes[c].rect.y + nodes[c].rect.h - nodes[*scroller].rect.y);
      // Children reaching down to 1000 in a scroller 300 high put the end at 700; a goal of 699.6
      // counts as reaching it, 699 does not.
      const double end = std::max(extent - shown, 0.0);
      reaches_end = std::min(end, goal) >= end - 0.5;
    }
    // The hold it leaves while the layout settles; a scroller without a key cannot be named by one.
    if (const std::optional<std::string>& scroller_key = nodes[*scroller].key) {
      // The first pass replaces the scroller's reveal. Later passes only update the end mark,
      // which once set stays set.
      if (pass == 0) {
        std::erase_if(reveals,
                      [&](const sticky::Reveal& r) { return r.scroller == *scroller_key; });
        reveals.push_back(
            sticky::Reveal{request.key, *scroller_key, request.scope, request.center, reaches_end});
      } else {
        for (sticky::Reveal& r : reveals) {
          if (r.scroller == *scroller_key) r.reaches_end = r.reaches_end || reaches_end;
        }
      }
    }
    // The goal has settled within half a point. A first pass that needs no move must still release
    // the scroller from its end.
    if (std::abs(goal - s.offset_y) < 0.5) {
      if (pass == 0) s.stuck = false;
      break;
    }
    s.offset_y = goal;
    s.stuck = false;
    s.wheel_moved = true;
    s.velocity_y = 0;
    s.glide_y.reset();
    s.glide_target_y.reset();
    // When no list wants other rows, the jump leaves the layout as it is and a second pass would
    // find the same goal.
    if (!some_list_wants_window()) break;
    // The id is taken before the commit because the index may name another node afterwards.
    const NodeId id = nodes[*scroller].id;
    commit_empty(*this);
    const std::optional<std::uint32_t> again = index_of(id);
    const auto after = scrolls.find(id.value);
    if (!again || after == scrolls.end()) break;
    after->second.max_y = std::max(scroll_overflow(*again), 0.0);
    after->second.stuck = false;
  }
  if (!found) return;

  if (animated) {
    const std::optional<std::uint32_t> t = target();
    const std::optional<std::uint32_t> scroller = t ? vertical_scroller(*t) : std::nullopt;
    const auto st = scroller ? scrolls.find(nodes[*scroller].id.value) : scrolls.end();
    if (st != scrolls.end() && std::abs(st->second.offset_y - before) > 0.5) {
      types::ScrollState& s = st->second;
      const double goal = s.offset_y;
      // The glide starts at most two scroller heights from the goal: with a height of 500, a move
      // from 0 to 5000 starts at 4000.
      s.offset_y = std::clamp(before, goal - 2.0 * height, goal + 2.0 * height);
      s.glide_target_y = goal;
      const double toward = goal - s.offset_y;
      const double limit = std::abs(toward) * kGlideRate;
      double v = glide.value_or(0);
      // A glide already heading for the goal keeps its speed up to the limit: 100 points away that
      // is about 1963 points a second. Velocity in the opposite direction is left as it is.
      if (v * toward > 0 && std::abs(v) > limit) v = std::copysign(limit, toward);
      s.glide_y = static_cast<float>(v);
      s.glide_spring.reset();
      s.stuck = false;
      s.wheel_moved = true;
      // The rewound offset may show rows that were not mounted around the goal.
      if (some_list_wants_window()) commit_empty(*this);
    }
  }

  // Across, always at once: into the nearest horizontal scroller, never centred.
  const std::optional<std::uint32_t> t = target();
  if (!t) return;
  // The walk ends at the first ancestor that scrolls sideways, whether or not it has to move;
  // scrollers further out stay where they are.
  for (std::optional<std::uint32_t> at = nodes[*t].parent; at; at = nodes[*at].parent) {
    if (*at >= motion.size() || motion[*at].scroll == ScrollKind::kNone ||
        motion[*at].axes == ScrollAxes::kVertical)
      continue;
    const auto st = scrolls.find(nodes[*at].id.value);
    if (st == scrolls.end()) return;
    types::ScrollState& s = st->second;
    s.max_x = std::max(scroll_overflow_x(*at), 0.0);
    const double goal =
        std::clamp(reveal_goal(nodes[*t].rect.x - nodes[*at].rect.x, nodes[*t].rect.w,
                               nodes[*at].rect.w, s.offset_x, false),
                   0.0, s.max_x);
    // An offset that is already right leaves a running horizontal glide alone.
    if (goal != s.offset_x) {
      s.offset_x = goal;
      s.velocity_x = 0;
      s.glide_x.reset();
      s.wheel_moved = true;
    }
    return;
  }
}

}  // namespace quarl::runtime

namespace quarl::runtime {

// A viewport with any horizontal kind is reported as horizontal, otherwise as vertical; a node
// that is no scroll viewport gives none.
std::optional<ScrollAxes> scroll_axes(const types::Node& n) {
  if (n.cold.is_none() || n.cold->scroll == types::ScrollViewport::None) return std::nullopt;
  return n.cold->scroll_x_kind == types::ScrollXKind::None ? ScrollAxes::kVertical
                                                           : ScrollAxes::kHorizontal;
}

// The pointer is borrowed from the node's own record and must not be held beyond it; null means
// the node has no sticky setting.
const el::sticky::Sticky* Runtime::sticky_of(std::uint32_t i) const {
  const types::Node& n = nodes.at(i);
  return n.cold.is_none() ? nullptr : n.cold->sticky.get();
}

// Starts from the parent's recorded range and climbs to the nearest scroller on the edge's axis. A
// node without a parent gets the default frame, and one without such a scroller keeps found unset.
sticky::Frame Runtime::sticky_frame_of(std::uint32_t i, el::sticky::StickyEdge edge) const {
  sticky::Frame out;
  const std::optional<std::uint32_t> parent = nodes.at(i).parent;
  if (!parent) return out;
  const bool horizontal = edge == el::sticky::StickyEdge::Left;
  // Ranges recorded for a list of another length do not belong to these nodes, so the default
  // range stands instead.
  const bool recorded = sticky_ranges.size() == nodes.size();
  if (recorded) out.range = sticky_ranges[*parent];
  for (std::optional<std::uint32_t> at = parent; at; at = nodes[*at].parent) {
    if (const std::optional<ScrollAxes> axes = scroll_axes(nodes[*at]);
        axes && *axes != (horizontal ? ScrollAxes::kVertical : ScrollAxes::kHorizontal)) {
      out.found = true;
      out.scroller = *at;
      break;
    }
    // Each ancestor on the way narrows the vertical range; the scroller itself does not.
    if (recorded && !horizontal && at != parent) {
      // A parent range of 100 to 400 inside an ancestor's 150 to 900 becomes 150 to 400. The
      // parent is left out because its range is the starting value.
      out.range[1] = std::max(out.range[1], sticky_ranges[*at][1]);
      out.range[3] = std::min(out.range[3], sticky_ranges[*at][3]);
    }
  }
  // The scroller's own range is the scroller: a child of it moves without bound.
  if (out.found && out.scroller == *parent) out.range = sticky::Frame{}.range;
  return out;
}

}  // namespace quarl::runtime
