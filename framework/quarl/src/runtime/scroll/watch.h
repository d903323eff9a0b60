// What a scroll-position watcher can learn about the call it runs in.
#pragma once

#include <optional>

#include "runtime/state/fwd.h"

namespace quarl::runtime::scroll_watch {

struct Marker {
  bool user = false;       // the record's user-scroll flag
  bool committed = false;  // the frame committed
  double motion_clock = 0;
};

// The marker of the watcher call running on this thread; none outside one.
std::optional<Marker> current();

// Makes `marker` the thread's current one until dropped, then puts back the one before.
class Scope {
 public:
  explicit Scope(const Marker& marker);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  std::optional<Marker> saved_;
};

// Takes one off every scroll state's settle countdown and zeroes every list state's per-step
// measure; whether a countdown was above 1 (its scroller still settles after this step).
bool count_down_settles(ScrollingState& scrolling);
// What calling the scroll-position watchers came to.
struct WatchersFed {
  bool called = false;  // some watcher heard a record
  bool live = false;    // the live values latched after them changed something
  bool tracks = false;  // the store still runs a track and no delayed start waits
  std::optional<double> delayed_start;
};
// Builds each watched scroller's position record and calls its watchers unless they heard an
// equal one; after any call, latches live values and presents the scene. `committed` is what the
// watchers' marker tells them.
WatchersFed feed_scroll_watchers(ScrollingState& scrolling, MotionState& motion,
                                 LayoutState& layout, bool committed);

}  // namespace quarl::runtime::scroll_watch
