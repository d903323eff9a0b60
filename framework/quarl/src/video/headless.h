// A runtime's virtual-time cell: in virtual time the videos shown, the audio elements its builds
// met and the recordings that follow the window, follow this clock.
#pragma once

#include <memory>
#include <vector>

#include "recorder/headless.h"

namespace quarl::video {

class Shared;

class Headless {
 public:
  // Moves the clock to `t` and lets the recordings and each live audio element follow it.
  void frame(double t);
  // A frame on the wall clock: only the recordings that follow it move.
  void wall_frame() { recordings_.wall_frame(); }
  // Back to 0; the elements stay.
  void reset() { clock_ = 0; }
  double clock() const { return clock_; }
  void meet(const std::shared_ptr<Shared>& audio);

 private:
  double clock_ = 0;
  std::vector<std::weak_ptr<Shared>> videos_;
  recorder::HeadlessClock recordings_;
};

}  // namespace quarl::video
