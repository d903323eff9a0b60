// What a script event and its published form share: where it happens, the modifiers it holds,
// a gesture's phase and a physical key's transition.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "shortcuts/physical.h"

namespace quarl::tooling {

// Shift, cmd, alt, ctrl and logo, in that order.
struct Mods {
  bool shift = false;
  bool cmd = false;
  bool alt = false;
  bool ctrl = false;
  bool logo = false;
  friend bool operator==(const Mods&, const Mods&) = default;
};

namespace target {
// A position in the window, in points.
struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
// The element with that key or path.
struct Element {
  std::string key;
  friend bool operator==(const Element&, const Element&) = default;
};
// Relative to the point of the most recent press.
struct Offset {
  float dx = 0;
  float dy = 0;
  friend bool operator==(const Offset&, const Offset&) = default;
};
}  // namespace target

using Target = std::variant<target::Point, target::Element, target::Offset>;

enum class Phase : std::uint8_t { Began, Moved, Ended };

// A physical key going down or up.
struct KeyTransition {
  Mods mods;
  bool pressed = true;
  bool repeat = false;
  shortcuts::physical::Code code = 0;
  friend bool operator==(const KeyTransition&, const KeyTransition&) = default;
};
// Exactly these modifiers held from now on.
struct HeldMods {
  Mods mods;
  friend bool operator==(const HeldMods&, const HeldMods&) = default;
};
using PhysicalChange = std::variant<KeyTransition, HeldMods>;

}  // namespace quarl::tooling
