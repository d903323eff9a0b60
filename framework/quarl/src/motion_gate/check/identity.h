// Elements that lose their identity or end out of sight: words that leave as their copy mounts,
// a scroll that stops following its end, two siblings under one key, and flights that land hidden.
#pragma once

#include <vector>

#include "motion_gate/check/terms.h"

namespace quarl::motion_gate::check::identity {

// `remount`, `unpinned`, `twice` and `lands-unseen`, in that order.
void identity(const Context& context, std::vector<Finding>& findings);

}  // namespace quarl::motion_gate::check::identity
