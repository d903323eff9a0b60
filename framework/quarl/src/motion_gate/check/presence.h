// How elements come and go: vanishing while plainly visible, fades cut short, coming back at
// once, and mounting at full strength with no transition.
#pragma once

#include <cstddef>
#include <vector>

#include "motion_gate/check/terms.h"

namespace quarl::motion_gate::check::presence {

// Disappearances, then appearances, straight into `findings`.
void presence(const Context& context, std::vector<Finding>& findings);
// An ancestor of the track fades, scales, leaves or flies over frames a..=b.
bool ancestors_in_transition(const Recording& recording, std::size_t track, std::size_t a,
                             std::size_t b);

}  // namespace quarl::motion_gate::check::presence
