// The wheel and trackpad scroll as the host hands it over: gesture bookkeeping, the wheel handlers
// under the pointer, the vertical step and fling; the trackpad's pinch, rotation and double tap;
// and the mouse buttons beyond the primary and secondary ones.
#pragma once

#include "runtime/state/window.h"

namespace quarl::el::handler_set {
struct GestureEvent;
struct WheelEvent;
}  // namespace quarl::el::handler_set

namespace quarl::runtime {

// One element's wheel handler, the event's point made local; a decline clears the pass-on.
WheelAnswer call_wheel(WindowState& w, std::string_view key,
                       const el::handler_set::WheelEvent& event, el::tx::Tx& tx);
// The host's wheel or trackpad scroll: gesture bookkeeping, then offered to the wheel handlers
// under the point or scrolled at once.
void wheel_event(WindowState& w, const el::handler_set::WheelEvent& event);
// The wheel handlers at the point, innermost first, ending at the nearest scroller.
std::vector<std::string> gesture_chain(const WindowState& w, float x, float y);
// The vertical wheel step and fling of the topmost vertical scroller under the point.
void wheel(WindowState& w, float x, float y, float dy);
void fling(WindowState& w, float x, float y, float vy);
// Trackpad pinch, rotation and double tap: offered to their handlers under the point.
void magnify_event(WindowState& w, const el::handler_set::GestureEvent& event);
void rotate_event(WindowState& w, const el::handler_set::GestureEvent& event);
void smart_magnify(WindowState& w, float x, float y);
// Mouse buttons (`code` the platform's number of an `Other` one).
void button_down(WindowState& w, Button button, std::uint16_t code, float x, float y);
void button_up(WindowState& w, Button button, std::uint16_t code, float x, float y);

// One wheel delta of gesture `gesture` at the point that no handler took.
void wheel_scroll_for(WindowState& w, std::uint64_t gesture, float x, float y, float dx, float dy);

// Momentum at the point: horizontal when it is mostly sideways over a horizontal scroller.
void fling_xy(WindowState& w, float x, float y, float vx, float vy);

}  // namespace quarl::runtime
