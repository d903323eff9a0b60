// A runtime's virtual-time cell: in virtual time the videos shown, and the audio elements its
// builds met, follow this clock.
#pragma once

#include <memory>
#include <vector>

namespace quarl::video {

class Shared;

class Headless {
 public:
  // Moves the clock to `t` and lets each live audio element follow it.
  void frame(double t);
  // Back to 0; the elements stay.
  void reset() { clock_ = 0; }
  double clock() const { return clock_; }
  void meet(const std::shared_ptr<Shared>& audio);

 private:
  double clock_ = 0;
  std::vector<std::weak_ptr<Shared>> videos_;
};

}  // namespace quarl::video
