// The host's macOS window options: what the kit window gets beyond the window options of every
// platform.
#pragma once

#include <cstdint>
#include <optional>

namespace quarl::platform::macos {

struct MacWindowOptions {
  std::optional<std::int64_t> level;
  std::optional<std::uint64_t> collection_behavior;
  std::optional<bool> shadow;
  std::optional<bool> private_sharing;
  std::optional<double> corner_radius;  // points
  bool circular_corners = false;        // else continuous
};

}  // namespace quarl::platform::macos
