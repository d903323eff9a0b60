// Motion against the run's timeline: rows that animate after the view loaded them, motion still
// going at the end of the run, and frames asked for after the motion was declared over.
#pragma once

#include <vector>

#include "motion_gate/check/terms.h"

namespace quarl::motion_gate::check::settling {

void load_motion(const Context& context, std::vector<Finding>& findings);
void never_settles(const Context& context, std::vector<Finding>& findings);
// Only when the recording has an `end_frame`.
void wakes_after_end(const Recording& recording, std::vector<Finding>& findings);

}  // namespace quarl::motion_gate::check::settling
