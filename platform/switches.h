// Switches of the platform stand-in for tests: every module's switches, and one reset that puts
// the whole platform back to its state at process start.
#pragma once

#include <functional>

#include "platform/appkit/application.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/window.h"
#include "platform/dyld/images.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/failures.h"
#include "platform/foundation/process_info.h"
#include "platform/foundation/thread.h"
#include "platform/screencapturekit/capture.h"
#include "platform/security/code_signing.h"

namespace platform::switches {

// Main thread only, with nothing of the platform running on other threads: no application
// object, an empty main run loop and main queue, default screens, animation duration and
// signing facts from the environment, the real bundle information, no hidden symbols, a
// main-thread checker that reports without crashing, an empty record; failures, the system
// version and appearance, keyboard access and the screen-capture service as the environment
// says.
void resetAll();

// Main thread: runs the main run loop in the default mode until `done` answers true (checked
// between short runs) or `timeout` seconds pass; false on time-out.
bool spinUntil(const std::function<bool()>& done, double timeout = 20);

}  // namespace platform::switches
