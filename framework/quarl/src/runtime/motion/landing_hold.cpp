// Landing holds keep an element's contents in place while its width lands.
#include <algorithm>
#include <cmath>

#include "quarl_motion/scene/scene.h"
#include "quarl_motion/value.h"
#include "runtime/motion/landing_hold.h"
#include "runtime/state/layout.h"
#include "runtime/state/motion.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/paint.h"
#include "runtime/state/types.h"

namespace quarl::runtime {

namespace landing_hold {

// Returns one past the last descendant, so a leaf at 5 gives 6. The count is capped to the list
// size before i is checked, and an empty list therefore fails that check for every i.
std::uint32_t subtree_end(std::span<const types::Node> nodes, std::uint32_t count,
                          std::uint32_t i) {
  count = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(nodes.size()));
  if (i >= count) quarl_motion::value::index_out_of_bounds(i, count);
  std::uint32_t j = i + 1;
  while (j < count && nodes[j].parent && *nodes[j].parent >= i) ++j;
  return j;
}

// Fills landing_holds and held_offsets for elements marked hold whose width is about to change. It
// reads the scene without altering it.
void hold_landing(MotionState& motion, const LayoutState& layout, const PaintState& paint,
                  bool animate) {
  if (motion.reduced_motion || !animate) return;
  using quarl_motion::props::NodeId;
  using quarl_motion::scene::kFrame;
  using quarl_motion::value::Rect;
  const std::vector<types::Node>& nodes = layout.nodes;
  const quarl_motion::scene::Scene& scene = motion.scene;
  const auto count = static_cast<std::uint32_t>(nodes.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!motion.per_node[i].hold) continue;
    const NodeId id = nodes[i].id;
    const auto current = scene.get<Rect>(id, kFrame);
    if (!current) continue;
    const auto target = scene.store().target<Rect>(id, kFrame);
    // A frame in motion is judged by its target, not its current width; otherwise an element still
    // on its way to an unchanged width would be held again.
    const float width = target ? target->w : current->w;
    // Width changes under half a unit are ignored: 200 to 200.3 holds nothing, 200 to 240 does.
    if (std::abs(width - nodes[i].rect.w) < 0.5f) continue;

    const std::uint32_t end = landing_hold::subtree_end(nodes, count, i);
    std::vector<std::uint32_t> children;
    for (std::uint32_t j = i + 1; j < end; ++j) {
      if (nodes[j].parent == i && motion.present(nodes[j].id)) children.push_back(j);
    }
    std::optional<std::uint32_t> reference;
    for (const std::uint32_t c : children) {
      const std::uint32_t c_end = landing_hold::subtree_end(nodes, count, c);
      for (std::uint32_t j = c; j < c_end && !reference; ++j) {
        // A painted descendant is enough; the child itself need not have a paint record.
        if (paint.paint_record(nodes[j].id)) reference = c;
      }
      if (reference) break;
    }
    if (!reference && !children.empty()) reference = children.front();
    // Current left minus laid left, both in the scene's parent-relative space.
    auto drift = [&](NodeId node) {
      const auto when = scene.get<Rect>(node, kFrame);
      if (!when) return 0.0f;
      const auto laid = scene.store().target<Rect>(node, kFrame);
      // A frame without a target is at rest and drifts by 0.
      return when->x - (laid ? laid->x : when->x);
    };
    float offset = drift(id);
    if (reference) offset += drift(nodes[*reference].id);
    for (std::uint32_t j = i; j < end; ++j) motion.landing_holds.insert(nodes[j].id);
    // The entry stores an index into this node list, so it has no meaning once the list is
    // rebuilt.
    motion.held_offsets.emplace_back(i, offset);
  }
}

}  // namespace landing_hold

}  // namespace quarl::runtime
