// The growth and scroll steps: rows of growing lists in fixed 1/240 s steps, and scroll
// containers' momentum, glides, sticking to the bottom and bottom slack; word starts and reveal.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "growth/group.h"
#include "growth/track.h"
#include "quarl_base/fatal.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_motion/value.h"
#include "runtime/motion/scroll_bottom.h"
#include "runtime/motion/scroll_offset.h"
#include "runtime/motion/tracks.h"
#include "runtime/state/content_slide.h"
#include "runtime/state/layout.h"
#include "runtime/state/motion.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/scroll.h"
#include "runtime/state/scrolling.h"
#include "runtime/state/selection.h"
#include "runtime/state/sticky.h"
#include "runtime/state/types.h"
#include "text/text_system.h"

namespace quarl::runtime::tracks {

using growth::clamp_total;
using growth::GrowTrack;
using growth::kStep;

namespace {

// Largest distance from its target at which a height still counts as landed; row growth and bottom
// slack share it.
constexpr float kRest = 1.0f / 128;
constexpr float kDecayRate = 2.002f;

// Distance, speed and reserve must all be small: a bouncing spring crosses its target at speed,
// and distance alone would stop it there.
bool track_settled(const GrowTrack& t) {
  return std::abs(t.height - t.target) <= kRest && std::abs(t.velocity) <= 0.5f &&
         t.reserve <= 0.01f;
}

// Momentum: the exact distance of a speed decaying at 2.002 per second, stopped at the ends. A
// step of no time moves nothing, so it stops nothing either.
void momentum(double& offset, float& velocity, double max, float e, float dt) {
  if (dt == 0) return;
  if (std::abs(velocity) > 1) {
    // Integral of the decaying speed over the step, so the distance does not depend on frame rate:
    // 1000 per second coasts about 1000 / 2.002 = 499.5 in total. The offset may pass an end here;
    // the callers clamp it afterwards.
    offset += (1 - e) * velocity / kDecayRate;
    velocity = offset >= max ? 0.0f : velocity * e;
    if (offset <= 0) velocity = 0;
  } else {
    // Zeroing the slow tail lets the callers' tests for a speed above 1 report rest.
    velocity = 0;
  }
}

// The NaN test is needed because std::max(NaN, 0.0) returns its first argument, and the result
// becomes the upper bound of offset clamps.
double floor_zero(double v) { return std::isnan(v) ? 0.0 : std::max(v, 0.0); }

}  // namespace

// ---- Geometry of scroll containers ----

std::vector<std::uint32_t> scroll_children(const LayoutState& layout, const MotionState& motion,
                                           std::uint32_t i) {
  // Relies on nodes being stored depth first: descendants of i follow it directly and have parents
  // at or after i, so the first node with no parent or an earlier one ends the subtree.
  if (i >= layout.nodes.size()) quarl_motion::value::index_out_of_bounds(i, layout.nodes.size());
  std::vector<std::uint32_t> out;
  for (std::uint32_t j = i + 1; j < layout.nodes.size(); ++j) {
    const auto parent = layout.nodes[j].parent;
    if (!parent || *parent < i) break;
    if (*parent == i && motion.present(layout.nodes[j].id)) out.push_back(j);
  }
  return out;
}

// Height of a growing list as its rows stand now, from the animated track heights and not the
// laid-out rect. Empty when the node does not grow or has no group, so callers fall back to the
// rect's height.
std::optional<double> stack_extent(const LayoutState& layout, const MotionState& motion,
                                   std::uint32_t i) {
  if (i >= layout.nodes.size()) quarl_motion::value::index_out_of_bounds(i, layout.nodes.size());
  if (i >= motion.per_node.size() || !motion.per_node[i].growth) return std::nullopt;
  const auto g = motion.growth_groups.find(layout.nodes[i].id.value);
  if (g == motion.growth_groups.end()) return std::nullopt;
  double sum = 0;
  std::size_t rows = 0;
  for (const NodeId row : g->second.rows) {
    // A row without a track adds neither height nor gap. Rows of 20, 30 and 40 with gap 8 and
    // padding 4 on both sides give 4 + 90 + 16 + 4 = 114.
    if (const auto t = motion.growths.find(row.value); t != motion.growths.end()) {
      sum += t->second.height;
      ++rows;
    }
  }
  // Without the test for zero rows, the unsigned rows - 1 would wrap to a huge gap count.
  return g->second.padding_before + sum + g->second.gap * static_cast<double>(rows ? rows - 1 : 0) +
         g->second.padding_after;
}

// Signed distance from the box's bottom to the lowest child bottom, negative when the content
// fits; step_scroll floors it at zero to get the largest offset. Lists count with their animated
// height, so the scroll range follows rows as they grow and fold.
double scroll_overflow(const LayoutState& layout, const MotionState& motion, std::uint32_t i) {
  const auto children = scroll_children(layout, motion, i);
  const auto& box = layout.nodes[i].rect;
  if (children.empty()) return -box.h;
  double extent = -std::numeric_limits<double>::infinity();
  for (const std::uint32_t c : children) {
    const auto& r = layout.nodes[c].rect;
    const double reach = (r.y - box.y) + stack_extent(layout, motion, c).value_or(r.h);
    // One NaN rect must not spoil the range, so it is passed over.
    if (!std::isnan(reach)) extent = std::max(extent, reach);
  }
  return extent - box.h;
}

// Horizontal counterpart of scroll_overflow, from laid-out widths only. The extent starts at 0, so
// no children gives -box.w.
double scroll_overflow_x(const LayoutState& layout, const MotionState& motion, std::uint32_t i) {
  const auto children = scroll_children(layout, motion, i);
  const auto& box = layout.nodes[i].rect;
  double extent = 0;
  for (const std::uint32_t c : children) {
    const double right = layout.nodes[c].rect.x + layout.nodes[c].rect.w - box.x;
    if (!std::isnan(right)) extent = std::max(extent, right);
  }
  return extent - box.w;
}

// First child in layout order that grows and has a group. list_motion depends on the group check,
// since it looks the group up with at().
std::optional<std::uint32_t> scroll_stack(const LayoutState& layout, const MotionState& motion,
                                          std::uint32_t i) {
  for (const std::uint32_t c : scroll_children(layout, motion, i)) {
    if (motion.per_node[c].growth && motion.growth_groups.contains(layout.nodes[c].id.value))
      return c;
  }
  return std::nullopt;
}

// The child whose bottom edge the slack follows: the list stack if there is one, else the child
// reaching lowest.
std::optional<std::uint32_t> scroll_content(const LayoutState& layout, const MotionState& motion,
                                            std::uint32_t i) {
  if (const auto stack = scroll_stack(layout, motion, i)) return stack;
  std::optional<std::uint32_t> best;
  double reach = -std::numeric_limits<double>::infinity();
  for (const std::uint32_t c : scroll_children(layout, motion, i)) {
    const auto& r = layout.nodes[c].rect;
    const double here =
        (r.y - layout.nodes[i].rect.y) + stack_extent(layout, motion, c).value_or(r.h);
    // On equal reach the later child wins; a NaN reach fails the comparison and is not chosen.
    if (here >= reach) {
      reach = here;
      best = c;
    }
  }
  return best;
}

// Moves the scroller only when the touch hold names this node and this axis; otherwise NotThisAxis
// tells the caller to run its own glide or momentum. While the finger is down the offset is left
// alone. After release the offset coasts, may pass an end, and is then sprung back.
TouchStep step_touch_scroll(ScrollingState& scrolling, NodeId scroller, bool horizontal, double max,
                            float dt) {
  using State = TouchStep::State;
  const scroll_x::Axis axis = horizontal ? scroll_x::Axis::Horizontal : scroll_x::Axis::Vertical;
  const auto it = scrolling.scrolls.find(scroller.value);
  if (scrolling.touch_hold.axis != axis || scrolling.touch_hold.node != scroller ||
      it == scrolling.scrolls.end())
    return {};
  types::ScrollState& st = it->second;
  const double range = floor_zero(max);
  (horizontal ? st.max_x : st.max_y) = range;
  if (scrolling.touch_hold.finger_down) {
    st.moving = true;
    st.moved = true;
    return {State::RestingOrHeld, 0.0f};
  }
  float& v = horizontal ? st.velocity_x : st.velocity_y;
  double& p = horizontal ? st.offset_x : st.offset_y;
  st.moving = std::abs(v) > 1;
  st.moved |= st.moving;
  // Cleared here because step_scroll skips its own clearing when the touch owns the vertical axis.
  st.wheel_moved = false;
  const double c = clamp_total(p, 0.0, range);
  if (p != c) {
    // Exact critically damped spring of rate 14 towards the nearest end, stable for long frames.
    // From 50 past the end at rest, a 1/60 s step gives f = 700 and leaves about 48.8 with speed
    // about -129.
    const double e = std::exp(-14.0 * dt);
    const double f = 14 * (p - c) + v;
    // Position and speed both come from the old p and v, so both are computed before either is
    // stored.
    const double next = (p - c + f * dt) * e + c;
    const double speed = (v - 14 * f * dt) * e;
    p = next;
    v = static_cast<float>(speed);
    if (std::abs(next - c) < 0.1 && std::abs(speed) < 1) {
      p = c;
      v = 0;
    }
  } else {
    const float k = std::exp(-kDecayRate * dt);
    // Not clamped, unlike momentum: an offset carried past an end is caught by the spring branch
    // on the next step.
    p += (1 - k) * v / kDecayRate;
    v *= k;
  }
  // A slow offset outside the range still counts as moving, or the spring back would be cut off.
  if (std::abs(v) > 1 || p < 0 || p > range) return {State::Moving, std::abs(v)};
  // Giving up the axis hands the scroller back to the ordinary path from the next step on.
  scrolling.touch_hold.axis.reset();
  return {State::RestingOrHeld, std::abs(v)};
}

// ---- Growth ----

bool step_growth(const LayoutState& layout, MotionState& motion, ScrollingState& scrolling,
                 float dt) {
  if (motion.growth_groups.empty()) return false;
  // Time short of a whole step is carried over: frames of 0.01 s hold 2.4 steps each, so three of
  // them run 2, 2 and 3.
  motion.growth_remainder += dt;
  float whole = std::floor(motion.growth_remainder / kStep);
  if (!(whole >= 0)) whole = 0;  // NaN or a negative remainder runs nothing
  // Subtracts the uncapped count, so after a long stall the time beyond kMaxSteps is dropped, not
  // caught up later.
  motion.growth_remainder -= whole * kStep;
  if (!(motion.growth_remainder >= 0)) motion.growth_remainder = 0;
  const int steps = static_cast<int>(std::min(whole, static_cast<float>(growth::kMaxSteps)));

  // Scroll correction a row asks for; collected here and applied once all groups have stepped.
  struct Lift {
    std::uint32_t position;
    NodeId row;
    float amount;
  };
  std::vector<Lift> lifts;
  std::vector<std::pair<NodeId, float>> shifts;
  std::vector<NodeId> listed;
  bool any = false;

  for (auto& [list, group] : motion.growth_groups) {
    const auto li = layout.index_of(NodeId{list});
    if (!li || !motion.per_node[*li].growth) {
      // A list that is not laid out is not stepped, but its rows stay listed so that keep() below
      // still receives them.
      listed.insert(listed.end(), group.rows.begin(), group.rows.end());
      continue;
    }
    const growth::GrowthSpec& spec = *motion.per_node[*li].growth;
    const quarl_motion::spring::Spring spring(spec.spring_duration, spec.spring_bounce);
    bool moving = false, growing = false;
    // True once the row's scheduled removal time has been reached.
    auto due = [&](NodeId row) {
      return std::ranges::any_of(group.pending_removals, [&](const auto& r) {
        return r.first == row && r.second <= motion.motion_clock;
      });
    };
    for (std::size_t r = 0; r < group.rows.size(); ++r) {
      const NodeId row = group.rows[r];
      const auto it = motion.growths.find(row.value);
      if (it == motion.growths.end()) continue;
      GrowTrack& t = it->second;
      const bool last = r + 1 == group.rows.size();
      if (due(row)) {
        if (motion.reduced_motion) {
          t.reset();
        } else {
          t.retarget(0);
        }
      }
      const float before = t.height;
      for (int s = 0; s < steps; ++s) {
        // Start time of this step, counted back from the clock: with 4 steps they lie 4, 3, 2 and
        // 1 steps before it. Deferred targets therefore take effect at the right step within a
        // long frame.
        const double step_time = motion.motion_clock - static_cast<double>(steps - s) * kStep;
        if (group.deferred && group.deferred->time <= step_time) {
          auto& targets = group.deferred->targets;
          if (const auto d = std::ranges::find(targets, row, &std::pair<NodeId, float>::first);
              d != targets.end()) {
            const float target = d->second;
            // Erasing the target makes each row take it once; the deferral ends when none are
            // left.
            targets.erase(d);
            t.retarget(target);
          }
        }
        t.step(spec, last, spring);
      }
      if (t.pending_lift > 0) {
        if (const auto ri = layout.index_of(row)) lifts.push_back({*ri, row, t.pending_lift});
        // Cleared even when the row is not laid out, so that a lift is not applied later or twice.
        t.pending_lift = 0;
      }
      // The share of the height lost this frame: from 100 to 90 with a share of 0.5 shifts by 5.
      // Taken before the settled test clears the share, so the last step's change still counts.
      if (t.fold_share) shifts.emplace_back(row, (before - t.height) * *t.fold_share);
      if (track_settled(t)) t.fold_share.reset();
      // Only growth adds up here; step_slack consumes the sum and sets it back to zero.
      if (t.height > before) group.grown += t.height - before;
      motion.content_slides.step(row, t, steps, spec.spring_duration, spec.spring_bounce);
      // The change during this frame counts too, so the frame in which a row lands still reports
      // motion.
      moving |= std::abs(t.height - t.target) > kRest || std::abs(t.velocity) > 0.5f ||
                t.reserve > 0.01f || std::abs(t.height - before) > 1e-5f;
      growing |= t.target - t.height > kRest;
    }
    if (group.deferred && group.deferred->targets.empty()) group.deferred.reset();
    // A row leaves the group, and its track is freed, only when its removal was requested and it
    // has folded to nothing and settled. This waits until the row loop is done, as that loop
    // indexes the same vector.
    std::erase_if(group.rows, [&](NodeId row) {
      const auto it = motion.growths.find(row.value);
      if (it == motion.growths.end()) return false;
      const GrowTrack& t = it->second;
      const bool removed =
          std::ranges::find(group.pending_removals, row, &std::pair<NodeId, double>::first) !=
          group.pending_removals.end();
      if (!(removed && t.height <= 0.01f && t.target == 0 && track_settled(t))) return false;
      motion.growths.erase(it);
      return true;
    });
    // Must follow the erasure above: a removal is forgotten once its row is gone.
    std::erase_if(group.pending_removals, [&](const auto& r) {
      return std::ranges::find(group.rows, r.first) == group.rows.end();
    });
    listed.insert(listed.end(), group.rows.begin(), group.rows.end());
    group.growing = growing;
    group.moving = moving;
    any |= moving;
  }
  motion.content_slides.keep(listed);

  for (const Lift& lift : lifts) {
    std::optional<std::uint32_t> at = layout.nodes[lift.position].parent;
    // Finds the nearest ancestor that scrolls vertically; horizontal-only scrollers are passed
    // over.
    for (; at; at = layout.nodes[*at].parent) {
      if (motion.per_node[*at].scroll != ScrollKind::kNone &&
          motion.per_node[*at].axes != ScrollAxes::kHorizontal)
        break;
    }
    if (!at) continue;
    const auto st = scrolling.scrolls.find(layout.nodes[*at].id.value);
    // A stuck scroller takes its offset from the bottom in step_offset_y, so a lift would have no
    // lasting effect.
    if (st == scrolling.scrolls.end() || st->second.stuck) continue;
    const auto factor = motion.scale_factors.find(lift.row.value);
    const double amount =
        lift.amount * (factor == motion.scale_factors.end() ? 1.0f : factor->second);
    st->second.offset_y += amount;
    // Keeps the offset within the recorded range until step_scroll works out the range anew.
    st->second.max_y = std::max(st->second.max_y, st->second.offset_y);
    const auto& key = layout.nodes[*at].key;
    for (sticky::Keep& keep : scrolling.keeps) {
      if (!key || keep.scroller_key != *key) continue;
      const auto hold = std::ranges::find(layout.nodes, keep.node_key, &types::Node::path);
      // Nodes up to and including the row move up on screen by the amount the offset grew, so
      // their held screen position moves with them.
      if (hold != layout.nodes.end() &&
          static_cast<std::uint32_t>(hold - layout.nodes.begin()) <= lift.position) {
        keep.screen_offset -= amount;
      }
    }
  }
  // Keeps tied to a folding row move by its share of the lost height, scaled by the held node's
  // factor, or by 1 when that has none.
  for (const auto& [row, shift] : shifts) {
    const auto key = motion.growth_row_keys.find(row.value);
    if (key == motion.growth_row_keys.end()) continue;
    for (sticky::Keep& keep : scrolling.keeps) {
      if (keep.growth_row != key->second) continue;
      const auto hold = std::ranges::find(layout.nodes, keep.node_key, &types::Node::path);
      float factor = 1;
      if (hold != layout.nodes.end()) {
        if (const auto f = motion.scale_factors.find(hold->id.value);
            f != motion.scale_factors.end())
          factor = f->second;
      }
      keep.screen_offset += shift * factor;
    }
  }
  return any;
}

// ---- Scrolling ----

namespace {

using TouchState = TouchStep::State;

// The horizontal axis of scroller `i`: a touch scroll, else its glide or momentum, clamped;
// whether it still moves.
bool step_scroll_x(const LayoutState& layout, const MotionState& motion, ScrollingState& scrolling,
                   std::uint32_t i, types::ScrollState& st, float e, float dt) {
  const double max = floor_zero(scroll_overflow_x(layout, motion, i));
  // The touch goes first; when it owns the axis, glide, momentum and the clamp below are skipped
  // so that the offset may stay past the end.
  const TouchState status = step_touch_scroll(scrolling, layout.nodes[i].id, true, max, dt).state;
  if (status != TouchState::NotThisAxis) return status == TouchState::Moving;
  bool any = false;
  st.max_x = max;
  if (st.glide_x) {
    // The target is capped at each step because the content may have become narrower since the
    // glide began.
    const double target = std::min(st.glide_target_x.value_or(max), max);
    any = scroll_offset::glide_axis(st.offset_x, st.glide_x,
                                    st.glide_spring.value_or(types::ScrollSpring{}), target, dt);
  } else {
    momentum(st.offset_x, st.velocity_x, max, e, dt);
  }
  st.offset_x = clamp_total(st.offset_x, 0.0, st.max_x);
  return any || std::abs(st.velocity_x) > 1;
}

// The overhang of the laid-out content below scroller `i` (its list stack's when it has no other
// children); 0 without content.
double overhang(const LayoutState& layout, const MotionState& motion, std::uint32_t i,
                std::optional<std::uint32_t> stack) {
  const auto& box = layout.nodes[i].rect;
  const std::vector<std::uint32_t> children = scroll_children(layout, motion, i);
  double bottom = -std::numeric_limits<double>::infinity();
  for (const std::uint32_t c : children)
    bottom = std::max<double>(bottom, layout.nodes[c].rect.y + layout.nodes[c].rect.h);
  if (children.empty() && stack) bottom = layout.nodes[*stack].rect.y + layout.nodes[*stack].rect.h;
  return std::isinf(bottom) ? 0.0 : floor_zero(bottom - (box.y + box.h));
}

// What the scroller's list stack is doing: rows moving or leaving, or rows growing.
struct ListMotion {
  bool active = false;
  bool growing = false;
};

ListMotion list_motion(const LayoutState& layout, const MotionState& motion,
                       std::optional<std::uint32_t> stack) {
  if (!stack) return {};
  const auto& g = motion.growth_groups.at(layout.nodes[*stack].id.value);
  // A waiting removal keeps the list active before its row starts to fold.
  return {g.moving || !g.pending_removals.empty(), g.growing};
}

// A keep or a reveal names the scroller.
bool named_scroller(const LayoutState& layout, const ScrollingState& scrolling, std::uint32_t i) {
  // A node without a key cannot be named.
  const auto& key = layout.nodes[i].key;
  return key &&
         (std::ranges::any_of(scrolling.keeps,
                              [&](const sticky::Keep& k) { return k.scroller_key == *key; }) ||
          std::ranges::any_of(scrolling.reveals,
                              [&](const sticky::Reveal& r) { return r.scroller_key == *key; }));
}

// While the list moves, a scroller past the content's end glides to it, unless the user scrolled
// meanwhile, a keep or reveal names it or motion is reduced.
void follow_list_end(types::ScrollState& st, const ListMotion& list, bool held, double w,
                     double max) {
  if (list.active) {
    // Latched until the list comes to rest, so the follow does not resume between two wheel
    // events. Reads wheel_moved, which step_scroll clears only after this call.
    if (st.wheel_moved || std::abs(st.velocity_y) > 1) st.interrupted = true;
  } else {
    st.interrupted = false;
  }
  const bool interrupted = st.interrupted || held;
  if (st.follow_end && st.glide_y) {
    // Refreshed at each step, since the laid-out end can move during the glide.
    st.glide_target_y = w;
    if (interrupted || st.offset_y <= w) {
      st.glide_y.reset();
      st.glide_target_y.reset();
      st.follow_end = false;
    }
  } else if (!interrupted && list.active && !st.glide_y && !st.stuck && st.offset_y <= max &&
             st.offset_y > w + 0.5) {
    // Starts only from an offset inside the present range and more than 0.5 past the laid-out end.
    st.glide_y = 0.0f;
    st.glide_target_y = w;
    st.follow_end = true;
  }
  // A glide that ended elsewhere takes the flag with it, so a later glide is not mistaken for a
  // follow.
  if (!st.glide_y) st.follow_end = false;
}

// The vertical offset: held at the bottom when stuck to it, else its glide or momentum, clamped;
// a stick-to-bottom scroller that comes to rest at the end sticks. Whether it still moves.
bool step_offset_y(types::ScrollState& st, bool stick, const ListMotion& list, bool named, double w,
                   double max, float e, float dt) {
  bool any = false;
  if (st.stuck && stick) {
    // With rows growing, w 600 and max 500 give 500, the end reached so far. With rows folding
    // from offset 600 to w 500, the offset exceeds w and tracks the shrinking max. At w already,
    // it stays there even if max is briefly larger.
    st.offset_y = list.active && st.offset_y <= w + 1e-6 ? std::min(w, max) : max;
    st.velocity_y = 0;
    st.glide_y.reset();
    st.glide_target_y.reset();
    st.follow_end = false;
  } else if (st.glide_y) {
    any = scroll_bottom::glide(st, dt);
  } else {
    momentum(st.offset_y, st.velocity_y, max, e, dt);
  }
  st.offset_y = clamp_total(st.offset_y, 0.0, max);
  if (stick && !st.stuck && !(named && list.growing) && std::abs(st.velocity_y) <= 1) {
    // While the list is active and its animated end lies past the laid-out one, only 0.001 is
    // tolerated, so a scroller near a passing end does not stick: with max 600 and w 500, 599.7
    // sticks only once the list rests. Content that fits has max 0 and sticks at offset 0.
    const double threshold = list.active && max - 0.5 > w ? max - 0.001 : max - 0.5;
    if (st.offset_y >= threshold) st.stuck = true;
  }
  st.list_active = list.active;
  st.overhang = w;
  return any || std::abs(st.velocity_y) > 1 || st.glide_y.has_value();
}

// The bottom slack: growth of the content not yet shown at the bottom; whether it still moves.
bool step_slack(const LayoutState& layout, MotionState& motion, std::uint32_t i,
                types::ScrollState& st, float dt) {
  auto& slack = st.slack;
  // The changed flag grants one more run after the last movement, which clears it.
  if (!(st.stuck || slack.amount() > 0 || slack.changed)) {
    slack.phase = 0;
    return false;
  }
  const auto content = scroll_content(layout, motion, i);
  const auto presented = content ? motion.scene.presented(layout.nodes[*content].id) : std::nullopt;
  const auto group = content ? motion.growth_groups.find(layout.nodes[*content].id.value)
                             : motion.growth_groups.end();
  if (!presented || group == motion.growth_groups.end() || motion.reduced_motion) {
    // With nothing to measure against, or with reduced motion, the slack lands at once but keeps
    // its spring settings.
    slack = scroll_bottom::Slack::landed(slack.duration, slack.bounce);
    return false;
  }
  const float before = slack.amount();
  const auto& laid = layout.nodes[*content].rect;
  const float gap = std::max((laid.y + laid.h) - (presented->rect.y + presented->rect.h), 0.0f);
  // The part of the gap closed since the last step has been shown already and is taken off: before
  // 10, growth 6 and a gap going from 8 to 5 give 10 + 6 - 3 = 13.
  const float caught_up = std::max(slack.gap - gap, 0.0f);
  slack.gap = gap;
  float amount = std::max(before + group->second.grown - caught_up, 0.0f);
  // Consumed, so the same growth is not added again next frame.
  group->second.grown = 0;
  if (amount > 0 && before <= 0) {
    slack.phase = 1;
    slack.start = motion.motion_clock;
    slack.step_time = 0;
  }
  // The track's velocity is left as it is, so growth arriving mid-spring lengthens the way without
  // a jolt.
  slack.track.height = amount;
  slack.track.target = 0;
  if (slack.phase == 1 && motion.motion_clock - slack.start >= 0.12) slack.phase = 2;
  slack.moving = slack.phase == 2;
  if (slack.moving) {
    slack.step_time += dt;
    int n = 0;
    const growth::GrowthSpec spec;
    const quarl_motion::spring::Spring spring(slack.duration, slack.bounce);
    // Steps beyond the cap stay in step_time for the next frame, unlike in step_growth, which
    // drops them.
    while (slack.step_time >= kStep && n < growth::kMaxSteps) {
      slack.track.step(spec, false, spring);
      slack.step_time -= kStep;
      ++n;
    }
    amount = slack.track.height;
  }
  if (amount <= kRest || (slack.moving && track_settled(slack.track))) {
    slack.track = GrowTrack{};
    slack.phase = 0;
    slack.moving = false;
    amount = 0;
  }
  slack.lag = -amount;
  // Also true on the landing frame, so that the final jump to zero is reported.
  slack.changed = std::abs(amount - before) > 1e-5f;
  return amount > 0 || slack.changed;
}

}  // namespace

// Steps every scroller that is not exiting and has scroll state. The order within a scroller
// matters: the touch first, then the range, the follow glide, the offset and last the slack, which
// depends on whether the offset step left it stuck.
bool step_scroll(const LayoutState& layout, MotionState& motion, ScrollingState& scrolling,
                 float dt) {
  const float e = std::exp(-kDecayRate * dt);
  bool any = false;
  for (std::uint32_t i = 0; i < layout.nodes.size(); ++i) {
    const NodeMotion& m = motion.per_node[i];
    if (m.scroll == ScrollKind::kNone || motion.subtree_exiting(layout.nodes, i)) continue;
    const auto found = scrolling.scrolls.find(layout.nodes[i].id.value);
    if (found == scrolling.scrolls.end()) continue;
    types::ScrollState& st = found->second;
    const bool horizontal = m.axes != ScrollAxes::kVertical;
    const bool vertical = m.axes != ScrollAxes::kHorizontal;
    if (horizontal) any |= step_scroll_x(layout, motion, scrolling, i, st, e, dt);

    const double max = vertical ? floor_zero(scroll_overflow(layout, motion, i)) : 0.0;
    if (vertical) {
      const TouchStep::State status =
          step_touch_scroll(scrolling, layout.nodes[i].id, false, max, dt).state;
      if (status != TouchStep::State::NotThisAxis) {
        any |= status == TouchStep::State::Moving;
        // A touch that owns the vertical axis suspends following, sticking and slack for this
        // step.
        continue;
      }
    }
    st.max_y = max;

    const std::optional<std::uint32_t> stack =
        vertical ? scroll_stack(layout, motion, i) : std::nullopt;
    const double w = overhang(layout, motion, i, stack);
    const ListMotion list = list_motion(layout, motion, stack);
    const bool named = named_scroller(layout, scrolling, i);
    const bool stick = m.scroll == ScrollKind::kStickToBottom;
    if (vertical) follow_list_end(st, list, named || motion.reduced_motion, w, max);
    // Read before wheel_moved is cleared on the next line, else a wheel step would not count as
    // movement.
    st.moving = st.wheel_moved || std::abs(st.velocity_x) > 1 || std::abs(st.velocity_y) > 1;
    st.wheel_moved = false;
    st.moved |= st.moving;
    any |= step_offset_y(st, stick, list, named, w, max, e, dt);
    if (dt > 0 && vertical) any |= step_slack(layout, motion, i, st, dt);
  }
  return any;
}

}  // namespace quarl::runtime::tracks

