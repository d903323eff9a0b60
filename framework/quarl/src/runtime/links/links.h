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
// The first link box under the window point, in the node's unturned frame.
std::optional<std::uint64_t> link_at(const LayoutState& layout, const PaintState& paint,
                                     std::uint32_t i, float x, float y);
// The node's rectangle as the last frame drew it, else its laid-out one.
quarl_motion::value::Rect drawn_box(const LayoutState& layout, const PaintState& paint,
                                    std::uint32_t i);
// An element per text highlight with a box, of every text element listed in `out` (`listed`
// maps its key path to its place there).
void highlight_elements(const WindowState& w, std::vector<elements::ElementInfo>& out,
                        const types::KeyPathMap<std::size_t>& listed);
// Stages of key routing built beside it; each answers false (nothing found) until it lands:
// moves inside a focus group, the link holding the keyboard, select all and the context-menu
// key. `held_copy_text` is what a copy of the held selection writes.
bool link_key(WindowState& w, std::uint32_t i, el::tx::Tx& sink);

}  // namespace quarl::runtime
