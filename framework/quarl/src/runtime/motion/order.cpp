/*
 * Holds four separate passes over the node list and the motion state: marking nodes that showed
 * nothing, passing time scales down the tree, putting lagging loops back in phase and listing the
 * paint order when layers change it. They refer to nodes by list index and to tracks by node id.
 * The time-scale pass relies on parents standing before their children.
 */
#include "runtime/motion/order.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "quarl_base/fatal.h"
#include "quarl_motion/looping.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/motion/tracks.h"
#include "runtime/state/layout.h"
#include "runtime/state/motion.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/paint.h"
#include "runtime/state/scrolling.h"
#include "runtime/state/sticky.h"
#include "runtime/state/types.h"

namespace quarl::runtime::motion_order {

namespace {

constexpr std::uint32_t kNone = UINT32_MAX;

[[noreturn]] void corrupt_parent(std::uint32_t node, std::uint32_t parent, std::size_t len) {
  quarl::fatal("node " + std::to_string(node) + " has parent index " + std::to_string(parent) +
               " outside a node list of length " + std::to_string(len));
}

}  // namespace

std::vector<bool> drew_nothing(const LayoutState& layout, const MotionState& motion,
                               const PaintState& paint) {
  const std::vector<types::Node>& nodes = layout.nodes;
  const std::vector<std::uint8_t>& painted = paint.painted;
  const std::vector<PaintRecord>& drawn = paint.drawn;
  const std::size_t n = nodes.size();
  if (!motion.unseen_presence || painted.size() != n || drawn.size() != n) return {};
  std::vector<std::uint8_t> shown(painted.begin(), painted.end());
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!painted[i]) continue;
    for (std::optional<std::uint32_t> p = nodes[i].parent; p; p = nodes[*p].parent) {
      if (*p >= n) corrupt_parent(i, *p, n);
      // An ancestor already marked was either reached by an earlier walk, which went on upwards,
      // or is painted and gets a walk of its own. Stopping here therefore misses nothing and keeps
      // the whole pass linear.
      if (shown[*p]) break;
      shown[*p] = 1;
    }
  }
  std::vector<bool> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = drawn[i].opacity < 1.0f / 512.0f || !shown[i];
  return out;
}

void sync_time_scales(MotionState& motion, std::span<const types::Node> list,
                      std::vector<float>& scales, bool ignore_own) {
  quarl_motion::scene::Scene& scene = motion.scene;
  if (scales.size() > list.size()) {
    quarl::fatal("time scales for " + std::to_string(scales.size()) + " nodes but only " +
                 std::to_string(list.size()) + " nodes");
  }
  auto& store = scene.store();
  for (std::size_t i = scales.size(); i < list.size(); ++i) {
    const types::Node& node = list[i];
    float s = ignore_own ? 1.0f : node.time_scale;
    // Nodes before `scales.size()` are done, so a parent's entry already holds the product of its
    // ancestors: a parent at 0.5 and an own scale of 0.5 give 0.25.
    if (node.parent && *node.parent < scales.size()) s *= scales[*node.parent];
    scales.push_back(s);
    // The entry is pushed before this test, so `scales` stays aligned with `list` even when the
    // node's clock is left alone.
    if (ignore_own && !scene.contains(node.id)) continue;
    const double before = store.node_time(node.id);
    store.set_node_time_scale(node.id, s);
    const double moved = store.node_time(node.id) - before;
    if (moved == 0) continue;
    if (const auto it = motion.reveal_states.find(node.id.value);
        it != motion.reveal_states.end()) {
      // Times recorded on the node's clock move with it: if the clock jumps from 4 to 6, a word
      // time of 3 becomes 5 and is still 1 behind.
      for (auto& word : it->second.words) word.second += moved;
    }
    if (const auto it = motion.loops.find(node.id.value); it != motion.loops.end())
      it->second.shift(moved);
  }
}

void catch_loops_up(MotionState& motion) {
  constexpr double kFrame = 1.0 / 30.0;
  const double motion_now = motion.motion_clock + motion.pending_motion_dt;
  MotionState::LoopDrift& d = motion.loop_drift;
  if (d.started) {
    // Scaled wall time passed minus motion time passed. With a scale of 1, 0.1 s on the wall
    // against 0.05 s of motion adds 0.05, which is over the limit of about 0.033.
    d.drift += (motion.now - d.last_now) * motion.time_scale - (motion_now - d.last_motion);
    // A motion clock that runs ahead can bank at most one frame of credit, so a later lag is still
    // noticed soon.
    d.drift = std::max(d.drift, -kFrame);
  }
  d.started = true;
  d.last_now = motion.now;
  d.last_motion = motion_now;
  if (!(d.drift > kFrame)) return;
  const double lag = d.drift;
  d.drift = 0;
  const auto& store = motion.scene.store();
  for (auto& [id, track] : motion.loops) {
    if (track.loop().is_sequence()) continue;  // played once: nothing to fall out of phase with
    // A positive shift makes up for a clock that moved forward, so a negative one puts the loop
    // further along. The lag is converted to the node's own clock: 0.05 at a scale of 0.5 shifts
    // by -0.025.
    track.shift(-lag * store.node_time_scale(types::NodeId{id}));
  }
}