namespace quarl::runtime::tracks {

namespace {

// The end of the text is a boundary and is tested before indexing. In a two-byte character,
// offsets 0 and 2 pass and 1 does not.
bool on_boundary(std::string_view text, std::size_t at) {
  if (at > text.size()) return false;
  return at == text.size() || !U8_IS_TRAIL(static_cast<std::uint8_t>(text[at]));
}

}  // namespace

float ease_out(float t) {
  const float u = 1 - std::clamp(t, 0.0f, 1.0f);
  return 1 - u * u * u;
}

void word_starts(std::string_view text, std::size_t from, std::vector<std::uint32_t>& out) {
  if (!on_boundary(text, from)) {
    quarl::fatal("byte index " + std::to_string(from) + " is not a char boundary");
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  auto i = static_cast<std::int32_t>(from);
  // The scan's start counts as following a space, so text added to a half-received word forms its
  // own entry: "hello wor" scanned from 3 gives 3 and 6.
  bool after_space = true;
  while (i < length) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // Malformed bytes count as text, not as space.
    const bool space = c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
    if (!space && after_space) out.push_back(static_cast<std::uint32_t>(at));
    after_space = space;
  }
}

void WordReveal::update(std::string_view text, float duration, double now, bool reduced,
                        bool show_all, double& latest) {
  // Shrunken text, a cut inside a character or show_all drops the schedule, which makes alpha
  // return 1 everywhere.
  if (text.size() < revealed || show_all || !on_boundary(text, revealed)) {
    revealed = text.size();
    words.clear();
    return;
  }
  if (text.size() == revealed) return;
  std::vector<std::uint32_t> starts;
  word_starts(text, revealed, starts);
  revealed = text.size();
  if (starts.empty()) return;

  // Queues behind the latest time passed in, unless that has gone by or lies more than one
  // duration ahead.
  const double g = latest > now && latest - now <= duration ? latest : now;
  const auto waiting = std::ranges::count_if(words, [&](const auto& w) { return w.second > now; });
  const double pending = static_cast<double>(waiting) + static_cast<double>(starts.size()) +
                         std::floor((g - now) / 0.0055);
  // The gap shrinks from 0.02 s towards 0.0055 s as the backlog nears 24 words; 12 pending give
  // 0.01275 s.
  const double stagger = reduced ? 0.0 : 0.02 - 0.0145 * std::min(pending / 24, 1.0);
  double last = now;
  for (const auto& w : words) last = std::max(last, w.second);
  double t = last >= g ? last : g + stagger;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (i > 0) t += stagger;
    words.emplace_back(starts[i], t);
  }
  latest = std::max(latest, t);
}

float WordReveal::alpha(std::uint32_t offset, float duration, double now) const {
  // The word containing `offset` is the last scheduled one starting at or before it.
  const auto it =
      std::ranges::upper_bound(words, offset, {}, &std::pair<std::uint32_t, double>::first);
  // Text before the first scheduled word, or with no schedule, is fully shown.
  if (it == words.begin()) return 1;
  const double time = std::prev(it)->second;
  if (now < time) return 0;
  if (duration <= 0) return 1;
  return ease_out(static_cast<float>((now - time) / duration));
}

}  // namespace quarl::runtime::tracks
