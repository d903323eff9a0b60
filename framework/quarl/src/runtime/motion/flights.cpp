// Element flights: matched elements fly from where the old element was seen,
// launched ones from a window point, and both land within a quarter of a device pixel.
#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>

#include "common/text.h"
#include "flight/select.h"
#include "flight/text_flight.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/motion/flights.h"
#include "runtime/motion/landing_hold.h"
#include "runtime/motion/text_flights.h"
#include "runtime/state/layout.h"
#include "runtime/state/motion.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/paint.h"
#include "runtime/state/tooling.h"
#include "runtime/state/types.h"
#include "text/text_system.h"

namespace quarl::runtime {

using quarl_motion::scene::LayoutAnim;
using quarl_motion::spring::Spring;

namespace {

constexpr std::uint8_t kOpacityClass = 3;
constexpr std::uint8_t kColorClass = 5;
constexpr quarl_motion::props::PropId kFillColor{64};

// Both axes share one curve. An instant spring is turned into a Still curve instead of being
// wrapped as a spring curve.
LayoutAnim flight_anim(Spring spring) {
  LayoutAnim anim;
  if (spring.is_instant()) {
    anim.x.curve = quarl_motion::curve::Still{};
  } else {
    anim.x.curve = quarl_motion::curve::Curve(spring);
  }
  anim.y = anim.x;
  anim.travel = true;
  return anim;
}

// Removing the old entry first keeps one in-air entry per node, so a flight that starts again
// replaces its landing rect.
void replace_in_air(std::vector<flights::InAir>& in_air, NodeId node, const Rect& rect) {
  std::erase_if(in_air, [&](const flights::InAir& f) { return f.first == node; });
  in_air.emplace_back(node, rect);
}

}  // namespace

namespace flights {

// Pairs the matched ids of the last commit with those of this one. A pair flies only when its new
// element is fresh and its old one has left the layout but is still present in the motion state.
void match_elements(MotionState& motion, const LayoutState& layout, const PaintState& paint,
                    ToolingState& tooling, std::span<const types::Node> previous, bool animate) {
  const std::vector<types::Node>& nodes = layout.nodes;
  quarl_motion::scene::Scene& scene = motion.scene;
  std::unordered_set<std::uint64_t, quarl::FxHash> was_listed;
  for (const types::Node& n : previous) was_listed.insert(n.id.value);
  std::map<std::string, std::pair<std::uint32_t, bool>> found;
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    if (!motion.per_node[i].matched) continue;
    // New: not in the previous commit (ids are given once per path), or exiting.
    const bool fresh = !was_listed.contains(nodes[i].id.value) || !motion.present(nodes[i].id);
    // A repeated id overwrites the earlier entry, so the last node in tree order wins, as the
    // warning says.
    const auto [it, inserted] =
        found.insert_or_assign(*motion.per_node[i].matched, std::pair{i, fresh});
    if (!inserted && tooling.warnings) {
      tooling.warnings->push_back(
          "duplicate matched id " + oculet::text::quoted(it->first) +
          ": the last element in tree order is matched; give each element its own id");
    }
  }
  std::vector<std::pair<std::string, NodeId>> before = std::move(motion.matched);
  // A moved-from vector has unspecified contents, so it is cleared before it is filled again.
  motion.matched.clear();
  for (const auto& [id, at] : found) motion.matched.emplace_back(id, nodes[at.first].id);
  // The return comes after motion.matched is rewritten. A commit without motion therefore still
  // records its elements, and the next one pairs against them and not against older nodes.
  if (motion.reduced_motion || !animate) return;

  auto translation = [&](NodeId id) {
    const PaintRecord* p = paint.paint_record(id);
    return p ? p->translation : Vec2{};
  };

