// The Fn key, which the window layer does not report as a key: its presses and releases as the
// kit's local event monitor sees them for one window, drained once per loop turn.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/appkit/objc.h"

namespace quarl::input::fn_key {

inline constexpr std::uint64_t kFlagsChangedMask = 4096;
inline constexpr std::int64_t kFnKeyCode = 63;
inline constexpr std::int64_t kFnFlag = std::int64_t(1) << 23;

class FnKey {
 public:
  // The watcher for the window of a content view; none without one (X11 windows have no kit
  // view and report no Fn key) or when the monitor cannot be installed.
  static std::optional<FnKey> create(const platform::appkit::Id& view);
  // A recorder for tests that report the key themselves.
  static FnKey recording() { return FnKey(); }

  FnKey(FnKey&& other) noexcept = default;
  FnKey& operator=(FnKey&& other) noexcept;
  ~FnKey();

  void record(bool pressed) { states_->push_back(pressed); }
  // The transitions since the last call, oldest first (true: pressed).
  std::vector<bool> take() { return std::exchange(*states_, {}); }

 private:
  FnKey() = default;
  std::shared_ptr<std::vector<bool>> states_ = std::make_shared<std::vector<bool>>();
  platform::appkit::Id monitor_;
};

}  // namespace quarl::input::fn_key
