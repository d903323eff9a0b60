/*
 * Brings nodes into the scene and takes them out. The look of a node is a blend of two endpoints
 * driven by one presence value, where 0 gives effect_from and 1 gives effect_to; entering runs
 * toward 1 and leaving toward 0. When the direction changes midway, new endpoints are solved so
 * that the look does not jump. Such changes raise presence_count, which the frame step compares
 * with an exit's number before it drops the node. Unlinking and freeing a slot happens in one
 * recursive removal that timed exits and immediate removals share.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "quarl_base/fatal.h"
#include "quarl_motion/scene/scene.h"

namespace quarl_motion::scene {

namespace {

// Below this visible opacity a node leaving the scene goes at once.
constexpr float kInvisible = 1.0f / 512.0f;

bool finite_positive(float delay) { return std::isfinite(delay) && delay > 0.0f; }

}  // namespace

Endpoint Endpoint::of(const transition::Effect& effect, bool exit) {
  const transition::Effect e = effect.kit_rules(exit);
  // An effect with an edge starts fully masked. The edge is read from the effect as passed in, the
  // other values from the result of kit_rules.
  return {e.opacity, e.scale, e.offset, e.relative_offset, e.blur, effect.edge ? 1.0f : 0.0f,
          e.factor};
}

Endpoint Endpoint::blend(const Endpoint& from, const Endpoint& to, float p) {
  // p is not clamped, so an overshooting spring runs past the endpoints.
  const float q = 1.0f - p;
  return {p * to.opacity + q * from.opacity,
          p * to.scale + q * from.scale,
          {p * to.offset.x + q * from.offset.x, p * to.offset.y + q * from.offset.y},
          {p * to.fraction.x + q * from.fraction.x, p * to.fraction.y + q * from.fraction.y},
          p * to.blur + q * from.blur,
          p * to.mask + q * from.mask,
          p * to.factor + q * from.factor};
}

namespace {

// The first eight values of an endpoint (all but the factor), for solving blends.
std::array<float, 8> head(const Endpoint& e) {
  return {e.opacity, e.scale, e.offset.x, e.offset.y, e.fraction.x, e.fraction.y, e.blur, e.mask};
}

Endpoint with_head(const std::array<float, 8>& h, float factor) {
  return {h[0], h[1], {h[2], h[3]}, {h[4], h[5]}, h[6], h[7], factor};
}

}  // namespace

float Scene::presence_now(std::uint32_t s) const {
  if (const auto lanes = lanes_of(nodes_[s], kPresence)) return (*lanes)[0];
  return 1.0f;
}

std::optional<Dual> Scene::presence_exact(std::uint32_t s) const {
  const auto id = track_of(nodes_[s], kPresence);
  if (!id) return std::nullopt;
  const auto sampled = sample(*id);
  if (!sampled) return std::nullopt;
  return Dual{sampled->values[0], sampled->velocities[0]};
}

void Scene::snap_presence(std::uint32_t s, float value) {
  const auto [id, changed] = store_.set_changed(nodes_[s].id, kPresence, 7, value);
  store_track(s, kPresence, id, changed);
}

void Scene::animate_presence(std::uint32_t s, float target, spring::Spring spring, float delay) {
  curve::Anim request = detail::request_for(spring);
  request.delay = delay;
  const NodeId id = nodes_[s].id;
  auto track = store_.find(id, kPresence);
  if (!track) {
    // A missing track is created at the opposite end, so a target of 1 starts from 0.
    snap_presence(s, 1.0f - target);
    track = store_.find(id, kPresence);
  }
  const float lanes[1] = {target};
  const bool started = store_.animate_raw(*track, lanes, request);
  store_track(s, kPresence, store_.id_of(*track), started);
}

void Scene::insert_delayed(NodeId node, const Insertion& insertion, bool animate, float delay) {
  ++writes_;
  // An id already in the scene is not added twice. It takes the new transition, comes back if it
  // was leaving, and moves to a different frame unless it is travelling.
  if (const auto existing = slot(node)) {
    const std::uint32_t s = *existing;
    at(s).transition = insertion.transition;
    if (nodes_[s].phase.is_exiting()) {
      if (!animate) {
        present_now(s);
        set_frame_drawn(node, insertion.frame, LayoutAnim::instant());
        return;
      }
      revive(s);
    }
    if (insertion.frame == nodes_[s].frame || nodes_[s].path.active) return;
    LayoutAnim move;
    move.x.curve = spring::Spring(0.4f, 0.0f);
    move.y.curve = spring::Spring(0.4f, 0.0f);
    set_frame_drawn(node, insertion.frame, move);
    return;
  }

  std::uint32_t parent = kNoSlot;
  if (insertion.parent) {
    const auto p = slot(*insertion.parent);
    if (!p) {
      quarl::fatal("insert " + node.debug() + ": parent " + insertion.parent->debug() +
                   " isn't in the scene");
    }
    parent = *p;
  }
  const transition::Effect& enter = insertion.transition.enter;
  const Endpoint from = Endpoint::of(enter, false);
  bool animating = animate;
  if (animating && parent != kNoSlot) {
    const Node& p = nodes_[parent];
    // Under a parent that is leaving or less than halfway in, the child is present at once and has
    // no entry of its own.
    if (p.phase.is_exiting()) animating = false;
    if (p.phase.kind == Phase::Kind::kEntering) {
      const auto presence = presence_exact(parent);
      if (presence && presence->value < 0.5f) animating = false;
    }
  }
  if (animating) animating = !(from == Endpoint::identity());

  std::uint32_t s;
  if (!free_.empty()) {
    s = free_.back();
    free_.pop_back();
    // rests_ runs parallel to nodes_ under the same slot numbers, so a reused slot must not keep
    // the old resting place.
    rests_[s] = Rest{};
  } else {
    s = static_cast<std::uint32_t>(nodes_.size());
    nodes_.emplace_back();
    rests_.emplace_back();
  }
  // Taken after the vector may have grown, since growth would invalidate an earlier reference.
  Node& n = at(s);
  n = Node{};
  n.phase = animating ? Phase::entering() : Phase::present();
  n.mask_feather = enter.edge ? enter.edge->feather : 0.0f;
  n.mask_edge = enter.edge ? std::optional(enter.edge->edge) : std::nullopt;
  n.id = node;
  n.frame = insertion.frame;
  n.radius = insertion.radius;
  n.fill = insertion.fill;
  n.opacity = insertion.opacity;
  n.anchor = enter.anchor;
  n.transition = insertion.transition;
  n.parent = parent;
  n.effect_from = from;
  n.effect_to = Endpoint::identity();
  n.live = true;
  n.dirty = true;

  // These refer either to the parent's child links or to the scene's root links, so the same steps
  // append to both lists.
  std::uint32_t& last = parent == kNoSlot ? last_root_ : at(parent).last_child;
  std::uint32_t& first = parent == kNoSlot ? first_root_ : at(parent).first_child;
  n.prev_sibling = last;
  if (last != kNoSlot) {
    at(last).next_sibling = s;
  } else {
    first = s;
  }
  last = s;
  slots_[node.value] = s;
  order_dirty_ = true;

  if (animating) {
    snap_presence(s, 0.0f);
    const spring::Spring spring = insertion.transition.enter_spring;
    animate_presence(s, 1.0f, spring, finite_positive(delay) ? delay : 0.0f);
    intent(node, 20, expected_seconds(curve::Curve(spring)));
  } else if (has_track(s, kPresence)) {
    // A presence track may exist for this id before its node does. Left alone, its value would be
    // used instead of full presence.
    snap_presence(s, 1.0f);
  }
}

void Scene::set_transition(NodeId node, const transition::Transition& transition) {
  ++writes_;
  const auto s = slot(node);
  // A leaving node keeps the transition its exit began with.
  if (s && !nodes_[*s].phase.is_exiting()) at(*s).transition = transition;
}

void Scene::present_now(std::uint32_t s) {
  Node& n = at(s);
  n.presence_count += 1;
  n.phase = Phase::present();
  const transition::Effect& enter = n.transition.enter;
  n.effect_from = Endpoint::of(enter, false);
  n.effect_to = Endpoint::identity();
  n.anchor = enter.anchor;
  n.mask_feather = enter.edge ? enter.edge->feather : 0.0f;
  n.mask_edge = enter.edge ? std::optional(enter.edge->edge) : std::nullopt;
  snap_presence(s, 1.0f);
}

void Scene::enter_now(NodeId node) {
  ++writes_;
  const auto s = slot(node);
  if (s && nodes_[*s].phase.kind == Phase::Kind::kEntering) present_now(*s);
}

void Scene::land_waiting(NodeId node) {
  ++writes_;
  const auto s = slot(node);
  if (!s || nodes_[*s].phase.kind != Phase::Kind::kEntering) return;
  const auto presence = presence_exact(*s);
  // An entry still near 0, such as one waiting out its delay, is completed at once. One already
  // under way goes on.
  if (presence && presence->value < 0.001f) present_now(*s);
}

void Scene::remove(NodeId node) {
  ++writes_;
  const auto found = slot(node);
  if (!found || nodes_[*found].phase.is_exiting()) return;
  const std::uint32_t s = *found;
  const auto exact = presence_exact(s);
  const float p = exact ? exact->value : 1.0f;
  bool restart = false;
  if (p < 0.001f) {
    const Node& n = nodes_[s];
    // A node that has barely begun to enter goes without an exit if it cannot be seen. An effect
    // may be visible at presence 0, though, for example a slide at full opacity, and then the exit
    // starts from that look.
    const float visible = n.effect_to.opacity * p + (1.0f - p) * n.effect_from.opacity;
    if (visible < kInvisible) {
      remove_now(s);
      return;
    }
    restart = true;
  }
  Node& n = at(s);
  const transition::Effect& exit_effect = n.transition.exit;
  const Endpoint exit = Endpoint::of(exit_effect, true);
  n.presence_count += 1;
  n.phase = Phase::exiting(n.presence_count);
  // Must be taken before the endpoints below are overwritten.
  const Endpoint current = Endpoint::blend(n.effect_from, n.effect_to, p);
  if (restart) {
    // The current look becomes the endpoint at presence 1, so presence has to be set to 1 further
    // down to match.
    n.effect_to = current;
    n.effect_from = exit;
  } else if (p >= 0.999f) {
    n.effect_from = exit;
    n.effect_to = Endpoint::identity();
  } else {
    const auto e = head(exit);
    const auto c = head(current);
    std::array<float, 8> to{};
    // Solves for the endpoint that makes the blend at p equal the current look. With exit opacity
    // 0, current opacity 0.4 and p 0.5 it is 0.8, and half of that is 0.4 again.
    for (int i = 0; i < 8; ++i) to[i] = e[i] + (c[i] - e[i]) / std::max(p, 0.001f);
    n.effect_from = exit;
    n.effect_to = with_head(to, n.effect_to.factor);
  }
  if (exit_effect.scale != 1.0f) n.anchor = exit_effect.anchor;
  if (exit_effect.edge) {
    n.mask_feather = exit_effect.edge->feather;
    n.mask_edge = exit_effect.edge->edge;
  }
  n.dirty = true;
  if (restart) {
    snap_presence(s, 1.0f);
  } else if (!has_track(s, kPresence)) {
    snap_presence(s, 1.0f);
  }
  const spring::Spring spring = nodes_[s].transition.exit_spring;
  animate_presence(s, 0.0f, spring, 0.0f);
  intent(node, 20, expected_seconds(curve::Curve(spring)));
}

void Scene::remove_now(std::uint32_t s) {
  for (std::uint32_t c = checked(s).first_child; c != kNoSlot;) {
    // Read before the recursive call, which clears the child's links.
    const std::uint32_t next = nodes_[c].next_sibling;
    remove_now(c);
    c = next;
  }
  Node& n = at(s);
  const std::uint32_t parent = n.parent;
  if (n.prev_sibling != kNoSlot) {
    at(n.prev_sibling).next_sibling = n.next_sibling;
  } else if (parent != kNoSlot) {
    at(parent).first_child = n.next_sibling;
  } else {
    first_root_ = n.next_sibling;
  }
  if (n.next_sibling != kNoSlot) {
    at(n.next_sibling).prev_sibling = n.prev_sibling;
  } else if (parent != kNoSlot) {
    at(parent).last_child = n.prev_sibling;
  } else {
    last_root_ = n.prev_sibling;
  }
  // The list holds slot numbers, and this one may soon belong to another node.
  travelling_.erase(std::remove(travelling_.begin(), travelling_.end(), s), travelling_.end());
  store_.remove_node(n.id);
  slots_.erase(n.id.value);
  n.live = false;
  n.dirty = false;
  n.first_child = n.last_child = n.next_sibling = n.prev_sibling = kNoSlot;
  n.presented.reset();
  n.path.active = false;
  free_.push_back(s);
  removed_.push_back(n.id);
  order_dirty_ = true;
}

void Scene::unmount(NodeId node) {
  ++writes_;
  if (const auto s = slot(node)) remove_now(*s);
}

void Scene::revive(std::uint32_t s) {
  const auto exact = presence_exact(s);
  Node& n = at(s);
  n.presence_count += 1;
  n.phase = Phase::entering();
  // At presence 0 there is hardly any progress to preserve, so the entry begins from the plain
  // enter effect.
  if (exact && exact->value <= 0.001f) {
    n.effect_from = Endpoint::of(n.transition.enter, false);
  } else {
    const float p = exact ? exact->value : 1.0f;
    const auto from = head(n.effect_from);
    const auto to = head(n.effect_to);
    const auto id = head(Endpoint::identity());
    std::array<float, 8> solved{};
    for (int i = 0; i < 8; ++i) {
      // Solves for the start that keeps the look at p when the end becomes identity. With
      // endpoints 0 and 0.5 and p 0.6 the opacity is 0.3, so the start is (0.3 - 0.6) / 0.4 =
      // -0.75; values outside 0 to 1 are fine here, as the drawn opacity is clamped.
      solved[i] = (p * to[i] + (1.0f - p) * from[i] - p * id[i]) / std::max(1.0f - p, 0.001f);
    }
    n.effect_from = with_head(solved, n.effect_from.factor);
  }
  n.effect_to = Endpoint::identity();
  n.dirty = true;
  const spring::Spring spring = n.transition.enter_spring;
  animate_presence(s, 1.0f, spring, 0.0f);
  intent(n.id, 20, expected_seconds(curve::Curve(spring)));
}

void Scene::reenter(NodeId node) {
  ++writes_;
  const auto s = slot(node);
  if (!s || nodes_[*s].phase.kind != Phase::Kind::kPresent) return;
  // Presence must be 0 first, so that revive takes its branch for the plain enter effect.
  snap_presence(*s, 0.0f);
  revive(*s);
}

std::optional<Phase> Scene::phase(NodeId node) const {
  const auto s = slot(node);
  if (!s) return std::nullopt;
  return nodes_[*s].phase;
}

// ---- Trailing ride ----

void Scene::set_ride_trailing(NodeId node, bool on) {
  ++writes_;
  const auto s = slot(node);
  if (!s || nodes_[*s].ride_trailing == on) return;
  at(*s).ride_trailing = on;
  at(*s).dirty = true;
}

void Scene::rebase_trailing(std::uint32_t s, float dx) {
  // Offsets a change of the parent's laid-out width. If it grows from 200 to 240 while still drawn
  // at 200, the trailing shift becomes -40 and the child's frame gains 40, so nothing jumps.
  // Travel target and running track move by the same amount.
  for (std::uint32_t c = checked(s).first_child; c != kNoSlot; c = nodes_[c].next_sibling) {
    Node& child = at(c);
    if (!child.ride_trailing) continue;
    child.frame.x += dx;
    if (child.path.active) child.path.laid.x += dx;
    if (const auto track = store_.find(child.id, kFrame)) {
      const float deltas[4] = {dx, 0.0f, dx, 0.0f};
      store_.translate(*track, deltas);
    }
    child.dirty = true;
  }
}

}  // namespace quarl_motion::scene
