/*
 * Creates scroll states for a commit's scrollers and lands their bottom slack when its spring
 * changes or the commit applies at once, finding states by node id.
 */
#include "runtime/commit/apply/scroll_slack.h"

namespace quarl::runtime::apply_scroll {

void make_states(std::unordered_map<std::uint64_t, types::ScrollState, quarl::FxHash>& scrolls,
                 std::span<const types::Node> list, float duration, float bounce) {
  for (const types::Node& n : list) {
    if (n.cold.is_none() || n.cold->scroll == types::ScrollViewport::None) continue;
    const auto [at, made] = scrolls.try_emplace(n.id.value);
    scroll_bottom::Slack& slack = at->second.slack;
    // An existing state keeps its own `stuck`, so a commit does not override where scrolling left
    // it.
    if (made) at->second.stuck = n.cold->scroll == types::ScrollViewport::SticksToBottom;
    if (made || slack.duration != duration || slack.bounce != bounce)
      slack = scroll_bottom::Slack::landed(duration, bounce);
  }
}

void land_slack(std::unordered_map<std::uint64_t, types::ScrollState, quarl::FxHash>& scrolls,
                std::span<const types::Node> list, bool at_once) {
  if (!at_once || scrolls.empty()) return;
  for (const types::Node& n : list) {
    if (n.cold.is_none() || n.cold->scroll != types::ScrollViewport::SticksToBottom) continue;
    const auto found = scrolls.find(n.id.value);
    if (found == scrolls.end()) continue;
    scroll_bottom::Slack& slack = found->second.slack;
    // Rebuilt from its own duration and bounce, so `make_states` sees no changed spring
    // afterwards.
    slack = scroll_bottom::Slack::landed(slack.duration, slack.bounce);
  }
}

}  // namespace quarl::runtime::apply_scroll
