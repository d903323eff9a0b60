// Enter and exit transitions: how an element looks when it starts to appear and when it has gone.
#pragma once

#include <cstdint>
#include <optional>

#include "quarl_motion/spring.h"
#include "quarl_motion/value.h"

namespace quarl_motion::transition {

// The side of an element a reveal's clip cuts from.
enum class RevealEdge : std::uint8_t { Right, Left, Bottom, Top };

// Reveal of an element from one of its edges.
struct EdgeReveal {
  RevealEdge edge = RevealEdge::Right;
  float feather = 0;  // width in points
  friend bool operator==(const EdgeReveal&, const EdgeReveal&) = default;
};

// The far end of an enter or exit; the default is the identity.
struct Effect {
  std::optional<EdgeReveal> edge;
  float opacity = 1;
  float scale = 1;
  value::Vec2 anchor{0.5f, 0.5f};  // scale origin as a fraction of the element's size
  value::Vec2 offset;              // points
  value::Vec2 relative_offset;     // fractions of the element's size
  float blur = 0;                  // radius in points
  float factor = 1;                // in [0, 1]; 1 is the identity
  bool strong = false;             // lets the scale go down to 0.5 instead of 0.9

  // Clamped to the allowed ranges; the flag also forces opacity 0.
  Effect kit_rules(bool flag) const;

  friend bool operator==(const Effect&, const Effect&) = default;
};

struct Transition {
  spring::Spring enter_spring{0.3f, 0.0f};
  spring::Spring exit_spring{0.24f, 0.0f};
  Effect enter;
  Effect exit;
  std::uint8_t flag = 0;  // set: an exiting node is presented as not live

  // Applies both: opacities, scales and factors multiply, offsets add, the larger blur wins; the
  // first one's springs, flag, edge reveal (when it has one) and anchor (when it scales) win.
  static Transition combined(const Transition& first, const Transition& second);

  friend bool operator==(const Transition&, const Transition&) = default;
};

}  // namespace quarl_motion::transition
