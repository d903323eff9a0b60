// The Fn key, which the window layer does not report as a key: its presses and releases as a
// platform monitor records them, drained once per loop turn.
#pragma once

#include <optional>
#include <utility>
#include <vector>

namespace quarl::input::fn_key {

class FnKey {
 public:
  // The watcher for a window; none where the platform reports no Fn key (X11 reports none).
  static std::optional<FnKey> create() { return std::nullopt; }
  // A recorder for platforms and tests that report the key themselves.
  static FnKey recording() { return FnKey(); }

  void record(bool pressed) { transitions_.push_back(pressed); }
  // The transitions since the last call, oldest first (true: pressed).
  std::vector<bool> take() { return std::exchange(transitions_, {}); }

 private:
  FnKey() = default;
  std::vector<bool> transitions_;
};

}  // namespace quarl::input::fn_key
