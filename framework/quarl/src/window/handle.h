// A window's handle for other threads: its wake events, its platform window and number, and its
// surface statistics.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/mutex.h"
#include "frame/surface_stats.h"
#include "window/layer/layer.h"
#include "window/wake_event.h"

namespace quarl::window::handle {

using EventMaker = std::move_only_function<WakeEvent(std::size_t index)>;

struct Binding {
  layer::LoopProxy proxy;
  std::size_t index = 0;
};

struct Wake {
  std::optional<Binding> binding;
  std::vector<EventMaker> pending;
};

struct NativeWindow {
  std::shared_ptr<quarl::frame::surface_stats::Shared> stats =
      std::make_shared<quarl::frame::surface_stats::Shared>();
  app::Mutex<std::weak_ptr<layer::Window>> platform_window;
  app::Mutex<Wake> wake;
  std::atomic<std::uint32_t> window_number{0};
};

class WindowHandle {
 public:
  explicit WindowHandle(std::string key);

  // Posts the events queued while unbound, in order, then sends later ones straight on.
  void bind(layer::LoopProxy proxy, std::size_t index);
  // `App` or `A11y` for this window: posted when bound, queued otherwise.
  void send(WakeEvent::Kind kind);
  bool headless_pending() const;
  // The queued events built for window 0, in queue order.
  std::vector<WakeEvent> take_headless() const;

  const std::shared_ptr<NativeWindow>& native() const { return native_; }
  const std::shared_ptr<const std::string>& key() const { return key_; }

 private:
  std::shared_ptr<NativeWindow> native_;
  std::shared_ptr<const std::string> key_;
};

// The platform number of a window when positive and within 32 bits.
std::optional<std::uint32_t> native_window_number(const layer::Window& window);

}  // namespace quarl::window::handle
