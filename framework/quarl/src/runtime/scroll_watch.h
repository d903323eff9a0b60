// What a scroll-position watcher can learn about the call it runs in.
#pragma once

#include <optional>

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

}  // namespace quarl::runtime::scroll_watch
