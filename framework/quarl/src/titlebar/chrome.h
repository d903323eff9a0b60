// The title bar's chrome insets the runtime keeps.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace quarl::titlebar {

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
