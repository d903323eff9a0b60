/*
 * Forwards the public calls to the shared harness and the shared hook registry; the C entry point
 * starts directly on the main thread and otherwise posts the start there.
 */
#include "core/harness.h"
#include "core/hooks.h"
#include "core/main_thread.h"
#include "core/oculet.h"

namespace Oculet {

void start() { start(Options{}); }

void start(const Options& options) { Harness::shared().start(options); }

void stop() { Harness::shared().stop(); }

void registerHook(std::string name, std::function<void()> action) {
  Hooks::shared().registerHook(std::move(name), std::move(action));
}

std::optional<std::string> endpoint() { return Harness::shared().endpointDescription(); }

}  // namespace Oculet

extern "C" void OculetStart() {
  if (Oculet::isMainThread()) {
    Oculet::start();
  } else {
    Oculet::asyncOnMain([] { Oculet::start(); });
  }
}
