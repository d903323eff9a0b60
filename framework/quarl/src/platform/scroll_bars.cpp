/*
 * Keeps scroll-bar preferences in two places: a process-wide cache read from the system, and a
 * per-thread scope holding the values of the pass now running. `current` fills the cache on first
 * main-thread use, `reread` refreshes it, and `watch` ties that refresh to the style notification.
 * Guards from `scope` nest, each restoring what it found.
 */
#include "platform/scroll_bars.h"

#include <mutex>

#include "platform/native.h"
#include "quarl_base/fatal.h"

namespace quarl::platform::scroll_bars {
namespace {

// Alive from the thread's first use to its end; `alive` tells reads during teardown apart.
struct Slot {
  ViewScope value;
  bool alive = true;
  ~Slot() { alive = false; }
};

// Per thread: the view running on the thread reads its window's values without the runtime.
Slot& slot() {
  thread_local Slot s;
  return s;
}

}  // namespace

ViewScope view_scope() {
  Slot& s = slot();
  if (!s.alive) quarl::fatal("scroll-bar preferences read while the thread ends");
  return s.value;
}

Scope::~Scope() { slot().value = previous_; }

Scope scope(SystemScrollBars bars, std::uint64_t value) {
  Slot& s = slot();
  ViewScope previous = s.value;
  s.value = std::pair(bars, value);
  // The guard cannot be copied, so it is built in place in the caller and its destructor runs
  // once.
  return Scope(previous);
}

void set_view_scope(ViewScope value) {
  Slot& s = slot();
  if (!s.alive) quarl::fatal("scroll-bar preferences set while the thread ends");
  s.value = value;
}

ShowMode show_mode(const std::optional<std::string>& value) {
  if (value == "WhenScrolling") return WhenScrolling;
  if (value == "Always") return Always;
  return Automatic;
}

SystemScrollBars read() {
  native::Native& kit = native::current();
  const std::optional<std::string> show = kit.default_string("AppleShowScrollBars");
  const std::optional<std::int64_t> style = kit.preferred_scroller_style();
  const bool paging = kit.default_bool("AppleScrollerPagingBehavior");
  SystemScrollBars out = DEFAULT;
  // With no style reported, the overlay value 1 from DEFAULT stays; a reported 1 gives 1 and any
  // other number 0.
  if (style) out.overlay_style = *style == 1 ? 1 : 0;
  out.paging = paging ? 1 : 0;
  out.show_mode = show_mode(show);
  return out;
}

namespace {
std::mutex current_mutex;
std::optional<SystemScrollBars> CURRENT;
}  // namespace

SystemScrollBars current() {
  const std::lock_guard held(current_mutex);
  if (CURRENT) return *CURRENT;
  // Another thread gets the default without caching it, so the first main-thread call still reads
  // the system.
  if (!native::current().main_thread()) return DEFAULT;
  CURRENT = read();
  return *CURRENT;
}

SystemScrollBars reread() {
  if (!native::current().main_thread()) {
    const std::lock_guard held(current_mutex);
    return CURRENT.value_or(DEFAULT);
  }
  // Read before locking, so other threads asking for the cache do not wait on the system.
  const SystemScrollBars fresh = read();
  const std::lock_guard held(current_mutex);
  CURRENT = fresh;
  return fresh;
}

void watch() {
  // Per thread: each thread that watches registers its observer once.
  thread_local bool watching = false;
  native::Native& kit = native::current();
  if (watching || !kit.main_thread()) return;
  watching = true;
  // Fills the cache now, as the observer only runs on a later change.
  reread();
  kit.observe("NSPreferredScrollerStyleDidChangeNotification", [] {
    reread();
    native::current().redisplay_windows();
  });
}

}  // namespace quarl::platform::scroll_bars
