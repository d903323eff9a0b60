/*
 * Finds jumps in a first pass over the series and split movements in a second, then returns both
 * kinds as events sorted by frame. A jump is tried first as a flash that goes out and back, then
 * as a drift that snaps back, and last as a snap, so it yields at most one event. Flashes mark
 * their frames in `taken_`, and the second pass reads those marks together with the events already
 * found, so it has to run after the first. Sizes are compared after weighting, but events carry
 * the unweighted distance.
 */
#include "motion_gate/check/series.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "motion_gate/check/rules.h"

namespace quarl::motion_gate::check::series {
namespace {

// Whole frames, halves away from zero; none when negative or not a number.
std::size_t rounded(double frames) {
  // Written as a negation because NaN compares false with everything and must return here too.
  if (!(frames > 0)) return 0;
  const double r = std::round(frames);
  // Converting a double that is out of range is undefined, so huge and infinite counts are capped
  // before the cast.
  return r >= static_cast<double>(std::numeric_limits<std::size_t>::max())
             ? std::numeric_limits<std::size_t>::max()
             : static_cast<std::size_t>(r);
}

// Keeps references to the limits and the weight, so both must outlive it. `run` moves the result
// out and is meant for one call per object.
class Walk {
 public:
  Walk(Series series, const EventLimits& limits, const Weight& weight)
      : s_(series), l_(limits), weight_(weight), taken_(series.size(), false) {}

  std::vector<Event> run() {
    if (s_.size() < 2) return {};
    for (std::size_t t = 1; t < s_.size(); ++t)
      if (s_[t - 1] && s_[t]) jump_at(t);
    twice();
    std::ranges::stable_sort(out_, {}, &Event::frame);
    return std::move(out_);
  }

 private:
  bool at(std::size_t i) const { return i < s_.size() && s_[i].has_value(); }
  const Vector& v(std::size_t i) const { return *s_[i]; }
  // The step into frame i, when both ends exist.
  std::optional<float> step(std::size_t i) const {
    if (i == 0 || !at(i) || !at(i - 1)) return std::nullopt;
    return distance(v(i - 1), v(i));
  }
  // A missing step counts as still, so gaps and both ends of the series act as rest. A step
  // exactly equal to `rest` is movement.
  bool still(std::size_t i) const {
    const std::optional<float> d = step(i);
    return !d || *d < l_.rest;
  }

  void jump_at(std::size_t t) {
    const float e = weight_(t);
    if (!(e > 0)) return;
    const float m = distance(v(t - 1), v(t));
    const float o = m * e;
    // With a NaN snap limit `std::min` would return NaN and the test below would drop nothing, so
    // the flash limit stands alone. Snaps are then off, since `o >= NaN` is false.
    const float low = std::isnan(l_.snap) ? l_.flash : std::min(l_.snap, l_.flash);
    if (o < low) return;
    const float p = t >= 2 ? step(t - 1).value_or(0) : 0;
    const float n = step(t + 1).value_or(0);
    // A neighbouring step counts as quiet below a quarter of the jump: for a jump of 8, below 2.
    // Missing neighbours were read as 0 and are quiet.
    const float q = m / 4;
    if (p < q && forward_flash(t, m, e)) return;
    if (n < q && !taken_[t] && backward_flash(t, m, e)) return;
    if (!taken_[t] && o >= l_.snap && p < q && n < q) out_.push_back({"snap", t, t - 1, t, m});
  }

  // Out at t and back, or on to somewhere off the way it came, before it settles.
  bool forward_flash(std::size_t t, float m, float e) {
    const std::size_t frames = s_.size();
    const std::size_t end = std::min(frames, t + l_.flash_window + 1);
    std::size_t j = t + 1;
    // Looks for the frame where the value settles, which takes two still steps in a row. A gap or
    // the end of the window also stops the search.
    for (; j < end; ++j) {
      if (!at(j)) break;
      const bool next_still = j + 1 >= frames || !at(j + 1) || still(j + 1);
      if (still(j) && next_still) break;
    }
    const std::size_t to = std::min(j, frames - 1);
    // If `to` has no value, `j - 1` has one: the loop passes only frames with values, and `t`
    // itself has one.
    const Vector& b = at(to) ? v(to) : v(j - 1);
    const float off = off_path(v(t), v(t - 1), b);
    // Values 0, 8, 0, 0 with the jump at frame 1 settle at 0, so the peak lies 8 off the path,
    // more than half the jump. Values 0, 8, 8, 8 settle at 8, lie 0 off it and are left for the
    // snap test.
    if (!(off >= m / 2 && e * off >= l_.flash)) return false;
    out_.push_back({"flash", t, t - 1, to, off});
    taken_[t] = true;
    std::optional<std::size_t> back;
    for (std::size_t r = t + 1; r < to && !back; ++r)
      if (step(r).value_or(0) >= m / 2) back = r;
    if (!back && step(to).value_or(0) >= m / 2) back = to;
    // Marks the return jump so that it is not reported again as a backward flash or a snap.
    if (back) taken_[*back] = true;
    return true;
  }

