// Which frame the framework draws around a window's root, and the state of its caption buttons.
#pragma once

#include <cstdint>

namespace quarl::titlebar::caption {

// A frame with a caption bar, one without, or none at all (the native window draws the chrome).
enum class FrameMode : std::uint8_t { Captioned, Bare, Native };

enum class Button : std::uint8_t { Minimize = 0, Maximize = 1, Close = 2 };

// What the caption bar shows, kept by the runtime for each commit.
struct State {
  static constexpr std::uint8_t kHovered = 1;
  static constexpr std::uint8_t kPressed = 3;

  float height = 0;  // of the bar and its buttons, points
  // kHovered or kPressed for `button`; anything else is idle.
  std::uint8_t pointer = 0;
  Button button = Button::Minimize;
  bool maximized = false;  // "Restore" in place of "Maximize"
  bool can_minimize = true;
  bool can_maximize = true;
  FrameMode mode = FrameMode::Native;
  friend bool operator==(const State&, const State&) = default;
};

}  // namespace quarl::titlebar::caption
