// The headless media clock: in headless runs what is recorded, and the video frames shown, follow
// the window's virtual time.
#pragma once

namespace quarl::recorder {

// One window's media clock; a new one reads 0.
class HeadlessClock {
 public:
  // Advances the clock to `clock` seconds of virtual time.
  void frame(double clock) { clock_ = clock; }
  // The clock of the last frame.
  double clock() const { return clock_; }

 private:
  double clock_ = 0;
};

}  // namespace quarl::recorder
