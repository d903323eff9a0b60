#include "input/time.h"

namespace quarl::input::time {

namespace {
// Per thread: the event being handled now, set and put back around its handling.
thread_local std::optional<Instant> now_handling;
}  // namespace

std::optional<Instant> current() { return now_handling; }

Scope::~Scope() { now_handling = previous_; }

Scope scope(std::optional<Instant> at) {
  const std::optional<Instant> previous = now_handling;
  now_handling = at;
  return Scope(previous);
}

}  // namespace quarl::input::time
