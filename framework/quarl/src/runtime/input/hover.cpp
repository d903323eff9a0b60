// Hover: the element under the pointer and hover focus, the hover-within set with its delays and
// its hold while layout carries elements under a still pointer, and the animated hover, press and
// press-scale amounts every element's paint reads.
#include "runtime/input/hover.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "el/focus.h"
#include "el/handler_set.h"
#include "el/visual.h"
#include "growth/track.h"
#include "quarl_motion/easing.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_motion/spring.h"
#include "runtime/focus/focus.h"
#include "runtime/input/action.h"
#include "runtime/input/route.h"
#include "runtime/motion/state.h"
#include "runtime/paint/regions.h"
#include "runtime/paint/tracks.h"
#include "runtime/state/types.h"
#include "runtime/window_state.h"

namespace quarl::runtime {
namespace {

namespace sp = quarl_motion::scene;
using quarl_motion::props::PropId;

// These three tracks carry different rest values: hover and press amounts run between 0 at rest
// and 1 when on, while the press scale rests at 1. The rest values passed to ready_from_rest in
// update_interaction must agree with this.
constexpr PropId kHoverAmount{73}, kPressAmount{74}, kPressScale{79};
constexpr std::uint8_t kAmountClass = 0;

// What the element model gives a node that has no visual part.
const el::visual::VisualCold& visual_of(const types::Node& n) {
  // One static default is shared by every node without a visual part, so the returned reference
  // outlives the call and callers may keep it.
  static const el::visual::VisualCold none;
  return n.paint.visual.is_some() ? *n.paint.visual : none;
}

bool shows_hover(const types::Node& n) {
  // An element with zero strength still counts when it tracks hover, since its amount has to move
  // even though the strength alone would show nothing.
  const el::visual::VisualCold& v = visual_of(n);
  return v.hover_strength > 0 || v.hover_tracking;
}

bool shows_press(const types::Node& n) {
  return visual_of(n).press_strength > 0 || n.handlers->press_scale.has_value();
}

bool contains(const std::vector<std::string>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Animates a 1-lane amount toward `target`; whether its target changed.
bool animate_amount(sp::Scene& scene, types::NodeId id, PropId prop, float target,
                    const quarl_motion::curve::Anim& anim) {
  // Compares with the value the track is heading for, not the one it has reached, so an amount
  // halfway to 1 does not count as changed when asked for 1 again. A track with no target counts
  // as changed.
  const std::optional<float> heading = scene.store().target<float>(id, prop);
  const bool changes = !heading || *heading != target;
  // Runs even when the target is the same, so the given curve is still handed to the scene. Only
  // the return value tells the two cases apart.
  scene.animate(id, prop, kAmountClass, target, anim);
  return changes;
}

quarl_motion::curve::Anim spring_anim(float duration, float bounce) {
  quarl_motion::curve::Anim a;
  a.curve = quarl_motion::spring::Spring(duration, bounce);
  return a;
}

}  // namespace

// A key can outlive its place in within_keys: a leave may still be waiting in hover_delays, or be
// owed to a handler through within_reported. All three are asked so hover_pruned skips only nodes
// with nothing outstanding.
bool WindowState::hover_knows(std::string_view key) const {
  return contains(within_keys, key) || contains(within_reported, key) ||
         std::any_of(hover_delays.begin(), hover_delays.end(),
                     [&](const auto& d) { return std::get<0>(d) == key; });
}

// Asks about the whole window. layout_carries asks the same kind of question for one element and
// its ancestors.
bool WindowState::layout_in_motion() const {
  if (layout_moving || !in_air.empty()) return true;
  for (const auto& [id, g] : growths) {
    if (!g.settled()) return true;
  }
  const auto& store = scene.store();
  return std::any_of(nodes.begin(), nodes.end(), [&](const types::Node& n) {
    return store.is_animating(n.id, sp::kFrame) || store.is_animating(n.id, sp::kOffset) ||
           store.is_animating(n.id, sp::kTravel);
  });
}

// Climbs from the node through its parents, because a moving, growing or airborne ancestor carries
// everything inside it. A row at rest in a list whose offset is animating is therefore carried.
bool WindowState::layout_carries(std::uint32_t i) const {
  const auto& store = scene.store();
  for (std::optional<std::uint32_t> at = i; at; at = nodes[*at].parent) {
    const types::Node& n = nodes[*at];
    if (store.is_animating(n.id, sp::kFrame) || store.is_animating(n.id, sp::kOffset) ||
        store.is_animating(n.id, sp::kTravel))
      return true;
    if (const auto g = growths.find(n.id.value); g != growths.end() && !g->second.settled())
      return true;
    if (std::any_of(in_air.begin(), in_air.end(), [&](const auto& f) { return f.first == n.id; }))
      return true;
  }
  return false;
}

// The index comes back even when the node is blocked. decide_hold reads only the index, while
// refresh_hover needs the flag to drop a hovered element that no longer takes input.
std::pair<bool, std::optional<std::uint32_t>> WindowState::hover_live(std::string_view key) const {
  const std::optional<std::uint32_t> at = node(key);
  return {at && !input_blocked(*at), at};
}

std::optional<WindowState::WithinNext> WindowState::within_next(
    std::optional<std::uint32_t>) const {
  const auto watches = [&](std::uint32_t i) {
    return static_cast<bool>(nodes[i].handlers->on_hover_change);
  };
  // The hit list belongs to the last frame, so an entry may name an id the present nodes no longer
  // have. Such entries give none and are skipped.
  const auto node_at = [&](const paint::HitEntry& e) -> std::optional<std::uint32_t> {
    const auto found = index_of_id.find(e.id.value);
    if (found == index_of_id.end() || found->second >= nodes.size()) return std::nullopt;
    return found->second;
  };
  // None means there is nothing to settle, and callers then skip apply_within. Keys left from
  // earlier rule this out even when no element watches now, because their leave still has to be
  // reported.
  if (within_keys.empty() && within_reported.empty() && hover_delays.empty() &&
      std::none_of(hit_list.begin(), hit_list.end(), [&](const paint::HitEntry& e) {
        const std::optional<std::uint32_t> i = node_at(e);
        return i && watches(*i);
      }))
    return std::nullopt;
  WithinNext next;
  // The window is half-open: with a width of 800, x = 799.5 is inside and x = 800 is outside.
  // Outside it no element is collected, so everything not held by a press or by moving layout
  // leaves.
  if (pointer && (*pointer)[0] >= 0 && (*pointer)[0] < viewport[0] && (*pointer)[1] >= 0 &&
      (*pointer)[1] < viewport[1]) {
    const auto [x, y] = *pointer;
    for (const paint::HitEntry& e : hit_list) {
      const std::optional<std::uint32_t> i = node_at(e);
      // A node can have several hit rectangles. The check against next.first lists it once, and
      // next.second then gets each newcomer's index once too.
      if (!i || !watches(*i) || contains(next.first, nodes[*i].path)) continue;
      if (!hit_contains_turned(e.id, {e.min[0], e.min[1], e.max[0], e.max[1]}, x, y)) continue;
      next.first.push_back(nodes[*i].path);
      if (!contains(within_keys, nodes[*i].path)) next.second.push_back(*i);
    }
  }
  // A press keeps its element and the ancestors holding it within.
  const std::optional<std::string>& captured = pressed ? pressed->key : secondary_pressed;
  if (captured) {
    // Only keys already within are kept by the press. It never brings in an element the pointer
    // had not entered before.
    for (const std::string& k : within_keys) {
      if (!hover::holds(k, *captured) || contains(next.first, k)) continue;
      const std::optional<std::uint32_t> at = index_of(k);
      if (at && !input_blocked(*at)) next.first.push_back(k);
    }
  }
  return next;
}

bool WindowState::decide_hold(std::optional<std::uint32_t> target,
                              const std::optional<WithinNext>& next) const {
  // A held button, a missing pointer or a released hold all rule holding out. The released state
  // lasts until refresh_hover finds the layout at rest.
  if (!pointer || pressed || secondary_pressed || hold_released) return false;
  const auto live_carried = [&](std::string_view key) {
    const std::optional<std::uint32_t> at = hover_live(key).second;
    return at && layout_carries(*at);
  };
  // The order goes from cheap to costly: a new target being carried in, the hovered element being
  // carried, hover-within arrivals and departures, and last a flip test over all nodes.
  if (target && !(hovered && hovered->key == nodes[*target].path) && layout_carries(*target))
    return true;
  if (hovered && live_carried(hovered->key)) return true;
  if (next) {
    for (const std::uint32_t i : next->second)
      if (layout_carries(i)) return true;
    for (const std::string& k : within_keys)
      if (!contains(next->first, k) && live_carried(k)) return true;
  }
  // Empty on purpose: the first line of the method has already returned if any button is down.
  const std::optional<std::string> pressed_key;
  const std::optional<std::uint32_t> alone = hovered_alone();
  const std::vector<std::string> groups = shared_hovered();
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    if (!shows_hover(nodes[i])) continue;
    const std::optional<hover::Flip> flip = hover_flip(i, pressed_key, alone, groups);
    // A deferrable flip comes from blocked input rather than from layout moving under the pointer,
    // so it is no reason to hold.
    if (flip && flip->changed && !flip->deferrable && layout_carries(i)) return true;
  }
  return false;
}

void WindowState::apply_within(WithinNext next, bool hold) {
  std::vector<std::string>& keys = next.first;
  // Holding adds the old keys back, so it stops departures only. Newcomers in next.first still
  // join within_keys.
  if (hold) {
    for (const std::string& k : within_keys)
      if (!contains(keys, k)) keys.push_back(k);
  }
  within_keys = std::move(keys);
  // The union of reported, delayed and present keys is needed because a key missing from
  // within_keys may still owe a leave. Sorting and removing duplicates makes each key settle once,
  // in a fixed order.
  std::vector<std::string> candidates = within_reported;
  for (const auto& d : hover_delays) candidates.push_back(std::get<0>(d));
  candidates.insert(candidates.end(), within_keys.begin(), within_keys.end());
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  const double at_now = now;
  for (std::string& key : candidates) {
    const bool reported = contains(within_reported, key);
    const std::optional<std::uint32_t> at = index_of(key);
    // With the node gone there is no leave delay to read, so waiting entries are dropped and a
    // reported hover ends at once.
    if (!at) {
      std::erase_if(hover_delays, [&](const auto& d) { return std::get<0>(d) == key; });
      if (reported) {
        std::erase(within_reported, key);
        actions.push(action::kind::HoverChange{key, false});
      }
      continue;
    }
    // While a button is down no new enter is wanted, but an element already reported stays
    // reported as long as it is within.
    const bool wanted =
        contains(within_keys, key) && (reported || (!pressed && !secondary_pressed));
    const auto pending = std::find_if(hover_delays.begin(), hover_delays.end(),
                                      [&](const auto& d) { return std::get<0>(d) == key; });
    bool waiting = false;
    if (pending != hover_delays.end()) {
      // A wait in the same direction keeps its first deadline, so repeated refreshes do not push
      // it back. Any other wait is cancelled: if the pointer returns during a leave delay, wanted
      // and reported are both true, the entry goes and nothing is reported.
      if (wanted != reported && std::get<1>(*pending) == wanted) {
        waiting = true;
      } else {
        hover_delays.erase(pending);
      }
    }
    if (wanted == reported || waiting) continue;
    const el::handler_set::Handlers& h = *nodes[*at].handlers;
    const float delay = wanted ? h.hover_enter_delay : h.hover_leave_delay;
    // Written as a negation so that a NaN delay also reports at once, as zero and negative delays
    // do.
    if (!(delay > 0)) {
      report_hover(std::move(key), wanted);
      continue;
    }
    const std::optional<el::tx::Duration> wait = el::tx::Duration::checked(delay);
    // The deadline is absolute: at 12.0 with a delay of 0.5 it becomes 12.5. The wake below is
    // measured from the same at_now, so the two agree.
    hover_delays.emplace_back(key, wanted, at_now + static_cast<double>(delay));
    if (wait) pending_wakes.schedule_from({*wait}, at_now);
  }
}

void WindowState::hover_pruned(const types::Node& n) {
  if (!hover_knows(n.path)) return;
  // Both flags must be read before the erasures below, since they decide whether a leave is owed.
  const bool within = contains(within_keys, n.path);
  const bool reported = contains(within_reported, n.path);
  std::erase(within_keys, n.path);
  std::erase(within_reported, n.path);
  std::erase_if(hover_delays, [&](const auto& d) { return std::get<0>(d) == n.path; });
  const el::handler_set::Handlers& h = *n.handlers;
  // Without delays, being within is what calls for a leave. With either delay set, within may be
  // ahead of what the handler was told, so only a reported hover is closed.
  const bool immediate = !(h.hover_enter_delay > 0) && !(h.hover_leave_delay > 0);
  if (!(immediate ? within : reported) || !h.on_hover_change) return;
  // The handler is stored under the path beside the queued leave, because the action carries only
  // the key and the node is being removed.
  saved_hover_handlers.emplace_back(n.path, h.on_hover_change);
  actions.push(action::kind::HoverChange{n.path, false});
}

// Settles the hover-within set and the hold without touching hovered or hover focus, which
// refresh_hover alone changes here.
void WindowState::refresh_hover_within() {
  std::optional<std::uint32_t> target;
  if (pointer) target = primary_target((*pointer)[0], (*pointer)[1]);
  std::optional<WithinNext> next = within_next(target);
  const bool hold = decide_hold(target, next);
  hover_hold = hold;
  if (next) apply_within(std::move(*next), hold);
}

void WindowState::refresh_hover(float x, float y) {
  // Must come before decide_hold, which refuses to hold while this flag is set.
  if (hold_released && !layout_in_motion()) hold_released = false;
  std::optional<std::uint32_t> target = primary_target(x, y);
  std::optional<WithinNext> next = within_next(target);
  const bool hold = decide_hold(target, next);
  hover_hold = hold;
  if (next) apply_within(std::move(*next), hold);
  // Under a hold the element already hovered stands in for the real target. If it is gone or
  // blocked the target becomes none, and the hover is cleared below despite the hold.
  if (hold) {
    if (!hovered) return;
    const auto [live, at] = hover_live(hovered->key);
    target = live ? at : std::nullopt;
  }
  if (target) {
    const std::string& key = nodes[*target].path;
    // Returning here also skips hover focus, so focus requests are made only when the hovered
    // element changes, not on each pointer move.
    if (hovered && hovered->key == key) return;
    hovered = Hovered{key, {x, y}};
    actions.push(action::kind::Hover{key});
  } else {
    if (!hovered) return;
    hovered.reset();
  }

  // Hover focus: a highlighted focusable element under the pointer takes focus without a ring.
  std::optional<std::uint32_t> owner = target;
  // Climbs to the nearest focusable ancestor, so pointing at a label inside a focusable row offers
  // the row focus.
  while (owner && !(nodes[*owner].focus && nodes[*owner].focus->focusable))
    owner = nodes[*owner].parent;
  // A focused text input keeps the keyboard: hovering a highlighted element does not take focus
  // from it.
  if (owner && nodes[*owner].focus->highlight && reachable(*owner) && !focused_input()) {
    const std::string& key = nodes[*owner].path;
    if (!(focus == key && hover_focus)) actions.push(action::kind::FocusRequest{key});
  } else if (hover_focus) {
    // Only focus that hovering gave is released. Focus gained another way has hover_focus off and
    // stays.
    actions.push(action::kind::FocusRequest{std::nullopt});
  }
}

std::optional<std::uint32_t> WindowState::hovered_alone() const {
  if (!pointer) return std::nullopt;
  const auto [x, y] = *pointer;
  std::optional<std::uint32_t> best;
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    if (!visual_of(nodes[i]).exclusive_hover || input_blocked(i) ||
        focus_order::leaving(*this, *this, i) || !node_contains(i, x, y))
      continue;
    // Path length stands in for depth: "app/list/row" with 12 characters beats "app/list" with 8.
    // On a tie the later node wins.
    if (!best || nodes[i].path.size() >= nodes[*best].path.size()) best = i;
  }
  return best;
}

