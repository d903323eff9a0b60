/*
 * Reads the motion store without changing it, to tell whether a node's pose tracks still run and
 * which group fades came to rest, the latter by checking settle events against the node list and
 * the live store.
 */
#include "runtime/motion/props.h"

#include <string>
#include <variant>

#include "quarl_base/fatal.h"
#include "runtime/state/types.h"

namespace quarl::runtime::props {

namespace {
using quarl_motion::props::PropId;
constexpr PropId kGroupRest{94};
}  // namespace

bool paint_pose_springing(const quarl_motion::store::AnimationStore& store,
                          quarl_motion::props::NodeId node) {
  // Id 89 is left out, so a node whose only running track is under 89 counts as still.
  for (const std::uint16_t id : {88, 69, 70, 71, 72, 90, 91, 92, 93}) {
    if (store.is_animating(node, PropId{id})) return true;
  }
  return false;
}

std::vector<std::uint32_t> landed_group_fades(
    std::span<const quarl_motion::store::MotionEvent> events, std::span<const types::Node> nodes,
    const std::function<std::optional<std::uint32_t>(quarl_motion::props::NodeId)>& index_of,
    const quarl_motion::store::AnimationStore& store) {
  std::vector<std::uint32_t> landed;
  for (const quarl_motion::store::MotionEvent& event : events) {
    const auto* settled = std::get_if<quarl_motion::store::Settled>(&event);
    if (!settled || !(settled->prop == kGroupRest)) continue;
    // A settled node that has left the list is skipped, but an index past the end means the map
    // and the list disagree, which is fatal.
    const std::optional<std::uint32_t> i = index_of(settled->node);
    if (!i) continue;
    if (*i >= nodes.size()) {
      quarl::fatal("group fade of node " + std::to_string(*i) + " outside a list of length " +
                   std::to_string(nodes.size()));
    }
    // The event alone is not enough: a track that settled and was then started again is running
    // once more and has not landed.
    if (nodes[*i].has(types::node_flag::kGroupFade) &&
        !store.is_animating(settled->node, kGroupRest))
      landed.push_back(*i);
  }
  return landed;
}

}  // namespace quarl::runtime::props
