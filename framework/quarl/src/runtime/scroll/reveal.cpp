// Scroll-into-view requests: the target found mounted, through its text highlight or in a virtual
// row that is not mounted; its scroller moved to show it below stuck headers, committing again
// while that moves a virtual window; a pending reveal left behind.
#include "runtime/scroll/reveal.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "el/tx.h"
#include "el/virtual_list.h"
#include "runtime/commit/flatten.h"
#include "runtime/commit/measure.h"
#include "runtime/motion/tracks.h"
#include "runtime/scroll/sticky.h"
#include "runtime/state/focus_order.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/scroll.h"
#include "runtime/state/stack.h"
#include "runtime/state/sticky.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {
namespace {

// Where a scroller of height `view` at offset `o` must stand to show [top, top + height) with
// `margin` around it: unmoved when the target is in view or fills it; centred on request.
double reveal_goal(double top, double height, double view, double o, bool center, double margin) {
  // The slack on each side when the target sits in the middle, zero when the target is taller than
  // the view. A target at 300 of height 20 in a view of 100 has 40 to spare, so its centred goal
  // is 260. No maximum is known here, so the result can lie past the end of the scroll range.
  const double spare = std::max((view - height) / 2, 0.0);
  if (center) return std::max(top - spare, 0.0);
  // Capped so that a target that fits still fits with its margin on both sides.
  margin = std::min(margin, spare);
  const double lo = top - margin, hi = top + height + margin;
  if (o >= lo && o + view <= hi) return o;
  // With top 300, height 20, view 100 and margin 10 the band to show runs from 290 to 330. From
  // offset 0 the goal is 230, which puts 330 at the lower edge; from offset 500 the last return
  // gives 290, which puts the band's start at the upper edge.
  if (o <= lo) return o + view < hi ? hi - view : o;
  return lo;
}

// Glide speed toward the target that a 0.32 s spring settles from this far away (2 pi / 0.32 s).
constexpr double kGlideRate = 19.634954;

float reveal_margin_of(const types::Node& n) {
  return n.cold.is_none() ? 0.0f : n.cold->scroll_edges.reveal_margin;
}

// The row keys a key path may name: each prefix and each suffix of its segments, longest first,
// leaving out those that end (or begin) in a positional segment.
std::vector<std::string_view> row_candidates(std::string_view key) {
  std::vector<std::string_view> out{key};
  // The key "a/#0/b" yields itself, then "a" (the prefix "a/#0" ends in a positional segment),
  // then "b" (the suffix "#0/b" begins with one). Stopping at a cut of 0 drops the empty prefix
  // and keeps `cut - 1` from wrapping. The results are views into `key`, so its text must outlive
  // them.
  for (std::size_t cut = key.rfind('/'); cut != std::string_view::npos && cut > 0;
       cut = key.rfind('/', cut - 1)) {
    const std::string_view prefix = key.substr(0, cut);
    const std::size_t last = prefix.rfind('/');
    if (prefix.substr(last == std::string_view::npos ? 0 : last + 1).starts_with('#')) continue;
    out.push_back(prefix);
  }
  for (std::size_t cut = key.find('/'); cut != std::string_view::npos;
       cut = key.find('/', cut + 1)) {
    const std::string_view suffix = key.substr(cut + 1);
    if (suffix.empty() || suffix.starts_with('#')) continue;
    out.push_back(suffix);
  }
  return out;
}

}  // namespace

// Looks for a node by name first and for a text highlight second, as reveal_row_once does, but has
// no fallback to unmounted virtual rows. The scroller is compared by key, so a target that now
// sits under a different scroller, or under one without a key, gives false.
bool reveal_mounted(const MotionState& motion, const LayoutState& layout,
                    const sticky::Reveal& reveal) {
  std::optional<std::uint32_t> target;
  for (std::uint32_t i = 0; i < layout.nodes.size() && !target; ++i) {
    if (layout.nodes[i].named(reveal.key) && types::in_scope(layout.nodes[i].path, reveal.scope) &&
        !subtree_exiting(motion, layout, i))
      target = i;
  }
  if (!target) {
    if (const auto h = highlight_target_with(layout, layout.nodes, reveal.scope, reveal.key);
        h && !subtree_exiting(motion, layout, h->first))
      target = h->first;
  }
  if (!target) return false;
  const std::optional<std::uint32_t> scroller = vertical_scroller(motion, layout, *target);
  return scroller && layout.nodes[*scroller].key == reveal.scroller_key;
}

