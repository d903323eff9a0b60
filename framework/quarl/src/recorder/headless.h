// The headless recorder's clock: in headless runs recording follows the window's virtual time.
#pragma once

namespace quarl::recorder {

// One window's recorder clock; a new one reads 0.
class HeadlessClock {
 public:
  // Advances the recorder to `clock` seconds of virtual time.
  void frame(double clock) { clock_ = clock; }
  // The clock of the last frame.
  double clock() const { return clock_; }

 private:
  double clock_ = 0;
};

}  // namespace quarl::recorder
