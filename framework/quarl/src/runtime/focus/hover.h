// Hover: the element under the pointer and hover focus, the hover-within set with its delays and
// its hold while layout carries elements under a still pointer, and the animated hover, press and
// press-scale amounts every element's paint reads.
#pragma once

#include "runtime/state/window.h"

namespace quarl::runtime {

// Animates every node's hover, press and press-scale amounts toward what the pointer, the press
// and focus ask (`hold`: the frame's hover hold, else decided here); whether any animation
// started. Nothing happens unless the node list is the one last drawn.
bool update_interaction(WindowState& w, std::optional<bool> hold);
// ---- Hover (runtime/input/hover.cpp) ----
// The element under the pointer at (x, y) becomes the hovered one (held in place while layout
// carries elements under a still pointer); hover focus follows it onto highlighted elements.
void refresh_hover(WindowState& w, float x, float y);
// Re-evaluates the hover-within set without a move of the pointer.
void refresh_hover_within(WindowState& w);
// The node or an ancestor is carried by such motion.
bool layout_carries(const MotionState& motion, const LayoutState& layout, std::uint32_t i);
// The node a key names for hover (not leaving, mounted up to the root) and whether it is live
// (also shown and inside the modal scope).
std::pair<bool, std::optional<std::uint32_t>> hover_live(const InputState& input,
                                                         const MotionState& motion,
                                                         const LayoutState& layout,
                                                         std::string_view key);
std::optional<WithinNext> within_next(const InputState& input, const LayoutState& layout,
                                      const PaintState& paint, std::optional<std::uint32_t> target);
// Whether hover holds still: the pointer rests while layout carries what it would change.
bool decide_hold(const WindowState& w, std::optional<std::uint32_t> target,
                 const std::optional<WithinNext>& next);
// Takes the next set (the current one kept while holding) and reports or delays the changes.
void apply_within(InputState& input, MotionState& motion, LayoutState& layout,
                  RequestState& requests, WithinNext next, bool hold);
// The innermost exclusive-hover node under the pointer; the hover groups under it.
std::optional<std::uint32_t> hovered_alone(const InputState& input, const MotionState& motion,
                                           const LayoutState& layout, const PaintState& paint);
std::vector<std::string> shared_hovered(const InputState& input, const MotionState& motion,
                                        const LayoutState& layout, const PaintState& paint);
// The node's hover change; none when it neither shows nor tracks hover, or is leaving.
std::optional<hover::Flip> hover_flip(const WindowState& w, std::uint32_t i,
                                      const std::optional<std::string>& pressed,
                                      std::optional<std::uint32_t> alone,
                                      std::span<const std::string> groups);

}  // namespace quarl::runtime
