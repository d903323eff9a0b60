// Focus as the window moves it: an input's edit state follows whether it holds focus. Which nodes
// focus reaches and the order Tab visits them in are the focus order's (state/focus_order.h).
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/state/focus_order.h"
#include "runtime/state/fwd.h"
#include "runtime/state/window.h"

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

namespace quarl::runtime {

// Moves keyboard focus (none clears it); `ring`: the move came from the keyboard. Every text
// input learns whether it holds focus; whether a handler took the focus loss or an input
// changed.
bool set_focus(WindowState& w, std::optional<std::string> key, bool ring);
// The commit's focus step over its fresh node list, the previous one still installed; whether
// the pass must be measured again.
bool sync_requested_focus(WindowState& w, std::vector<types::Node>& fresh);
// The focused node when the framework draws its own ring around it this frame.
std::optional<std::uint32_t> default_ring_owner(const InputState& input, const MotionState& motion,
                                                const LayoutState& layout);

}  // namespace quarl::runtime
