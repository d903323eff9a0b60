// The physical key held down, for the key-release pairing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "edit/keys.h"

namespace quarl::runtime::physical_dispatch {

// An activating key held down: its physical code, its key and where the focus was.
struct HeldKey {
  std::optional<std::uint32_t> code;
  std::optional<edit::keys::Key> key;  // dropped when the key is marked released
  std::optional<std::string> focus;
  bool released = false;
};

// One physical key observation, packed: the kind first (0 press, 1 release, 2 modifiers changed,
// 3 every key released), the repeat flag, then the physical code in bytes 4 to 7 (0: none).
struct Observation {
  static constexpr std::uint8_t kPress = 0, kRelease = 1, kModifiers = 2, kReset = 3;
  std::array<std::uint8_t, 16> bytes{};
  std::uint8_t kind() const { return bytes[0]; }
  bool repeat() const { return bytes[1] != 0; }
  std::optional<std::uint32_t> code() const {
    const std::uint32_t c = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) |
                            (static_cast<std::uint32_t>(bytes[7]) << 24);
    return c ? std::optional(c) : std::nullopt;
  }
  static Observation make(std::uint8_t kind, std::optional<std::uint32_t> code, bool repeat) {
    Observation o;
    o.bytes[0] = kind;
    o.bytes[1] = repeat ? 1 : 0;
    const std::uint32_t c = code.value_or(0);
    for (int i = 0; i < 4; ++i) o.bytes[4 + i] = static_cast<std::uint8_t>(c >> (8 * i));
    return o;
  }
};

// The key event routed when the physical path does not take the observation.
struct Fallback {
  edit::keys::KeyEvent event;
  bool repeat = false;
};

}  // namespace quarl::runtime::physical_dispatch
