// Where a headless window's title-bar buttons sit over its content.
#pragma once

#include <array>
#include <optional>

#include "quarl_base/geometry.h"

namespace quarl::tooling {

struct Chrome {
  // The first of the three 14-point buttons, points from the window's top-left.
  std::optional<std::array<float, 2>> position;
  bool over_content = false;  // the buttons sit over the content at their standard place
  bool own_drag = false;      // the framework drags the window itself

  // The width from the window's left edge that the buttons take: the third button's right edge
  // (x + 46 + 14) when placed, 67 at the standard place, 0 without buttons over the content.
  float titlebar_inset() const {
    if (position) return (*position)[0] + 46 + 14;
    return over_content ? 67 : 0;
  }
  // The close, minimize and zoom buttons in window points, or none without buttons over the
  // content.
  std::optional<std::array<Rect, 3>> traffic_light_rects() const {
    if (!position && !over_content) return std::nullopt;
    const std::array<float, 2> at = position.value_or(std::array<float, 2>{7, 6});
    return std::array<Rect, 3>{
        {{at[0], at[1], 14, 14}, {at[0] + 23, at[1], 14, 14}, {at[0] + 46, at[1], 14, 14}}};
  }
  friend bool operator==(const Chrome&, const Chrome&) = default;
};

}  // namespace quarl::tooling
