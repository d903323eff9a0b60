// The modifier keys held, left and right apart, and the modifier events their changes make.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "edit/keys.h"
#include "runtime/state/physical_dispatch.h"

namespace quarl::runtime::modifier_keys {

// Bit n of the held set is the n-th of these; the pairs are bits 0-1, 2-3, 4-5 and 6-7.
inline constexpr std::array<std::string_view, 9> kNames = {
    "ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "AltLeft", "AltRight",
    "SuperLeft", "SuperRight", "Fn"};
inline constexpr std::uint8_t kFn = 8;

// The bit of the physical key; none for keys that are not one of the nine.
std::optional<std::uint8_t> bit_of(std::optional<std::uint32_t> code);

struct ModifierKeys {
  std::uint16_t held = 0;
  // The flags of the last modifiers-changed observation.
  physical_dispatch::Flags flags;
  // Off: no changes are reported and modifier events are declined.
  bool enabled = false;

  // (pressed bits, released bits) the observation makes.
  std::pair<std::uint16_t, std::uint16_t> changes(
      const physical_dispatch::Observation& observation) const;
  bool pending(const physical_dispatch::Observation& observation) const;
  // Takes the changes in and makes their modifier events, in bit order; suppressed, presses are
  // not recorded and no event is made.
  std::vector<edit::keys::KeyEvent> apply(const physical_dispatch::Observation& observation,
                                          bool suppress);
};

}  // namespace quarl::runtime::modifier_keys
