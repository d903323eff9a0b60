#include "runtime/scroll/requests.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "el/tx.h"
#include "runtime/commit/measure.h"
#include "runtime/motion/scroll_offset.h"
#include "runtime/motion/tracks.h"
#include "runtime/scroll/caret.h"
#include "runtime/scroll/reveal.h"
#include "runtime/scroll/scrollers.h"
#include "runtime/scroll/sticky.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/place.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/sticky.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime::frames {
namespace {

// A commit with none of the frame's requests in it, then a scroll step of no time so that the
// scroll ranges follow the new layout.
void recommit_for_window(WindowState& rt) {
  el::tx::Tx empty;
  commit::commit(rt, empty);
  tracks::step_scroll(rt.layout, rt.motion, rt.scrolling, 0);
}

bool sticks_to_bottom(const WindowState& rt, std::uint32_t i) {
  return scrollers::sticks_to_bottom(rt.layout.nodes[i]);
}

// The scroller's range on one axis from its laid-out content, stored as the scroll step would.
double range_of(WindowState& rt, std::uint32_t i, types::ScrollState& st, bool vertical) {
  const double range = std::max(0.0, vertical ? tracks::scroll_overflow(rt.layout, rt.motion, i)
                                              : tracks::scroll_overflow_x(rt.layout, rt.motion, i));
  (vertical ? st.max_y : st.max_x) = range;
  return range;
}

types::ScrollState* state_of(WindowState& rt, std::uint32_t i) {
  const auto found = rt.scrolling.scrolls.find(rt.layout.nodes[i].id.value);
  return found == rt.scrolling.scrolls.end() ? nullptr : &found->second;
}

// One offset set at once on one axis of a scroller.
struct Instant {
  std::uint32_t scroller = 0;
  bool vertical = true;
  double value = 0;
};

void set_at_once(WindowState& rt, const Instant& at) {
  types::ScrollState* st = state_of(rt, at.scroller);
  if (st == nullptr) return;
  const double range = range_of(rt, at.scroller, *st, at.vertical);
  if (at.vertical) {
    st->offset_y = std::min(at.value, range);
    st->stuck = sticks_to_bottom(rt, at.scroller) && st->offset_y >= range - 0.5;
  } else {
    st->offset_x = std::min(at.value, range);
  }
  st->wheel_moved = true;
}

// The laid-out offset that brings `element` to its scroller's top, `margin` above it.
double element_offset(const WindowState& rt, std::uint32_t element, std::uint32_t scroller,
                      float margin) {
  return std::max(0.0, static_cast<double>(rt.layout.nodes[element].rect.y) -
                           rt.layout.nodes[scroller].rect.y - margin);
}

// An element request, recomputed after every re-commit.
struct ElementAim {
  std::size_t instant = 0;  // its entry among the instant offsets
  std::string key;
  float margin = 0;
};

// Starts or retargets a glide on one axis; false when the target is too close to glide to.
bool start_glide(WindowState& rt, std::uint32_t scroller, types::ScrollState& st, bool vertical,
                 double requested, types::ScrollSpring spring) {
  double& offset = vertical ? st.offset_y : st.offset_x;
  const double target = std::clamp(requested, 0.0, range_of(rt, scroller, st, vertical));
  st.glide_spring = spring;
  (vertical ? st.velocity_y : st.velocity_x) = 0;
  std::optional<float>& glide = vertical ? st.glide_y : st.glide_x;
  if (!(std::abs(target - offset) > 0.5)) {
    glide.reset();
    if (vertical) st.glide_target_y.reset();
    return false;
  }
  const double length =
      vertical ? rt.layout.nodes[scroller].rect.h : rt.layout.nodes[scroller].rect.w;
  offset = std::clamp(offset, target - 2 * length, target + 2 * length);
  (vertical ? st.glide_target_y : st.glide_target_x) = std::max(requested, 0.0);
  float velocity = glide.value_or(0.0f);
  const double toward = target - offset;
  const double cap = std::abs(toward) * 2 * std::numbers::pi / std::max(spring.duration, 1e-6f);
  if (velocity * toward > 0 && std::abs(velocity) > cap) {
    velocity = static_cast<float>(toward > 0 ? cap : -cap);
  }
  glide = velocity;
  if (vertical) st.stuck = false;
  return true;
}

void scroll_to_targets(WindowState& rt, el::tx::Tx& tx) {
  std::vector<Instant> targets;
  for (const auto& [key, offset] : tx.scroll_to) {
    if (const auto scroller = scroll_viewport_on(rt, key, false, true)) {
      targets.push_back(Instant{*scroller, true, std::max(0.0, static_cast<double>(offset))});
    }
  }
  tx.scroll_to.clear();
  if (targets.empty()) return;
  for (int round = 0; round < 3 && some_list_wants_window(rt); ++round) recommit_for_window(rt);
  for (Instant& target : targets) {
    if (types::ScrollState* st = state_of(rt, target.scroller)) {
      st->velocity_y = 0;
      st->glide_y.reset();
      st->glide_target_y.reset();
    }
    set_at_once(rt, target);
  }
  if (some_list_wants_window(rt)) recommit_for_window(rt);
}

// Each named element's vertical scroller goes to its end and sticks there.
void scroll_bottoms(WindowState& rt, el::tx::Tx& tx) {
  for (const std::string& key : std::exchange(tx.scroll_bottoms, {})) {
    for (std::optional<std::uint32_t> at = routing::node(rt.layout, rt.motion, key); at;
         at = rt.layout.nodes[*at].parent) {
      if (scrollers::kind(rt.layout.nodes[*at]) != scrollers::Kind::Vertical) continue;
      types::ScrollState* st = state_of(rt, *at);
      if (st == nullptr) continue;
      st->offset_y = range_of(rt, *at, *st, true);
      st->stuck = true;
      st->velocity_y = 0;
      st->glide_y.reset();
      st->glide_target_y.reset();
      break;
    }
  }
}

void page_scrolls(WindowState& rt, el::tx::Tx& tx) {
  const auto pages = std::exchange(tx.page_scrolls, {});
  bool moved = false;
  for (const auto& [key, count] : pages) {
    const auto scroller = scroll_viewport_on(rt, key, false, true);
    types::ScrollState* st = scroller ? state_of(rt, *scroller) : nullptr;
    if (st == nullptr) continue;
    const double by = 0.9 * rt.layout.nodes[*scroller].rect.h * count;
    const double range = range_of(rt, *scroller, *st, true);
    st->offset_y = std::clamp(st->offset_y + by, 0.0, range);
    st->velocity_y = 0;
    st->glide_y.reset();
    st->glide_target_y.reset();
    st->wheel_moved = true;
    st->stuck = sticks_to_bottom(rt, *scroller) && st->offset_y >= range - 0.5;
    moved = true;
  }
  if (moved && some_list_wants_window(rt)) recommit_for_window(rt);
}

void offset_requests(WindowState& rt, el::tx::Tx& tx, bool committed) {
  const auto requests = std::exchange(tx.scrolls, {});
  if (requests.empty()) return;
  tracks::step_scroll(rt.layout, rt.motion, rt.scrolling, 0);
  const bool may_animate = !committed && !rt.motion.reduced_motion &&
                           !rt.layout.committed_this_frame && !rt.motion.motion_hold;
  std::vector<Instant> instant;
  std::vector<ElementAim> aims;
  for (const scroll_offset::ScrollRequest& r : requests) {
    if (r.element) {
      const auto element = routing::node(rt.layout, rt.motion, r.key);
      const auto scroller = scroll_viewport_on(rt, r.key, false, true);
      types::ScrollState* st = scroller ? state_of(rt, *scroller) : nullptr;
      if (!element || st == nullptr) continue;
      st->velocity_y = 0;
      st->glide_y.reset();
      st->glide_target_y.reset();
      const float margin = r.y.value_or(0.0f);
      aims.push_back(ElementAim{instant.size(), r.key, margin});
      instant.push_back(Instant{*scroller, true, element_offset(rt, *element, *scroller, margin)});
      continue;
    }
    const auto scroller = scroll_viewport_on(rt, r.key, r.x.has_value(), r.y.has_value());
    types::ScrollState* st = scroller ? state_of(rt, *scroller) : nullptr;
    if (st == nullptr) continue;
    const ScrollAxes axes = scroll_axes(rt.layout.nodes[*scroller]).value_or(ScrollAxes::kVertical);
    for (const bool vertical : {false, true}) {
      const std::optional<float>& asked = vertical ? r.y : r.x;
      if (!asked) continue;
      if (vertical ? axes == ScrollAxes::kHorizontal : axes == ScrollAxes::kVertical) continue;
      const double requested = *asked;
      if (r.spring && may_animate &&
          start_glide(rt, *scroller, *st, vertical, requested,
                      types::ScrollSpring{r.spring->first, r.spring->second})) {
        continue;
      }
      if (!r.spring || !may_animate) {
        (vertical ? st->velocity_y : st->velocity_x) = 0;
        (vertical ? st->glide_y : st->glide_x).reset();
        if (vertical) st->glide_target_y.reset();
      }
      instant.push_back(Instant{*scroller, vertical, std::max(0.0, requested)});
    }
  }
  for (const Instant& at : instant) set_at_once(rt, at);
  for (int round = 0; round < 3 && some_list_wants_window(rt); ++round) {
    recommit_for_window(rt);
    for (const ElementAim& aim : aims) {
      Instant& at = instant[aim.instant];
      if (const auto element = routing::node(rt.layout, rt.motion, aim.key);
          element && at.scroller < rt.layout.nodes.size()) {
        at.value = element_offset(rt, *element, at.scroller, aim.margin);
      }
    }
    for (const Instant& at : instant) set_at_once(rt, at);
  }
}

// Keeps the focused input's caret inside every scroller around it, horizontally then
// vertically: the caret may come no closer to an edge than the scroller's padding on that side,
// nor than half the room the viewport leaves around the caret. True when an offset changed.
bool keep_caret_in_view(WindowState& rt) {
  const std::optional<std::uint32_t> focused =
      rt.input.focus ? routing::node(rt.layout, rt.motion, *rt.input.focus) : std::nullopt;
  if (!focused) return false;
  bool changed = false;
  for (std::optional<std::uint32_t> up = rt.layout.nodes[*focused].parent; up;
       up = rt.layout.nodes[*up].parent) {
    const std::uint32_t a = *up;
    const std::optional<ScrollAxes> axes = scroll_axes(rt.layout.nodes[a]);
    types::ScrollState* st = axes ? state_of(rt, a) : nullptr;
    if (st == nullptr) continue;
    for (const bool vertical : {false, true}) {
      if (vertical != (*axes == ScrollAxes::kVertical)) continue;
      const std::optional<Rect> caret =
          caret_rect(rt.layout, rt.scrolling, rt.input, rt.layout.nodes, *focused, &rt.motion);
      if (!caret) return changed;
      const anchor::Corners view = sticky::anchored_target(
          rt.layout.nodes, rt.scrolling.scrolls, a, rt.layout.viewport[0], rt.layout.viewport[1]);
      const double start = vertical ? view.top : view.left;
      const double end = vertical ? view.bottom : view.right;
      const double caret_start = vertical ? caret->y : caret->x,
                   caret_end = caret_start + (vertical ? caret->h : caret->w);
      const double half_room = std::max(0.0, (end - start - (caret_end - caret_start)) * 0.5);
      const quarl::Edges& pad = rt.layout.nodes[a].padding;
      const double before = std::min<double>(vertical ? pad.top : pad.left, half_room),
                   after = std::min<double>(vertical ? pad.bottom : pad.right, half_room);
      double by = 0;
      if (caret_end > end - after) {
        by = caret_end - (end - after);
      } else if (caret_start < start + before) {
        by = caret_start - (start + before);
      }
      if (by == 0) continue;
      double& offset = vertical ? st->offset_y : st->offset_x;
      const double range = range_of(rt, a, *st, vertical);
      const double next = std::clamp(offset + by, 0.0, range);
      if (next == offset) continue;
      offset = next;
      st->wheel_moved = true;
      if (vertical && sticks_to_bottom(rt, a) && next >= range - 0.5) st->stuck = true;
      changed = true;
    }
  }
  return changed;
}

}  // namespace

