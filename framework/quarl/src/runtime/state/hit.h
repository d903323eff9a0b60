#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "el/drag.h"
#include "quarl_base/geometry.h"
#include "runtime/state/fwd.h"
#include "runtime/state/input.h"
#include "runtime/state/pixel_snap.h"
#include "runtime/state/types_fwd.h"

namespace quarl::runtime::turn {
struct Turn;
}  // namespace quarl::runtime::turn

namespace quarl::runtime {

using types::NodeId;

// ---- Input routing, selection and virtual rows: what apply and the actions call ----
// A window point in the node's own frame (its drawn box when built, else its laid-out one).
std::array<float, 2> to_local(const LayoutState& layout, const PaintState& paint, std::uint32_t i,
                              std::array<float, 2> point);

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

const turn::Turn* turn_of(const PaintState& paint, std::uint32_t i);

quarl::Edges parent_clip(const LayoutState& layout, const PaintState& paint, std::uint32_t i);

// Hidden, or outside the active modal scope.
bool input_blocked(const InputState& input, const LayoutState& layout, std::uint32_t i);

// A window point in screen pixels; none while the window's screen origin is unknown.
std::optional<std::pair<std::int32_t, std::int32_t>> screen_point(const InputState& input,
                                                                  const LayoutState& layout,
                                                                  std::array<float, 2> p);

bool drag_out_source(const LayoutState& layout, std::uint32_t i);

}  // namespace quarl::runtime

namespace quarl::runtime::pointer {

// The drag record of the capture `c` of node `i` at window point `p`.
el::Drag drag_of(const WindowState& rt, const InputState::Pressed& c, std::uint32_t i,
                 std::array<float, 2> p, el::Phase phase);

}  // namespace quarl::runtime::pointer
