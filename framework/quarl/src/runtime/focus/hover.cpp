// Hover: the element under the pointer and hover focus, the hover-within set with its delays and
// its hold while layout carries elements under a still pointer, and the animated hover, press and
// press-scale amounts every element's paint reads.
#include "runtime/focus/hover.h"

#include "runtime/state/hover.h"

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
#include "runtime/focus/targets.h"
#include "runtime/motion/order.h"
#include "runtime/state/action.h"
#include "runtime/state/hit.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/paint_tracks.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {
namespace {

namespace sp = quarl_motion::scene;
using quarl_motion::props::PropId;

// The scene stores each node's amounts under these ids. hover_flip reads back the target that
// update_interaction wrote, so the reader and the writer have to share the same constants.
constexpr PropId kHoverAmount{73}, kPressAmount{74}, kPressScale{79};
constexpr std::uint8_t kAmountClass = 0;

// What the element model gives a node that has no visual part.
const el::visual::VisualCold& visual_of(const types::Node& n) {
  // A function-local static outlives every call, so the reference handed back for a node without a
  // visual part stays valid.
  static const el::visual::VisualCold none;
  return n.paint.visual.is_some() ? *n.paint.visual : none;
}

// A node that fails this test gets no Flip at all, so hover animation starts only for nodes with a
// positive strength or with tracking turned on.
bool shows_hover(const types::Node& n) {
  const el::visual::VisualCold& v = visual_of(n);
  return v.hover_strength > 0 || v.hover_tracking;
}

// A press scale counts on its own: with press_strength 0 and a scale set, the press amount keeps
// target 0 while the scale still animates.
bool shows_press(const types::Node& n) {
  return visual_of(n).press_strength > 0 || n.handlers->press_scale.has_value();
}

bool contains(const std::vector<std::string>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Animates a 1-lane amount toward `target`; whether its target changed.
bool animate_amount(sp::Scene& scene, types::NodeId id, PropId prop, float target,
                    const quarl_motion::curve::Anim& anim) {
  // The old target has to be read before animate() replaces it. A node with no target yet counts
  // as changed, even when the new target is its rest value.
  const std::optional<float> heading = scene.store().target<float>(id, prop);
  const bool changes = !heading || *heading != target;
  scene.animate(id, prop, kAmountClass, target, anim);
  return changes;
}

quarl_motion::curve::Anim spring_anim(float duration, float bounce) {
  quarl_motion::curve::Anim a;
  a.curve = quarl_motion::spring::Spring(duration, bounce);
  return a;
}

}  // namespace

// Looks at the node first and then at each parent up to the root, since an ancestor in motion
// moves everything inside it. Three things count as motion: a running frame, offset or travel
// animation, a growth that has not settled, and an entry in in_air.
bool layout_carries(const MotionState& motion, const LayoutState& layout, std::uint32_t i) {
  const auto& store = motion.scene.store();
  for (std::optional<std::uint32_t> at = i; at; at = layout.nodes[*at].parent) {
    const types::Node& n = layout.nodes[*at];
    if (store.is_animating(n.id, sp::kFrame) || store.is_animating(n.id, sp::kOffset) ||
        store.is_animating(n.id, sp::kTravel))
      return true;
    if (const auto g = motion.growths.find(n.id.value);
        g != motion.growths.end() && !g->second.settled())
      return true;
    if (std::any_of(motion.in_air.begin(), motion.in_air.end(),
                    [&](const auto& f) { return f.first == n.id; }))
      return true;
  }
  return false;
}

std::pair<bool, std::optional<std::uint32_t>> hover_live(const InputState& input,
                                                         const MotionState& motion,
                                                         const LayoutState& layout,
                                                         std::string_view key) {
  const std::optional<std::uint32_t> at = routing::node(layout, motion, key);
  // The index is returned even when input to the node is blocked. decide_hold asks only where the
  // node is, while refresh_hover also needs to know whether it may stay hovered.
  return {at && !input_blocked(input, layout, *at), at};
}

// Returns the full set of watching paths under the pointer (first) and the indices of those just
// entered (second). An empty result means there is nothing to watch, report or wait for, and
// callers then skip apply_within; an empty set inside a result still makes them report leaves.
std::optional<WithinNext> within_next(const InputState& input, const LayoutState& layout,
                                      const PaintState& paint, std::optional<std::uint32_t>) {
  const auto watches = [&](std::uint32_t i) {
    return static_cast<bool>(layout.nodes[i].handlers->on_hover_change);
  };
  // The hit list comes from the last paint, so an id in it may have no node in the present layout.
  // Such entries are passed over.
  const auto node_at = [&](const paint::HitEntry& e) -> std::optional<std::uint32_t> {
    const auto found = layout.index_of_id.find(e.id.value);
    if (found == layout.index_of_id.end() || found->second >= layout.nodes.size())
      return std::nullopt;
    return found->second;
  };
  if (input.within_keys.empty() && input.within_reported.empty() && input.hover_delays.empty() &&
      std::none_of(paint.hit_list.begin(), paint.hit_list.end(), [&](const paint::HitEntry& e) {
        const std::optional<std::uint32_t> i = node_at(e);
        return i && watches(*i);
      }))
    return std::nullopt;
  WithinNext next;
  // Half-open like the other tests: in a viewport 800 wide, x = 799.5 is inside and x = 800 is
  // outside. Outside the window nothing new is entered, but a captured press below can still keep
  // keys.
  if (input.pointer && (*input.pointer)[0] >= 0 && (*input.pointer)[0] < layout.viewport[0] &&
      (*input.pointer)[1] >= 0 && (*input.pointer)[1] < layout.viewport[1]) {
    const auto [x, y] = *input.pointer;
    for (const paint::HitEntry& e : paint.hit_list) {
      const std::optional<std::uint32_t> i = node_at(e);
      // One node may own several hit entries; the check against next.first keeps its path from
      // being added twice.
      if (!i || !watches(*i) || contains(next.first, layout.nodes[*i].path)) continue;
      if (!hit_contains_turned(layout, paint, e.id, {e.min[0], e.min[1], e.max[0], e.max[1]}, x, y))
        continue;
      next.first.push_back(layout.nodes[*i].path);
      if (!contains(input.within_keys, layout.nodes[*i].path)) next.second.push_back(*i);
    }
  }
  // A press keeps its element and the ancestors holding it within.
  const std::optional<std::string>& captured =
      input.pressed ? input.pressed->key : input.secondary_pressed;
  if (captured) {
    for (const std::string& k : input.within_keys) {
      // Only keys that are already within can be kept here, so a press does not add an ancestor
      // the pointer had not entered. A key whose node is gone or blocked is let go in spite of the
      // press.
      if (!hover::holds(k, *captured) || contains(next.first, k)) continue;
      const std::optional<std::uint32_t> at = layout.index_of(k);
      if (at && !input_blocked(input, layout, *at)) next.first.push_back(k);
    }
  }
  return next;
}

bool decide_hold(const WindowState& w, std::optional<std::uint32_t> target,
                 const std::optional<WithinNext>& next) {
  // Without a pointer, during either kind of press, or after the hold was released, hover follows
  // the pointer at once.
  if (!w.input.pointer || w.input.pressed || w.input.secondary_pressed || w.input.hold_released)
    return false;
  // Uses the index alone, so a node that is mounted but blocked still counts as carried.
  const auto live_carried = [&](std::string_view key) {
    const std::optional<std::uint32_t> at = hover_live(w.input, w.motion, w.layout, key).second;
    return at && layout_carries(w.motion, w.layout, *at);
  };
  // First case: layout is bringing a different element under the pointer. If the target is already
  // the hovered one, nothing would change and this case does not apply.
  if (target && !(w.input.hovered && w.input.hovered->key == w.layout.nodes[*target].path) &&
      layout_carries(w.motion, w.layout, *target))
    return true;
  // Second case: the hovered element itself is being carried, perhaps away from the pointer.
  if (w.input.hovered && live_carried(w.input.hovered->key)) return true;
  if (next) {
    // The same two questions for the hover-within set: is an element about to enter it being
    // carried in, or one about to leave it being carried out?
    for (const std::uint32_t i : next->second)
      if (layout_carries(w.motion, w.layout, i)) return true;
    for (const std::string& k : w.input.within_keys)
      if (!contains(next->first, k) && live_carried(k)) return true;
  }
  // Any press has already returned above, so the flips are worked out with no pressed key.
  const std::optional<std::string> pressed_key;
  const std::optional<std::uint32_t> alone = hovered_alone(w.input, w.motion, w.layout, w.paint);
  const std::vector<std::string> groups = shared_hovered(w.input, w.motion, w.layout, w.paint);
  for (std::uint32_t i = 0; i < w.layout.nodes.size(); ++i) {
    if (!shows_hover(w.layout.nodes[i])) continue;
    const std::optional<hover::Flip> flip = hover_flip(w, i, pressed_key, alone, groups);
    // Deferrable flips come from blocked nodes. update_interaction applies those even while
    // holding, so they are no reason to hold.
    if (flip && flip->changed && !flip->deferrable && layout_carries(w.motion, w.layout, i))
      return true;
  }
  return false;
}

// Brings what handlers were told (within_reported) into line with what is now true (within_keys),
// key by key. Example: at time 10.0 the pointer enters a node with enter delay 0.3, so (key, true,
// 10.3) is queued and a wake scheduled. If it leaves at 10.1 while the entry is still queued,
// wanted equals reported again, the entry is erased, and neither an enter nor a leave is sent.
void apply_within(InputState& input, MotionState& motion, LayoutState& layout,
                  RequestState& requests, WithinNext next, bool hold) {
  std::vector<std::string>& keys = next.first;
  // While holding, the set can grow but not shrink: old keys are added back to the new ones.
  if (hold) {
    for (const std::string& k : input.within_keys)
      if (!contains(keys, k)) keys.push_back(k);
  }
  input.within_keys = std::move(keys);
  // Every key that could need work is in one of three places: already reported, waiting on a
  // delay, or within now. Sorting and removing duplicates makes each key run through the loop
  // once.
  std::vector<std::string> candidates = input.within_reported;
  for (const auto& d : input.hover_delays) candidates.push_back(std::get<0>(d));
  candidates.insert(candidates.end(), input.within_keys.begin(), input.within_keys.end());
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  const double at_now = motion.now;
  for (std::string& key : candidates) {
    const bool reported = contains(input.within_reported, key);
    const std::optional<std::uint32_t> at = layout.index_of(key);
    if (!at) {
      // The node has left the layout, so its leave delay can no longer be read. The waiting change
      // is dropped, and a leave is sent at once if an enter had been reported.
      std::erase_if(input.hover_delays, [&](const auto& d) { return std::get<0>(d) == key; });
      if (reported) {
        std::erase(input.within_reported, key);
        requests.actions.push(action::kind::HoverChange{key, false});
      }
      continue;
    }
    // A press holds back new enters but does not end those already reported.
    const bool wanted = contains(input.within_keys, key) &&
                        (reported || (!input.pressed && !input.secondary_pressed));
    const auto pending = std::find_if(input.hover_delays.begin(), input.hover_delays.end(),
                                      [&](const auto& d) { return std::get<0>(d) == key; });
    bool waiting = false;
    if (pending != input.hover_delays.end()) {
      // A change already waiting in the same direction keeps its first deadline, so repeated
      // refreshes do not push it back. One for the opposite direction, or one no longer needed, is
      // erased.
      if (wanted != reported && std::get<1>(*pending) == wanted) {
        waiting = true;
      } else {
        input.hover_delays.erase(pending);
      }
    }
    if (wanted == reported || waiting) continue;
    const el::handler_set::Handlers& h = *layout.nodes[*at].handlers;
    const float delay = wanted ? h.hover_enter_delay : h.hover_leave_delay;
    // Written as a negation so that a NaN delay is reported at once, like zero and negative ones.
    if (!(delay > 0)) {
      routing::report_hover(input, requests, std::move(key), wanted);
      continue;
    }
    // The entry is queued in either case; a wake is scheduled only if the delay converts to a
    // valid Duration.
    const std::optional<el::tx::Duration> wait = el::tx::Duration::checked(delay);
    input.hover_delays.emplace_back(key, wanted, at_now + static_cast<double>(delay));
    if (wait) requests.pending_wakes.schedule_from({*wait}, at_now);
  }
}

// Leaves the hovered element and hover focus alone. With no pointer the target stays empty, yet
// within_next still runs so that elements left behind get their leave.
void refresh_hover_within(WindowState& w) {
  std::optional<std::uint32_t> target;
  if (w.input.pointer)
    target = primary_target(w.input, w.motion, w.layout, w.paint, (*w.input.pointer)[0],
                            (*w.input.pointer)[1]);
  std::optional<WithinNext> next = within_next(w.input, w.layout, w.paint, target);
  // The hold has to be decided before apply_within, because it compares the next set with the old
  // within_keys, which apply_within overwrites.
  const bool hold = decide_hold(w, target, next);
  w.input.hover_hold = hold;
  if (next) apply_within(w.input, w.motion, w.layout, w.requests, std::move(*next), hold);
}

void refresh_hover(WindowState& w, float x, float y) {
  // The release lasts until all layout motion has ended; clearing it sooner would let the hold
  // start again within the same motion.
  if (w.input.hold_released && !layout_in_motion(w.motion, w.layout)) w.input.hold_released = false;
  std::optional<std::uint32_t> target = primary_target(w.input, w.motion, w.layout, w.paint, x, y);
  std::optional<WithinNext> next = within_next(w.input, w.layout, w.paint, target);
  const bool hold = decide_hold(w, target, next);
  w.input.hover_hold = hold;
  if (next) apply_within(w.input, w.motion, w.layout, w.requests, std::move(*next), hold);
  if (hold) {
    // With a hold and nothing hovered, nothing becomes hovered and focus is not touched.
    if (!w.input.hovered) return;
    // The held element is looked up again by key, since indices may have moved. If it is gone or
    // blocked, the target becomes empty and hover ends despite the hold.
    const auto [live, at] = hover_live(w.input, w.motion, w.layout, w.input.hovered->key);
    target = live ? at : std::nullopt;
  }
  if (target) {
    const std::string& key = w.layout.nodes[*target].path;
    // Staying on the same element stops here, so the focus step below runs only when the hovered
    // element changes.
    if (w.input.hovered && w.input.hovered->key == key) return;
    w.input.hovered = InputState::Hovered{key, {x, y}};
    w.requests.actions.push(action::kind::Hover{key});
  } else {
    // No action is queued when hover ends, but control goes on so that focus taken by hover can be
    // given back.
    if (!w.input.hovered) return;
    w.input.hovered.reset();
  }

  // Hover focus: a highlighted focusable element under the pointer takes focus without a ring.
  std::optional<std::uint32_t> owner = target;
  // Climbs to the nearest focusable node, so hovering a label inside a focusable row reaches the
  // row. When the loop ends with an owner, its focus part exists, which the next condition relies
  // on.
  while (owner && !(w.layout.nodes[*owner].focus && w.layout.nodes[*owner].focus->focusable))
    owner = w.layout.nodes[*owner].parent;
  if (owner && w.layout.nodes[*owner].focus->highlight &&
      focus_order::reachable(w.input, w.layout, w.motion, *owner) &&
      !focused_input(w.input, w.motion, w.layout)) {
    const std::string& key = w.layout.nodes[*owner].path;
    // Skipped when hover already gave focus to this key. If the key holds focus for another
    // reason, the request is still sent.
    if (!(w.input.focus == key && w.input.hover_focus))
      w.requests.actions.push(action::kind::FocusRequest{key});
  } else if (w.input.hover_focus) {
    // Only focus that came from hover is dropped; focus gained any other way stays.
    w.requests.actions.push(action::kind::FocusRequest{std::nullopt});
  }
}

std::optional<std::uint32_t> hovered_alone(const InputState& input, const MotionState& motion,
                                           const LayoutState& layout, const PaintState& paint) {
  if (!input.pointer) return std::nullopt;
  const auto [x, y] = *input.pointer;
  std::optional<std::uint32_t> best;
  for (std::uint32_t i = 0; i < layout.nodes.size(); ++i) {
    if (!visual_of(layout.nodes[i]).exclusive_hover || input_blocked(input, layout, i) ||
        focus_order::leaving(layout, motion, i) || !node_contains(layout, paint, i, x, y))
      continue;
    // Innermost is judged by the length of the path string: a path of 12 characters beats one of
    // 7. On a tie the later node in the list wins.
    if (!best || layout.nodes[i].path.size() >= layout.nodes[*best].path.size()) best = i;
  }
  return best;
}

std::vector<std::string> shared_hovered(const InputState& input, const MotionState& motion,
                                        const LayoutState& layout, const PaintState& paint) {
  std::vector<std::string> out;
  if (!input.pointer) return out;
  const auto [x, y] = *input.pointer;
  for (std::uint32_t i = 0; i < layout.nodes.size(); ++i) {
    const Rc<const std::string>& group = visual_of(layout.nodes[i]).hover_group;
    if (!group || input_blocked(input, layout, i) || focus_order::leaving(layout, motion, i) ||
        !node_contains(layout, paint, i, x, y))
      continue;
    // A group may be listed more than once when several of its nodes lie under the pointer;
    // hover_flip only searches for membership, so that does no harm.
    out.push_back(*group);
  }
  return out;
}

namespace {

// A press counts while its button is down over the element: a secondary press while the pointer
// is inside it, a primary one while it is over it.
bool press_live(const WindowState& rt, std::uint32_t i) {
  // The flag does not depend on `i`, so callers must first check that `i` is the pressed node, as
  // both do.
  if (rt.input.pressed) return rt.input.press_flags.over;
  return rt.input.pointer &&
         node_contains(rt.layout, rt.paint, i, (*rt.input.pointer)[0], (*rt.input.pointer)[1]);
}

}  // namespace

// Works out whether the node should look hovered, and by which curve, without changing the scene.
// The order matters: reasons to be on are gathered first, and then blocking, an exclusive node or
// a press elsewhere may turn it off.
std::optional<hover::Flip> hover_flip(const WindowState& w, std::uint32_t i,
                                      const std::optional<std::string>& pressed_key,
                                      std::optional<std::uint32_t> alone,
                                      std::span<const std::string> groups) {
  const types::Node& n = w.layout.nodes[i];
  if (!shows_hover(n) || focus_order::leaving(w.layout, w.motion, i)) return std::nullopt;
  const el::visual::VisualCold& v = visual_of(n);
  // Tests the node's own area and not the topmost target, so nested nodes can all be on at once.
  bool on = w.input.pointer &&
            node_contains(w.layout, w.paint, i, (*w.input.pointer)[0], (*w.input.pointer)[1]);
  on = on ||
       (v.hover_group && std::find(groups.begin(), groups.end(), *v.hover_group) != groups.end());
  // Focus counts as hover only while the focus ring shows, and also when it sits on something
  // inside this node.
  on = on || (v.hover_follows_focus && w.input.focus_ring && w.input.focus &&
              hover::holds(n.path, *w.input.focus));
  const bool is_pressed = pressed_key && *pressed_key == n.path && press_live(w, i);
  hover::Flip f;
  f.node = i;
  f.id = n.id;
  // A blocked node is forced off and marked deferrable, so its fade-out goes ahead during a hold.
  if (input_blocked(w.input, w.layout, i)) {
    on = false;
    f.deferrable = true;
  } else {
    on = on || is_pressed;
    // An exclusive node turns off the nodes that hold it, but not itself or unrelated nodes. This
    // comes after the press rule, so it overrides it.
    if (alone && *alone != i && hover::holds(n.path, w.layout.nodes[*alone].path)) on = false;
    // While a press is down, only the pressed node and those holding it can be on; dragging across
    // other elements does not light them.
    if (pressed_key && !hover::holds(n.path, *pressed_key)) on = false;
  }
  f.target = on;
  const Rc<std::pair<quarl_motion::curve::Anim, quarl_motion::curve::Anim>>& pair =
      v.hover_within ? v.hover_within : n.hover_within;
  // The pair holds the curve for going on and then the one for going off, the visual part's pair
  // taking priority. Without a pair, on uses Still and off eases out over 0.1.
  if (pair) {
    f.curve = on ? pair->first : pair->second;
  } else if (on) {
    f.curve.curve = quarl_motion::curve::Still{};
  } else {
    f.curve.curve = quarl_motion::curve::Eased{
        0.1f, quarl_motion::easing::CubicBezier{0.0f, 0.0f, 0.58f, 1.0f}};
  }
  // Compares targets, not the value on screen: a node halfway through fading to 0 counts as
  // changed if it should be on, and as unchanged if it should stay off. A node with no target
  // reads as 0.
  const float now_target = w.motion.scene.store().target<float>(n.id, kHoverAmount).value_or(0.0f);
  f.changed = now_target != (on ? 1.0f : 0.0f);
  return f;
}

bool update_interaction(WindowState& w, std::optional<bool> hold) {
  const std::vector<types::NodeId>& last = w.paint.last_build.ids();
  // The sizes must match before std::equal runs, because it is given no end for the node list and
  // would read past a shorter one.
  if (last.size() != w.layout.nodes.size() ||
      !std::equal(last.begin(), last.end(), w.layout.nodes.begin(),
                  [](types::NodeId id, const types::Node& n) { return id == n.id; }))
    return false;
  // Flips left from earlier are taken out and go first, so a newer flip for the same node is
  // handled after them.
  std::vector<hover::Flip> flips = std::exchange(w.input.pending_flips, {});
  const std::optional<std::string> pressed_key =
      w.input.pressed ? std::optional(w.input.pressed->key) : w.input.secondary_pressed;
  const std::optional<std::uint32_t> alone = hovered_alone(w.input, w.motion, w.layout, w.paint);
  const bool in_window = w.input.pointer && (*w.input.pointer)[0] >= 0 &&
                         (*w.input.pointer)[0] < w.layout.viewport[0] &&
                         (*w.input.pointer)[1] >= 0 && (*w.input.pointer)[1] < w.layout.viewport[1];
  // shared_hovered does not check the window bounds itself, so a pointer outside the window is
  // given no groups here.
  const std::vector<std::string> groups =
      in_window ? shared_hovered(w.input, w.motion, w.layout, w.paint) : std::vector<std::string>{};
  bool started = false;
  for (std::uint32_t i = 0; i < w.layout.nodes.size(); ++i) {
    const types::Node& n = w.layout.nodes[i];
    const bool hover_look = shows_hover(n), press_look = shows_press(n);
    if (!(hover_look || press_look) || focus_order::leaving(w.layout, w.motion, i)) continue;
    if (hover_look) {
      if (std::optional<hover::Flip> flip = hover_flip(w, i, pressed_key, alone, groups)) {
        const el::visual::VisualCold& v = visual_of(n);
        if (flip->changed) {
          // Changes are collected, not animated yet. decide_hold below calls hover_flip again, and
          // had the targets been written already it would see no change and fail to hold.
          flips.push_back(std::move(*flip));
        } else if (v.hover_within || n.hover_within) {
          // A node with its own curves gets its track created at 0 and is then sent to the same
          // target on each pass, so this pass's curve is handed over even without a change.
          if (!w.motion.scene.store().find(n.id, kHoverAmount))
            w.motion.scene.set(n.id, kHoverAmount, kAmountClass, 0.0f);
          started |= animate_amount(w.motion.scene, n.id, kHoverAmount, flip->target ? 1.0f : 0.0f,
                                    flip->curve);
        }
      }
    }
    if (!press_look) continue;
    const bool down = pressed_key && *pressed_key == n.path &&
                      !input_blocked(w.input, w.layout, i) && press_live(w, i);
    const float strength = visual_of(n).press_strength;
    // With no press strength the target stays 0 even while the button is down.
    const float press_target = down && strength > 0 ? 1.0f : 0.0f;
    if (paint_tracks::ready_from_rest(w.motion.scene, n.id, kPressAmount, kAmountClass, 0.0f,
                                      press_target))
      started |= animate_amount(w.motion.scene, n.id, kPressAmount, press_target,
                                spring_anim(down ? 0.1f : 0.25f, 0.0f));
    if (const std::optional<float> press_scale = n.handlers->press_scale) {
      // Reduced motion keeps the scale at 1, while the press amount still animates. With
      // press_scale 0.96, pressing heads for 0.96 in 0.1 without bounce, and release returns to 1
      // in 0.25 with a bounce of 0.15.
      const float scale_target = !down || w.motion.reduced_motion ? 1.0f : *press_scale;
      if (paint_tracks::ready_from_rest(w.motion.scene, n.id, kPressScale, kAmountClass, 1.0f,
                                        scale_target))
        started |= animate_amount(w.motion.scene, n.id, kPressScale, scale_target,
                                  down ? spring_anim(0.1f, 0.0f) : spring_anim(0.25f, 0.15f));
    }
  }

  bool holding = false;
  if (hold) {
    holding = *hold;
  } else {
    std::optional<std::uint32_t> target;
    // Hit testing is left out in the cases where decide_hold returns false at once.
    if (in_window && !w.input.pressed && !w.input.secondary_pressed && !w.input.hold_released)
      target = primary_target(w.input, w.motion, w.layout, w.paint, (*w.input.pointer)[0],
                              (*w.input.pointer)[1]);
    holding = decide_hold(w, target, within_next(w.input, w.layout, w.paint, target));
  }
  w.input.hover_hold = holding;

  const std::vector<bool> nothing = motion_order::drew_nothing(w.layout, w.motion, w.paint);
  for (const hover::Flip& flip : flips) {
    // A held flip is not stored, but its target was not written either, so the next update finds
    // the same change again if it still applies.
    if (holding && !flip.deferrable) continue;
    const float target = flip.target ? 1.0f : 0.0f;
    if (!paint_tracks::ready_from_rest(w.motion.scene, flip.id, kHoverAmount, kAmountClass, 0.0f,
                                       target))
      continue;
    // A node that drew nothing has no visible fade to show, so its amount jumps to the target. The
    // bounds check covers flips left from earlier, whose index may not fit this list.
    if (flip.node < nothing.size() && nothing[flip.node]) {
      w.motion.scene.set(flip.id, kHoverAmount, kAmountClass, target);
    } else {
      animate_amount(w.motion.scene, flip.id, kHoverAmount, target, flip.curve);
    }
    started = true;
  }
  return started;
}

}  // namespace quarl::runtime
