// The number forms of the tooling's JSON outputs, and the video object of the tree. The text
// itself is oculet::json's: members in byte order, shortest floats with ".0" on whole values,
// non-finite floats as null (`dump` compact, `pretty` with two-space indents).
#pragma once

#include "common/json.h"
#include "video/video.h"

namespace quarl::tooling::trace {

// `value` rounded to `decimals` decimals, halves away from zero, in 64 bits.
double round_to(double value, int decimals);
// The same in 32 bits (opacity and scale), widened afterwards.
double round_to_f32(float value, int decimals);

// "kind", "state", "error" (failed only), "time", "duration" and "size" (null until reported),
// "rate", "looping", "muted".
oculet::json::Value video_json(const video::Snapshot& snapshot);

}  // namespace quarl::tooling::trace
