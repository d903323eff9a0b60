// The physical key held down, for the key-release pairing.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "edit/keys.h"

namespace quarl::runtime::physical_dispatch {

struct HeldKey {
  std::uint32_t code = 0;
  std::string text;  // dropped when the key is marked released
  bool released = false;
};

// One physical key observation, packed; the first byte is its kind (3: every key released).
struct Observation {
  std::array<std::uint8_t, 16> bytes{};
  std::uint8_t kind() const { return bytes[0]; }
};

// The key event routed when the physical path does not take the observation.
struct Fallback {
  edit::keys::KeyEvent event;
  bool repeat = false;
};

}  // namespace quarl::runtime::physical_dispatch