std::optional<std::uint32_t> scroll_viewport_on(const WindowState& rt, std::string_view key, bool x,
                                                bool y) {
  for (std::optional<std::uint32_t> at = routing::node(rt.layout, rt.motion, key); at;
       at = rt.layout.nodes[*at].parent) {
    const std::optional<ScrollAxes> axes = scroll_axes(rt.layout.nodes[*at]);
    if (!axes) continue;
    if (x && y) return at;
    if (x && *axes != ScrollAxes::kVertical) return at;
    if (y && *axes != ScrollAxes::kHorizontal) return at;
  }
  return std::nullopt;
}

void apply_scroll_requests(WindowState& rt, el::tx::Tx& tx, bool committed, bool settling) {
  if (committed) {
    for (scroll_offset::ScrollRequest& r : tx.scrolls) r.spring.reset();
  }
  const bool revealing_caret = std::exchange(rt.input.caret_reveal, false);
  if (!tx.reveals.empty() || !tx.page_scrolls.empty() || !tx.scrolls.empty() || revealing_caret) {
    rt.scrolling.drop_scroll_holds();
    for (const reveal::ScrollReveal& r : std::exchange(tx.reveals, {})) reveal_row(rt, r, settling);
    if (!tx.scrolls.empty()) tracks::step_scroll(rt.layout, rt.motion, rt.scrolling, 0);
    if (keep_caret_in_view(rt) && some_list_wants_window(rt)) recommit_for_window(rt);
  }
  scroll_to_targets(rt, tx);
  scroll_bottoms(rt, tx);
  page_scrolls(rt, tx);
  offset_requests(rt, tx, committed);
}

}  // namespace quarl::runtime::frames
