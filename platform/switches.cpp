#include "platform/switches.h"

#include "platform/dispatch/queue.h"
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
  setMainThreadCheckerFatal(false);
  clearJournal();
}

}  // namespace platform::switches
