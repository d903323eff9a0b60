// The paint build's pixel-snap glides: nodes easing from an unsnapped to a snapped position.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

#include "quarl_base/fx.h"

namespace quarl::runtime::pixel_snap {

struct Glides {
  struct Glide {
    std::array<float, 2> from{};
    double start = 0;
  };
  std::unordered_map<std::uint64_t, Glide, FxHash> by_node;
};

}  // namespace quarl::runtime::pixel_snap
