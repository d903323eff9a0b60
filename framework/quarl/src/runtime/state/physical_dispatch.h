// Physical key observations, the held activating key and what goes with a key the window's content
// may not take.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "edit/keys.h"

namespace quarl::runtime::physical_dispatch {

// An activating key held down: its physical code, its key and where the focus was.
struct HeldKey {
  std::optional<std::uint32_t> code;
  std::optional<edit::keys::Key> key;  // dropped when the key is marked released
  std::optional<std::string> focus;
  bool released = false;
};

// The five modifier flags as one observation saw them.
struct Flags {
  bool shift = false;
  bool cmd = false;
  bool alt = false;
  bool ctrl = false;
  bool logo = false;
  friend bool operator==(const Flags&, const Flags&) = default;
  // In the order of the runtime's modifier bytes: shift, command, option, control, logo.
  std::array<std::uint8_t, 5> bytes() const {
    return {std::uint8_t(shift), std::uint8_t(cmd), std::uint8_t(alt), std::uint8_t(ctrl),
            std::uint8_t(logo)};
  }
  static Flags of(const std::array<std::uint8_t, 5>& b) {
    return {b[0] != 0, b[1] != 0, b[2] != 0, b[3] != 0, b[4] != 0};
  }
};

// One physical key observation, packed: the kind first (0 press, 1 release, 2 modifiers changed,
// 3 every key released), the repeat flag, the modifier flags (bits shift, cmd, alt, ctrl, logo
// from the lowest), then the physical code in bytes 4 to 7 (0: none).
struct Observation {
  static constexpr std::uint8_t kPress = 0, kRelease = 1, kModifiers = 2, kReset = 3;
  std::array<std::uint8_t, 16> bytes{};
  std::uint8_t kind() const { return bytes[0]; }
  bool key_event() const { return kind() == kPress || kind() == kRelease; }
  bool repeat() const { return bytes[1] != 0; }
  Flags flags() const {
    const std::uint8_t f = bytes[2];
    return {(f & 1) != 0, (f & 2) != 0, (f & 4) != 0, (f & 8) != 0, (f & 16) != 0};
  }
  std::optional<std::uint32_t> code() const {
    const std::uint32_t c = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) |
                            (static_cast<std::uint32_t>(bytes[7]) << 24);
    return c ? std::optional(c) : std::nullopt;
  }
  static Observation make(std::uint8_t kind, std::optional<std::uint32_t> code, bool repeat,
                          Flags flags = {}) {
    Observation o;
    o.bytes[0] = kind;
    o.bytes[1] = repeat ? 1 : 0;
    o.bytes[2] = static_cast<std::uint8_t>(flags.shift | flags.cmd << 1 | flags.alt << 2 |
                                           flags.ctrl << 3 | flags.logo << 4);
    const std::uint32_t c = code.value_or(0);
    for (int i = 0; i < 4; ++i) o.bytes[4 + i] = static_cast<std::uint8_t>(c >> (8 * i));
    return o;
  }
};

// What the native menu left for a key equivalent when nothing in the window takes the key.
struct CloseWindow {};
struct MinimizeWindow {};
struct DropFocus {};
struct Deferred {
  std::function<void()> callback;
};
using Unhandled = std::variant<CloseWindow, MinimizeWindow, DropFocus, Deferred>;

// The key event the text layer made of the observation (none for keys that make none), its
// character without modifiers, and the native menu's action for it when nothing takes it.
struct Fallback {
  std::optional<edit::keys::KeyEvent> event;
  std::optional<char32_t> base;
  std::optional<Unhandled> unhandled;
};

// Physical keys the dispatch tells apart, by the window layer's codes.
bool activating(std::optional<std::uint32_t> code);
// Shift, Control, Option and Super on either side, caps lock and Fn: never counted as presses.
bool modifier_like(std::optional<std::uint32_t> code);
bool is_escape(std::optional<std::uint32_t> code);

}  // namespace quarl::runtime::physical_dispatch
