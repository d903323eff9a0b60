// A window's title-bar setting and the runtime's own one laid over it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace quarl::titlebar {

struct TitleBar {
  // Where the window buttons go: the platform's standard place, or `position`.
  enum class Kind : std::uint8_t { Standard = 0, Positioned = 1 };
  Kind kind = Kind::Standard;
  std::array<float, 2> position{};  // points from the window's top-left; read when Positioned
  float height = 0;                 // of the title bar, points
};

// The title bar the view asks for, and a height that overrides any bar's.
struct TitlebarSet {
  std::optional<float> height;
  std::optional<TitleBar> bar;

  // This set over the window's bar: kind and position from this set's bar when it has one, else
  // from the window's; the height is the override, else that of the bar that gave the kind.
  TitleBar over(const TitleBar& window) const {
    TitleBar out = bar.value_or(window);
    if (height) out.height = *height;
    return out;
  }
};

}  // namespace quarl::titlebar