  for (auto pair = before.rbegin(); pair != before.rend(); ++pair) {
    const auto f = found.find(pair->first);
    if (f == found.end()) continue;
    const auto [ni, fresh] = f->second;
    const NodeId old_id = pair->second;
    const NodeId new_id = nodes[ni].id;
    // An old node that is still laid out stays where it is, so nothing flies from it.
    if (!fresh || new_id == old_id || layout.index_of(old_id) || !motion.present(old_id)) continue;

    Vec2 offset;
    if (paint.painted_since_commit) {
      Vec2 old_parent;
      const auto old_at = std::ranges::find(previous, old_id, &types::Node::id);
      // Parent indices of old nodes point into the previous list, not into the current one, hence
      // the lookup and bounds check against previous.
      if (old_at != previous.end() && old_at->parent && *old_at->parent < previous.size()) {
        old_parent = translation(previous[*old_at->parent].id);
      }
      Vec2 new_ancestor;
      // Ancestors that are new in this commit are passed over; the nearest one that was already
      // listed gives the translation.
      for (auto at = nodes[ni].parent; at; at = nodes[*at].parent) {
        if (was_listed.contains(nodes[*at].id.value)) {
          new_ancestor = translation(nodes[*at].id);
          break;
        }
      }
      // The offset is the difference between the two paint translations: an old parent at y -30
      // and a new ancestor at y -10 give -20, to which the old element's own draw offset is added.
      offset = {old_parent.x - new_ancestor.x, old_parent.y - new_ancestor.y};
      if (const PaintRecord* p = paint.paint_record(old_id)) offset.y += p->draw_offset_y;
    }
    // A spring set for the whole commit's flights wins over the element's own, and 0.4 with no
    // bounce is the fallback.
    const Spring spring =
        motion.flight_spring.value_or(motion.per_node[ni].matched_spring.value_or(Spring(0.4f, 0)));
    scene.match_geometry_offset(old_id, new_id, flight_anim(spring), offset.x, offset.y);

    // The new element starts in the old one's colour and opacity.
    using quarl_motion::value::Color;
    const auto old_fill = scene.get<Color>(old_id, quarl_motion::scene::kFill);
    const auto new_fill = scene.get<Color>(new_id, quarl_motion::scene::kFill);
    if (old_fill && new_fill && !(*old_fill == *new_fill)) {
      // The old colour has to be set before animate is called, so that the spring starts from it.
      // Opacity below follows the same order.
      scene.set(new_id, kFillColor, kColorClass, *old_fill);
      scene.animate(new_id, kFillColor, kColorClass, *new_fill, spring);
    }
    const auto old_opacity = scene.get<float>(old_id, quarl_motion::scene::kOpacity);
    const auto new_opacity = scene.get<float>(new_id, quarl_motion::scene::kOpacity);
    if (old_opacity && new_opacity && *old_opacity != *new_opacity) {
      scene.set(new_id, quarl_motion::scene::kOpacity, kOpacityClass, *old_opacity);
      scene.animate(new_id, quarl_motion::scene::kOpacity, kOpacityClass, *new_opacity, spring);
    }
    const std::uint32_t end =
        landing_hold::subtree_end(nodes, static_cast<std::uint32_t>(nodes.size()), ni);
    // Starts at ni + 1, so the flying element itself is left out: for ni 4 and end 7, only nodes 5
    // and 6 enter now.
    for (std::uint32_t j = ni + 1; j < end; ++j) scene.enter_now(nodes[j].id);

    replace_in_air(motion.in_air, new_id, nodes[ni].rect);
    if (motion.per_node[ni].unclipped &&
        std::ranges::find(motion.launches.unclipped, new_id) == motion.launches.unclipped.end()) {
      motion.launches.unclipped.push_back(new_id);
    }
  }
}

// Requests are used up by the commit that sees them. One that finds no element, or comes with
// reduced motion or a commit without animation, is dropped and not tried again later.
void launch_elements(MotionState& motion, const LayoutState& layout, const PaintState& paint,
                     std::span<const types::Node> previous, bool animate) {
  const std::vector<types::Node>& nodes = layout.nodes;
  quarl_motion::scene::Scene& scene = motion.scene;
  std::vector<flights::LaunchRequest> requests = std::move(motion.launches.requests);
  motion.launches.requests.clear();
  if (motion.reduced_motion || !animate) return;
  for (const auto& request : requests) {
    const auto target = std::ranges::find_if(nodes, [&](const types::Node& n) {
      return flight::selects(request.key, n.path,
                             n.key ? std::optional<std::string_view>(*n.key) : std::nullopt);
    });
    if (target == nodes.end()) continue;
    const auto i = static_cast<std::uint32_t>(target - nodes.begin());
    const NodeId id = target->id;
    const bool was_there = std::ranges::find(previous, id, &types::Node::id) != previous.end();
    // An element that was listed before and is still present is already in place, so it is not
    // launched; one that was exiting may be.
    if (was_there && motion.present(id)) continue;

    // The source point in the node's layout space, through its nearest drawn ancestor.
    float s = 1;
    Vec2 q, o, t;
    for (auto at = target->parent; at; at = nodes[*at].parent) {
      if (const PaintRecord* p = paint.paint_record(nodes[*at].id)) {
        s = p->scale;
        q = p->scale_point;
        o = p->scale_window_point;
        t = p->translation;
        break;
      }
    }
    // Inverts the ancestor's paint transform, window = (layout + t - q) * s + o. With source 300,
    // o 100, s 2, q 50 and t 10, the point is 200 / 2 + 50 - 10 = 140.
    Vec2 point{(request.source.x - o.x) / s + q.x - t.x, (request.source.y - o.y) / s + q.y - t.y};
    const std::uint32_t end =
        landing_hold::subtree_end(nodes, static_cast<std::uint32_t>(nodes.size()), i);
    for (std::uint32_t j = i; j < end; ++j) {
      if (!nodes[j].text_layout) continue;
      const auto [extent, origin] =
          text_flights::text_extent(layout, j, {nodes[j].rect.x, nodes[j].rect.y});
      // Shifts the start so that the first text in the subtree, not the element's corner, lies on
      // the source point. Text that begins 8 to the right of the element moves a start of 140 to
      // 132.
      point.x -= origin.x - target->rect.x;
      point.y -= origin.y - target->rect.y;
      break;
    }
    const Rect from{point.x, point.y, target->rect.w, target->rect.h};
    scene.launch(id, from, flight_anim(motion.flight_spring.value_or(Spring(0.4f, 0))));
    replace_in_air(motion.in_air, id, target->rect);
    // find returns the first record of a node, so a stale one would hide the record added below.
    std::erase_if(motion.launches.launched,
                  [&](const flights::Launched& l) { return l.node == id; });
    flights::Launched record;
    record.node = id;
    // The ancestor's translation at launch is kept, because the ancestor may be drawn at another
    // offset while the flight is under way; offset_fix blends from this one to the current one.
    record.launch_offset = t;
    motion.launches.launched.push_back(record);
  }
}

void landing_flights(MotionState& motion, const LayoutState& layout) {
  quarl_motion::scene::Scene& scene = motion.scene;
  if (motion.in_air.empty()) return;
  // A quarter device pixel in layout units: 0.125 at scale 2. Scales below 1 count as 1, so the
  // threshold never exceeds 0.25.
  const float threshold = 0.25f / std::max(layout.scale, 1.0f);
  std::vector<NodeId> landed;
  for (const auto& [node, rect] : motion.in_air) {
    const auto lead = scene.path_lead(node);
    // A flight without a path lead is not counted as landed and stays in the air list.
    if (!lead) continue;
    const auto [offset, velocity] = motion.launches.lead(scene, node);
    const float ox = lead->first.x + offset.x, oy = lead->first.y + offset.y;
    const float vx = lead->second.x + velocity.x, vy = lead->second.y + velocity.y;
    // Being close is not enough, since a bouncing element crosses its target at speed. Dividing by
    // 60 limits the speed too: at a threshold of 0.125 it may be at most 7.5 on either axis.
    if (std::max(std::abs(ox), std::abs(oy)) <= threshold &&
        std::max(std::abs(vx), std::abs(vy)) / 60 <= threshold) {
      landed.push_back(node);
    }
  }
  if (landed.empty()) return;
  std::erase_if(motion.in_air, [&](const flights::InAir& f) {
    return std::ranges::find(landed, f.first) != landed.end();
  });
  // The launch records are pruned against the shortened list, so this has to follow the erase
  // above.
  motion.launches.keep(motion.in_air);
  for (const NodeId node : landed) scene.land_path(node);
}

void drop_departed_flights(MotionState& motion, const LayoutState& layout) {
  const std::size_t before = motion.in_air.size();
  std::erase_if(motion.in_air, [&](const flights::InAir& f) { return !layout.index_of(f.first); });
  if (motion.in_air.size() != before) motion.launches.keep(motion.in_air);
}

}  // namespace flights

}  // namespace quarl::runtime