void update_layer_paint_order(PaintState& paint, const LayoutState& layout,
                              const ScrollingState& scrolling) {
  const std::vector<types::Node>& nodes = layout.nodes;
  const std::vector<sticky::Keep>& keeps = scrolling.keeps;
  std::vector<std::uint64_t>& layer_order = paint.layer_order;
  const std::uint32_t n = static_cast<std::uint32_t>(nodes.size());
  // One list head per node and one for the roots (index n); inserting from the back keeps each
  // list in tree order.
  std::vector<std::uint32_t> head(n + 1, kNone);
  std::vector<std::uint32_t> next(n, kNone);
  const auto insert = [&](std::uint32_t i) {
    std::uint32_t p = n;
    if (nodes[i].parent) {
      p = *nodes[i].parent;
      if (p >= n) corrupt_parent(i, p, n);
    }
    next[i] = head[p];
    head[p] = i;
  };
  const auto walk = [&](auto&& take) {
    for (std::uint32_t i = n; i-- > 0;) {
      if (take(i)) insert(i);
    }
  };
  if (!paint.sticky_layering) {
    walk([](std::uint32_t) { return true; });
  } else {
    const auto candidate = [&](std::uint32_t i) {
      return nodes[i].has(types::node_flag::kStickyCandidate);
    };
    const auto bound = [&](std::uint32_t i) {
      if (nodes[i].cold->sticky) return true;
      return std::any_of(keeps.begin(), keeps.end(),
                         [&](const sticky::Keep& k) { return k.node_key == nodes[i].path; });
    };
    // Each walk inserts at the front of the lists, so a later walk's nodes come before those of
    // the earlier ones. Among siblings the order becomes unbound candidates, bound candidates,
    // then the others, each group in tree order. `candidate` is tested before `bound` because
    // `bound` reads `cold` without checking that it is there.
    walk([&](std::uint32_t i) { return !candidate(i); });
    walk([&](std::uint32_t i) { return candidate(i) && bound(i); });
    walk([&](std::uint32_t i) { return candidate(i) && !bound(i); });
  }

  std::vector<std::uint8_t> layered(n, 0);
  std::vector<std::uint32_t> own;
  for (const auto& [id, rect] : paint.travelling) {
    if (const auto i = layout.index_of(id); i && *i < n && !layered[*i]) {
      layered[*i] = 1;
      own.push_back(*i);
    }
  }
  if (paint.own_layers) {
    for (std::uint32_t i = 0; i < n; ++i) {
      if (nodes[i].has(types::node_flag::kOwnLayer) && !layered[i]) {
        layered[i] = 1;
        own.push_back(i);
      }
    }
  }
  // Travelling nodes were collected in the order of their own list; sorting puts the layers in
  // tree order.
  std::sort(own.begin(), own.end());

  std::vector<std::uint32_t> order;
  order.reserve(n);
  std::vector<std::uint32_t> stack;
  // Depth first through the child lists below `list`, leaving out nested layered subtrees.
  const auto descend = [&](std::uint32_t list) {
    stack.clear();
    if (head[list] != kNone) stack.push_back(head[list]);
    while (!stack.empty()) {
      const std::uint32_t i = stack.back();
      stack.pop_back();
      // The sibling is pushed before the layered test, or skipping a layered node would lose the
      // siblings after it. It goes under the children, which are therefore visited first.
      if (next[i] != kNone) stack.push_back(next[i]);
      if (layered[i]) continue;
      order.push_back(i);
      if (head[i] != kNone) stack.push_back(head[i]);
    }
  };
  descend(n);
  for (const std::uint32_t l : own) {
    // `descend` starts at the children and skips layered nodes, so the layer's own node is added
    // here. If node 0 has children 1 and 3, with 2 under 1 and 4 under 3, layering 1 gives 0, 3,
    // 4, 1, 2.
    order.push_back(l);
    descend(l);
  }

  layer_order.clear();
  bool tree_order = order.size() == n;
  for (std::uint32_t i = 0; tree_order && i < n; ++i) tree_order = order[i] == i;
  if (tree_order) return;
  layer_order.reserve(order.size());
  for (const std::uint32_t i : order) layer_order.push_back(nodes[i].id.value);
}

}  // namespace quarl::runtime::motion_order
