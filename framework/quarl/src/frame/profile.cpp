/*
 * Reads the clock only if a consumer is on when the scope opens; otherwise start_ stays empty and
 * the destructor adds nothing, even if one was switched on meanwhile.
 */
#include "frame/profile.h"

#include "tooling/interaction.h"
#include "tooling/perf_warn.h"

namespace quarl::frame::profile {

Scope::Scope(std::size_t slot) : slot_(slot) {
  if (tooling::perf_warn::budget::budget() || tooling::interaction::ACTIVE) {
    start_ = std::chrono::steady_clock::now();
  }
}

Scope::~Scope() {
  if (!start_) return;
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *start_).count();
  if (tooling::perf_warn::budget::budget()) tooling::perf_warn::budget::add(ms, slot_);
  tooling::interaction::add(ms, slot_);
}

}  // namespace quarl::frame::profile
