// Unwanted changes in a series of six-number values, one optional value a frame, where a distance
// of 1 is the smallest change that shows: a snap (a jump with no motion around it), a flash (out
// and back, or a drift out snapped back) and a change that lands twice.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quarl::motion_gate::check::series {

using Vector = std::array<float, 6>;
using Series = std::span<const std::optional<Vector>>;
// The weight of the change into a frame; 0 or less and the change does not count.
using Weight = std::function<float(std::size_t)>;

struct EventLimits {
  std::size_t min_gap = 2;       // frames
  std::size_t max_gap = 0;       // frames
  std::size_t flash_window = 0;  // frames
  float snap = 1;
  float flash = 0.5f;
  float rest = 0.04f;  // a step below it is no movement

  // The gate's limits at `fps`: the rule table's thresholds and windows, with `rest` given.
  static EventLimits of(double fps, float rest);
};

struct Event {
  std::string_view rule;  // "snap", "flash" or "changes-twice"
  std::size_t frame = 0;
  std::size_t from = 0, to = 0;  // the frames of the values before and after
  float size = 0;
  friend bool operator==(const Event&, const Event&) = default;
};

float distance(const Vector& a, const Vector& b);
// Distance from `x` to the nearest point of the segment from `a` to `b`.
float off_path(const Vector& x, const Vector& a, const Vector& b);
// The events, ordered by frame; those of one frame in the order they were found.
std::vector<Event> events(Series series, const EventLimits& limits, const Weight& weight);

}  // namespace quarl::motion_gate::check::series
