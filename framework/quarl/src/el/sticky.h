// Sticking to an edge of the nearest scroller.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "el/visual.h"

namespace quarl::el::sticky {

enum class StickyEdge : std::uint8_t { Top, Bottom, Left };

// One step of a stuck element's styling along its stick distance.
struct StickyStop {
  std::array<float, 8> values{};
  std::uint8_t mode = 0;
  friend bool operator==(const StickyStop&, const StickyStop&) = default;
};

struct Sticky {
  float offset = 0;  // distance from the edge, points
  StickyEdge edge = StickyEdge::Top;
  bool offset_includes_size = false;  // the element's own height is taken off `offset`
  std::optional<std::uint8_t> push;   // how later stuck siblings push this one out
  std::vector<StickyStop> stops;
  std::optional<std::pair<float, float>> fade;
  // Drawn while stuck, fading in over the first 8 points of sticking.
  std::vector<Shadow> shadows;

  friend bool operator==(const Sticky&, const Sticky&) = default;
};

}  // namespace quarl::el::sticky
