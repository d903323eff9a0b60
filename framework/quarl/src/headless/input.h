// A script's events delivered to a window's runtime in virtual time: where each event lands and
// which runtime entry each kind reaches. The headless runner and the desktop's windows deliver
// through these; the desktop routes first.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "script/script.h"

namespace quarl::el::tx {
class Tx;
}  // namespace quarl::el::tx
namespace quarl::runtime {
class Runtime;
class AppState;
}  // namespace quarl::runtime
namespace quarl::input::keycaps {
class Overlay;
}  // namespace quarl::input::keycaps

namespace quarl::tooling::args {
struct Args;
}  // namespace quarl::tooling::args

namespace quarl::tooling {

using Point = std::array<float, 2>;

// What delivery keeps between events: the last press's point, from which `Offset` targets count,
// and the size resizes add to (the viewport when the frame loop begins).
struct Delivery {
  Point anchor{};
  Point resize_base{};
};

// The application's parts that some events reach past the runtime; a missing one refuses.
struct DeliveryHooks {
  // The reopen hook with the state, whether a window shows, and the transaction it asks in.
  std::function<void(runtime::AppState&, bool, el::tx::Tx&)> reopen;
  // Queues the native menu item with that id.
  std::function<std::expected<void, std::string>(std::string_view)> menu;
  // Fires the chord's global-shortcut handler.
  std::function<std::expected<void, std::string>(const shortcuts::parse::Shortcut&)> shortcut;
};

// Where the event lands, in window points; a key that names no element ends the run with
// "script: no element with key {key}".
Point event_point(const runtime::Runtime& rt, const Ev& ev, const Delivery& delivery);

// Delivers one event; a refused menu, pop-up menu, file dialog or shortcut ends the run.
void deliver(runtime::Runtime& rt, const Ev& ev, Delivery& delivery, const DeliveryHooks& hooks);

// Coded and released keys, wheel phases, gestures and other buttons; false for any other kind.
bool canvas_input(runtime::Runtime& rt, const Kind& kind, Point at);

// A scroll step: a horizontal part goes as a precise wheel event; a vertical one to the wheel
// handlers under the point when one can take it, else to the plain wheel scroll.
void wheel(runtime::Runtime& rt, Point at, float dx, float dy);

// A file drag over, dropped or left.
void file_input(runtime::Runtime& rt, const kind::Files& files, Point at);

// Shows a delivered event on the keycap overlay: key presses that make a chord, shortcuts, typed
// keys (as dots while `secure`) and primary presses at `at`; other kinds show nothing.
void feed_keycaps(input::keycaps::Overlay& overlay, const Ev& ev, Point at, bool secure);

// The key-cast overlay that --keys or --pointer ask for, over a width x height point output:
// its corner and cap colours from --keys and --keys-theme, ripples only with --pointer.
input::keycaps::Overlay keycaps_overlay(const args::Args& args, float width, float height,
                                        float scale);

// The key event a script key and its modifiers name, flag for flag (as the keycaps show it).
edit::keys::KeyEvent key_event(const edit::keys::Key& key, const Mods& mods);
// The key event the window gets for a script key. The Ctrl key of this desktop is the primary
// modifier, as the window's key mapping takes it, so a script's "ctrl" reaches the window as
// Command: a word's step, select all and undo answer it as they answer the Ctrl key itself.
edit::keys::KeyEvent window_key_event(const edit::keys::Key& key, const Mods& mods);

}  // namespace quarl::tooling
