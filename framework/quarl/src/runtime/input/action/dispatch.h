// Running queued actions: interaction timing, the transaction every dispatch opens and folds into
// the frame's, and the variants that are one handler slot call.
#pragma once

#include "runtime/state/action_fwd.h"
#include "runtime/state/window.h"

namespace quarl::runtime {

// ---- Action dispatch (runtime/action) ----
// Times the interaction when the tracker asks for it and dispatches; true when a handler took it.
bool run_action(WindowState& w, action::Action action, el::tx::Tx& pending);
bool dispatch_action(WindowState& w, action::Action action, el::tx::Tx& pending);

}  // namespace quarl::runtime
