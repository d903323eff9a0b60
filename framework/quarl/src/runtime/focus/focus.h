// Focus as the window moves it: an input's edit state follows whether it holds focus. Which nodes
// focus reaches and the order Tab visits them in are the focus order's (state/focus_order.h).
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/state/focus_order.h"
#include "runtime/state/fwd.h"

namespace quarl::el {
struct InputSpec;
}
namespace quarl::states {
class States;
}

namespace quarl::runtime::focus {

// Tells a text input whether it holds focus. A bound edit takes the input's secure option, is
// marked focused or not, loses its composition when unfocused, and the input keeps a copy of it;
// whether anything changed. An input without a binding only takes the flag.
bool sync_input_focus(el::InputSpec& input, states::States& states, bool focused);

}  // namespace quarl::runtime::focus
