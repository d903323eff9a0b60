#include "core/harness.h"
#include "core/hooks.h"
#include "core/main_thread.h"
#include "core/oculet.h"

namespace Oculet {

void registerHook(std::string name, std::function<void()> action) {
  Hooks::shared().registerHook(std::move(name), std::move(action));
}

// The hub link, log capture and change monitoring are wired here once start-up lands; until then
// loading the library changes nothing in the app.
void start() {}

// The macOS platform object is made here once it lands; until then no start reaches the platform.
std::shared_ptr<Platform> makePlatform() {
  return nullptr;
}

}  // namespace Oculet

extern "C" void OculetStart() {
  if (Oculet::isMainThread()) {
    Oculet::start();
  } else {
    Oculet::asyncOnMain([] { Oculet::start(); });
  }
}
