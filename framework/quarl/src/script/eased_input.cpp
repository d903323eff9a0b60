/*
 * Expands one script event into a run of timed events appended to `out`. swipe and resize read
 * their members through number and duration, take their step count from steps and spread the steps
 * evenly over the duration. swipe sends each step's own share of the distance, while resize sends
 * the running total.
 */
#include "script/eased_input.h"

#include <algorithm>
#include <cmath>

#include "quarl_base/numeric.h"

namespace quarl::tooling::eased_input {

namespace {

double number(const oculet::json::Value& event, std::string_view key) {
  const oculet::json::Value* v = event.find(key);
  return v ? v->as_number().value_or(0) : 0;
}

}  // namespace

std::uint64_t steps(double dur) { return saturate<std::uint64_t>(std::ceil(120 * dur)); }

double duration(const oculet::json::Value& event, double fallback) {
  const oculet::json::Value* v = event.find("dur");
  const double dur = v ? v->as_number().value_or(fallback) : fallback;
  // The floor keeps the divisions by `dur` and by the step count away from zero: 0.01 s still
  // gives 2 steps.
  return std::max(dur, 0.01);
}

void swipe(std::vector<Ev>& out, const oculet::json::Value& event, const Target& at, double t) {
  const double dx = number(event, "dx"), dy = number(event, "dy");
  const double dur = duration(event, 0.2);
  out.push_back(Ev{t, at, kind::Move{}});
  const auto ease_out = [](double u) { return (2 - u) * u; };
  const std::uint64_t n = steps(dur);
  for (std::uint64_t j = 1; j <= n; ++j) {
    // The differences sum to ease_out(1) - ease_out(0) = 1, so the scrolls add up to dx and dy.
    // With 24 steps the first share is 47/576 and the last 1/576.
    const double share = ease_out(double(j) / double(n)) - ease_out(double(j - 1) / double(n));
    out.push_back(Ev{t + double(j) * dur / double(n), at,
                     kind::Scroll{float(dx * share), float(dy * share)}});
  }
  // The extra 0.0001 s times the fling after the last scroll, which falls at t + dur.
  const oculet::json::Value* fling = event.find("fling");
  if (fling && fling->as_bool().value_or(false))
    out.push_back(
        Ev{t + dur + 0.0001, at, kind::Fling{float(dx / (2 * dur)), float(dy / (2 * dur))}});
}

void resize(std::vector<Ev>& out, const oculet::json::Value& event, double t) {
  const double dw = number(event, "dw"), dh = number(event, "dh");
  const double dur = duration(event, 0.3);
  const std::uint64_t n = steps(dur);
  // Counting from 0 to n gives n + 1 events, the first with no change: 0.3 s makes 37.
  for (std::uint64_t i = 0; i <= n; ++i) {
    const double u = double(i) / double(n);
    const double e = (3 - 2 * u) * u * u;
    out.push_back(Ev{t + double(i) * dur / double(n), target::Offset{},
                     kind::Resize{float(dw * e), float(dh * e)}});
  }
}

}  // namespace quarl::tooling::eased_input
