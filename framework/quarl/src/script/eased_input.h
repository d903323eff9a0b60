// The gestures a script gives as one object but an application sees as a stream of small steps,
// at 120 steps a second: a scroll eased out (with an optional fling at its end) and a window
// resize eased in and out.
#pragma once

#include <vector>

#include "common/json.h"
#include "script/script.h"

namespace quarl::tooling::eased_input {

// A move to `at`, then "dx" and "dy" over "dur" seconds (0.2) in ease-out steps; a fling of
// half the mean speed after them when "fling" is true.
void swipe(std::vector<Ev>& out, const oculet::json::Value& event, const Target& at, double t);

// The window's size change "dw" and "dh" over "dur" seconds (0.3), smoothstepped: each event
// carries the change so far, from (0, 0) to (dw, dh).
void resize(std::vector<Ev>& out, const oculet::json::Value& event, double t);

// The steps a gesture of `dur` seconds takes: the smallest whole number not below 120 times it.
std::uint64_t steps(double dur);

// The longest "dur" a script may give: an hour, 432,000 steps. The script's reader refuses a
// longer one with "script: dur must be at most 3600 s".
inline constexpr double kMostDuration = 3600;

// A "dur" member, `fallback` when absent or no number, at least 0.01.
double duration(const oculet::json::Value& event, double fallback);

}  // namespace quarl::tooling::eased_input
