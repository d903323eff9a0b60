#include "runtime/scroll/edge.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace quarl::runtime::scroll_edge {

std::pair<float, float> edge_ramp(const el::scroll::FadeStyle& spec, float extent, double distance,
                                  float scale) {
  using el::scroll::FadeStyle;
  float length = 0;
  bool linear = false;
  if (const auto* r = std::get_if<FadeStyle::Ramp>(&spec.form)) {
    length = r->length;
    linear = r->linear;
  } else if (const auto* s = std::get_if<FadeStyle::Span>(&spec.form)) {
    length = s->ramp;
    linear = s->linear;
  }
  const bool reversed = spec.reversed != 0;
  // Content that reaches nowhere beyond the edge.
  if (std::isnan(distance)) distance = 0;
  if (linear) {
    const double reach = static_cast<double>(scale) * std::max(distance, 0.0);
    const float e =
        std::isnan(reach) ? extent : static_cast<float>(std::min<double>(extent, reach));
    return {reversed ? -e : e, 0};
  }
  const double ramp = length > 0 ? length : kRamp;
  const float u = static_cast<float>(std::clamp(distance / ramp, 0.0, 1.0));
  if (extent <= 0 || u <= 7.006492321624085e-46) return {reversed ? -0.0f : 0.0f, 0};
  if (u >= 0.9999999701976776) return {reversed ? -extent : extent, 0};
  if (reversed) {
    const float f = std::min(1 - u, 0.995f);
    return {-extent / (1 - f), f};
  }
  // The inverse of smoothstep at 1 - u: 0.995 at the edge, 0.5 halfway, 0 a ramp away.
  const double s = std::clamp(2.0 * u - 1, -1.0, 1.0);
  const float f = static_cast<float>(std::clamp(std::sin(std::asin(s) / -3) + 0.5, 0.0, 0.995));
  return {extent / (1 - f), f};
}

}  // namespace quarl::runtime::scroll_edge
