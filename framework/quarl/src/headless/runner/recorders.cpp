/*
 * Drives the optional frame trace and motion gate sampler through a headless run. Opening creates
 * them from the arguments and the environment, the per-frame calls forward to whichever exist, and
 * finishing turns the sampler's recording into evidence and a findings file.
 */
#include "headless/runner/recorders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <variant>

#include "common/io.h"
#include "motion_gate/check/check.h"
#include "motion_gate/gate.h"
#include "runtime/runtime.h"
#include "runtime/setup.h"
#include "script/script.h"
#include "tooling/args/args.h"

namespace quarl::tooling::headless {

void Recorders::open(const args::Args& args, runtime::Runtime& rt, std::array<float, 2> size,
                     double fps, float scale) {
  if (args.trace) {
    trace_.emplace(trace::Trace::open(*args.trace, size[0], size[1], fps, scale));
    trace_->set_all_elements(args.trace_all);
    rt.set_up({.trace_events = true});
  }
  // Set at all, even empty, the gate is on: an empty path is a mistake said before any frame.
  if (const char* path = std::getenv("QUARL_MOTION_GATE")) {
    // Unset leaves the gate off, while set but empty ends the run here.
    if (*path == '\0') args::die("QUARL_MOTION_GATE: empty path");
    findings_ = path;
    rt.set_up({.gate_record = true});
    sampler_.emplace(size[0], size[1], fps);
  }
}

void Recorders::input(const Ev& ev) {
  if (sampler_ && !std::holds_alternative<kind::Mark>(ev.kind)) sampler_->input("script");
}

void Recorders::before_step(runtime::Runtime& rt) {
  // The result is dropped on purpose, so that reasons raised before the step are not counted to
  // this frame.
  if (sampler_) (void)rt.take_commit_reasons();
}

void Recorders::frame(runtime::Runtime& rt, double t, double frame_ms, bool animating) {
  if (trace_) trace_->frame_timed(rt, {}, t * 1000, frame_ms);
  if (sampler_) sampler_->frame(rt, animating);
}

void Recorders::finish() {
  // A run with only a trace has nothing to write here.
  if (!sampler_) return;
  const motion_gate::check::Recording& recording = sampler_->recording();
  // Evidence comes first: if it fails, the run ends before the findings file is touched.
  if (auto done = motion_gate::gate::evidence("", recording, findings_); !done)
    args::die(done.error());
  std::string text;
  for (const motion_gate::check::Finding& f : motion_gate::check::check(recording))
    text += motion_gate::check::display(f) + "\n";
  if (auto done = oculet::io::replace_file(findings_, text, 0644); !done)
    args::die(findings_ + ": " + std::strerror(done.error()));
}

}  // namespace quarl::tooling::headless
