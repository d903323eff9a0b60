// Element flights in the commit: matched elements fly from where the old element was seen,
// launched ones from a window point, and both land within a quarter of a device pixel.
#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>

#include "common/text.h"
#include "flight/select.h"
#include "runtime/runtime.h"

namespace quarl::runtime {

using quarl_motion::scene::LayoutAnim;
using quarl_motion::spring::Spring;

namespace {

constexpr std::uint8_t kOpacityClass = 3;
constexpr std::uint8_t kColorClass = 5;
constexpr quarl_motion::props::PropId kFillColor{64};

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

Rect rect_of(const types::Node& n) { return {n.rect[0], n.rect[1], n.rect[2], n.rect[3]}; }

void replace_in_air(std::vector<flights::InAir>& in_air, NodeId node, const Rect& rect) {
  std::erase_if(in_air, [&](const flights::InAir& f) { return f.first == node; });
  in_air.emplace_back(node, rect);
}

}  // namespace

void Runtime::match_elements(std::span<const types::Node> previous, bool animate) {
  std::unordered_set<std::uint64_t, quarl::FxHash> was_listed;
  for (const types::Node& n : previous) was_listed.insert(n.id.value);
  std::map<std::string, std::pair<std::uint32_t, bool>> found;
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    if (!motion[i].matched) continue;
    // New: not in the previous commit (ids are given once per path), or exiting.
    const bool fresh = !was_listed.contains(nodes[i].id.value) || !present(nodes[i].id);
    const auto [it, inserted] = found.insert_or_assign(*motion[i].matched, std::pair{i, fresh});
    if (!inserted && warnings) {
      warnings->push_back("duplicate matched id " + oculet::text::quoted(it->first) +
                          ": the last element in tree order is matched; give each element its own id");
    }
  }
  std::vector<std::pair<std::string, NodeId>> before = std::move(matched);
  matched.clear();
  for (const auto& [id, at] : found) matched.emplace_back(id, nodes[at.first].id);
  if (reduced_motion || !animate) return;

  auto translation = [&](NodeId id) {
    const PaintRecord* p = painted(id);
    return p ? p->translation : Vec2{};
  };

  for (auto pair = before.rbegin(); pair != before.rend(); ++pair) {
    const auto f = found.find(pair->first);
    if (f == found.end()) continue;
    const auto [ni, fresh] = f->second;
    const NodeId old_id = pair->second;
    const NodeId new_id = nodes[ni].id;
    if (!fresh || new_id == old_id || index_of(old_id) || !present(old_id)) continue;

    Vec2 offset;
    if (painted_since_commit) {
      Vec2 old_parent;
      const auto old_at = std::ranges::find(previous, old_id, &types::Node::id);
      if (old_at != previous.end() && old_at->parent && *old_at->parent < previous.size()) {
        old_parent = translation(previous[*old_at->parent].id);
      }
      Vec2 new_ancestor;
      for (auto at = nodes[ni].parent; at; at = nodes[*at].parent) {
        if (was_listed.contains(nodes[*at].id.value)) {
          new_ancestor = translation(nodes[*at].id);
          break;
        }
      }
      offset = {old_parent.x - new_ancestor.x, old_parent.y - new_ancestor.y};
      if (const PaintRecord* p = painted(old_id)) offset.y += p->draw_offset_y;
    }
    const Spring spring = flight_spring.value_or(motion[ni].matched_spring.value_or(Spring(0.4f, 0)));
    scene.match_geometry_offset(old_id, new_id, flight_anim(spring), offset.x, offset.y);

    // The new element starts in the old one's colour and opacity.
    using quarl_motion::value::Color;
    const auto old_fill = scene.get<Color>(old_id, quarl_motion::scene::kFill);
    const auto new_fill = scene.get<Color>(new_id, quarl_motion::scene::kFill);
    if (old_fill && new_fill && !(*old_fill == *new_fill)) {
      scene.set(new_id, kFillColor, kColorClass, *old_fill);
      scene.animate(new_id, kFillColor, kColorClass, *new_fill, spring);
    }
    const auto old_opacity = scene.get<float>(old_id, quarl_motion::scene::kOpacity);
    const auto new_opacity = scene.get<float>(new_id, quarl_motion::scene::kOpacity);
    if (old_opacity && new_opacity && *old_opacity != *new_opacity) {
      scene.set(new_id, quarl_motion::scene::kOpacity, kOpacityClass, *old_opacity);
      scene.animate(new_id, quarl_motion::scene::kOpacity, kOpacityClass, *new_opacity, spring);
    }
    const std::uint32_t end = landing_hold::subtree_end(nodes, static_cast<std::uint32_t>(nodes.size()), ni);
    for (std::uint32_t j = ni + 1; j < end; ++j) scene.enter_now(nodes[j].id);

    replace_in_air(in_air, new_id, rect_of(nodes[ni]));
    if (motion[ni].unclipped && std::ranges::find(launches.unclipped, new_id) == launches.unclipped.end()) {
      launches.unclipped.push_back(new_id);
    }
  }
}

