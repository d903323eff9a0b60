// A native surface (a video) drawn into the frame at a box.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quarl::native_surface {

struct SurfaceDraw {
  std::uint64_t surface = 0;
  std::array<float, 4> rect{};  // window points
  float opacity = 1;
  // Clip corners (device pixels) and packed soft-edge words, encoded as a draw record's.
  std::array<float, 4> clip{-1000000, -1000000, 1000000, 1000000};
  std::array<std::uint32_t, 4> fade{};
  std::size_t position = 0;  // drawn before the draw-list record at this index
};

}  // namespace quarl::native_surface
