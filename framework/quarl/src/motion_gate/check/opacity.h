// Opacity and text changes: dips that come straight back, words that change in one frame, and
// opacity that blinks instead of fading.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "motion_gate/check/terms.h"

namespace quarl::motion_gate::check::opacity {

// The track's `flicker`, `text-swap` and `fade-snap` candidates, in that order.
void opacity_and_text(const Context& context, std::size_t track,
                      std::vector<Candidate>& candidates);
// Every run of decimal digits as one "#": counters and clocks compare equal.
std::string ticks(std::string_view text);

}  // namespace quarl::motion_gate::check::opacity
