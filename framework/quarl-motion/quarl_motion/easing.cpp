/*
 * Evaluates an easing at a progress, giving the value and its slope per unit of progress, which
 * Layer::sample scales by the inverse duration to get a velocity. The last function switches on
 * the stored kind and hands over to the Bezier solver, the step function or the table lookup. No
 * state is kept between calls.
 */
#include "quarl_motion/easing.h"

#include <algorithm>
#include <cmath>

#include "quarl_base/fatal.h"

namespace quarl_motion::easing {

// Out of line, so that a unit including the header does not compile the variant's comparison.
bool operator==(const Piecewise& a, const Piecewise& b) {
  return std::ranges::equal(a.points, b.points);
}
bool operator==(const Easing& a, const Easing& b) { return a.v_ == b.v_; }

Eval eval_with_slope(const CubicBezier& curve, float x) {
  // Power-basis coefficients of X(s) and Y(s), both 0 at s = 0 and 1 at s = 1. For kEaseInOut, ax
  // = 1.26, bx = -0.78 and cx = 0.52, so X(0.5) = 0.5.
  const float ax = 3.0f * curve.x1;
  const float bx = 3.0f * (curve.x2 - curve.x1) - ax;
  const float cx = 1.0f - ax - bx;
  const float ay = 3.0f * curve.y1;
  const float by = 3.0f * (curve.y2 - curve.y1) - ay;
  const float cy = 1.0f - ay - by;
  auto X = [&](float s) { return ((cx * s + bx) * s + ax) * s; };
  auto dX = [&](float s) { return (3.0f * cx * s + 2.0f * bx) * s + ax; };
  auto Y = [&](float s) { return ((cy * s + by) * s + ay) * s; };
  auto dY = [&](float s) { return (3.0f * cy * s + 2.0f * by) * s + ay; };

  float s;
  float value;
  if (x <= 0.0f) {
    s = 0.0f;
    value = 0.0f;
  } else if (x >= 1.0f) {
    s = 1.0f;
    value = 1.0f;
  } else {
    s = x;
    bool found = false;
    // Newton's method from s = x: at most seven updates, the eighth pass only testing the last. A
    // flat dX ends it early, since dividing by it would throw s far away.
    for (int step = 0; step <= 7; ++step) {
      const float err = X(s) - x;
      if (std::fabs(err) < 1e-7f) {
        found = true;
        break;
      }
      const float d = dX(s);
      if (step == 7 || std::fabs(d) < 1e-6f) break;
      s -= err / d;
    }
    // Bisection restarts from x and keeps X(lo) < x <= X(hi), so it converges where Newton gave
    // up.
    if (!found) {
      float lo = 0.0f;
      float hi = 1.0f;
      s = x;
      for (int round = 0; round < 40; ++round) {
        const float xs = X(s);
        if (std::fabs(xs - x) < 1e-7f) break;
        if (xs < x) {
          lo = s;
        } else {
          hi = s;
        }
        s = (lo + hi) / 2.0f;
      }
    }
    value = Y(s);
  }

  const float dx = dX(s);
  const float dy = dY(s);
  float slope;
  // At a vertical tangent dy / dx would blow up, so the slope is held at 1000 with the sign of dy;
  // 0 / 0 gives 0.
  if (std::fabs(dx) >= 1e-6f) {
    slope = dy / dx;
  } else if (dy == 0.0f || std::isnan(dy)) {
    slope = dy;
  } else {
    slope = std::copysign(1000.0f, dy);
  }
  return {value, slope};
}

float steps(std::uint16_t count, Jump jump, float p) {
  if (p >= 1.0f) return 1.0f;
  if (p <= 0.0f && (jump == Jump::kEnd || jump == Jump::kNone)) return 0.0f;
  const float n = count >= 2 ? static_cast<float>(count) : 1.0f;
  // A NaN progress counts as 0 here. With n = 4 and p = 0.5, k is 2: kStart gives 3/4, kEnd 2/4,
  // kNone 2/3 and kBoth 3/5.
  const float k = std::floor((p > 0.0f ? p : 0.0f) * n);
  float r;
  switch (jump) {
    case Jump::kStart:
      r = std::min(k + 1.0f, n) / n;
      break;
    case Jump::kEnd:
      r = std::min(k, n) / n;
      break;
    case Jump::kNone: {
      const float m = count >= 2 ? static_cast<float>(count - 1) : 1.0f;
      r = std::min(k, m) / m;
      break;
    }
    case Jump::kBoth:
    default:
      r = std::min(k + 1.0f, n + 1.0f) / (n + 1.0f);
      break;
  }
  return std::clamp(r, 0.0f, 1.0f);
}

Eval piecewise(std::span<const Point> points, float p) {
  if (points.empty()) return {p, 1.0f};
  if (points.size() == 1) return {points[0].y, 0.0f};
  const float first = points.front().x;
  const float last = points.back().x;
  // Negated so that a NaN end fails too; std::clamp needs first <= last.
  if (!(first <= last)) quarl::fatal("min > max, or either was NaN");
  const float c = std::clamp(p, first, last);
  // Points with x <= c.
  const std::size_t i =
      static_cast<std::size_t>(std::upper_bound(points.begin(), points.end(), c,
                                                [](float v, const Point& pt) { return v < pt.x; }) -
                               points.begin());
  // At c = last, i equals the size, so g is pulled back to the last segment.
  const std::size_t g = i == 0 ? 1 : std::min(i, points.size() - 1);
  const Point a = points[g - 1];
  const Point b = points[g];
  const float width = b.x - a.x;
  // Reached when the last two points share an x, as with 0, 1, 1 at p = 1; the later point wins.
  if (width <= 0.0f) return {b.y, 0.0f};
  const float slope = (b.y - a.y) / width;
  return {(c - a.x) * slope + a.y, slope};
}

Eval eval_with_slope(const Easing& easing, float progress) {
  switch (easing.kind()) {
    case Easing::Kind::kCubicBezier:
      return eval_with_slope(*easing.get_if<CubicBezier>(), progress);
    case Easing::Kind::kSteps: {
      const Steps& s = *easing.get_if<Steps>();
      return {steps(s.count, s.jump, progress), 0.0f};
    }
    case Easing::Kind::kPiecewise:
      return piecewise(easing.get_if<Piecewise>()->points, progress);
    case Easing::Kind::kLinear:
    default:
      return {progress, 1.0f};
  }
}

}  // namespace quarl_motion::easing
