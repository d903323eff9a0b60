// The motion gate's sampler: every frame of a gated headless run recorded as the gate's checks
// read it. It reads the runtime, which the gate's records sit below, so it lives with the runner.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "motion_gate/check/recording.h"

namespace quarl::runtime {
class Runtime;
}

namespace quarl::motion_gate {

class Sampler {
 public:
  Sampler(float width, float height, double fps);

  // An input delivered before the next frame.
  void input(std::string label);
  // The frame the runtime has just produced; `busy`: it asked for another.
  void frame(runtime::Runtime& rt, bool busy);

  const check::Recording& recording() const { return recording_; }

 private:
  check::Recording recording_;
  std::uint64_t last_hash_ = 0;
  std::shared_ptr<const check::raster::Grid> last_grid_;
};

}  // namespace quarl::motion_gate
