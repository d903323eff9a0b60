// A window's frame: the latch (clocks, timers, poll, queued input, latching, the commit decision,
// scroll requests), and the frame's end after the motion step.
#pragma once

#include "runtime/state/window.h"

namespace quarl::runtime {

// ---- The frame ----
// A stand-alone frame of `dt` seconds: in virtual time split at wakes, the parked resting wake
// and the motion deadline, as `frame_split` does without a lead.
bool frame(WindowState& w, double dt);
// The host's and the tooling's entry: one frame with a start instant; in virtual time, split at
// wakes and the motion deadline with queued input held for the last. Whether to draw again soon.
bool frame_split(WindowState& w, double lead, double step);
// One frame step of `total` = lead + step seconds.
bool frame_step(WindowState& w, double total, double lead, double step);
// Work a frame would do even without input.
bool stale(const WindowState& w);

}  // namespace quarl::runtime
