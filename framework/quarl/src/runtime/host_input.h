// What a host hands its window's runtime: the settings it pushes in and the events it hears, each a
// small typed record.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "clipboard/content.h"
#include "edit/ime.h"
#include "edit/keys.h"
#include "el/handler_set.h"
#include "runtime/state/button.h"
#include "runtime/state/physical_dispatch.h"
#include "runtime/state/system_settings.h"
#include "titlebar/chrome.h"
#include "titlebar/frame_mode.h"

namespace quarl::runtime::touch_input {
enum class Phase : std::uint8_t;
}

namespace quarl::runtime {

// What the host pushes in. Only the fields given change; each marks the runtime dirty where it
// changes what a frame shows (dark always does).
struct HostSettings {
  std::optional<bool> dark;
  std::optional<bool> reduced_motion;
  std::optional<bool> full_keyboard_access;
  // Light and dark accent and focus colours, RGBA each; a component that is not a number never
  // counts as unchanged.
  std::optional<std::array<float, 16>> accent;
  // The scroll-bar preference; the runtime's own id stays.
  std::optional<system_settings::ScrollBarHost> scroll_bars;
  std::optional<double> double_click_interval;
  std::optional<bool> transparent;
  std::optional<bool> materials_attached;
  // The window's inner position, screen pixels.
  std::optional<std::array<std::int32_t, 2>> screen_origin;
  std::optional<std::array<float, 2>> pointer;
  // The window's chrome as the host placed it: the width the window buttons take from the left
  // edge, the insets the content keeps clear of, the caption bar's state and the height of the
  // platform's own title-bar band over the content.
  std::optional<float> titlebar_inset;
  std::optional<quarl::titlebar::ChromeInsets> chrome_insets;
  std::optional<quarl::titlebar::caption::State> caption;
  std::optional<float> titlebar_band;
  // The frame clock starts (or restarts) at `clock_start`; `frame_time` is its latest reading.
  std::optional<std::chrono::steady_clock::time_point> clock_start;
  std::optional<std::chrono::steady_clock::time_point> frame_time;
};

// The events a host hears, in window points.
namespace event {

// The window gained or lost key focus.
struct Focus {
  bool focused = false;
};
// The pointer moved; `deliver`: its hover and drag handlers hear it.
struct PointerMove {
  float x = 0, y = 0;
  bool deliver = true;
};
// The pointer is forgotten at once.
struct PointerLeave {};
// The pointer left the window: while a press holds it, only when the capture ends (the wheel
// gesture ends now).
struct PointerLeft {};
// A press and release of a button (`code` the platform's number of an `Other` one). A press
// carries the modifiers held and the platform's time of it when the host knows them: clicks are
// counted at that time, not at the last frame's, which an idle window made long ago.
struct Press {
  float x = 0, y = 0;
  Button button = Button::Primary;
  std::uint16_t code = 0;
  std::optional<physical_dispatch::Flags> modifiers = std::nullopt;
  std::optional<std::chrono::steady_clock::time_point> at = std::nullopt;
};
struct Release {
  float x = 0, y = 0;
  Button button = Button::Primary;
  std::uint16_t code = 0;
};
// A primary release while another button holds the capture only moves the pointer.
struct PrimaryUp {
  float x = 0, y = 0;
};
// Ends the captured press of any button at the point.
struct ReleaseCapture {
  float x = 0, y = 0;
};
// Abandons every pointer interaction: drags end cancelled, presses and the pointer are forgotten,
// a file drag leaves.
struct CancelPointer {};
// A wheel or trackpad scroll as the platform reports it.
struct Wheel {
  el::handler_set::WheelEvent wheel;
};
// A script's scroll step: a horizontal part goes as a precise wheel event; a vertical one to the
// wheel handlers when one can take it, else to the plain wheel scroll.
struct ScrollStep {
  float x = 0, y = 0, dx = 0, dy = 0;
};
// The vertical wheel step of the topmost vertical scroller under the point.
struct WheelStep {
  float x = 0, y = 0, dy = 0;
};
// Trackpad scroll phases that come without a pointer in the window.
struct WheelBegan {};
struct WheelEnded {};
struct Magnify {
  el::handler_set::GestureEvent gesture;
};
struct Rotate {
  el::handler_set::GestureEvent gesture;
};
struct SmartMagnify {
  float x = 0, y = 0;
};
// Momentum: vertical, and either way (horizontal when mostly sideways over a horizontal scroller).
struct Fling {
  float x = 0, y = 0, vy = 0;
};
struct FlingXY {
  float x = 0, y = 0, vx = 0, vy = 0;
};
// A typed key (`to_stage`: the playground's stage hears it first); a held key's repeat; a
// release queued as it is.
struct Key {
  edit::keys::KeyEvent key;
  bool to_stage = false;
};
struct KeyRepeat {
  edit::keys::KeyEvent key;
};
struct KeyUpQueued {
  edit::keys::KeyEvent key;
};
// A release that did not pass the physical stage; true when it was queued.
struct KeyUp {
  edit::keys::KeyEvent key;
};
// The window lost every key it held: none will be heard going up.
struct KeysReleased {};
// A change of the physical keyboard, with the key event the text layer made of it, if any.
struct PhysicalKey {
  physical_dispatch::Observation observation;
  std::optional<physical_dispatch::Fallback> fallback;
};
// Only records the observation's modifier flags.
struct Modifiers {
  physical_dispatch::Observation observation;
};
// Every keyboard change with a known physical key: the key event the text layer made of it, its
// base character and the native menu's action for it; true when the window should wake.
struct PhysicalThen {
  physical_dispatch::Observation observation;
  std::optional<edit::keys::KeyEvent> key;
  std::optional<char32_t> base;
  std::optional<physical_dispatch::Unhandled> unhandled;
};
// An observation without a key event, in place when nothing waits, else queued behind it; true
// when the window should wake.
struct PhysicalObservation {
  physical_dispatch::Observation observation;
};
// After a pointer press, with the flags held then: recorded and queued.
struct PhysicalInput {
  physical_dispatch::Observation observation;
};
// An input-method event for the focused input.
struct Ime {
  edit::ime::Ime ime;
};
struct Paste {
  clipboard::content::ClipboardContent content;
};
// One finger's event at a window point, `t` seconds on the touch clock.
struct Touch {
  std::uint64_t finger = 0;
  touch_input::Phase phase{};
  float x = 0, y = 0;
  double t = 0;
};
// The platform took a press to move the window at the point (a quick second one zooms it).
struct TitlebarDrag {
  float x = 0, y = 0;
};
// The pointer is over (`pointer` hovered or pressed) a caption button, or over none (0).
struct CaptionPointer {
  std::uint8_t pointer = 0;
  quarl::titlebar::caption::Button button{};
};
// A file drag entered (or its paths changed), moved (true when an event was queued), dropped,
// left.
struct FileDrag {
  std::vector<std::string> paths;
  std::optional<std::array<float, 2>> at;
};
struct FileDragMove {
  std::optional<std::array<float, 2>> at;
};
struct FileDrop {
  std::vector<std::string> paths;
  std::optional<std::array<float, 2>> at;
};
struct FileDragLeave {};
// Ends the captured element's drag, cancelled; true when there was one.
struct CancelDrag {};

}  // namespace event

// One event, of the kinds above.
struct Event
    : std::variant<event::Focus, event::PointerMove, event::PointerLeave, event::PointerLeft,
                   event::Press, event::Release, event::PrimaryUp, event::ReleaseCapture,
                   event::CancelPointer, event::Wheel, event::ScrollStep, event::WheelStep,
                   event::WheelBegan, event::WheelEnded, event::Magnify, event::Rotate,
                   event::SmartMagnify, event::Fling, event::FlingXY, event::Key, event::KeyRepeat,
                   event::KeyUpQueued, event::KeyUp, event::KeysReleased, event::PhysicalKey,
                   event::Modifiers, event::PhysicalThen, event::PhysicalObservation,
                   event::PhysicalInput, event::Ime, event::Paste, event::Touch,
                   event::TitlebarDrag, event::CaptionPointer, event::FileDrag, event::FileDragMove,
                   event::FileDrop, event::FileDragLeave, event::CancelDrag> {
  using variant::variant;
};

}  // namespace quarl::runtime
