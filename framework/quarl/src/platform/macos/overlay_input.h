// How the overlay panel takes pointer input.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarl::platform::macos {

// Legacy stands for a choice not yet made: adopt_kind turns it into All or None by its
// legacy_interactive argument, so PointerState gets the resolved value.
enum class OverlayInput : std::uint8_t { Legacy, None, Regions, All };

constexpr std::string_view debug_name(OverlayInput input) {
  switch (input) {
    case OverlayInput::Legacy:
      return "Legacy";
    case OverlayInput::None:
      return "None";
    case OverlayInput::Regions:
      return "Regions";
    case OverlayInput::All:
      return "All";
  }
  return "?";
}

}  // namespace quarl::platform::macos
