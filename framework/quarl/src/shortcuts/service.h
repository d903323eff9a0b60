// The global shortcut service as a window reaches it. No system hot keys exist here: attaching
// records the window's waker, and only a test fires a shortcut.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace quarl::shortcuts::service {

// A window's attachment to the service: shortcuts that fired wait here until the host drains.
class Guard {
 public:
  static Guard attach(std::function<void()> waker) {
    Guard g;
    g.waker_ = std::move(waker);
    return g;
  }
  bool attached() const { return bool(waker_); }
  // A shortcut fired: counted, and the window woken to drain it.
  void fire() {
    ++fired_;
    if (waker_) waker_();
  }
  // How many fired since the last drain.
  std::uint32_t drain() { return std::exchange(fired_, 0); }

 private:
  std::function<void()> waker_;
  std::uint32_t fired_ = 0;
};

}  // namespace quarl::shortcuts::service
