// The motion step with a draw list the test builds itself in place of the runtime's build.
#pragma once

#include <utility>

#include "runtime/pipeline/pipeline.h"
#include "runtime/state/window.h"

namespace quarl_tests {

// The pipeline's motion phase, `build(rt)`, the end of paint for the list it built, and the
// reports. Whether the window keeps animating.
template <class Build>
bool step_motion_with(quarl::runtime::WindowState& rt, bool committed, double dt, Build&& build) {
  namespace pipeline = quarl::runtime::pipeline;
  pipeline::Painted built;
  built.moved = pipeline::motion(rt, {.committed = committed, .dt = dt});
  std::forward<Build>(build)(rt);
  return pipeline::report(rt, pipeline::keep(rt, std::move(built))).running;
}

}  // namespace quarl_tests
