// The renderer's draw record: eight four-lane vectors, 128 bytes, uploaded unchanged.
#pragma once

#include <array>
#include <cstdint>

namespace quarl::render {

struct Vec4 {
  float x = 0, y = 0, z = 0, w = 0;
};

// A rectangle by its corners.
struct Edges {
  float left = 0, top = 0, right = 0, bottom = 0;
};

struct Instance {
  Vec4 rect;                            // x, y, width, height in device pixels
  Vec4 radii;                           // corner radii or per-kind geometry
  Vec4 fill;                            // premultiplied colour
  Vec4 border;                          // second colour or per-kind values
  Vec4 params;                          // y: the kind
  Vec4 uv;                              // texture footprint or per-kind values
  Vec4 clip;                            // left, top, right, bottom
  std::array<std::uint32_t, 4> fade{};  // packed soft edges, fade offsets, clip corner radii
};
static_assert(sizeof(Instance) == 128);

// Soft-edge widths (left, top, right, bottom) as half floats, with the offsets by which `clip`
// lies inside `origin`; the corner word is 0.
std::array<std::uint32_t, 4> pack_fade(const Edges& widths, const Edges& origin, const Edges& clip);

// IEEE half precision, rounding to nearest with ties to even.
std::uint16_t to_half(float value);

}  // namespace quarl::render
