#include "platform/scroll_bars.h"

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
  return Scope(previous);
}

void set_view_scope(ViewScope value) {
  Slot& s = slot();
  if (!s.alive) quarl::fatal("scroll-bar preferences set while the thread ends");
  s.value = value;
}

}  // namespace quarl::platform::scroll_bars
