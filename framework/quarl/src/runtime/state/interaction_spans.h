// What an interaction's commit rebuilt rather than reused, for its timing span.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime/state/action_fwd.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime::interaction_spans {

// A stretch of the node list the last commit took over from memoised subtrees.
struct Reused {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

// A keyed subtree and how many of its nodes were rebuilt.
struct Rebuilt {
  std::string path;
  std::uint64_t count = 0;
  friend bool operator==(const Rebuilt&, const Rebuilt&) = default;
};

// The keyed subtrees whose rebuilt nodes are not mostly inside one keyed descendant, largest
// first (ties in node order), at most three. Ranges past the list are skipped, cut at its end.
std::vector<Rebuilt> rebuilt_subtrees(std::span<const types::Node> nodes,
                                      std::span<const Reused> reused);

// The nodes the ranges cover.
std::uint64_t reused_count(std::span<const Reused> reused);

}  // namespace quarl::runtime::interaction_spans

namespace quarl::runtime {

// ---- Interaction timing (runtime/state/interaction_spans.cpp) ----
// After a frame was presented: the pending interaction finished and sent, while the gate is
// open.
void interaction_presented(LayoutState& layout, ToolingState& tooling,
                           std::chrono::steady_clock::time_point present,
                           std::optional<std::chrono::steady_clock::time_point> display);
// A committed, sampled interaction is sent with what its commit rebuilt; the reuse ranges empty and
// the tracker rolls either way.
void interaction_finished(LayoutState& layout, ToolingState& tooling,
                          tooling::interaction::Timed timed);
// Whether interaction timing runs: a tracker is installed and the gate is open.
bool timing_open(ToolingState& tooling);

}  // namespace quarl::runtime
