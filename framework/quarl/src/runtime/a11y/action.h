// What an assistive client asks of a node, turned into the runtime's queued actions.
#pragma once

#include "runtime/state/window.h"

namespace quarl::a11y::bridge {
struct ActionRequest;
}  // namespace quarl::a11y::bridge

namespace quarl::runtime {

// Queues what an assistive client asks of a node; false when refused.
bool a11y_action(WindowState& w, const a11y::bridge::ActionRequest& request);

}  // namespace quarl::runtime
