// The headless video clock: video frames follow the window's virtual time in headless runs. No
// video plays headless here: the clock is kept so a player added later reads the same time.
#pragma once

namespace quarl::video {

// One window's video clock; a new one reads 0.
class HeadlessClock {
 public:
  void frame(double clock) { clock_ = clock; }
  double clock() const { return clock_; }

 private:
  double clock_ = 0;
};

}  // namespace quarl::video
