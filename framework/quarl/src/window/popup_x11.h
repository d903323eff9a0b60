// Pop-up menus on an X display: each shown in a borderless override-redirect window of its own
// connection and tracked there until a pick, Escape or a press outside, as a platform's menu
// tracking runs, before the answer goes back to the window's loop.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "popup_menu/presenter.h"

namespace quarl::window::popup_x11 {

// Where the window's content sits on screen: its top-left in pixels and its scale.
struct Origin {
  std::array<std::int32_t, 2> pixels{};
  double scale = 1;
};
using Locate = std::function<std::optional<Origin>()>;

// Draws and tracks menus over the window `locate` places; a menu it cannot place, or shown without
// an X display, is not shown.
std::unique_ptr<popup_menu::MenuTracker> tracker(Locate locate);

}  // namespace quarl::window::popup_x11
