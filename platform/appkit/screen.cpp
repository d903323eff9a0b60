/*
 * Holds the process-wide list of screens and answers queries from it. Queries check for the main
 * thread and hand out copies of the list, while replacing it swaps the whole list under the same
 * mutex. Screens a caller already holds stay alive after a swap but are no longer listed.
 */
#include "platform/appkit/screen.h"

#include <mutex>

#include "platform/appkit/application.h"
#include "platform/appkit/window.h"
#include "platform/foundation/thread.h"

namespace platform::appkit {
namespace {

struct Screens {
  std::mutex mutex;
  std::vector<std::shared_ptr<Screen>> list;
};

std::vector<std::shared_ptr<Screen>> makeScreens(const std::vector<switches::ScreenSpec>& specs) {
  std::vector<std::shared_ptr<Screen>> out;
  // Numbering restarts at 1 for every list, so an ID identifies a screen only within its own list.
  std::uint32_t id = 1;
  for (const auto& shape : specs) {
    out.push_back(std::make_shared<Screen>(shape.frame, shape.visibleFrame,
                                           shape.backingScaleFactor, shape.name, id++));
  }
  return out;
}

std::vector<switches::ScreenSpec> defaultScreens() {
  return {
      {cg::Rect::make(0, 0, 1440, 900), cg::Rect::make(0, 0, 1440, 875), 2.0, "Built-in Display"}};
}

// Built with the default screen on first use and never freed, so it stays usable during static
// destruction at exit.
Screens& state() {
  static auto* screens = [] {
    auto* s = new Screens;
    s->list = makeScreens(defaultScreens());
    return s;
  }();
  return *screens;
}

}  // namespace

std::vector<std::shared_ptr<Screen>> Screen::screens() {
  foundation::checkMainThread("+[NSScreen screens]");
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.list;
}

std::shared_ptr<Screen> Screen::mainScreen() {
  foundation::checkMainThread("+[NSScreen mainScreen]");
  if (auto* app = Application::shared()) {
    if (auto key = app->keyWindow()) {
      // A key window may have no screen; the search then falls through to the first in the list.
      if (auto screen = key->screen()) return screen;
    }
  }
  auto list = screens();
  if (list.empty()) return nullptr;
  return list.front();
}

}  // namespace platform::appkit

namespace platform::switches {

void setScreens(std::vector<ScreenSpec> screens) {
  auto& s = appkit::state();
  // Built before locking, so the mutex is held only for the swap.
  auto list = appkit::makeScreens(screens);
  std::lock_guard lock(s.mutex);
  s.list = std::move(list);
}

void resetScreens() { setScreens(appkit::defaultScreens()); }

}  // namespace platform::switches
