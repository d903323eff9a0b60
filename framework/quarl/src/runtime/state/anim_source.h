// The sources of animation that keep a window's frames running.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quarl::runtime::types {

// The sources of animation that keep frames running, one bit each.
struct AnimSource {
  static constexpr std::string_view kNames[] = {"tracks", "growth",       "scroll", "reveal",
                                                "loop",   "scale-settle", "video",  "text-flight",
                                                "live",   "virtual-fill"};
  std::uint16_t bits = 0;
  std::vector<std::string_view> names() const;
};

}  // namespace quarl::runtime::types
