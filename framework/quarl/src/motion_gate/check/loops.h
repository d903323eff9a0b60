// Elements that animate for ever, which the motion rules leave out, and the loops that skip.
#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include "motion_gate/check/recording.h"
#include "motion_gate/check/rules.h"

namespace quarl::motion_gate::check::loops {

std::set<std::size_t> loops(const Recording& recording);
// The track runs a loop that repeats to the end of the recording's `frames`.
bool periodic_phase(const Track& track, std::size_t frames);
// One "loop-jump" at most per track: a phase step off the loop's usual one.
void jumps(const Recording& recording, std::vector<Finding>& findings);

}  // namespace quarl::motion_gate::check::loops
