// Performance accounting that timing scopes feed: the commit budget's per-phase times.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "tooling/commit_why.h"

namespace quarl::tooling::perf_warn {

// One window's performance-warning state: the tooling updates it, the runtime only holds it.
struct Watch {
  std::uint64_t over_budget = 0;  // commits over the budget
  std::uint64_t slow_frames = 0;  // frames slower than the frame budget
  double worst_frame_ms = 0;
  std::optional<double> last_warned_at;  // seconds
};

}  // namespace quarl::tooling::perf_warn

namespace quarl::tooling::perf_warn::budget {

inline constexpr std::size_t kPhases = 6;

// The commit budget in milliseconds from QUARL_COMMIT_BUDGET_MS (trimmed, decimal, above 0),
// read once per process.
std::optional<double> budget();
// Adds to one of this thread's per-phase times (3 is text layout).
void add(double milliseconds, std::size_t phase);
// This thread's per-phase times.
std::array<double, kPhases>& times();

// The over-budget line (without its newline) for a commit of `elapsed` milliseconds: the view,
// layout, text and apply times, the phase most of it went to, the reasons and how many lines
// were held back since the last one.
std::string report(const std::array<double, kPhases>& phases,
                   tooling::commit_why::CommitWhy reasons, std::uint64_t suppressed, double elapsed,
                   double budget_ms);

// Milliseconds as a variable gives them: trimmed, a number above 0; none for anything else.
std::optional<double> parse(const char* text);

}  // namespace quarl::tooling::perf_warn::budget
