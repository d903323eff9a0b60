// Places in the draw list for passes the uber shader does not draw: application effects and
// backdrop blurs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/instance.h"

namespace quarl::runtime::paint_slots {

// An element's effect as the build passes it.
struct EffectSpec {
  float value = 0;  // carried multiplied by the scale
  render::Vec4 params;
  bool backdrop = false;  // reads what lies behind it
  std::uint32_t id = 0;
};

// The element's box and its clip, with the clip's packed words.
struct SlotBox {
  render::Vec4 rect;  // x, y, width, height
  render::Vec4 radii;
  render::Edges clip = render::kUnclipped;
  std::array<std::uint32_t, 4> fade{};
};

// The region a backdrop blur blurs; radii are magnitudes.
struct BlurRegion {
  render::Vec4 rect;
  render::Vec4 radii;
  bool continuous = false;
};

// A rounded clip still to be applied.
struct RoundedClip {
  render::Edges rect;
  render::Vec4 radii;
};

// The build's current clip.
struct ClipState {
  render::Edges clip = render::kUnclipped;
  render::Edges widths;  // soft edges
  render::Edges origin;  // where they start
  std::optional<RoundedClip> pending;
};

// Appends an effect slot (kind 12), wrapped in a layer of its own below opacity 1; then answers
// the slot record's index.
std::optional<std::size_t> push_effect(std::vector<render::Instance>& draw,
                                       const EffectSpec& effect, const SlotBox& box, float scale,
                                       float opacity);

// Appends a backdrop blur record (kind 13) of `radius` points; answers the corner radius the
// region effectively has, negative for continuous corners.
float push_backdrop_blur(std::vector<render::Instance>& draw, const BlurRegion& region,
                         const ClipState& clip, float radius, float scale, float opacity);

}  // namespace quarl::runtime::paint_slots
