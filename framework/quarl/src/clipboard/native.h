// The clipboard worker of on-screen runs as the event loop and the window host reach it.
#pragma once

#include <functional>

namespace quarl::clipboard::native {

// Stops the worker when it was started, waiting briefly for it; a second call does nothing.
void shutdown();

}  // namespace quarl::clipboard::native

namespace quarl::clipboard {

// A window's link to the clipboard worker: made empty, then connected to the window's waker.
class Client {
 public:
  void connect(std::function<void()> wake) { wake_ = std::move(wake); }
  bool connected() const { return bool(wake_); }

 private:
  std::function<void()> wake_;
};

}  // namespace quarl::clipboard
