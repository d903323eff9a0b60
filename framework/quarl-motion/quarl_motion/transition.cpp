/*
 * Limits a transition's far-end look to permitted ranges and merges two transitions field by
 * field, always building a new value and leaving the inputs untouched.
 */
#include "quarl_motion/transition.h"

#include <algorithm>
#include <cmath>

namespace quarl_motion::transition {

Effect Effect::kit_rules(bool flag) const {
  Effect e = *this;
  // A scale of 0.3 becomes 0.9, or 0.5 when strong; the upper limit of 1.1 applies either way.
  e.scale = std::min(std::max(scale, strong ? 0.5f : 0.9f), 1.1f);
  const bool still = offset.x == 0.0f && offset.y == 0.0f && relative_offset.x == 0.0f &&
                     relative_offset.y == 0.0f;
  // Blur survives only without movement: one non-zero offset component sets it to 0, otherwise it
  // is held to [0, 4].
  e.blur = still ? std::min(std::max(blur, 0.0f), 4.0f) : 0.0f;
  e.opacity = std::clamp(opacity, 0.0f, 1.0f);
  e.factor = std::clamp(factor, 0.0f, 1.0f);
  if (flag) e.opacity = 0.0f;
  return e;
}

namespace {

Effect combine(const Effect& a, const Effect& b) {
  Effect e;
  e.edge = a.edge ? a.edge : b.edge;
  e.opacity = a.opacity * b.opacity;
  e.scale = a.scale * b.scale;
  e.anchor = a.scale != 1.0f ? a.anchor : b.anchor;
  e.offset = {a.offset.x + b.offset.x, a.offset.y + b.offset.y};
  e.relative_offset = {a.relative_offset.x + b.relative_offset.x,
                       a.relative_offset.y + b.relative_offset.y};
  e.blur = std::fmax(a.blur, b.blur);
  e.factor = a.factor * b.factor;
  e.strong = a.strong || b.strong;
  return e;
}

}  // namespace

Transition Transition::combined(const Transition& first, const Transition& second) {
  Transition t = first;
  t.enter = combine(first.enter, second.enter);
  t.exit = combine(first.exit, second.exit);
  return t;
}

}  // namespace quarl_motion::transition
