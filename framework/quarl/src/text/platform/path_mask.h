// The path mask rasteriser for icons: fills (non-zero or even-odd) and strokes of path commands,
// through a transform, into an explicit square of coverage bytes. Pixel (i, j) covers the square
// (i, j)..(i + 1, j + 1) of transformed coordinates, y growing downwards.
#pragma once

#include <cstdint>
#include <span>
#include <variant>

#include "text/macos/outline.h"

namespace quarl::text::platform {

struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;  // (x, y) -> (a x + c y + e, b x + d y + f)
  macos::smoothing::Point apply(macos::smoothing::Point p) const {
    return {a * p.x + c * p.y + e, b * p.x + d * p.y + f};
  }
  // This transform applied after `inner`.
  Affine operator*(const Affine& inner) const {
    return {a * inner.a + c * inner.b,     b * inner.a + d * inner.b,
            a * inner.c + c * inner.d,     b * inner.c + d * inner.d,
            a * inner.e + c * inner.f + e, b * inner.e + d * inner.f + f};
  }
  friend bool operator==(const Affine&, const Affine&) = default;
};

struct Fill {
  bool even_odd = false;
};

struct Stroke {
  enum class Cap : std::uint8_t { Butt, Round, Square };
  enum class Join : std::uint8_t { Miter, Round, Bevel };
  float width = 1;  // user units: the transform widens it as it does the path
  Cap cap = Cap::Butt;
  Join join = Join::Miter;
  float miter_limit = 4;
};

// Writes the coverage of every pixel of the size x size buffer `out` (which it overwrites).
// Subpaths follow SVG: drawing after a close starts again at the closed subpath's start.
void render_path(const macos::smoothing::Outline& path, const std::variant<Fill, Stroke>& style,
                 const Affine& transform, std::uint32_t size, std::span<std::uint8_t> out);

}  // namespace quarl::text::platform