// One pass: finds the target, jumps its scroller to the goal and, if a virtual list then wants
// other rows, commits and asks for another pass. An unmounted row is placed by its list at first;
// once the commit has mounted it, the next pass can find the real node and correct the offset.
// `found` stays false when there is nothing to scroll.
RevealPass reveal_row_once(WindowState& w, std::optional<std::string_view> scope,
                           std::string_view key, bool center, bool first, bool /*layout_motion*/) {
  RevealPass out;
  // The target: a named node in scope, a text highlight, or a row of a virtual list.
  std::optional<std::uint32_t> target;
  std::optional<std::uint32_t> scroller;
  double top = 0, laid_top = 0, height = 0;
  for (std::uint32_t i = 0; i < w.layout.nodes.size() && !target; ++i) {
    if (!w.layout.nodes[i].named(key) || subtree_exiting(w.motion, w.layout, i)) continue;
    const std::optional<std::uint32_t> parent = w.layout.nodes[i].parent;
    if (parent && !types::in_scope(w.layout.nodes[*parent].path, scope)) continue;
    target = i;
  }
  std::optional<quarl_motion::value::Rect> box;
  bool highlighted = false;
  if (target) {
    box = w.layout.nodes[*target].rect;
  } else if (const auto h = highlight_target_with(w.layout, w.layout.nodes, scope, key);
             h && !subtree_exiting(w.motion, w.layout, h->first)) {
    target = h->first;
    box = h->second;
    // A highlight box can come with a negative height, which would upset the goal arithmetic.
    box->h = std::max(box->h, 0.0f);
    highlighted = true;
  }
  if (target) {
    scroller = vertical_scroller(w.motion, w.layout, *target);
    if (!scroller) return out;
    // Distance from the scroller's top in laid-out coordinates, compared directly with offset_y
    // further down. `top` may be replaced by the stack's record below, while `laid_top` keeps what
    // the layout says.
    laid_top = top = box->y - w.layout.nodes[*scroller].rect.y;
    height = box->h;
    // Inside a stack the record of where its rows stand holds while rows still move.
    for (std::optional<std::uint32_t> row = target; row && w.layout.nodes[*row].parent != scroller;
         row = w.layout.nodes[*row].parent) {
      const std::uint32_t stack = *w.layout.nodes[*row].parent;
      const auto rec = w.scrolling.stacks.find(w.layout.nodes[stack].id.value);
      if (rec == w.scrolling.stacks.end()) continue;
      const auto offset = rec->second.row_offsets.find(w.layout.nodes[*row].id.value);
      if (offset == rec->second.row_offsets.end()) break;
      const double stack_top = w.layout.nodes[stack].rect.y + w.layout.nodes[stack].padding.top -
                               w.layout.nodes[*scroller].rect.y;
      // The target keeps its distance from the top of its row. If the stack's content starts 8
      // below the scroller's top, the row is recorded at 120 and the target lies 15 into the row,
      // the result is 143.
      top = stack_top + offset->second + (box->y - w.layout.nodes[*row].rect.y);
      // The recorded size is that of the whole row, so it replaces the height only when the row
      // itself is the target, not something inside it or a highlight.
      if (*row == *target && !highlighted) {
        if (const auto size = rec->second.row_sizes.find(w.layout.nodes[*row].id.value);
            size != rec->second.row_sizes.end())
          height = size->second;
      }
      break;
    }
  } else {
    // A row that is not mounted: placed by the list's estimates and measured heights.
    for (std::uint32_t i = 0; i < w.layout.nodes.size() && !scroller; ++i) {
      if (!types::in_scope(w.layout.nodes[i].path, scope)) continue;
      const auto list = w.scrolling.virtual_lists.find(w.layout.nodes[i].path);
      if (list == w.scrolling.virtual_lists.end()) continue;
      const el::virtual_list::VirtualList& l = list->second;
      // Candidates run from the full key to shorter pieces, so a key naming something inside an
      // unmounted row can still resolve to that row. When the list has no vertical scroller above
      // it, the search moves on to the next node.
      for (const std::string_view row : row_candidates(key)) {
        const std::optional<std::size_t> index = l.index_of(row);
        if (!index) continue;
        scroller = vertical_scroller(w.motion, w.layout, i);
        if (!scroller) break;
        laid_top = top = l.list_top + l.pad_top + l.prefix(*index);
        height = l.height(row);
        break;
      }
    }
    if (!scroller) return out;
  }
  const auto st = w.scrolling.scrolls.find(w.layout.nodes[*scroller].id.value);
  if (st == w.scrolling.scrolls.end()) return out;
  types::ScrollState& s = st->second;
  const std::optional<std::string>& scroller_key = w.layout.nodes[*scroller].key;

  // Below the headers stuck at its top; a target showing inside one needs nothing.
  const std::optional<float> cover =
      scroller_key ? stuck_cover(w.scrolling, w.motion, w.layout, w.paint, *scroller_key, key)
                   : std::optional<float>(0.0f);
  // Leaving here with `found` false makes reveal_row stop too: no hold is left, and nothing moves
  // down or across.
  if (!cover) return out;
  out.found = true;
  out.scroller = w.layout.nodes[*scroller].id;
  out.before = s.offset_y;
  out.height = w.layout.nodes[*scroller].rect.h;
  // The running glide is handed out before it is cleared, because reveal_row may start the new
  // glide at that speed. Later passes must not do this, as the state they see is already reset.
  if (first) {
    out.glide = s.glide_y;
    s.velocity_y = 0;
    s.glide_y.reset();
    s.glide_target_y.reset();
  }
  s.max_y = std::max(tracks::scroll_overflow(w.layout, w.motion, *scroller), 0.0);
  const double shown = w.layout.nodes[*scroller].rect.h;
  const double margin = reveal_margin_of(w.layout.nodes[*scroller]);
  const double o = s.offset_y;
  // The covered strip counts as part of the target, so the target ends up below it. With top 300,
  // height 20, cover 30, view 100, no margin and offset 500, the goal is 270 and the target shows
  // 30 below the upper edge.
  const double goal = std::clamp(
      reveal_goal(top - *cover, height + *cover, shown, o, center, margin), 0.0, s.max_y);
  const double laid_goal =
      reveal_goal(laid_top - *cover, height + *cover, shown, o, center, margin);

  // Whether the reveal lands at the end of a scroller that sticks there.
  bool reaches_end = false;
  if (*scroller < w.motion.per_node.size() &&
      w.motion.per_node[*scroller].scroll == ScrollKind::kStickToBottom &&
      (s.stuck || goal >= s.max_y - 0.5)) {
    double extent = 0;
    for (const std::uint32_t c : tracks::scroll_children(w.layout, w.motion, *scroller))
      extent = std::max<double>(extent, w.layout.nodes[c].rect.y + w.layout.nodes[c].rect.h -
                                            w.layout.nodes[*scroller].rect.y);
    const double end = std::max(extent - shown, 0.0);
    // Compares with the end of the laid-out content rather than max_y. With content 900 tall and
    // 300 shown the end is 600: a laid goal of 650 is cut to 600 and counts as reaching it, while
    // 580 does not.
    reaches_end = std::min(end, laid_goal) >= end - 0.5;
  }
  // The hold it leaves while the layout settles; a scroller without a key cannot be named by one.
  if (scroller_key) {
    // A scroller has one pending reveal: the first pass replaces the old one, and later passes can
    // turn reaches_end on but not off again.
    if (first) {
      std::erase_if(w.scrolling.reveals,
                    [&](const sticky::Reveal& r) { return r.scroller_key == *scroller_key; });
      w.scrolling.reveals.push_back(sticky::Reveal{
          std::string(key), *scroller_key,
          scope ? std::optional<std::string>(*scope) : std::nullopt, center, reaches_end});
    } else {
      for (sticky::Reveal& r : w.scrolling.reveals) {
        if (r.scroller_key == *scroller_key) r.reaches_end = r.reaches_end || reaches_end;
      }
    }
  }
  // Already in place to within half a pixel. The first pass still releases the scroller from its
  // end, so that later growth does not pull the target away.
  if (std::abs(goal - o) < 0.5) {
    if (first) s.stuck = false;
    return out;
  }
  s.offset_y = goal;
  s.stuck = false;
  // anchor_holds turns down a scroller with this flag set, so the rows shown before the jump are
  // not picked as an anchor against it.
  s.wheel_moved = true;
  s.velocity_y = 0;
  s.glide_y.reset();
  s.glide_target_y.reset();
  if (!some_list_wants_window(w)) return out;
  // The commit can renumber nodes and replace scroll state, so the id is carried across and both
  // are looked up again; neither `*scroller` nor `s` may be used after it. If either lookup fails,
  // no further pass is asked for.
  const NodeId id = w.layout.nodes[*scroller].id;
  el::tx::Tx empty;
  commit::commit(w, empty);
  const std::optional<std::uint32_t> again = w.layout.index_of(id);
  const auto after = w.scrolling.scrolls.find(id.value);
  if (!again || after == w.scrolling.scrolls.end()) return out;
  after->second.max_y = std::max(tracks::scroll_overflow(w.layout, w.motion, *again), 0.0);
  after->second.stuck = false;
  out.again = true;
  return out;
}

