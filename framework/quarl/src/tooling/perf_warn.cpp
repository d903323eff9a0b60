#include "tooling/perf_warn.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

namespace quarl::tooling::perf_warn::budget {

std::optional<double> parse(const char* text) {
  if (!text) return std::nullopt;
  std::string s(text);
  auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && space(s.back())) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && space(s[start])) ++start;
  s.erase(0, start);
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(value) || !(value > 0)) return std::nullopt;
  return value;
}

std::optional<double> budget() {
  static const std::optional<double> value = parse(std::getenv("QUARL_COMMIT_BUDGET_MS"));
  return value;
}

std::array<double, kPhases>& times() {
  thread_local std::array<double, kPhases> per_phase{};
  return per_phase;
}

void add(double milliseconds, std::size_t phase) {
  if (phase < kPhases) times()[phase] += milliseconds;
}

}  // namespace quarl::tooling::perf_warn::budget
