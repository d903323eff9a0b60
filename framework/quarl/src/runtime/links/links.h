// The runtime's side of links in text: their boxes on screen, the link under a point, keyboard
// activation of the link stop, and the tooling's elements for text highlights.
#pragma once

#include "runtime/links/boxes.h"
#include "runtime/state/window.h"

namespace quarl::runtime {

// ---- Links in text (runtime/links/) ----
// Every box of the node's links, the node drawn at `rect` at its zoom, window points, in link
// order.
std::vector<links::LinkBox> link_boxes(const LayoutState& layout, const PaintState& paint,
                                       std::uint32_t i, const quarl::Edges& rect);
// The same for the links on the lines from window height `top` to `bottom` (and those beside
// them): every box that meets that band, and maybe a few more.
std::vector<links::LinkBox> link_boxes_between(const LayoutState& layout, const PaintState& paint,
                                               std::uint32_t i, const quarl::Edges& rect, float top,
                                               float bottom);
// The first link box under the window point, in the node's unturned frame.
std::optional<std::uint64_t> link_at(const LayoutState& layout, const PaintState& paint,
                                     std::uint32_t i, float x, float y);
// The node's rectangle as the last frame drew it, else its laid-out one.
quarl_motion::value::Rect drawn_box(const LayoutState& layout, const PaintState& paint,
                                    std::uint32_t i);

}  // namespace quarl::runtime
