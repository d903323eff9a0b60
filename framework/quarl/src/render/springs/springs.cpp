/*
 * Turns a motion-engine spring into a flat record of floats and holds the GLSL that evaluates it
 * per vertex. `Track::of` chooses the kind and coefficients on the CPU, and `spring_sample`
 * branches on the same kind numbers and reads the same fields, so the two have to change together.
 * Start times travel as whole seconds plus a fraction, made by `split` and subtracted part by part
 * in the shader. The GLSL pieces are joined once and handed out as a view.
 */
#include "render/springs/springs.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "quarl_motion/spring_math.h"

namespace quarl::gpu::springs {

Track Track::rest(float goal) {
  Track t;
  t.goal = goal;
  return t;
}

Track Track::of(const quarl_motion::spring::Spring& spring, float from, float velocity, float to,
                double start, float duration) {
  namespace ms = quarl_motion::spring;
  Track t;
  t.goal = to;
  render::springs::split(start, t.start);
  t.duration = duration;
  // The displacement is taken from the goal, so the curve decays towards zero and the shader adds
  // `goal` back: a spring from 10 to 30 starts at -20 and is drawn at 30 - 20 = 10.
  const ms::Coefficients k = ms::coefficients(spring.damping(), from - to, velocity);
  std::copy_n(k.c.begin(), 4, t.abcd);
  switch (k.regime) {
    case ms::Damping::Regime::kUnderdamped:
      t.kind = 1;
      t.rates[0] = k.c[4];
      t.rates[1] = k.c[5];
      break;
    case ms::Damping::Regime::kCritical:
      t.kind = 2;
      t.rates[0] = k.c[4];
      break;
    // `rates` stays zero here: the shader reads both roots from the last two entries of `abcd`.
    case ms::Damping::Regime::kOverdamped:
      t.kind = 3;
      break;
  }
  return t;
}

double Node::settle_at() const {
  double latest = -INFINITY;
  for (const Track* t : {&x, &y, &opacity}) {
    // Each part is widened before the sum, because adding the fraction to a large whole second in
    // single precision would round it away. A resting track contributes 0.
    latest = std::max(latest, double{t->start[0]} + double{t->start[1]} + double{t->duration});
  }
  return latest;
}

}  // namespace quarl::gpu::springs

namespace quarl::render::springs {

namespace {

// The constants are exact single-precision bits, as the motion engine's exponential spells them.
// Every product and sum is rounded on its own (`precise`), as the engine's are: a fused
// multiply-add would round once where the engine rounds twice, and drivers differ in whether
// they fuse one.
constexpr std::string_view kExp = R"(
float spring_exp(float x) {
  if (x < -87.0) return 0.0;
  precise float xc = clamp(x, -87.0, 88.0);
  precise float k = roundEven(xc * uintBitsToFloat(0x3fb8aa3bu));
  precise float r = (xc - k * uintBitsToFloat(0x3f317200u)) - k * uintBitsToFloat(0x35bfbe8eu);
  precise float r2 = r * r;
  precise float inner = (uintBitsToFloat(0x3d2aaaabu) + r * uintBitsToFloat(0x3c088889u)) +
                        r2 * uintBitsToFloat(0x3ab60b61u);
  precise float middle = (0.5 + r * uintBitsToFloat(0x3e2aaaabu)) + r2 * inner;
  precise float p = (1.0 + r) + r2 * middle;
  return p * uintBitsToFloat(uint(int(k) + 127) << 23);
}
)";

// The members mirror `Track` byte for byte under std430: abcd at 0, rates at 16, goal at 24, kind
// at 28, start at 32, duration at 40. The pad brings the C++ struct to the 48 bytes that vec4
// alignment gives the shader's array stride.
constexpr std::string_view kSprings = R"(//! entry vertex vs_springs
// -- GPU springs --
#ifdef QUARL_ENTRY_vs_springs
struct SpringTrack {
  vec4 abcd;
  vec2 rates;
  float goal;
  uint kind;
  vec2 start;
  float duration;
  float pad;
};
struct SpringNode {
  SpringTrack x;
  SpringTrack y;
  SpringTrack opacity;
};
layout(std430, set = 1, binding = 0) readonly buffer SpringNodes { SpringNode nodes[]; } spring_nodes;
layout(std430, set = 1, binding = 1) readonly buffer SpringIds { uint ids[]; } spring_ids;
)";

// Time before the start counts as zero, so a track waits at its starting value; from `duration` on
// it returns the goal exactly, whatever is left of the curve. Opacity is clamped because an
// underdamped spring can overshoot 1.
constexpr std::string_view kSample = R"(
// Value and velocity at `time` (split seconds); the whole parts subtract as integers so that no
// compiler folds the sum into imprecise absolute times.
vec2 spring_sample(SpringTrack s, vec2 time) {
  float t = max(float(int(time.x) - int(s.start.x)) + (time.y - s.start.y), 0.0);
  if (s.kind == 0u || t >= s.duration) return vec2(s.goal, 0.0);
  vec4 c = s.abcd;
  if (s.kind == 1u) {
    float e = exp(-s.rates.x * t);
    float co = cos(s.rates.y * t);
    float si = sin(s.rates.y * t);
    return vec2(s.goal + e * (c.x * co + c.y * si), e * (c.z * co + c.w * si));
  }
  if (s.kind == 2u) {
    float e = exp(-s.rates.x * t);
    return vec2(s.goal + (c.x + c.y * t) * e, (c.z + c.w * t) * e);
  }
  float e1 = spring_exp(c.z * t);
  float e2 = spring_exp(c.w * t);
  return vec2(s.goal + c.x * e1 + c.y * e2, c.x * c.z * e1 + c.y * c.w * e2);
}

void main() {
  read_record();
  SpringNode node = spring_nodes.nodes[spring_ids.ids[gl_InstanceIndex]];
  vec2 time = g.pad;
  vec2 offset = vec2(spring_sample(node.x, time).x, spring_sample(node.y, time).x);
  float alpha = clamp(spring_sample(node.opacity, time).x, 0.0, 1.0);
  rect.xy += offset;
  fill *= alpha;
  border *= alpha;
  float k = params.y;
  if (k > 3.5 && k < 4.5) uv *= alpha;
  if (k > 4.5 && k < 6.5) radii += vec4(offset, offset);
  if (k > 5.5 && k < 6.5) uv.xy += offset;
  base_vs();
}
#endif
)";

const std::string& joined() {
  // The order matters: `kSample` uses the structs of the first piece and calls `spring_exp`, and
  // its `#endif` closes the `#ifdef` opened in `kSprings`. The static string lives until the
  // program ends, which keeps the views from `source` valid.
  static const std::string kept = std::string(kSprings) + std::string(kExp) + std::string(kSample);
  return kept;
}

}  // namespace

std::string_view source() { return joined(); }

std::string_view exp_source() { return kExp; }

void split(double seconds, float out[2]) {
  // Floor, not truncation, keeps the fraction from going negative: 12.75 gives 12 and 0.75, and
  // -0.25 gives -1 and 0.75.
  const double whole = std::floor(seconds);
  out[0] = static_cast<float>(whole);
  out[1] = static_cast<float>(seconds - whole);
}

}  // namespace quarl::render::springs
