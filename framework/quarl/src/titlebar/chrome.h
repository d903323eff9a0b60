// The title bar's chrome insets the runtime keeps.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>

namespace quarl::titlebar {

// Where a window's buttons go, whether its content runs under the title bar and who drags it.
struct ChromePlacement {
  // Points from the window's top-left; none leaves the buttons where the platform puts them.
  std::optional<std::array<float, 2>> traffic_lights;
  bool band = false;      // the content runs under a transparent title bar
  bool own_drag = false;  // the framework drags the window itself
  friend bool operator==(const ChromePlacement&, const ChromePlacement&) = default;
};

struct ChromeInsets {
  float left = 0;
  float top = 0;
  float right = 0;

  // The three values as raw bits, for change detection.
  std::array<std::uint32_t, 3> bits() const {
    return {std::bit_cast<std::uint32_t>(left), std::bit_cast<std::uint32_t>(top),
            std::bit_cast<std::uint32_t>(right)};
  }
};

}  // namespace quarl::titlebar
