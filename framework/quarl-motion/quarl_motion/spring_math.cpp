// Built with -ffp-contract=off: every product and sum rounds on its own, as on the GPU.
#include "quarl_motion/spring_math.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quarl_motion::spring {

float spring_exp(float x) {
  if (x < -87.0f) return 0.0f;
  if (x > 88.0f) return std::numeric_limits<float>::infinity();
  if (std::isnan(x)) return x;
  // The constants as exact single-precision bits, as the shader spells them.
  const float log2e = std::bit_cast<float>(0x3fb8aa3bu);
  const float ln2_hi = std::bit_cast<float>(0x3f317200u);
  const float ln2_lo = std::bit_cast<float>(0x35bfbe8eu);
  const float sixth = std::bit_cast<float>(0x3e2aaaabu);
  const float inv24 = std::bit_cast<float>(0x3d2aaaabu);
  const float inv120 = std::bit_cast<float>(0x3c088889u);
  const float inv720 = std::bit_cast<float>(0x3ab60b61u);
  const float k = std::nearbyint(x * log2e);
  // ln 2 in two parts: k times the high part is exact, so r loses nothing.
  const float r = (x - k * ln2_hi) - k * ln2_lo;
  const float r2 = r * r;
  const float inner = (inv24 + r * inv120) + r2 * inv720;
  const float middle = (0.5f + r * sixth) + r2 * inner;
  const float p = (1.0f + r) + r2 * middle;
  const auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(k) + 127) << 23;
  return p * std::bit_cast<float>(bits);
}

}  // namespace quarl_motion::spring
