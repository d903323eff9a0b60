/*
 * Puts the modules' switches back one after another, and pumps the main run loop while a test
 * waits for a condition.
 */
#include "platform/switches.h"

#include "platform/appkit/graphics.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/classes.h"
#include "platform/foundation/run_loop.h"

namespace platform::switches {

void resetAll() {
  resetApplication();
  foundation::RunLoop::main().removeAllItemsForTesting();
  dispatch::detail::resetMainQueueForTesting();
  resetScreens();
  setWindowAnimationDuration(0.2);
  setSigningFacts(std::nullopt);
  setMainBundleInfo(std::nullopt);
  resetHiddenSymbols();
  resetImages();
  resetClasses();
  resetSelectors();
  setMainThreadCheckerFatal(false);
  resetFailures();
  setOperatingSystemVersion(std::nullopt);
  resetSystemAppearance();
  resetFullKeyboardAccess();
  resetScreenCapture();
  appkit::GraphicsContext::setCurrentContext(nullptr);
  // Comes last, so anything the resets above record is dropped too.
  clearJournal();
}

bool spinUntil(const std::function<bool()>& done, double timeout) {
  auto limit = foundation::Date::withTimeIntervalSinceNow(timeout);
  // The condition is tested before the time limit, so one that already holds succeeds even with a
  // timeout of 0. Each run is bounded to 0.05 seconds to get back to this test.
  while (!done()) {
    if (foundation::Date::now() > limit) return false;
    foundation::RunLoop::main().runMode(foundation::defaultRunLoopMode,
                                        foundation::Date::withTimeIntervalSinceNow(0.05));
  }
  return true;
}

}  // namespace platform::switches
