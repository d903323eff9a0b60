// Before each drawn frame: the platform state that follows the window's focus (secure keyboard
// entry, composition, the cursor) and the runtime's tooltips, clipboard and composition area.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "clipboard/native.h"
#include "cursor/cursor.h"
#include "input/secure_input.h"
#include "platform/help.h"
#include "window/keys/route.h"

namespace quarl::runtime {
class Runtime;
}  // namespace quarl::runtime
namespace quarl::window::win {
struct Win;
}  // namespace quarl::window::win

namespace quarl::window::platform_sync {

// What a frame's sync reads of the runtime.
struct Facts {
  bool secure_focus = false;  // the focused text input is a secure one
  // Where the focused field composes: x, y, width, height in points.
  std::optional<quarl::Rect> composition_area;
  cursor::Cursor cursor;
  bool pointer_inside = false;
  std::vector<platform::macos::help::Tip> tips;
  double scale = 1;
};

Facts facts(runtime::Runtime& rt);

// Steps the window's platform state to the facts; composition is switched off then on whenever
// the wish changes or `ime.resync` asks for a reset.
void apply(win::Win& win, const Facts& facts, input::secure_input::SecureInput& secure,
           keys::ImeState& ime);

// The cursor the window shows for the runtime's; an unfocused window never hides the pointer.
void apply_cursor(win::Win& win, const cursor::Cursor& cursor, bool pointer_inside);

void sync_platform(win::Win& win, runtime::Runtime& rt, input::secure_input::SecureInput& secure,
                   keys::ImeState& ime, clipboard::Client& clipboard);

}  // namespace quarl::window::platform_sync