std::vector<std::string> WindowState::shared_hovered() const {
  std::vector<std::string> out;
  if (!pointer) return out;
  const auto [x, y] = *pointer;
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    // One member under the pointer lists its group, and hover_flip then turns on every member of
    // it. A name may appear twice, which is harmless as the list is only searched.
    const Rc<const std::string>& group = visual_of(nodes[i]).hover_group;
    if (!group || input_blocked(i) || focus_order::leaving(*this, *this, i) ||
        !node_contains(i, x, y))
      continue;
    out.push_back(*group);
  }
  return out;
}

namespace {

// A press counts while its button is down over the element: a secondary press while the pointer
// is inside it, a primary one while it is over it.
bool press_live(const WindowState& rt, std::uint32_t i) {
  // For a primary press the flag kept with the press decides, not the geometry. Callers have
  // already matched the pressed key to this node.
  if (rt.pressed) return rt.press_flags.over;
  return rt.pointer && rt.node_contains(i, (*rt.pointer)[0], (*rt.pointer)[1]);
}

}  // namespace

std::optional<hover::Flip> WindowState::hover_flip(std::uint32_t i,
                                                   const std::optional<std::string>& pressed_key,
                                                   std::optional<std::uint32_t> alone,
                                                   std::span<const std::string> groups) const {
  const types::Node& n = nodes[i];
  if (!shows_hover(n) || focus_order::leaving(*this, *this, i)) return std::nullopt;
  const el::visual::VisualCold& v = visual_of(n);
  bool on = pointer && node_contains(i, (*pointer)[0], (*pointer)[1]);
  on = on ||
       (v.hover_group && std::find(groups.begin(), groups.end(), *v.hover_group) != groups.end());
  // Focus counts as hover only while the ring shows, and it also lights elements that hold the
  // focused one.
  on = on || (v.hover_follows_focus && focus_ring && focus && hover::holds(n.path, *focus));
  const bool is_pressed = pressed_key && *pressed_key == n.path && press_live(*this, i);
  hover::Flip f;
  f.node = i;
  f.id = n.id;
  // Blocked input overrides every source of hover, and marking the flip deferrable lets it go off
  // even during a hold.
  if (input_blocked(i)) {
    on = false;
    f.deferrable = true;
  } else {
    on = on || is_pressed;
    // These two run last because they take hover away: ancestors of the exclusive element go dark,
    // and during a press so does everything that does not hold the pressed element.
    if (alone && *alone != i && hover::holds(n.path, nodes[*alone].path)) on = false;
    if (pressed_key && !hover::holds(n.path, *pressed_key)) on = false;
  }
  f.target = on;
  // The visual part's pair wins over the node's own. In either pair the first curve is for turning
  // on and the second for turning off.
  const Rc<std::pair<quarl_motion::curve::Anim, quarl_motion::curve::Anim>>& pair =
      v.hover_within ? v.hover_within : n.hover_within;
  if (pair) {
    f.curve = on ? pair->first : pair->second;
  } else if (on) {
    f.curve.curve = quarl_motion::curve::Still{};
  } else {
    f.curve.curve = quarl_motion::curve::Eased{
        0.1f, quarl_motion::easing::CubicBezier{0.0f, 0.0f, 0.58f, 1.0f}};
  }
  // A missing track reads as 0, so an element never hovered is unchanged while off and needs no
  // animation.
  const float now_target = scene.store().target<float>(n.id, kHoverAmount).value_or(0.0f);
  f.changed = now_target != (on ? 1.0f : 0.0f);
  return f;
}

