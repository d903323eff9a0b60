// Hit testing against what the last frame drew: the hit list, the build's per-node clips and its
// turned layers. Every test is half-open and a NaN point is inside nothing.
#pragma once

#include "runtime/state/window.h"

namespace quarl::runtime {

// ---- Input routing, selection and virtual rows: what apply and the actions call ----
// A window point in the node's own frame (its drawn box when built, else its laid-out one).
std::array<float, 2> to_local(const LayoutState& layout, const PaintState& paint, std::uint32_t i,
                              std::array<float, 2> point);
// Hit testing against the last frame: the topmost target under the point, and the node a press,
// hover or cursor there addresses.
std::optional<std::uint32_t> top_target(const InputState& input, const MotionState& motion,
                                        const LayoutState& layout, const PaintState& paint, float x,
                                        float y);
std::optional<std::uint32_t> primary_target(const InputState& input, const MotionState& motion,
                                            const LayoutState& layout, const PaintState& paint,
                                            float x, float y);
// Whether a hit rectangle of the node contains the point, through the node's turned layer.
bool hit_contains_turned(const LayoutState& layout, const PaintState& paint, NodeId id,
                         const quarl::Edges& rect, float x, float y);
// The node's box clipped by its parent contains the point, through its turned layer.
bool node_contains(const LayoutState& layout, const PaintState& paint, std::uint32_t i, float x,
                   float y);
// The node's box and the point, both in the node's unturned frame.
std::pair<quarl::Edges, std::array<float, 2>> unturned_box_and_point(const LayoutState& layout,
                                                                     const PaintState& paint,
                                                                     std::uint32_t i, float x,
                                                                     float y);
// The screen rectangle a rectangle of the node covers once its turned layer is applied.
quarl::Edges hit_screen_rect(const LayoutState& layout, const PaintState& paint, NodeId id,
                             const quarl::Edges& r);
// The text input a press on the node addresses.
std::optional<std::uint32_t> textbox_input(const InputState& input, const MotionState& motion,
                                           const LayoutState& layout, std::uint32_t i);
// Has a press, double-press, hover or drag handler, or a drag-out source.
bool interactive(const LayoutState& layout, std::uint32_t i);
// Takes the pointer rather than letting it pass to what lies below.
bool hit_target(const LayoutState& layout, std::uint32_t i);
// Hidden, or outside the active modal scope.
bool input_blocked(const InputState& input, const LayoutState& layout, std::uint32_t i);
const turn::Turn* turn_of(const PaintState& paint, std::uint32_t i);
quarl::Edges parent_clip(const LayoutState& layout, const PaintState& paint, std::uint32_t i);

}  // namespace quarl::runtime
