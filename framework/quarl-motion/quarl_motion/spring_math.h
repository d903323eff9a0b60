// The closed forms shared by springs and layers: coefficients per damping regime and their
// evaluation, in single precision.
#pragma once

#include <array>
#include <cmath>

#include "quarl_motion/spring.h"

namespace quarl_motion::spring {

// The springs' exponential, the same to the last bit as the renderer's GPU springs compute it:
// near-critical overdamped coefficients nearly cancel and magnify any difference. 0 below -87,
// infinity above 88.
float spring_exp(float x);

struct Coefficients {
  Damping::Regime regime;
  std::array<float, 6> c;
};

// Offset x0 and velocity v0 at the start; see the regime table of the motion segments.
inline Coefficients coefficients(const Damping& d, float x0, float v0) {
  using R = Damping::Regime;
  const float w = d.omega;
  const float z = d.zeta;
  switch (d.regime) {
    case R::kCritical: {
      const float b = v0 + w * x0;
      return {R::kCritical, {x0, b, b - w * x0, -w * b, w, 0}};
    }
    case R::kUnderdamped: {
      const float sigma = z * w;
      const float wd = w * std::sqrt(1.0f - z * z);
      const float b = (v0 + sigma * x0) / wd;
      return {R::kUnderdamped, {x0, b, wd * b - sigma * x0, -x0 * wd - sigma * b, sigma, wd}};
    }
    case R::kOverdamped:
    default: {
      const float root = std::sqrt(z * z - 1.0f);
      const float rf = -w * (z + root);
      const float rs = -w * (z - root);
      const float e = (v0 - x0 * rf) / (rs - rf);
      return {R::kOverdamped, {e, x0 - e, rs, rf, 0, 0}};
    }
  }
}

// Offset and velocity at tau >= 0 seconds.
inline Sample evaluate(Damping::Regime regime, const std::array<float, 6>& c, float tau) {
  switch (regime) {
    case Damping::Regime::kCritical: {
      const float e = spring_exp(-c[4] * tau);
      return {(c[0] + c[1] * tau) * e, (c[2] + c[3] * tau) * e};
    }
    case Damping::Regime::kUnderdamped: {
      const float e = spring_exp(-c[4] * tau);
      const float angle = c[5] * tau;
      const float cs = std::cos(angle);
      const float sn = std::sin(angle);
      return {e * (c[0] * cs + c[1] * sn), e * (c[2] * cs + c[3] * sn)};
    }
    case Damping::Regime::kOverdamped:
    default: {
      const float es = spring_exp(c[2] * tau);
      const float ef = spring_exp(c[3] * tau);
      return {c[0] * es + c[1] * ef, c[0] * c[2] * es + c[1] * c[3] * ef};
    }
  }
}

// max(x, 0) with NaN read as 0.
inline float nonnegative(float x) { return x > 0.0f ? x : 0.0f; }

}  // namespace quarl_motion::spring
