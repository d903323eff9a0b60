// Layout rectangles a view pass may read, and the reads it records.
#pragma once

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "quarl_base/fx.h"

namespace quarl::runtime::layout_read {

// The previous frame's layout rectangles by key path.
using LayoutRects = std::unordered_map<std::string, std::array<float, 4>, FxHash, std::equal_to<>>;

// One rectangle a view read, by key path.
struct LayoutRead {
  std::string path;
  std::array<float, 4> rect{};
};

// The layout reads last reported to handlers.
struct LayoutSeen {
  std::vector<LayoutRead> reads;
};

}  // namespace quarl::runtime::layout_read
