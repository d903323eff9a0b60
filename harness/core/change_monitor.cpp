#include "core/change_monitor.h"

#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include "platform/dispatch/queue.h"
#include "platform/foundation/date.h"
#include "platform/foundation/run_loop.h"

namespace Oculet {

namespace foundation = platform::foundation;

namespace {

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

}  // namespace

void Hasher::feed(std::int64_t value) {
  state_ = mix(state_ ^ static_cast<std::uint64_t>(value)) + 0x9e3779b97f4a7c15ull;
}

void Hasher::feed(std::string_view text) {
  feed(static_cast<std::int64_t>(text.size()));
  std::uint64_t word = 0;
  std::size_t filled = 0;
  for (unsigned char c : text) {
    word = word << 8 | c;
    if (++filled == 8) {
      feed(static_cast<std::int64_t>(word));
      word = 0;
      filled = 0;
    }
  }
  if (filled > 0) feed(static_cast<std::int64_t>(word));
}

void Hasher::feedRounded(double value) {
  // Markers for values that have no 64-bit integer form; each kind feeds its own.
  if (std::isnan(value)) return feed(std::numeric_limits<std::int64_t>::min());
  const double rounded = std::round(value);
  if (!(rounded > -9.2233720368547758e18 && rounded < 9.2233720368547758e18)) {
    return feed(value > 0 ? std::numeric_limits<std::int64_t>::max()
                          : std::numeric_limits<std::int64_t>::min() + 1);
  }
  feed(static_cast<std::int64_t>(rounded));
}

std::int64_t Hasher::finish() const { return static_cast<std::int64_t>(mix(state_)); }

ChangeMonitor::ChangeMonitor(Signature signature, Changed changed, Clock clock)
    : signature_(std::move(signature)),
      changed_(std::move(changed)),
      clock_(clock ? std::move(clock) : Clock(foundation::absoluteTimeGetCurrent)) {}

ChangeMonitor::~ChangeMonitor() {
  // Nothing may call into a monitor that is gone.
  if (observer_) observer_->invalidate();
}

void ChangeMonitor::start() {
  if (observer_) return;
  std::weak_ptr<ChangeMonitor> weak = weak_from_this();
  observer_ = foundation::RunLoopObserver::make(
      foundation::runLoopBeforeWaiting, true, std::numeric_limits<std::int64_t>::max(),
      [weak](foundation::RunLoopObserver&, foundation::RunLoopActivity) {
        if (auto monitor = weak.lock()) monitor->tick();
      });
  foundation::RunLoop::main().addObserver(observer_, foundation::commonRunLoopModes);
}

void ChangeMonitor::stop() {
  if (observer_) {
    foundation::RunLoop::main().removeObserver(observer_, foundation::commonRunLoopModes);
  }
  observer_ = nullptr;
}

void ChangeMonitor::tick() {
  const double now = clock_();
  const double wait = interval - (now - lastCheck_);
  if (wait > 0) {
    if (deferred_) return;
    deferred_ = true;
    std::weak_ptr<ChangeMonitor> weak = weak_from_this();
    platform::dispatch::Queue::main().asyncAfter(wait, [weak] {
      if (auto monitor = weak.lock()) {
        monitor->deferred_ = false;
        monitor->tick();
      }
    });
    return;
  }
  lastCheck_ = now;
  const std::optional<std::int64_t> signature = signature_();
  if (!signature) return;
  if (last_ && *last_ != *signature) changed_();
  last_ = signature;
}

}  // namespace Oculet
