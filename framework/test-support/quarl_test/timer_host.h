// A window host's timer side, scripted in virtual time: timer wakes of a visible window, ticks of a
// hidden one every 250 ms, and frames that are cancelled. The host's clock is the runtime's: it
// moves the runtime time to each wake, as elapsed wall time does on screen.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "el/tx.h"
#include "runtime/focus/transaction.h"
#include "runtime/pipeline/timer_wake.h"
#include "runtime/state/action.h"
#include "runtime/state/window.h"

namespace quarl_test {

class TimerHost {
 public:
  static constexpr double kHiddenTick = 0.25;

  // `park`: the host draws on a display link, so a resting frame leaves its delays parked.
  explicit TimerHost(quarl::runtime::WindowState& rt, bool park = true) : rt_(rt), park_(park) {}

  struct Wake {
    double at = 0;
    std::optional<bool> answer;  // the resting check's
    bool drew = false;
  };
  // Waits for the runtime's next wake and answers it; none without one. `cancel`: a frame the
  // host decides to draw is cancelled instead.
  std::optional<Wake> next_wake(bool cancel = false) {
    const std::optional<double> first = rt_.requests.pending_wakes.first();
    if (!first) return std::nullopt;
    Wake w{*first, {}, false};
    rt_.motion.now = *first;
    w.answer = quarl::runtime::resting_wake(rt_);
    if (w.answer == false) {
      quarl::runtime::schedule_wakes_from(rt_.requests, std::exchange(rt_.requests.tx.wakes, {}),
                                          rt_.motion.now);
    } else {
      if (w.answer) quarl::runtime::resting_wake_frame(rt_.motion, rt_.requests, park_);
      if (cancel) {
        quarl::runtime::cancel_timer_frame(rt_.requests);
      } else {
        draw();
        w.drew = true;
      }
    }
    wakes.push_back(w);
    return w;
  }

  // A hidden window's ticks from the runtime time on, every 250 ms while they reach `until`; the
  // times of those that asked for a frame.
  std::vector<double> hidden_until(double until) {
    std::vector<double> wanted;
    for (double t = rt_.motion.now + kHiddenTick; t <= until; t += kHiddenTick) {
      rt_.motion.now = t;
      if (quarl::runtime::poll_hidden(rt_)) wanted.push_back(t);
    }
    return wanted;
  }

  // A frame at the runtime time.
  void draw() { quarl::runtime::frame_split(rt_, 0, 0); }

  std::vector<Wake> wakes;

 private:
  quarl::runtime::WindowState& rt_;
  bool park_;
};

}  // namespace quarl_test
