/*
 * Converts geometry and colours to and from the flat float lanes that animation moves. Colours go
 * from sRGB encoding through linear light to OKLab and are premultiplied by alpha; reading undoes
 * these steps in reverse. The slice length is checked before an element is touched, so a short
 * slice stops the program and a longer one keeps its tail unchanged.
 */
#include "quarl_motion/value.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "quarl_base/fatal.h"

namespace quarl_motion::value {

void short_write_slice(std::size_t needed, std::size_t length) {
  quarl::fatal("range end index " + std::to_string(needed) + " out of range for slice of length " +
               std::to_string(length));
}

void short_read_slice(std::size_t needed, std::size_t length) {
  (void)needed;
  // Reports the first index past the end, not the requested count: reading 4 lanes from 2 says the
  // len is 2 but the index is 2.
  index_out_of_bounds(length, length);
}

void index_out_of_bounds(std::size_t index, std::size_t length) {
  quarl::fatal("index out of bounds: the len is " + std::to_string(length) + " but the index is " +
               std::to_string(index));
}

Oklab linear_to_oklab(float r, float g, float b) {
  // cbrt accepts negative input, so unclamped channels outside the gamut convert without NaN.
  const float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  const float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  const float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

LinearRgb oklab_to_linear(Oklab lab) {
  const float lp = lab.l + 0.3963377774f * lab.a + 0.2158037573f * lab.b;
  const float mp = lab.l - 0.1055613458f * lab.a - 0.0638541728f * lab.b;
  const float sp = lab.l - 0.0894841775f * lab.a - 1.2914855480f * lab.b;
  const float l = lp * lp * lp;
  const float m = mp * mp * mp;
  const float s = sp * sp * sp;
  return {4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s,
          -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s,
          -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s};
}

float srgb_to_linear(float c) {
  // Negative inputs take the straight segment, so pow never gets a negative base.
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float linear_to_srgb(float x) {
  return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

void write_oklab_lanes(Oklab lab, float alpha, std::span<float> out) {
  check_write_slice(out, 4);
  out[0] = lab.l * alpha;
  out[1] = lab.a * alpha;
  out[2] = lab.b * alpha;
  out[3] = alpha;
}

void Lanes<Vec2>::write(const Vec2& value, std::span<float> out) {
  check_write_slice(out, 2);
  out[0] = value.x;
  out[1] = value.y;
}

Vec2 Lanes<Vec2>::read(std::span<const float> in) {
  check_read_slice(in, 2);
  return {in[0], in[1]};
}

void Lanes<Rect>::write(const Rect& value, std::span<float> out) {
  check_write_slice(out, 4);
  out[0] = value.x;
  out[1] = value.y;
  // Stores edges instead of the size: x 10 and w 30 give lanes 10 and 40, and read subtracts to
  // get 30 back.
  out[2] = value.x + value.w;
  out[3] = value.y + value.h;
}

Rect Lanes<Rect>::read(std::span<const float> in) {
  check_read_slice(in, 4);
  return {in[0], in[1], in[2] - in[0], in[3] - in[1]};
}

void Lanes<Corners>::write(const Corners& value, std::span<float> out) {
  check_write_slice(out, 4);
  out[0] = value.r0;
  out[1] = value.r1;
  out[2] = value.r2;
  out[3] = value.r3;
}

Corners Lanes<Corners>::read(std::span<const float> in) {
  check_read_slice(in, 4);
  return {in[0], in[1], in[2], in[3]};
}

Oklab Color::to_oklab() const {
  return linear_to_oklab(srgb_to_linear(r), srgb_to_linear(g), srgb_to_linear(b));
}

void Color::write_lanes(std::span<float> out) const { write_oklab_lanes(to_oklab(), a, out); }

Color Color::read_lanes(std::span<const float> in) {
  check_read_slice(in, 4);
  const float alpha = in[3];
  // Must come before the division, which would blow up near zero alpha.
  if (alpha <= 1e-6f) return {0, 0, 0, 0};
  const LinearRgb rgb = oklab_to_linear({in[0] / alpha, in[1] / alpha, in[2] / alpha});
  auto encode = [](float c) { return linear_to_srgb(std::clamp(c, 0.0f, 1.0f)); };
  // The division above used the uncapped alpha: at 1.2 the colour is divided by 1.2, and only the
  // returned alpha drops to 1.
  return {encode(rgb.r), encode(rgb.g), encode(rgb.b), std::min(alpha, 1.0f)};
}

}  // namespace quarl_motion::value
