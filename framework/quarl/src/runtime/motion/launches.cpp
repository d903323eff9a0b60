/*
 * Works out the extra offset that carries a launched node from its launch place to where it is now
 * drawn, shrinking as its travel track advances. `offset_fix` records each drawn sample and the
 * blending queries read that record, so their blend is zero until it has run once for the node.
 * `restart` folds the offset still showing into a lead that fades over the travel left, and `keep`
 * drops nodes that are no longer in the air.
 */
#include "runtime/motion/launches.h"

#include <algorithm>

namespace quarl::runtime::flights {

std::optional<Progress> travel_progress(const Scene& scene, NodeId node) {
  const auto track = scene.store().find(node, quarl_motion::scene::kTravel);
  if (!track) return std::nullopt;
  const auto sampled = scene.sample(scene.store().id_of(*track));
  if (!sampled) return std::nullopt;
  return Progress{{sampled->values[0], sampled->values[1]},
                  {sampled->velocities[0], sampled->velocities[1]}};
}

// The offset is what must be added to the drawn offset: launch 10, drawn 4 and progress 0.25 give
// 0.75 * 6 = 4.5. The velocity is that of the sum of both, which is why `lead` subtracts the drawn
// velocity. A missing travel counts as progress 0.
std::pair<Vec2, Vec2> Launched::blend(const Scene& scene) const {
  if (!sampled) return {};
  const Progress p = travel_progress(scene, node).value_or(Progress{});
  const Vec2& h = launch_offset;
  const Vec2& m = drawn_offset;
  const Vec2 offset{(1 - p.value.x) * (h.x - m.x), (1 - p.value.y) * (h.y - m.y)};
  const Vec2 velocity{(m.x - h.x) * p.velocity.x + p.value.x * drawn_velocity.x,
                      (m.y - h.y) * p.velocity.y + p.value.y * drawn_velocity.y};
  return {offset, velocity};
}

Launched* Launches::find(NodeId node) {
  const auto it = std::ranges::find(launched, node, &Launched::node);
  return it == launched.end() ? nullptr : &*it;
}

const Launched* Launches::find(NodeId node) const {
  return const_cast<Launches*>(this)->find(node);
}

void Launches::keep(std::span<const InAir> in_air) {
  auto listed = [&](NodeId n) { return std::ranges::find(in_air, n, &InAir::first) != in_air.end(); };
  std::erase_if(launched, [&](const Launched& l) { return !listed(l.node); });
  std::erase_if(unclipped, [&](NodeId n) { return !listed(n); });
}

bool Launches::flying(NodeId node) const {
  return find(node) || std::ranges::find(unclipped, node) != unclipped.end();
}

bool Launches::is_launched(NodeId node) const { return find(node) != nullptr; }

Vec2 Launches::offset_fix(const Scene& scene, NodeId node, Vec2 drawn, std::uint64_t surface,
                          double now) {
  Launched* l = find(node);
  if (!l) return {};
  // A velocity needs two samples on one surface with time between them; otherwise the earlier
  // velocity stays. This has to run before the fields below are overwritten.
  if (l->sampled && l->surface == surface && now > l->sample_time) {
    const auto dt = static_cast<float>(now - l->sample_time);
    l->drawn_velocity = {(drawn.x - l->drawn_offset.x) / dt, (drawn.y - l->drawn_offset.y) / dt};
  }
  l->sampled = 1;
  l->drawn_offset = drawn;
  l->sample_time = now;
  l->surface = surface;
  const auto p = travel_progress(scene, node);
  if (!p) return {};
  return {(1 - p->value.x) * (l->launch_offset.x - drawn.x),
          (1 - p->value.y) * (l->launch_offset.y - drawn.y)};
}

std::pair<Vec2, Vec2> Launches::lead(const Scene& scene, NodeId node) const {
  const Launched* l = find(node);
  if (!l) return {};
  auto [offset, velocity] = l->blend(scene);
  velocity.x -= l->drawn_velocity.x;
  velocity.y -= l->drawn_velocity.y;
  return {offset, velocity};
}

namespace {

Vec2 carried_of(const Scene& scene, const Launched& l) {
  const auto p = travel_progress(scene, l.node);
  Vec2 offset = l.blend(scene).first;
  if (!p) {
    // Without travel the vertical remaining progress counts as 0.
    offset.y = 0;
  }
  const float rest_x = p ? 1 - p->value.x : 0;
  const float rest_y = p ? 1 - p->value.y : 0;
  // With a span of 0.8 and 0.4 of the travel left, half of the lead remains; past the target the
  // clamp makes it 0.
  if (l.lead_span.x > 1e-4f) offset.x += l.lead.x * std::clamp(rest_x / l.lead_span.x, 0.0f, 1.0f);
  if (l.lead_span.y > 1e-4f) offset.y += l.lead.y * std::clamp(rest_y / l.lead_span.y, 0.0f, 1.0f);
  return offset;
}

}  // namespace

std::optional<Vec2> Launches::carried(const Scene& scene, NodeId node) const {
  const Launched* l = find(node);
  if (!l) return std::nullopt;
  return carried_of(scene, *l);
}

std::optional<std::pair<Vec2, Vec2>> Launches::restart(const Scene& scene, NodeId node) {
  Launched* l = find(node);
  if (!l) return std::nullopt;
  // Read before the fields change: the caller gets the old blend, and `carried_of` still needs the
  // old lead, span and launch offset. Once launch and drawn offsets are equal the blend is 0, so
  // the lead alone carries the node on.
  const auto result = l->blend(scene);
  if (l->sampled) {
    const auto p = travel_progress(scene, node);
    l->lead = carried_of(scene, *l);
    l->lead_span = p ? Vec2{1 - p->value.x, 1 - p->value.y} : Vec2{};
    l->launch_offset = l->drawn_offset;
  }
  return result;
}

}  // namespace quarl::runtime::flights
