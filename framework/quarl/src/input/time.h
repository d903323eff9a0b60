// The arrival time of the platform input event being handled on this thread, if any.
#pragma once

#include <chrono>
#include <optional>

namespace quarl::input::time {

using Instant = std::chrono::steady_clock::time_point;

std::optional<Instant> current();

// Sets the thread's input time; dropping it puts the earlier one back. Scopes nest.
class [[nodiscard]] Scope {
 public:
  explicit Scope(std::optional<Instant> previous) : previous_(previous) {}
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope();

 private:
  std::optional<Instant> previous_;
};

Scope scope(std::optional<Instant> at);

}  // namespace quarl::input::time
