// What a headless run records beside its pictures: the frame trace (--trace) and the motion
// gate's sampling (QUARL_MOTION_GATE) of every frame, and the gate's evidence and findings when
// the run ends.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "headless/frame_trace.h"
#include "headless/sampler.h"

namespace quarl::tooling {
struct Ev;
}
namespace quarl::tooling::args {
struct Args;
}

namespace quarl::tooling::headless {

class Recorders {
 public:
  // Opens the trace and starts the sampler as the arguments and the environment ask, before the
  // first frame; an uncreatable trace and an empty findings path end the run.
  void open(const args::Args& args, runtime::Runtime& rt, std::array<float, 2> size, double fps,
            float scale);
  // Some recorder reads every frame.
  bool any() const { return trace_.has_value() || sampler_.has_value(); }

  // A script event about to be delivered.
  void input(const Ev& ev);
  // Before the frame's step: the reasons the sampler reads cover this frame alone.
  void before_step(runtime::Runtime& rt);
  // After the frame is built and drawn: `t` in seconds, its wall milliseconds so far.
  void frame(runtime::Runtime& rt, double t, double frame_ms, bool animating);
  // After the last frame: the gate's evidence, then its findings, each written whole; a file that
  // cannot be written ends the run.
  void finish();

 private:
  std::optional<trace::Trace> trace_;
  std::optional<motion_gate::Sampler> sampler_;
  std::string findings_;
};

}  // namespace quarl::tooling::headless
