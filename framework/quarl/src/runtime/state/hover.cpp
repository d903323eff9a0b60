/*
 * Keeps hover bookkeeping consistent when a node goes away and tells whether layout is still
 * moving. hover_pruned removes the node's key from the hover lists in InputState and, if its
 * handler last heard that the pointer was in, queues a closing change; layout_in_motion only
 * reads.
 */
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
#include "runtime/state/action.h"
#include "runtime/state/hover.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/paint_tracks.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {
namespace {

namespace sp = quarl_motion::scene;

bool contains(const std::vector<std::string>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

bool hover_knows(const InputState& input, std::string_view key) {
  return contains(input.within_keys, key) || contains(input.within_reported, key) ||
         std::any_of(input.hover_delays.begin(), input.hover_delays.end(),
                     [&](const auto& d) { return std::get<0>(d) == key; });
}

void hover_pruned(InputState& input, RequestState& requests, const types::Node& n) {
  if (!hover_knows(input, n.path)) return;
  // Both flags are read before the erasures below, which would make them false.
  const bool within = contains(input.within_keys, n.path);
  const bool reported = contains(input.within_reported, n.path);
  std::erase(input.within_keys, n.path);
  std::erase(input.within_reported, n.path);
  std::erase_if(input.hover_delays, [&](const auto& d) { return std::get<0>(d) == n.path; });
  const el::handler_set::Handlers& h = *n.handlers;
  // Without delays the handler's state follows within_keys directly; with either delay set, only
  // within_reported tells whether it heard of the hover.
  const bool immediate = !(h.hover_enter_delay > 0) && !(h.hover_leave_delay > 0);
  if (!(immediate ? within : reported) || !h.on_hover_change) return;
  // The queued action carries just the path, so the callback is saved beside it under that path
  // for when the node is gone.
  input.saved_hover_handlers.emplace_back(n.path, h.on_hover_change);
  requests.actions.push(action::kind::HoverChange{n.path, false});
}

bool layout_in_motion(const MotionState& motion, const LayoutState& layout) {
  // Cheap flags and growths are tried first; the scan over the nodes runs only when they find
  // nothing.
  if (motion.layout_moving || !motion.in_air.empty()) return true;
  for (const auto& [id, g] : motion.growths) {
    if (!g.settled()) return true;
  }
  const auto& store = motion.scene.store();
  return std::any_of(layout.nodes.begin(), layout.nodes.end(), [&](const types::Node& n) {
    return store.is_animating(n.id, sp::kFrame) || store.is_animating(n.id, sp::kOffset) ||
           store.is_animating(n.id, sp::kTravel);
  });
}

}  // namespace quarl::runtime
