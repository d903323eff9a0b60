// The headless run of one window in virtual time: frame n stands for n / fps seconds however
// long it takes to make, the script's events are delivered at their times, every frame is drawn
// offscreen and the frames the outputs ask for are read back and written. It sits above the
// desktop, whose displays it places the window on.
#pragma once

#include <cstdint>

#include "tooling/headless.h"

namespace quarl::tooling::headless {

// What travels with one frame through the readback ring.
struct Shot {
  std::uint64_t index = 0;
  bool frame = false;  // --out and --strip
  bool video = false;
  bool snap = false;
};

// Runs the window and returns when the run is over; every fatal problem ends the process with
// its message and status 2.
void run(Configured window);

// Installs `run` as the headless runner. Programs that link the GPU side call it; the framework's
// library stays without the GPU.
void install_run();

}  // namespace quarl::tooling::headless
