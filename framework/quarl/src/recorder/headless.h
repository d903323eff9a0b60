// The headless media clock: in headless runs what is recorded, and the video frames shown, follow
// the window's virtual time.
#pragma once

#include <atomic>
#include <memory>

namespace quarl::recorder {

// What a recorder sees of the clock of the runtime it follows; it holds it weakly, so a runtime
// that is gone is seen to be gone.
struct ClockFace {
  std::atomic<double> now{0};
};

// One window's media clock; a new one reads 0. Each frame step moves the recordings that follow
// this window's clock.
class HeadlessClock {
 public:
  HeadlessClock() = default;
  // A copy is a clock of its own: recordings keep following the original.
  HeadlessClock(const HeadlessClock& other) : clock_(other.clock_) { face_->now = clock_; }
  HeadlessClock& operator=(const HeadlessClock& other) {
    if (this != &other) {
      clock_ = other.clock_;
      face_->now = clock_;
    }
    return *this;
  }
  HeadlessClock(HeadlessClock&&) noexcept = default;
  HeadlessClock& operator=(HeadlessClock&&) noexcept = default;

  // Advances the clock to `clock` seconds of virtual time; recordings that no live window follows
  // yet are taken on from this window's clock before the step.
  void frame(double clock);
  // A frame on the wall clock: only the recordings that follow it move.
  void wall_frame();
  // The clock of the last frame.
  double clock() const { return clock_; }

 private:
  double clock_ = 0;
  std::shared_ptr<ClockFace> face_ = std::make_shared<ClockFace>();
};

}  // namespace quarl::recorder
