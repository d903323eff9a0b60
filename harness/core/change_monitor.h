// Tells the hub when the app's user interface changed: each time the main run loop is about to
// wait, at most every 0.1 s, a signature of what is on screen is compared with the last one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace platform::foundation {
class RunLoopObserver;
}

namespace Oculet {

// A streaming 64-bit hash; values are compared only within one process.
class Hasher {
 public:
  void feed(std::int64_t value);
  void feed(bool value) { feed(static_cast<std::int64_t>(value ? 1 : 0)); }
  // Fed with its length first, so that neighbouring strings cannot run together.
  void feed(std::string_view text);
  void feed(const void* identity) {
    feed(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(identity)));
  }
  // Rounded to the nearest integer, halves away from zero; a value that is not finite or does not
  // fit 64 bits feeds a fixed marker of its own kind.
  void feedRounded(double value);
  std::int64_t finish() const;

 private:
  std::uint64_t state_ = 0x6a09e667f3bcc909ull;
};

class ChangeMonitor : public std::enable_shared_from_this<ChangeMonitor> {
 public:
  using Signature = std::function<std::optional<std::int64_t>()>;
  using Changed = std::function<void()>;
  // Seconds on the platform's absolute-time clock.
  using Clock = std::function<double()>;

  static constexpr double interval = 0.1;

  ChangeMonitor(Signature signature, Changed changed, Clock clock = {});
  ~ChangeMonitor();

  // Main thread. Observes the main run loop until stop; a second start adds nothing.
  void start();
  void stop();

 private:
  void tick();

  Signature signature_;
  Changed changed_;
  Clock clock_;
  std::shared_ptr<platform::foundation::RunLoopObserver> observer_;
  std::optional<std::int64_t> last_;
  // Far in the past, so that the first check runs at once.
  double lastCheck_ = 0;
  bool deferred_ = false;
};

}  // namespace Oculet
