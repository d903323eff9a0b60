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
// A frame of `dt` seconds in virtual time that a window at rest would spend doing nothing: its
// clocks move exactly as `frame` would move them (the same additions, so every later time is the
// same to the bit) and nothing else runs. False, with nothing changed, unless the whole frame is
// at rest: nothing dirty, queued or requested, no motion, live value, poll hook, playground,
// interaction timing, trace or rewind, and no wake, deadline or waiting track due by its end.
bool rest(WindowState& w, double dt);

}  // namespace quarl::runtime
