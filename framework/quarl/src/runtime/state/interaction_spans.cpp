/*
 * Works out which keyed subtrees a commit really rebuilt and sends that with the interaction's
 * timing. Node ranges taken over from memoised subtrees are subtracted from the node list, and
 * what is left is credited up the parent links to keyed ancestors. A presented frame finishes the
 * pending interaction, which then passes through the reporting step; both steps first ask the same
 * cached gate.
 */
#include "runtime/state/interaction_spans.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "runtime/state/window.h"
#include "tooling/interaction.h"

namespace quarl::runtime::interaction_spans {

std::vector<Rebuilt> rebuilt_subtrees(std::span<const types::Node> nodes,
                                      std::span<const Reused> reused) {
  const std::size_t n = nodes.size();
  std::vector<std::uint8_t> rebuilt(n, 1);
  for (const Reused& r : reused) {
    if (r.first >= n) continue;
    // The sum is taken in `std::size_t`, since `first + count` could wrap in 32 bits and leave the
    // range uncut.
    const std::size_t end = std::min<std::size_t>(std::size_t{r.first} + r.count, n);
    std::fill(rebuilt.begin() + r.first, rebuilt.begin() + static_cast<std::ptrdiff_t>(end), 0);
  }
  // Each rebuilt node counts for every keyed node on its way to the root.
  std::vector<std::uint64_t> count(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (!rebuilt[i]) continue;
    for (std::optional<std::uint32_t> at = static_cast<std::uint32_t>(i); at && *at < n;
         at = nodes[*at].parent) {
      if (nodes[*at].key) ++count[*at];
    }
  }
  // The largest count among each keyed node's nearest keyed descendants.
  std::vector<std::uint64_t> inner(n, 0);
  // The walk stops at the first keyed ancestor, so a count is compared with its nearest keyed
  // level only.
  for (std::size_t i = 0; i < n; ++i) {
    if (count[i] == 0 || !nodes[i].key) continue;
    for (std::optional<std::uint32_t> at = nodes[i].parent; at && *at < n; at = nodes[*at].parent) {
      if (!nodes[*at].key) continue;
      inner[*at] = std::max(inner[*at], count[i]);
      break;
    }
  }
  std::vector<std::size_t> picked;
  // A node is dropped when one keyed descendant holds 90% or more of its count: of 10 rebuilt
  // nodes, an inner 8 keeps it (8 < 9) and an inner 9 drops it in favour of the deeper one.
  for (std::size_t i = 0; i < n; ++i) {
    if (nodes[i].key && count[i] != 0 && double(inner[i]) < 0.9 * double(count[i]))
      picked.push_back(i);
  }
  std::stable_sort(picked.begin(), picked.end(),
                   [&](std::size_t a, std::size_t b) { return count[a] > count[b]; });
  if (picked.size() > 3) picked.resize(3);
  std::vector<Rebuilt> out;
  for (std::size_t i : picked) out.push_back({nodes[i].path, count[i]});
  return out;
}

std::uint64_t reused_count(std::span<const Reused> reused) {
  std::uint64_t sum = 0;
  for (const Reused& r : reused) sum += r.count;
  return sum;
}

}  // namespace quarl::runtime::interaction_spans

namespace quarl::runtime {

bool timing_open(ToolingState& tooling) {
  if (!tooling.interaction) return false;
  // The gate's answer is kept in `timing_gate`, so later calls reuse it while it stays set.
  if (!tooling.timing_gate) tooling.timing_gate = tooling::interaction::gate::open();
  return *tooling.timing_gate;
}

void interaction_presented(LayoutState& layout, ToolingState& tooling,
                           std::chrono::steady_clock::time_point present,
                           std::optional<std::chrono::steady_clock::time_point> display) {
  if (!timing_open(tooling)) return;
  if (std::optional<tooling::interaction::Timed> t = tooling.interaction->finish(present, display))
    interaction_finished(layout, tooling, std::move(*t));
}

void interaction_finished(LayoutState& layout, ToolingState& tooling,
                          tooling::interaction::Timed timed) {
  if (!timing_open(tooling)) return;
  if (timed.committed && timed.sampled) {
    tooling::interaction::Slow span;
    span.nodes = layout.nodes.size();
    span.reused_nodes = interaction_spans::reused_count(tooling.reuse_ranges);
    for (const interaction_spans::Rebuilt& r :
         interaction_spans::rebuilt_subtrees(layout.nodes, tooling.reuse_ranges))
      span.rebuilt.emplace_back(tooling.interaction->names.control(r.path).text, r.count);
    span.kind = timed.kind == 255 ? 3 : timed.kind;
    // Moved only after `kind` has been read from it.
    span.timed = std::move(timed);
    tooling::interaction::send(*tooling.interaction, span);
  }
  // Cleared for unsampled interactions too, or their ranges would count towards the next one.
  tooling.reuse_ranges.clear();
  tooling.interaction->roll(false);
}

}  // namespace quarl::runtime
