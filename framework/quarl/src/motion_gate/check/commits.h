// Scrolls during which the app still ran its view: a scroll only moves what is laid out.
#pragma once

#include <vector>

#include "motion_gate/check/recording.h"
#include "motion_gate/check/rules.h"

namespace quarl::motion_gate::check::commits {

// One "scroll-commit" per scroll whose frames ran the view too often.
void scroll_commits(const Recording& recording, std::vector<Finding>& findings);

}  // namespace quarl::motion_gate::check::commits
