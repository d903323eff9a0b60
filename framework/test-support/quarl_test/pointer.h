// A pointer scripted in virtual time: presses, moves and releases at window points and times, each
// handed to the runtime as the window host hands its events over.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "runtime/input/pointer.h"
#include "runtime/input/press.h"
#include "runtime/state/window.h"

namespace quarl_test {

struct PointerStep {
  enum class Kind { Down, Move, Up };
  Kind kind = Kind::Down;
  float x = 0, y = 0;
  double at = 0;  // runtime clock, seconds
};

inline PointerStep down(float x, float y, double at) { return {PointerStep::Kind::Down, x, y, at}; }
inline PointerStep move(float x, float y, double at) { return {PointerStep::Kind::Move, x, y, at}; }
inline PointerStep up(float x, float y, double at) { return {PointerStep::Kind::Up, x, y, at}; }

// Plays the steps in order: `frame` (seconds of virtual time) brings the clock to each step's time
// when it lies ahead, the step goes to the runtime, and `after` sees the runtime with what the
// step queued, before the next frame dispatches it.
inline void play(quarl::runtime::WindowState& rt, const std::function<bool(double)>& frame,
                 std::span<const PointerStep> steps,
                 const std::function<void(const PointerStep&)>& after = {}) {
  for (const PointerStep& s : steps) {
    if (s.at > rt.motion.now) frame(s.at - rt.motion.now);
    switch (s.kind) {
      case PointerStep::Kind::Down:
        quarl::runtime::pointer_down(rt, s.x, s.y);
        break;
      case PointerStep::Kind::Move:
        quarl::runtime::move_pointer(rt, s.x, s.y, true);
        break;
      case PointerStep::Kind::Up:
        quarl::runtime::pointer_up(rt, s.x, s.y);
        break;
    }
    if (after) after(s);
  }
}

}  // namespace quarl_test
