// The paint build's stand-in: boxes, opacity and painted flags the runtime's later steps read.
#include "runtime/runtime.h"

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

}  // namespace

// Starts all per-node records afresh, indexed by node, with `paint` keyed by id.
bool Runtime::build() {
  const std::size_t n = nodes.size();
  instances.clear();
  paint.clear();
  drawn.assign(n, PaintRecord{});
  drawn_boxes.assign(n, {0, 0, 0, 0});
  painted.assign(n, 0);
  std::vector<std::uint32_t> order;
  if (layer_order.empty()) {
    for (std::uint32_t i = 0; i < n; ++i) order.push_back(i);
  } else {
    if (index_of_id.size() != n) reindex();
    for (std::uint64_t id : layer_order) {
      // Ids that name no node are dropped. Nodes the order leaves out keep a blank record and are
      // not painted.
      if (const auto i = index_of(NodeId{id})) order.push_back(*i);
    }
  }
  for (std::uint32_t i : order) {
    const types::Node& node = nodes[i];
    PaintRecord& record = drawn[i];
    // What the scene presents, as during an animation, wins over the laid-out rectangle.
    if (const auto shown = scene.presented(node.id)) {
      record.drawn = shown->rect;
      record.opacity = shown->opacity;
    } else {
      record.drawn = Rect{node.rect[0], node.rect[1], node.rect[2], node.rect[3]};
    }
    drawn_boxes[i] = {record.drawn.x, record.drawn.y, record.drawn.w, record.drawn.h};
    paint[node.id.value] = record;
    const color::Color& fill = node.paint.fill_color;
    // Tested after the boxes are stored, so an invisible node still has its box. Alpha 0.05 at
    // opacity 0.03 is 0.0015, below 1/512, and is skipped.
    if (record.opacity < kInvisible || fill.a * record.opacity < kInvisible) continue;
    instances.push_back(fill_instance(record, fill, scale));
    painted[i] = 1;
  }
  last_build.record(nodes);
  painted_since_commit = true;
  return false;
}

void Runtime::commit_paint(const PaintColour& p) {
  const std::optional<color::Color> shown = scene.get<color::Color>(p.node, p.prop);
  if (shown == p.colour) return;
  const std::optional<std::uint32_t> slot = scene.slot(p.node);
  const bool tracked = slot && scene.has_track(*slot, p.prop);
  // The earlier colour is only a starting point for a property without a track; setting it on one
  // already moving would make the colour jump.
  if (!tracked && p.earlier) scene.set(p.node, p.prop, kColorClass, *p.earlier);
  if (p.spring) {
    scene.animate(p.node, p.prop, kColorClass, p.colour, *p.spring);
  } else {
    scene.set(p.node, p.prop, kColorClass, p.colour);
  }
}

}  // namespace quarl::runtime