namespace quarl::runtime::flights {

std::optional<Progress> travel_progress(const Scene& scene, NodeId node) {
  const auto track = scene.store().find(node, quarl_motion::scene::kTravel);
  if (!track) return std::nullopt;
  const auto sampled = scene.sample(scene.store().id_of(*track));
  if (!sampled) return std::nullopt;
  return Progress{{sampled->values[0], sampled->values[1]},
                  {sampled->velocities[0], sampled->velocities[1]}};
}

// Gives the correction on top of the drawn offset, fading as progress goes from 0 to 1. With a
// launch offset of 40, a drawn offset of 0 and progress 0.25, it is 30. The velocity still
// includes the drawn offset's own speed, which lead takes off. A missing travel track counts as
// full progress, so the offset is then zero.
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

// The pointer goes into the launched vector, so adding or erasing records invalidates it.
Launched* Launches::find(NodeId node) {
  const auto it = std::ranges::find(launched, node, &Launched::node);
  return it == launched.end() ? nullptr : &*it;
}

const Launched* Launches::find(NodeId node) const {
  return const_cast<Launches*>(this)->find(node);
}

// The air list decides what stays; call this whenever entries leave it, or records would outlive
// their flights.
void Launches::keep(std::span<const InAir> in_air) {
  auto listed = [&](NodeId n) {
    return std::ranges::find(in_air, n, &InAir::first) != in_air.end();
  };
  std::erase_if(launched, [&](const Launched& l) { return !listed(l.node); });
  std::erase_if(unclipped, [&](NodeId n) { return !listed(n); });
}

// A matched flight counts here only if it is listed as unclipped; being in the air list is not
// enough.
bool Launches::flying(NodeId node) const {
  return find(node) || std::ranges::find(unclipped, node) != unclipped.end();
}

bool Launches::is_launched(NodeId node) const { return find(node) != nullptr; }

// Stores what was drawn this time and returns what to add to it. With a launch offset of 10, a
// drawn offset of 30 and progress 0.25, the fix is -15, so the element appears at 15, a quarter of
// the way between the two.
Vec2 Launches::offset_fix(const Scene& scene, NodeId node, Vec2 drawn, std::uint64_t surface,
                          double now) {
  Launched* l = find(node);
  if (!l) return {};
  // Speed is measured only between two samples of the same surface with time moving forward, which
  // also keeps dt above zero. Otherwise the last speed stands.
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
  // With the drawn offset's speed removed, what is left is the rate of change of the correction
  // alone.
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
  // The lead saved by restart fades with the remaining progress: a lead of 12 saved with 0.6 left
  // is down to 6 when 0.3 is left. The check on the span avoids dividing by zero, and the clamp
  // stops the lead from growing past its saved size.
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
  const auto result = l->blend(scene);
  if (l->sampled) {
    const auto p = travel_progress(scene, node);
    // The order matters: carried_of reads the old lead, lead_span and launch_offset, so its result
    // is taken before the other two are overwritten. Moving launch_offset to the drawn offset then
    // brings the blend to zero, and the lead alone carries the remaining distance.
    l->lead = carried_of(scene, *l);
    l->lead_span = p ? Vec2{1 - p->value.x, 1 - p->value.y} : Vec2{};
    l->launch_offset = l->drawn_offset;
  }
  return result;
}

}  // namespace quarl::runtime::flights
