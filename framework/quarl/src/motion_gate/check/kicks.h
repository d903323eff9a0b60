// Motion that rests and sets off again the same way, time after time: it moves in kicks, not in
// one glide (a stuttering drag, a scroll re-kicked on every update).
#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include "motion_gate/check/recording.h"
#include "motion_gate/check/rules.h"

namespace quarl::motion_gate::check::kicks {

// One "stop-start" at most per track, x before y; a track's finding near one on its list (or
// another of the list's rows) is the list's.
void kicks(const Recording& recording, const std::set<std::size_t>& looping,
           std::vector<Finding>& findings);

}  // namespace quarl::motion_gate::check::kicks
