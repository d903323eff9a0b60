/*
 * Turns a loop description and a time into a swing, a table lookup, a beat sample, an angle or a
 * 2-D offset. Values are computed from the time passed in, mostly through start_, the period and
 * phase_offset_, so nothing is stepped between frames. The fade is the one part moved by a spring,
 * and it scales pulses and offsets. Retiming and switching change the start, the offset, the fade
 * and the disabled flag, which the const readers then sample. Repeating loops wrap their phase,
 * while a sequence plays through once and holds its end.
 */
#include "quarl_motion/looping.h"

#include <algorithm>
#include <cmath>

#include "quarl_base/fatal.h"

namespace quarl_motion::looping {

// Points are compared by content, so equal tables at different addresses count as the same loop
// and retime leaves it running.
bool operator==(const LoopSpec::Keyframes& a, const LoopSpec::Keyframes& b) {
  return std::ranges::equal(a.points, b.points) && a.cycle == b.cycle && a.shift == b.shift &&
         a.still == b.still && a.extra == b.extra;
}
bool operator==(const LoopSpec& a, const LoopSpec& b) {
  return a.period == b.period && a.delay == b.delay && a.rate == b.rate && a.variant == b.variant;
}

namespace {

void check_period(const LoopSpec& loop) {
  // The phase is a division by the period, so zero, infinity and NaN must be stopped here.
  if (!(std::isfinite(loop.period) && loop.period > 0.0)) {
    quarl::fatal("assertion failed: spec.period.is_finite() && spec.period > 0.0");
  }
}

void check_delay(const LoopSpec& loop) {
  if (!(std::isfinite(loop.delay) && loop.delay >= 0.0)) {
    quarl::fatal("assertion failed: spec.delay.is_finite() && spec.delay >= 0.0");
  }
}

// The fractional part, in [0, 1) also for negative values.
double fraction(double p) {
  double f = std::fmod(p, 1.0);
  if (f < 0.0) f += 1.0;
  return f;
}

constexpr spring::Spring kFadeSpring{0.18f, 0.0f};

}  // namespace

animated::Animated<float> LoopTrack::fresh_fade() {
  return animated::Animated<float>(1.0f, 1.0f / 1024.0f, 10.0f / 1024.0f);
}

LoopTrack::LoopTrack(const LoopSpec& loop, double now) : fade_(fresh_fade()), loop_(loop) {
  check_period(loop);
  check_delay(loop);
  start_ = now + loop.delay;
}

double LoopTrack::cycle_phase(double now) const {
  const double elapsed = now - start_;
  // Before the start the elapsed time counts as zero. With period 2, offset 0.25 and 3 seconds
  // elapsed, 1.75 wraps to 0.75.
  return fraction((elapsed > 0.0 ? elapsed : 0.0) / loop_.period + phase_offset_);
}

double LoopTrack::phase(double now) const {
  if (!loop_.is_sequence()) return cycle_phase(now);
  if (disabled_) return 1.0;
  return std::clamp((now - start_) / loop_.period, 0.0, 1.0);
}

void LoopTrack::retime(const LoopSpec& loop, double now) {
  check_period(loop);
  if (loop == loop_) return;
  if (!loop.is_sequence() && !loop_.is_sequence()) {
    // The phase is read while loop_ still holds the old period, then becomes the offset from a new
    // start, so the loop does not jump. A start still ahead is kept, and so is the fade, which
    // leaves a switched-off loop off.
    phase_offset_ = cycle_phase(now);
    start_ = std::isnan(start_) ? now : std::max(start_, now);
    loop_ = loop;
    return;
  }
  check_delay(loop);
  fade_ = fresh_fade();
  loop_ = loop;
  start_ = now + loop.delay;
  phase_offset_ = 0;
  disabled_ = false;
}

void LoopTrack::enabled(bool on, double now) {
  if (loop_.is_sequence()) {
    if (!on) {
      disabled_ = true;
      fade_.animate_to(0.0f, kFadeSpring, now);
      return;
    }
    // A fade target of zero means the sequence was switched off. Testing it keeps repeated
    // enabling from rewinding a sequence that is playing.
    if (fade_.target() == 0.0f) {
      start_ = now + loop_.delay;
      disabled_ = false;
    }
    fade_.animate_to(1.0f, kFadeSpring, now);
    return;
  }
  fade_.animate_to(on ? 1.0f : 0.0f, kFadeSpring, now);
}

std::optional<double> LoopTrack::pending_start(double now) const {
  if (disabled_ || !(fade_.target() > 0.0f)) return std::nullopt;
  if (now < start_) return start_;
  return std::nullopt;
}

bool LoopTrack::active(double now) const {
  // The fade does not count here, because a sequence's samples do not use it.
  if (loop_.is_sequence()) return !disabled_ && now >= start_ && now < start_ + loop_.period;
  if (fade_.target() > 0.0f && now >= start_) return true;
  return now < fade_.layer().end_time();
}

void LoopTrack::shift(double seconds) {
  start_ += seconds;
  fade_.shift(seconds);
}

double LoopTrack::pose_time(bool still, double now) const {
  const auto& beats = std::get<LoopSpec::Sequence>(loop_.variant).beats.beats;
  if (beats.empty()) value::short_read_slice(1, 0);
  const double last = beats.back().at;
  // Beat times are stretched over the period: with the last beat at 4, phase 0.25 samples at 1.
  return still || disabled_ ? last : phase(now) * last;
}

std::optional<sequence::Beat> LoopTrack::pose(bool still, double now) const {
  const auto* seq = std::get_if<LoopSpec::Sequence>(&loop_.variant);
  if (!seq) return std::nullopt;
  return seq->beats.sample(pose_time(still, now));
}

float LoopTrack::sample_at(bool still, double now, double clock) const {
  if (const auto* pulse = std::get_if<LoopSpec::Pulse>(&loop_.variant)) {
    if (still) return pulse->low;
    const double phi = cycle_phase(now);
    // Folds the phase into a triangle: 0.25 and 0.75 both give 0.5, and 0.5 gives the peak 1.
    const float w = static_cast<float>(phi < 0.5 ? 2.0 * phi : 2.0 * (1.0 - phi));
    const float e = easing::eval_with_slope(easing::kEaseInOut, w).value;
    return pulse->low + (pulse->high - pulse->low) * e * fade_.sample(now);
  }
  if (const auto* keys = std::get_if<LoopSpec::Keyframes>(&loop_.variant)) {
    if (still) return keys->still;
    const float h = static_cast<float>(
        fraction(clock / static_cast<double>(keys->cycle) - static_cast<double>(keys->shift)));
    const auto points = keys->points;
    if (points.empty()) return 1.0f;
    // Finds the first point at or after h, so the table must ascend in x. Outside its range the
    // end values hold.
    std::size_t i = 0;
    while (i < points.size() && !(points[i].x >= h)) ++i;
    if (i == points.size()) return points.back().y;
    if (i == 0) return points[0].y;
    const easing::Point a = points[i - 1];
    const easing::Point b = points[i];
    return a.y + (b.y - a.y) * (h - a.x) / std::max(b.x - a.x, 1e-6f);
  }
  if (const auto* seq = std::get_if<LoopSpec::Sequence>(&loop_.variant)) {
    return seq->beats.sample(pose_time(still, now)).a;
  }
  if (std::holds_alternative<LoopSpec::Spin>(loop_.variant)) {
    return still ? 0.0f : 6.2831855f * static_cast<float>(cycle_phase(now));
  }
  return 1.0f;
}

std::optional<value::Vec2> LoopTrack::offset(bool still, double now) const {
  value::Vec2 from, to;
  easing::Easing curve = easing::kEaseInOut;
  if (const auto* o = std::get_if<LoopSpec::Offset>(&loop_.variant)) {
    from = o->from;
    to = o->to;
  } else if (const auto* e = std::get_if<LoopSpec::EasedOffset>(&loop_.variant)) {
    from = e->from;
    to = e->to;
    curve = e->easing;
  } else {
    return std::nullopt;
  }
  // A still offset sits halfway between its ends. The fade pulls the result toward zero, not
  // toward `from`.
  const float progress =
      still ? 0.5f : easing::eval_with_slope(curve, static_cast<float>(cycle_phase(now))).value;
  const float fade = fade_.sample(now);
  return value::Vec2{(from.x + (to.x - from.x) * progress) * fade,
                     (from.y + (to.y - from.y) * progress) * fade};
}

}  // namespace quarl_motion::looping