bool WindowState::update_interaction(std::optional<bool> hold) {
  const std::vector<types::NodeId>& last = last_build.ids();
  // The nodes must match the last build id for id, in order. Leaving here, before pending_flips is
  // taken, keeps those flips for a later call.
  if (last.size() != nodes.size() ||
      !std::equal(last.begin(), last.end(), nodes.begin(),
                  [](types::NodeId id, const types::Node& n) { return id == n.id; }))
    return false;
  std::vector<hover::Flip> flips = std::exchange(pending_flips, {});
  const std::optional<std::string> pressed_key =
      pressed ? std::optional(pressed->key) : secondary_pressed;
  const std::optional<std::uint32_t> alone = hovered_alone();
  const bool in_window = pointer && (*pointer)[0] >= 0 && (*pointer)[0] < viewport[0] &&
                         (*pointer)[1] >= 0 && (*pointer)[1] < viewport[1];
  const std::vector<std::string> groups = in_window ? shared_hovered() : std::vector<std::string>{};
  bool started = false;
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    const types::Node& n = nodes[i];
    const bool hover_look = shows_hover(n), press_look = shows_press(n);
    if (!(hover_look || press_look) || focus_order::leaving(*this, *this, i)) continue;
    if (hover_look) {
      if (std::optional<hover::Flip> flip = hover_flip(i, pressed_key, alone, groups)) {
        const el::visual::VisualCold& v = visual_of(n);
        if (flip->changed) {
          flips.push_back(std::move(*flip));
        } else if (v.hover_within || n.hover_within) {
          // An unchanged flip with its own curves is animated again toward the same target,
          // whatever the hold decides. A missing track is first set to 0 so there is a value to
          // start from.
          if (!scene.store().find(n.id, kHoverAmount))
            scene.set(n.id, kHoverAmount, kAmountClass, 0.0f);
          started |=
              animate_amount(scene, n.id, kHoverAmount, flip->target ? 1.0f : 0.0f, flip->curve);
        }
      }
    }
    if (!press_look) continue;
    const bool down =
        pressed_key && *pressed_key == n.path && !input_blocked(i) && press_live(*this, i);
    const float strength = visual_of(n).press_strength;
    // An element with only a press scale has zero strength, so its press amount stays at 0 while
    // the scale below still moves.
    const float press_target = down && strength > 0 ? 1.0f : 0.0f;
    if (paint_tracks::ready_from_rest(scene, n.id, kPressAmount, kAmountClass, 0.0f, press_target))
      started |= animate_amount(scene, n.id, kPressAmount, press_target,
                                spring_anim(down ? 0.1f : 0.25f, 0.0f));
    if (const std::optional<float> press_scale = n.handlers->press_scale) {
      // With a press scale of 0.96, holding the button aims at 0.96 and releasing aims at 1.
      // Reduced motion aims at 1 in both cases.
      const float scale_target = !down || reduced_motion ? 1.0f : *press_scale;
      if (paint_tracks::ready_from_rest(scene, n.id, kPressScale, kAmountClass, 1.0f, scale_target))
        started |= animate_amount(scene, n.id, kPressScale, scale_target,
                                  down ? spring_anim(0.1f, 0.0f) : spring_anim(0.25f, 0.15f));
    }
  }

  bool holding = false;
  // A caller that has already decided passes its answer in. Otherwise the decision is made afresh
  // from the present pointer.
  if (hold) {
    holding = *hold;
  } else {
    std::optional<std::uint32_t> target;
    if (in_window && !pressed && !secondary_pressed && !hold_released)
      target = primary_target((*pointer)[0], (*pointer)[1]);
    holding = decide_hold(target, within_next(target));
  }
  hover_hold = holding;

  const std::vector<bool> nothing = drew_nothing();
  for (const hover::Flip& flip : flips) {
    // A skipped flip is not stored. Its track still heads for the old value, so hover_flip finds
    // it changed again on a later call.
    if (holding && !flip.deferrable) continue;
    const float target = flip.target ? 1.0f : 0.0f;
    if (!paint_tracks::ready_from_rest(scene, flip.id, kHoverAmount, kAmountClass, 0.0f, target))
      continue;
    // An element that drew nothing takes its final amount directly, with no animation to play. The
    // index is checked because flips taken from pending_flips were made earlier.
    if (flip.node < nothing.size() && nothing[flip.node]) {
      scene.set(flip.id, kHoverAmount, kAmountClass, target);
    } else {
      animate_amount(scene, flip.id, kHoverAmount, target, flip.curve);
    }
    started = true;
  }
  return started;
}

}  // namespace quarl::runtime
