// A native surface (a video) drawn into the frame at a box.
#pragma once

#include <array>
#include <cstdint>

namespace quarl::native_surface {

struct SurfaceDraw {
  std::uint64_t surface = 0;
  std::array<float, 4> rect{};  // window points
  float opacity = 1;
};

}  // namespace quarl::native_surface