  // A drift out from a rest that snaps back at t.
  bool backward_flash(std::size_t t, float m, float e) {
    // The floor of 2 keeps `end - 2` at 1 or more; the missing step into frame 0 would otherwise
    // pass for rest.
    const std::size_t first =
        std::max(t > l_.flash_window ? t - l_.flash_window : 0, std::size_t{2});
    if (first + 1 >= t) return false;
    // Takes the latest rest before the jump and decides on that one alone. For 0, 0, 0, 2, 4, 6, 0
    // with the jump at frame 6, the rest ends at frame 2, the drift steps of 2 stay under half the
    // jump, and the peak is 6 off the path.
    for (std::size_t end = t - 1; end > first; --end) {
      if (!(still(end - 1) && still(end - 2) && at(end - 1))) continue;
      for (std::size_t k = end; k < t; ++k) {
        const std::optional<float> d = step(k);
        if (!d || *d >= m / 2) return false;
      }
      const float off = off_path(v(t - 1), v(end - 1), v(t));
      if (!(off >= m / 2 && e * off >= l_.flash)) return false;
      out_.push_back({"flash", t, end - 1, t, off});
      taken_[t] = true;
      return true;
    }
    return false;
  }

  // Two runs of movement the same way with a short rest between them.
  void twice() {
    struct Run {
      std::size_t first, last;
    };
    std::vector<Run> runs;
    for (std::size_t i = 1; i < s_.size(); ++i) {
      if (still(i)) continue;
      if (!runs.empty() && runs.back().last + 1 == i)
        runs.back().last = i;
      else
        runs.push_back({i, i});
    }
    const auto reported = [&](std::size_t frame) {
      return std::ranges::any_of(out_, [&](const Event& ev) { return ev.frame == frame; });
    };
    for (std::size_t k = 1; k < runs.size(); ++k) {
      const Run& a = runs[k - 1];
      const Run& b = runs[k];
      // Counts the still steps between the runs: runs 3 to 5 and 9 to 12 leave a gap of 3.
      const std::size_t gap = b.first - a.last - 1;
      if (gap < l_.min_gap || gap > l_.max_gap) continue;
      bool whole = true;
      // Missing values passed for rest when the runs were built, so a pair with a gap inside is
      // dropped here, before its values are read.
      for (std::size_t i = a.first; i <= b.last && whole; ++i) whole = at(i);
      if (!whole) continue;
      Vector d1{}, d2{};
      float dot = 0, n1 = 0, n2 = 0;
      for (std::size_t c = 0; c < d1.size(); ++c) {
        d1[c] = v(a.last)[c] - v(a.first - 1)[c];
        d2[c] = v(b.last)[c] - v(b.first - 1)[c];
        dot += d1[c] * d2[c];
        n1 += d1[c] * d1[c];
        n2 += d2[c] * d2[c];
      }
      n1 = std::sqrt(n1);
      n2 = std::sqrt(n2);
      const float h = weight_(b.first);
      // Comparing the dot product with 0.7 of the product of lengths asks for directions within
      // about 45 degrees. Both runs use the weight of the second run's first frame.
      if (h * n1 < l_.flash || h * n2 < l_.flash || !(dot > 0.7f * n1 * n2)) continue;
      if (taken_[b.first] || reported(a.first) || reported(b.first)) continue;
      out_.push_back({"changes-twice", b.first, a.first - 1, b.last, n1 + n2});
    }
  }

  Series s_;
  const EventLimits& l_;
  const Weight& weight_;
  std::vector<bool> taken_;
  std::vector<Event> out_;
};

}  // namespace

EventLimits EventLimits::of(double fps, float rest) {
  // Windows are seconds times `fps`: 0.4 s at 60 fps is 24 frames. A rule name missing from the
  // table gives infinity, which `rounded` caps.
  return {.min_gap = 2,
          .max_gap = rounded(static_cast<double>(rule("changes-twice")) * fps),
          .flash_window = rounded(0.4 * fps),
          .snap = rule("snap"),
          .flash = rule("flash"),
          .rest = rest};
}

float distance(const Vector& a, const Vector& b) {
  float sum = 0;
  for (std::size_t c = 0; c < a.size(); ++c) sum += (a[c] - b[c]) * (a[c] - b[c]);
  return std::sqrt(sum);
}

float off_path(const Vector& x, const Vector& a, const Vector& b) {
  float dd = 0, xd = 0;
  for (std::size_t c = 0; c < a.size(); ++c) {
    const float d = b[c] - a[c];
    dd += d * d;
    xd += (x[c] - a[c]) * d;
  }
  // Ends that nearly coincide have no usable direction, and dividing by `dd` could divide by zero.
  if (dd < 1e-12f) return distance(x, a);
  // Clamping keeps the nearest point on the segment. For x = (3, 4), a = (0, 0), b = (10, 0) this
  // is 30 / 100 = 0.3, the near point is (3, 0) and the distance 4.
  const float t = std::clamp(xd / dd, 0.0f, 1.0f);
  Vector near{};
  for (std::size_t c = 0; c < a.size(); ++c) near[c] = a[c] + t * (b[c] - a[c]);
  return distance(x, near);
}

std::vector<Event> events(Series series, const EventLimits& limits, const Weight& weight) {
  return Walk(series, limits, weight).run();
}

}  // namespace quarl::motion_gate::check::series
