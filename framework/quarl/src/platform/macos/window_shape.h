// A transparent undecorated window's rounded shape, and the refresh of its shadow, which the kit
// samples from the window's alpha once: it must be invalidated after the frame with the new shape
// reached the screen, not before.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/appkit/objc.h"
#include "platform/macos/panel.h"
#include "platform/present_log.h"

namespace quarl::platform::macos::window_shape {

void apply_corners(const appkit::Id& view, const MacWindowOptions& options, bool transparent,
                   bool undecorated);
// A transparent window with a shadow: its shadow follows what it draws.
bool resamples(const appkit::Id& view, bool transparent);

class Shadow {
 public:
  enum class State : std::uint8_t { idle, requested, waiting };
  using Log = present_log::Log;

  // None without a window.
  static std::optional<Shadow> make(const appkit::Id& view, std::shared_ptr<Log> log,
                                    bool refresh_now);
  // The window changed shape.
  void redraw();
  // A frame was handed to the compositor.
  void presented();
  // New events arrived: true while a refresh is still pending.
  bool turn();
  // The window shows again: an idle tracker refreshes after the frame it last presented.
  void shown();
  // The window hides: nothing pending, and presents no longer wake the loop.
  void hidden();

  State state() const { return state_; }
  std::uint64_t target() const { return target_; }
  std::uint64_t last_presented() const { return last_presented_; }

 private:
  Shadow(appkit::Id window, std::shared_ptr<Log> log)
      : window_(std::move(window)), log_(std::move(log)) {}
  void report();
  appkit::Id window_;
  std::shared_ptr<Log> log_;
  State state_ = State::idle;
  std::uint64_t target_ = 0;
  std::uint64_t last_presented_ = 0;
};

}  // namespace quarl::platform::macos::window_shape
