// Values that animate: each is a fixed row of f32 lanes that springs and curves move one by one.
// Colours animate as premultiplied OKLab so that fades keep their hue.
#pragma once

#include <concepts>
#include <cstddef>
#include <span>

#include "quarl_base/geometry.h"

namespace quarl_motion::value {

// Every animated value has at most this many lanes.
inline constexpr std::size_t kMaxLanes = 16;

// Stops the program: a lane slice of `length` entries was written up to `needed`.
[[noreturn]] void short_write_slice(std::size_t needed, std::size_t length);
// Stops the program: a lane slice of `length` entries was read up to `needed`.
[[noreturn]] void short_read_slice(std::size_t needed, std::size_t length);
// Stops the program: `index` is not below `length`.
[[noreturn]] void index_out_of_bounds(std::size_t index, std::size_t length);

inline void check_write_slice(std::span<float> lanes, std::size_t needed) {
  if (lanes.size() < needed) short_write_slice(needed, lanes.size());
}
inline void check_read_slice(std::span<const float> lanes, std::size_t needed) {
  if (lanes.size() < needed) short_read_slice(needed, lanes.size());
}

// A type animates through its own members:
//   static constexpr std::size_t kLaneCount;
//   void write_lanes(std::span<float>) const;            // fatal when the slice is short
//   static T read_lanes(std::span<const float>);          // fatal when the slice is short
// or through a specialisation of Lanes<T> (plain floats).
template <class T>
concept HasLaneMembers = requires(const T& value, std::span<float> out, std::span<const float> in) {
  { T::kLaneCount } -> std::convertible_to<std::size_t>;
  value.write_lanes(out);
  { T::read_lanes(in) } -> std::same_as<T>;
};

template <class T>
struct Lanes {};

template <HasLaneMembers T>
struct Lanes<T> {
  static constexpr std::size_t count = T::kLaneCount;
  static void write(const T& value, std::span<float> out) { value.write_lanes(out); }
  static T read(std::span<const float> in) { return T::read_lanes(in); }
};

template <>
struct Lanes<float> {
  static constexpr std::size_t count = 1;
  static void write(float value, std::span<float> out) {
    check_write_slice(out, 1);
    out[0] = value;
  }
  static float read(std::span<const float> in) {
    check_read_slice(in, 1);
    return in[0];
  }
};

template <class T>
concept Animatable = requires(const T& value, std::span<float> out, std::span<const float> in) {
  { Lanes<T>::count } -> std::convertible_to<std::size_t>;
  Lanes<T>::write(value, out);
  { Lanes<T>::read(in) } -> std::same_as<T>;
} && Lanes<T>::count >= 1 && Lanes<T>::count <= kMaxLanes;

template <Animatable T>
inline constexpr std::size_t lane_count = Lanes<T>::count;

template <Animatable T>
void write_lanes(const T& value, std::span<float> out) {
  Lanes<T>::write(value, out);
}

template <Animatable T>
T read_lanes(std::span<const float> in) {
  return Lanes<T>::read(in);
}

// OKLab lightness and opponent axes.
struct Oklab {
  float l = 0;
  float a = 0;
  float b = 0;
  friend bool operator==(const Oklab&, const Oklab&) = default;
};

// Linear-light sRGB primaries (not clamped) to OKLab, in single precision.
Oklab linear_to_oklab(float r, float g, float b);

struct LinearRgb {
  float r = 0;
  float g = 0;
  float b = 0;
};

// OKLab back to linear-light sRGB, unclamped; the inverse of linear_to_oklab.
LinearRgb oklab_to_linear(Oklab lab);

// The sRGB transfer curve (IEC 61966-2-1), single precision.
float srgb_to_linear(float encoded);
float linear_to_srgb(float linear);

// A point or offset; origin and size, animated by its four edges; one radius per corner.
using Vec2 = quarl::Point;
using Rect = quarl::Rect;
using Corners = quarl::Corners;

template <>
struct Lanes<Vec2> {
  static constexpr std::size_t count = 2;
  static void write(const Vec2& value, std::span<float> out);
  static Vec2 read(std::span<const float> in);
};

// Lanes: left, top, right, bottom.
template <>
struct Lanes<Rect> {
  static constexpr std::size_t count = 4;
  static void write(const Rect& value, std::span<float> out);
  static Rect read(std::span<const float> in);
};

template <>
struct Lanes<Corners> {
  static constexpr std::size_t count = 4;
  static void write(const Corners& value, std::span<float> out);
  static Corners read(std::span<const float> in);
};

// sRGB-encoded (not linear), straight alpha.
struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;

  static constexpr std::size_t kLaneCount = 4;
  // Lanes: L·a, A·a, B·a, a (a not clamped).
  void write_lanes(std::span<float> out) const;
  // Opacity lane at or below 1e-6 reads as transparent black; channels are clamped to [0, 1].
  static Color read_lanes(std::span<const float> in);
  // Opacity is ignored.
  Oklab to_oklab() const;
  friend bool operator==(const Color&, const Color&) = default;
};

// Premultiplied OKLab lanes from linear channels, the shared step of every colour's write_lanes.
void write_oklab_lanes(Oklab lab, float alpha, std::span<float> out);

}  // namespace quarl_motion::value
