// The paint build's stand-in: boxes, opacity and painted flags the runtime's later steps read.
#include "quarl_motion/scene/scene.h"
#include "render/instance.h"
#include "runtime/apply_scratch.h"
#include "runtime/commit/apply/presence.h"
#include "runtime/motion/state.h"
#include "runtime/paint_tracks.h"
#include "runtime/pipeline.h"
#include "runtime/runtime.h"
#include "runtime/types.h"

namespace quarl::runtime {

namespace {

constexpr float kInvisible = 1.0f / 512;
constexpr std::uint8_t kColorClass = 5;

render::Instance fill_instance(const PaintRecord& r, const color::Color& fill, float scale) {
  render::Instance out{};
  out.rect = {r.drawn.x * scale, r.drawn.y * scale, r.drawn.w * scale, r.drawn.h * scale};
  const float a = fill.a * r.opacity;
  out.fill = {fill.r * a, fill.g * a, fill.b * a, a};
  out.clip = {-1e6f, -1e6f, 1e6f, 1e6f};
  return out;
}

// The node's scene record: at the slot apply found for it when that slot still holds it, else
// looked up; null when the scene has none.
const quarl_motion::scene::Node* scene_node(const quarl_motion::scene::Scene& scene,
                                            const std::vector<std::uint32_t>& hints,
                                            std::uint32_t i, NodeId id) {
  const std::optional<std::uint32_t> slot =
      apply_scratch::hinted_slot(scene, i < hints.size() ? hints[i] : 0xFFFFFFFF, id);
  return slot ? &scene.node(*slot) : nullptr;
}

}  // namespace

bool Runtime::build() {
  const std::size_t n = nodes.size();
  instances.clear();
  drawn.assign(n, PaintRecord{});
  drawn_boxes.assign(n, {});
  painted.assign(n, 0);
  std::vector<std::uint32_t> order;
  order.reserve(n);
  if (layer_order.empty()) {
    for (std::uint32_t i = 0; i < n; ++i) order.push_back(i);
  } else {
    if (index_of_id.size() != n) reindex();
    for (std::uint64_t id : layer_order) {
      if (const auto i = index_of(NodeId{id})) order.push_back(*i);
    }
  }
  const std::vector<std::uint32_t>& hints = apply_scratch.slots;
  for (std::uint32_t i : order) {
    const types::Node& node = nodes[i];
    PaintRecord& record = drawn[i];
    const quarl_motion::scene::Node* at = scene_node(scene, hints, i, node.id);
    if (at && at->presented) {
      record.drawn = at->presented->rect;
      record.opacity = at->presented->opacity;
    } else {
      record.drawn = node.rect;
    }
    drawn_boxes[i] = record.drawn;
    const color::Color& fill = node.paint.fill_color;
    if (record.opacity < kInvisible || fill.a * record.opacity < kInvisible) continue;
    instances.push_back(fill_instance(record, fill, scale));
    painted[i] = 1;
  }
  // The records by id. With every node drawn in tree order and no id repeated (the runtime's index
  // has one entry per node), a map of as many entries holding every drawn id holds exactly those:
  // it takes the new records in place. Otherwise it is made anew.
  bool in_place = layer_order.empty() && index_of_id.size() == n && paint.size() == n;
  if (in_place) {
    for (std::uint32_t i : order) {
      const auto it = paint.find(nodes[i].id.value);
      if (it == paint.end()) {
        in_place = false;
        break;
      }
      it->second = drawn[i];
    }
  }
  if (!in_place) {
    paint.clear();
    for (std::uint32_t i : order) paint[nodes[i].id.value] = drawn[i];
  }
  last_build.record(nodes);
  present_unseen();
  painted_since_commit = true;
  return false;
}

void Runtime::present_unseen() {
  if (unseen_held.empty()) return;
  const presence::Edges window{0, 0, viewport[0], viewport[1]};
  for (const NodeId id : unseen_held) {
    const std::optional<std::uint32_t> i = index_of(id);
    if (!i || *i >= drawn.size()) continue;
    if (!presence::is_empty(presence::clipped(presence::screen_clip(drawn[*i], scale), window)))
      scene.enter_now(id);
  }
  unseen_held.clear();
}

void Runtime::commit_paint(const PaintColour& p) {
  const std::optional<color::Color> shown = scene.get<color::Color>(p.node, p.prop);
  if (shown == p.colour) return;
  const std::optional<std::uint32_t> slot = scene.slot(p.node);
  const bool tracked = slot && scene.has_track(*slot, p.prop);
  if (!tracked && p.earlier) scene.set(p.node, p.prop, kColorClass, *p.earlier);
  if (p.spring) {
    scene.animate(p.node, p.prop, kColorClass, p.colour, *p.spring);
  } else {
    scene.set(p.node, p.prop, kColorClass, p.colour);
  }
}

}  // namespace quarl::runtime

namespace quarl::runtime::pipeline {

bool paint_build(Runtime& rt) { return rt.build(); }

}  // namespace quarl::runtime::pipeline