// Goes to the final place first, in at most nine passes, so that virtual rows around the target
// are mounted and measured. An animated request is then set back towards its old offset and glides
// to the goal found that way.
void reveal_row(WindowState& w, const reveal::ScrollReveal& request, bool instant) {
  const bool animated = request.animate && !instant && !w.motion.reduced_motion;
  const std::optional<std::string_view> scope =
      request.scope ? std::optional<std::string_view>(*request.scope) : std::nullopt;
  const RevealPass first = reveal_row_once(w, scope, request.key, request.center, true, !instant);
  bool again = first.again;
  for (int pass = 1; pass < 9 && again; ++pass)
    again = reveal_row_once(w, scope, request.key, request.center, false, !instant).again;
  if (!first.found) return;

  if (animated) {
    const std::optional<std::uint32_t> scroller = w.layout.index_of(first.scroller);
    const auto st =
        scroller ? w.scrolling.scrolls.find(first.scroller.value) : w.scrolling.scrolls.end();
    if (st != w.scrolling.scrolls.end() && std::abs(st->second.offset_y - first.before) > 0.5) {
      types::ScrollState& s = st->second;
      const double goal = s.offset_y;
      // The glide covers at most two view heights. From offset 0 to a goal of 5000 in a view 600
      // high it starts at 3800 and travels the last 1200.
      s.offset_y = std::clamp(first.before, goal - 2.0 * first.height, goal + 2.0 * first.height);
      s.glide_target_y = goal;
      const double toward = goal - s.offset_y;
      const double limit = std::abs(toward) * kGlideRate;
      double v = first.glide.value_or(0);
      // Speed carried over from an earlier glide is limited only when it already heads for the
      // goal: with 10 left to go the limit is about 196 per second. Speed in the opposite
      // direction is kept as it is.
      if (v * toward > 0 && std::abs(v) > limit) v = std::copysign(limit, toward);
      s.glide_y = static_cast<float>(v);
      s.glide_spring.reset();
      s.stuck = false;
      s.wheel_moved = true;
      // Setting the offset back can ask for different rows than the goal did, so they are mounted
      // before the glide begins. `s` must not be used after this commit.
      if (some_list_wants_window(w)) {
        el::tx::Tx empty;
        commit::commit(w, empty);
      }
    }
  }

  // Across, always at once: into the nearest horizontal scroller, never centred.
  std::optional<std::uint32_t> t;
  std::optional<quarl_motion::value::Rect> box;
  for (std::uint32_t i = 0; i < w.layout.nodes.size() && !t; ++i) {
    if (w.layout.nodes[i].named(request.key) && !subtree_exiting(w.motion, w.layout, i) &&
        (!w.layout.nodes[i].parent ||
         types::in_scope(w.layout.nodes[*w.layout.nodes[i].parent].path, scope))) {
      t = i;
      box = w.layout.nodes[i].rect;
    }
  }
  if (!t) {
    if (const auto h = highlight_target_with(w.layout, w.layout.nodes, scope, request.key);
        h && !subtree_exiting(w.motion, w.layout, h->first)) {
      t = h->first;
      box = h->second;
    }
  }
  // Without a mounted node or highlight there is no box to measure, so nothing moves across.
  if (!t) return;
  for (std::optional<std::uint32_t> at = w.layout.nodes[*t].parent; at;
       at = w.layout.nodes[*at].parent) {
    if (*at >= w.motion.per_node.size() || w.motion.per_node[*at].scroll == ScrollKind::kNone ||
        w.motion.per_node[*at].axes == ScrollAxes::kVertical)
      continue;
    const auto st = w.scrolling.scrolls.find(w.layout.nodes[*at].id.value);
    if (st == w.scrolling.scrolls.end()) return;
    types::ScrollState& s = st->second;
    s.max_x = std::max(tracks::scroll_overflow_x(w.layout, w.motion, *at), 0.0);
    const double goal = std::clamp(
        reveal_goal(box->x - w.layout.nodes[*at].rect.x, box->w, w.layout.nodes[*at].rect.w,
                    s.offset_x, false, reveal_margin_of(w.layout.nodes[*at])),
        0.0, s.max_x);
    // An exact comparison is enough: reveal_goal returns the offset unchanged when the target
    // already shows, and the clamp alters it only if it lies outside the range.
    if (goal != s.offset_x) {
      s.offset_x = goal;
      s.velocity_x = 0;
      s.glide_x.reset();
      s.wheel_moved = true;
    }
    return;
  }
}

// The search begins at the parent, so a scroller is not its own answer. A node that scrolls on
// both axes counts, and nodes beyond the end of per_node are passed over.
std::optional<std::uint32_t> vertical_scroller(const MotionState& motion, const LayoutState& layout,
                                               std::uint32_t i) {
  for (std::optional<std::uint32_t> at = layout.nodes[i].parent; at;
       at = layout.nodes[*at].parent) {
    if (*at < motion.per_node.size() && motion.per_node[*at].scroll != ScrollKind::kNone &&
        motion.per_node[*at].axes != ScrollAxes::kHorizontal) {
      return at;
    }
  }
  return std::nullopt;
}

}  // namespace quarl::runtime