void Runtime::launch_elements(std::span<const types::Node> previous, bool animate) {
  std::vector<flights::LaunchRequest> requests = std::move(launches.requests);
  launches.requests.clear();
  if (reduced_motion || !animate) return;
  for (const auto& request : requests) {
    const auto target = std::ranges::find_if(nodes, [&](const types::Node& n) {
      return flight::selects(request.key, n.path, n.key ? std::optional<std::string_view>(*n.key) : std::nullopt);
    });
    if (target == nodes.end()) continue;
    const auto i = static_cast<std::uint32_t>(target - nodes.begin());
    const NodeId id = target->id;
    const bool was_there = std::ranges::find(previous, id, &types::Node::id) != previous.end();
    if (was_there && present(id)) continue;

    // The source point in the node's layout space, through its nearest drawn ancestor.
    float s = 1;
    Vec2 q, o, t;
    for (auto at = target->parent; at; at = nodes[*at].parent) {
      if (const PaintRecord* p = painted(nodes[*at].id)) {
        s = p->scale;
        q = p->scale_point;
        o = p->scale_window_point;
        t = p->translation;
        break;
      }
    }
    Vec2 point{(request.source.x - o.x) / s + q.x - t.x, (request.source.y - o.y) / s + q.y - t.y};
    const std::uint32_t end = landing_hold::subtree_end(nodes, static_cast<std::uint32_t>(nodes.size()), i);
    for (std::uint32_t j = i; j < end; ++j) {
      if (!nodes[j].text_layout) continue;
      const auto [extent, origin] = text_extent(j, {nodes[j].rect[0], nodes[j].rect[1]});
      point.x -= origin.x - target->rect[0];
      point.y -= origin.y - target->rect[1];
      break;
    }
    const Rect from{point.x, point.y, target->rect[2], target->rect[3]};
    scene.launch(id, from, flight_anim(flight_spring.value_or(Spring(0.4f, 0))));
    replace_in_air(in_air, id, rect_of(*target));
    std::erase_if(launches.launched, [&](const flights::Launched& l) { return l.node == id; });
    flights::Launched record;
    record.node = id;
    record.launch_offset = t;
    launches.launched.push_back(record);
  }
}

void Runtime::landing_flights() {
  if (in_air.empty()) return;
  const float threshold = 0.25f / std::max(pixel_scale, 1.0f);
  std::vector<NodeId> landed;
  for (const auto& [node, rect] : in_air) {
    const auto lead = scene.path_lead(node);
    if (!lead) continue;
    const auto [offset, velocity] = launches.lead(scene, node);
    const float ox = lead->first.x + offset.x, oy = lead->first.y + offset.y;
    const float vx = lead->second.x + velocity.x, vy = lead->second.y + velocity.y;
    if (std::max(std::abs(ox), std::abs(oy)) <= threshold &&
        std::max(std::abs(vx), std::abs(vy)) / 60 <= threshold) {
      landed.push_back(node);
    }
  }
  if (landed.empty()) return;
  std::erase_if(in_air, [&](const flights::InAir& f) { return std::ranges::find(landed, f.first) != landed.end(); });
  launches.keep(in_air);
  for (const NodeId node : landed) scene.land_path(node);
}

void Runtime::drop_departed_flights() {
  const std::size_t before = in_air.size();
  std::erase_if(in_air, [&](const flights::InAir& f) { return !index_of(f.first); });
  if (in_air.size() != before) launches.keep(in_air);
}

}  // namespace quarl::runtime
