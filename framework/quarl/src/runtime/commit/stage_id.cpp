/*
 * Looks up two nodes by element id, the open playground's stage and the root of the application
 * shown, and stores both positions in the Playground. The positions index the node list that was
 * passed in, so a new list needs a new refresh.
 */
#include "runtime/commit/stage_id.h"

#include <limits>

namespace quarl::playground {

bool is_stage(std::string_view id) {
  constexpr std::string_view kPrefix = "playground-stage-";
  if (!id.starts_with(kPrefix)) return false;
  std::string_view digits = id.substr(kPrefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return false;
  // 64 bits hold value * 10 + 9 for any value that passed the 32-bit check, so testing after each
  // digit catches an overflow before it can wrap: 4294967295 is accepted, 4294967296 is not.
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return false;
  }
  return true;
}

}  // namespace quarl::playground

namespace quarl::runtime::playground_host {

std::optional<std::uint32_t> find_stage_root(std::span<const types::Node> nodes) {
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].key && playground::is_stage(*nodes[i].key)) return i;
  }
  return std::nullopt;
}

std::uint32_t find_app_root(std::span<const types::Node> nodes) {
  const auto holds_app = [](const std::optional<std::string>& id) {
    return id &&
           (*id == "playground-closed" || *id == "playground-margin" || playground::is_stage(*id));
  };
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    const types::Node& n = nodes[i];
    // A scrolling stage's margin is a frame of the stage's own, not the application.
    if (n.parent && *n.parent < nodes.size() && holds_app(nodes[*n.parent].key) &&
        n.key != "playground-margin")
      return i;
  }
  return 0;
}

void refresh_stage(Playground& playground, std::span<const types::Node> nodes) {
  playground.stage_root = playground.open() ? find_stage_root(nodes) : std::nullopt;
  // Not tied to open(): the closed playground's frame holds the application too.
  playground.app_root = find_app_root(nodes);
}

}  // namespace quarl::runtime::playground_host
