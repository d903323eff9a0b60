// Select all outside text inputs: every static text of one scope, never across a selection group.
#pragma once

#include "runtime/state/fwd.h"

namespace quarl::runtime::selectable {

// Selects the scope's text; true when something was selected (the key is then taken).
bool select_all_key(WindowState& rt);

}  // namespace quarl::runtime::selectable
