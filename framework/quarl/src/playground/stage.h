// How a story's stage is framed, the keyed actions a scene offers, and the running copy of the
// application state a scene is shown on, with its queue of timed steps.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "edit/keys.h"
#include "el/tx.h"

namespace quarl {

// (time, frame step) as code building a story's state sees it; per thread.
extern thread_local std::pair<double, double> SCENE_CLOCK;

// Sets the scene clock for its lifetime and puts the previous value back on every way out.
class SceneClockGuard {
 public:
  explicit SceneClockGuard(std::pair<double, double> clock)
      : previous_(std::exchange(SCENE_CLOCK, clock)) {}
  ~SceneClockGuard() { SCENE_CLOCK = previous_; }
  SceneClockGuard(const SceneClockGuard&) = delete;
  SceneClockGuard& operator=(const SceneClockGuard&) = delete;

 private:
  std::pair<double, double> previous_;
};

}  // namespace quarl

namespace quarl::playground::stage {

enum class Stage : std::uint8_t { Framed = 0, Scroll = 1, Fill = 2 };

// The longest wake a staged story asks for: a step due later still wakes the loop once a day.
inline constexpr double kLongestWake = 86400;
// A step due this little after now already runs.
inline constexpr double kSlack = 1e-6;
// Steps run per call at most; the rest wait for the next frame.
inline constexpr int kStepsPerRun = 64;

template <class A>
class Play;

// A one-shot step on the staged state.
template <class A>
using Step = std::move_only_function<void(A&, Play<A>&)>;

// What a running step gets besides the state.
template <class A>
class Play {
 public:
  el::tx::Tx& tx;
  std::vector<std::pair<double, Step<A>>>& queue;
  std::vector<edit::keys::KeyEvent>& keys;
  double at = 0;  // the running step's due time
};

template <class A>
struct Trigger {
  std::string label;
  std::shared_ptr<const std::function<void(A&, Play<A>&)>> run;
  char key = 0;

  // A step that runs the trigger once, then lets go of its share.
  Step<A> queued() const {
    return [run = run](A& state, Play<A>& play) mutable {
      const auto taken = std::move(run);
      if (taken && *taken) (*taken)(state, play);
    };
  }
};

// Whether a step due at `at` can ever come due: NaN and +infinity never do.
inline bool can_come_due(double at) { return at < std::numeric_limits<double>::infinity(); }

// A scene being shown: its own state, apart from the application's, and its timed steps.
template <class A>
struct Staged {
  A state;
  std::vector<std::pair<double, Step<A>>> queue;

  // Steps that can still come due are waiting.
  bool pending() const {
    return std::ranges::any_of(queue, [](const auto& step) { return can_come_due(step.first); });
  }

  // Runs the steps due by `now`, earliest first and ties in queue order, at most 64; asks a wake
  // for the earliest left. Whether any ran.
  bool run(el::tx::Tx& tx, std::vector<edit::keys::KeyEvent>& keys, double now) {
    const double t = now + kSlack;
    bool ran = false;
    for (int k = 0; k < kStepsPerRun; ++k) {
      std::size_t best = queue.size();
      for (std::size_t i = 0; i < queue.size(); ++i) {
        if (!(queue[i].first <= t)) continue;
        if (best == queue.size() || std::strong_order(queue[i].first, queue[best].first) < 0)
          best = i;
      }
      if (best == queue.size()) break;
      auto [at, step] = std::move(queue[best]);
      queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(best));
      Play<A> play{tx, queue, keys, at};
      step(state, play);
      ran = true;
    }
    double earliest = std::numeric_limits<double>::infinity();
    for (const auto& [at, step] : queue)
      if (can_come_due(at)) earliest = std::min(earliest, at);
    if (can_come_due(earliest)) tx.wake_after(std::clamp(earliest - t, 0.0, kLongestWake));
    return ran;
  }
};

}  // namespace quarl::playground::stage
