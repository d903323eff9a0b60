// The drag record that drag handlers receive, mutable, for every phase of one press.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "quarl_base/geometry.h"

namespace quarl::el {

enum class Phase : std::uint8_t { Down, Move, Up };

constexpr std::string_view debug_name(Phase phase) {
  switch (phase) {
    case Phase::Down:
      return "Down";
    case Phase::Move:
      return "Move";
    case Phase::Up:
      return "Up";
  }
  return "?";
}

using Point = quarl::Point;

struct Drag {
  // The current point in screen pixels; absent when the screen origin is unknown.
  std::optional<std::pair<std::int32_t, std::int32_t>> screen;
  Point local;  // in the element's coordinates
  Point size;   // the element's size at the press
  Point start;  // the press point, local
  Point delta;  // current window point minus the press point
  // The handler's scratch value: 0 on Down, then whatever the previous phase left.
  float value = 0;
  std::uint32_t clicks = 0;
  Point window;
  bool cancelled = false;  // only on the Up that a cancel produces
  Phase phase = Phase::Down;
};

}  // namespace quarl::el
