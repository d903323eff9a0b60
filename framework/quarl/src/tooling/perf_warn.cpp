/*
 * Collects commit times by phase on each thread and words the warning for a commit over budget.
 * Timing scopes feed add(), which sums into the thread's array from times(), while report() works
 * only from the values passed to it. The budget itself comes from the environment through parse().
 */
#include "tooling/perf_warn.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "common/text.h"

namespace quarl::tooling::perf_warn::budget {

std::optional<double> parse(const char* text) {
  if (!text) return std::nullopt;
  const std::string trimmed(oculet::text::trim(text));
  if (trimmed.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(trimmed.c_str(), &end);
  // The number must use up the whole trimmed text, so "16ms" gives none.
  if (end != trimmed.c_str() + trimmed.size() || !std::isfinite(value) || !(value > 0))
    return std::nullopt;
  return value;
}

std::optional<double> budget() {
  static const std::optional<double> value = parse(std::getenv("QUARL_COMMIT_BUDGET_MS"));
  return value;
}

// Per thread: the timing scopes of the commit running on the thread add to them.
std::array<double, kPhases>& times() {
  // Sums keep growing until a caller clears them through the returned reference.
  thread_local std::array<double, kPhases> per_phase{};
  return per_phase;
}

void add(double milliseconds, std::size_t phase) {
  if (phase < kPhases) times()[phase] += milliseconds;
}

std::string report(const std::array<double, kPhases>& phases,
                   tooling::commit_why::CommitWhy reasons, std::uint64_t suppressed, double elapsed,
                   double budget_ms) {
  std::string line =
      fmt::format("quarl: commit took {:.1f} ms, over QUARL_COMMIT_BUDGET_MS=", elapsed);
  line += oculet::text::decimal_text(budget_ms);
  fmt::format_to(std::back_inserter(line),
                 ": view {:.1f}, layout {:.1f} (text {:.1f}), apply {:.1f} ms", phases[0],
                 phases[2], phases[3], phases[5]);
  // Compared in the total order of doubles: layout takes ties with the view, text and apply take
  // ties with the winner so far.
  const auto at_least = [](double a, double b) { return std::strong_order(a, b) >= 0; };
  std::pair<std::string_view, double> most{"the view", phases[0]};
  // Text time is part of the layout time, so it is taken out before the two compete. With view 4,
  // layout 10, text 7 and apply 2, layout alone is 3 and text wins; for 16 ms elapsed the line
  // says "most in text (44%)".
  if (const double layout = std::max(phases[2] - phases[3], 0.0);
      !(std::strong_order(most.second, layout) > 0)) {
    most = {"layout", layout};
  }
  if (at_least(phases[3], most.second)) most = {"text", phases[3]};
  if (at_least(phases[5], most.second)) most = {"apply", phases[5]};
  // When no phase measured above zero there is no winner to name.
  if (most.second > 0) {
    fmt::format_to(std::back_inserter(line), "; most in {} ({:.0f}%)", most.first,
                   most.second / elapsed * 100.0);
  }
  if (!reasons.empty()) {
    line += "; committed for ";
    line += reasons.names();
  }
  if (suppressed != 0)
    fmt::format_to(std::back_inserter(line), " ({} more over budget since the last line)",
                   suppressed);
  return line;
}

}  // namespace quarl::tooling::perf_warn::budget
