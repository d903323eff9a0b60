// Hit testing against what the last frame drew: the hit list, the build's per-node clips and its
// turned layers. Every test is half-open and a NaN point is inside nothing.
#pragma once

#include "runtime/state/window.h"

namespace quarl::runtime {

// Hit testing against the last frame: the topmost target under the point, and the node a press,
// hover or cursor there addresses.
std::optional<std::uint32_t> top_target(const InputState& input, const MotionState& motion,
                                        const LayoutState& layout, const PaintState& paint, float x,
                                        float y);
std::optional<std::uint32_t> primary_target(const InputState& input, const MotionState& motion,
                                            const LayoutState& layout, const PaintState& paint,
                                            float x, float y);
// The text input a press on the node addresses.
std::optional<std::uint32_t> textbox_input(const InputState& input, const MotionState& motion,
                                           const LayoutState& layout, std::uint32_t i);
// Has a press, double-press, hover or drag handler, or a drag-out source.
bool interactive(const LayoutState& layout, std::uint32_t i);
// Takes the pointer rather than letting it pass to what lies below.
bool hit_target(const LayoutState& layout, std::uint32_t i);

}  // namespace quarl::runtime
