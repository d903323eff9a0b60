// How an element's rectangle moves: single steps between still frames, sudden changes of speed,
// and whole motions that pass their rest, shake or set off the wrong way.
#pragma once

#include <cstddef>
#include <vector>

#include "motion_gate/check/terms.h"

namespace quarl::motion_gate::check::geometry {

// The track's candidates, appended in edge order; looping and short tracks give none.
void geometry(const Context& context, std::size_t track, std::vector<Candidate>& candidates);

}  // namespace quarl::motion_gate::check::geometry
