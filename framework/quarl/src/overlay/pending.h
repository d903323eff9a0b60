// The interface the event loop drives each of its hosts through, and the overlay that joins the
// loop once it has the loop's wakers. It sits below the window module so that an application
// object can hold its overlays before its window starts; the window layer's types are only named.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace quarl::render {
struct Gpu;
}  // namespace quarl::render
namespace quarl::platform::reopen {
struct Candidate;
}  // namespace quarl::platform::reopen
namespace quarl::window {
struct WakeEvent;
}  // namespace quarl::window
namespace quarl::window::layer {
// As the window layer declares them (window/layer/layer.h); a mismatch fails to compile there.
using Instant = std::chrono::steady_clock::time_point;
using WindowId = std::uint64_t;
enum class StartCause : std::uint8_t;
class ActiveLoop;
struct WindowEvent;
}  // namespace quarl::window::layer

namespace quarl::window {

// Shared by every window of a loop so that they share one GPU context while any holds it.
using GpuSlot = std::shared_ptr<std::weak_ptr<render::Gpu>>;

class AnyHost {
 public:
  virtual ~AnyHost() = default;
  virtual void new_events(layer::ActiveLoop& loop, layer::StartCause cause) = 0;
  virtual std::optional<layer::Instant> wake_deadline() = 0;
  virtual void resumed(layer::ActiveLoop& loop) = 0;
  virtual void user_event(layer::ActiveLoop& loop, WakeEvent event) = 0;
  virtual bool owns(layer::WindowId window) = 0;
  virtual void window_event(layer::ActiveLoop& loop, layer::WindowId window,
                            const layer::WindowEvent& event) = 0;
  // True when this host needs the loop to keep polling.
  virtual bool about_to_wait(layer::ActiveLoop& loop) = 0;
  virtual bool finished() = 0;
  virtual void terminate() = 0;
  virtual void cancel_menus() = 0;
  virtual bool keeps_loop() = 0;
  virtual std::string_view key() = 0;
  virtual platform::reopen::Candidate reopen_candidate() = 0;
  // True when the application handled the reopen.
  virtual bool reopen_hook(layer::ActiveLoop& loop, bool has_visible) = 0;
  virtual void apply_pending(layer::ActiveLoop& loop) = 0;
  virtual void reopen(layer::ActiveLoop& loop) = 0;
};

}  // namespace quarl::window

namespace quarl::overlay {

// A host that needs the loop's wakers and GPU cell before it runs.
class PendingOverlay : public window::AnyHost {
 public:
  virtual void connect(std::function<void()> app_waker, std::function<void()> frame_waker,
                       window::GpuSlot gpu_slot) = 0;
};

}  // namespace quarl::overlay
