// The bottom slack of stick-to-bottom scrollers across a commit.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>

#include "quarl_base/fx.h"
#include "runtime/state/scroll.h"
#include "runtime/state/types.h"

namespace quarl::runtime::apply_scroll {

// Every scroller of `list` without a scroll state gets one at rest, its slack landed with the
// runtime's slack spring and stuck when it sticks to the bottom; a slack on another spring lands
// on the runtime's.
void make_states(std::unordered_map<std::uint64_t, types::ScrollState, quarl::FxHash>& scrolls,
                 std::span<const types::Node> list, float duration, float bounce);

// A commit that sets everything at once (`at_once`: it snaps all or is instant) places the content
// of every stick-to-bottom scroller of `list` where it is laid out, so no growth is left to show at
// the bottom: each such scroller's slack lands, keeping its spring.
void land_slack(std::unordered_map<std::uint64_t, types::ScrollState, quarl::FxHash>& scrolls,
                std::span<const types::Node> list, bool at_once);

}  // namespace quarl::runtime::apply_scroll
