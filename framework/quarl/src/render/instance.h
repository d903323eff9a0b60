// The renderer's draw record: eight four-lane vectors, 128 bytes, uploaded unchanged; the packed
// clip words and the layer records that bracket isolated groups.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "native_surface/surface.h"
#include "quarl_base/geometry.h"

namespace quarl::render {

struct Vec4 {
  float x = 0, y = 0, z = 0, w = 0;
  friend bool operator==(const Vec4&, const Vec4&) = default;
};

using Edges = quarl::Edges;

// The clip that clips nothing; `end_layer` recognises exactly these numbers.
inline constexpr Edges kUnclipped{-1000000, -1000000, 1000000, 1000000};

// What `params.y` holds; readers compare by ranges of plus or minus one half.
namespace kind {
inline constexpr float kRect = 0;         // rounded rectangle with border
inline constexpr float kShadow = 1;       // drop shadow
inline constexpr float kGlyph = 2;        // atlas glyph or icon
inline constexpr float kInsetShadow = 3;  // inset shadow
inline constexpr float kGradient = 4;     // vertical gradient, bottom colour in uv
inline constexpr float kStroke = 5;       // stroke segment
inline constexpr float kTriangle = 6;     // filled triangle
inline constexpr float kImage = 7;        // image atlas texels
inline constexpr float kLayer = 8;        // layer begin or composite
inline constexpr float kScopeEnd = 9;     // closes the innermost layer
inline constexpr float kDashedBorder = 10;
inline constexpr float kGradientStop = 11;
inline constexpr float kEffect = 12;        // application effect slot
inline constexpr float kBackdropBlur = 13;  // blurs what lies behind
}  // namespace kind

// A layer's group opacity, its blur (standard deviation, device pixels), one corner radius for
// its clip and whether its contents add up (plus-lighter).
struct LayerSpec {
  float opacity = 1;
  float blur = 0;
  float radius = 0;
  bool plus_lighter = false;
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

  // A layer begin record; the clip corner word rounds `clip` by the spec's radius.
  static Instance begin_layer(const Vec4& rect, const Edges& clip, const LayerSpec& spec);
  // Rounds the corners of this record's own clip: top-left, top-right, bottom-right,
  // bottom-left, negative for continuous corners.
  void round_clip_corners(const Vec4& corners);

  bool is(float k) const { return params.y > k - 0.5f && params.y < k + 0.5f; }
  Edges clip_edges() const { return {clip.x, clip.y, clip.z, clip.w}; }
};
// The GPU reads the record as attributes at these offsets.
static_assert(sizeof(Instance) == 128);
static_assert(offsetof(Instance, rect) == 0);
static_assert(offsetof(Instance, radii) == 16);
static_assert(offsetof(Instance, fill) == 32);
static_assert(offsetof(Instance, border) == 48);
static_assert(offsetof(Instance, params) == 64);
static_assert(offsetof(Instance, uv) == 80);
static_assert(offsetof(Instance, clip) == 96);
static_assert(offsetof(Instance, fade) == 112);

inline Vec4 as_vec(const Edges& e) { return {e.left, e.top, e.right, e.bottom}; }

// Soft-edge widths (left, top, right, bottom) as half floats, with the offsets by which `clip`
// lies inside `origin`; the corner word is 0.
std::array<std::uint32_t, 4> pack_fade(const Edges& widths, const Edges& origin, const Edges& clip);

// The clip corner radii word of `clip` rounded by `radii` (top-left, top-right, bottom-right,
// bottom-left; negative for continuous): 0, one f32 for equal corners, else four 7-bit counts.
std::uint32_t pack_clip_radii(const Edges& clip, const Vec4& radii);

// Closes the layer begun at `start` of `draw`, `first_surface` being the surface list's length
// when it began: a trivial layer dissolves into its one content, any other gets a scope end.
// Keeps `spring_ids` parallel as far as it reaches.
void end_layer(std::vector<Instance>& draw, std::vector<native_surface::SurfaceDraw>& surfaces,
               std::vector<std::uint32_t>& spring_ids, std::size_t start,
               std::size_t first_surface);

// IEEE half precision, rounding to nearest with ties to even.
std::uint16_t to_half(float value);

}  // namespace quarl::render
