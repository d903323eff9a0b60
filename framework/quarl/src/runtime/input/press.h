// The primary press, its capture and its release; the press repeat; cancelling every pointer
// interaction. What later parts of pointer routing add (motion, hover, tips, selection by the
// pointer, links, drag-out) is reached through the small hooks at the end, which answer "nothing".
#pragma once

#include "runtime/state/window.h"

namespace quarl::el::tx {
struct Duration;
}  // namespace quarl::el::tx
namespace quarl::runtime::playground_host {
enum class Region : std::uint8_t;
}  // namespace quarl::runtime::playground_host

namespace quarl::runtime {

// Abandons every pointer interaction: the captured element's drag ends cancelled, a waiting
// drag-out ends as cancelled, presses and the pointer are forgotten, a file drag leaves.
void cancel_pointer(WindowState& w);

// ---- Pointer press, capture and release (runtime/input/) ----
// A primary press and release at a window point; `release_capture` ends the captured press of
// any button there.
void pointer_down(WindowState& w, float x, float y);
void pointer_up(WindowState& w, float x, float y);
void release_capture(WindowState& w, float x, float y);
// Asks for a drag-repeat action of the captured element after `delay`; nothing for another key.
void arm_press_repeat(InputState& input, MotionState& motion, RequestState& requests,
                      std::string key, const el::tx::Duration& delay);
// The frame step's: queues the armed repeat once it is due.
void fire_press_repeat(WindowState& w);
// Hands the keyboard to a region of the open playground.
void give_region(WindowState& w, playground_host::Region region);
void capture(InputState& input, MotionState& motion, LayoutState& layout, PaintState& paint,
             std::uint32_t i, float x, float y, std::uint32_t clicks);
// What every press does first: the pointer is present, the hover hold ends, the focus ring and
// a help tip go.
void press_bookkeeping(InputState& input, MotionState& motion, LayoutState& layout, float x,
                       float y);
void press_input(WindowState& w, std::uint32_t j, float x, float y);
std::optional<std::uint32_t> focus_owner(const InputState& input, const MotionState& motion,
                                         const LayoutState& layout, std::uint32_t t);
// Some node from `t` up keeps the selection (or, unless `selection_only`, the focus) on press.
bool keeps_on_press(const InputState& input, const LayoutState& layout, std::uint32_t t,
                    bool selection_only);

}  // namespace quarl::runtime
