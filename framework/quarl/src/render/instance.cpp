/*
 * Packs soft edges and clip corners into the last four words of a draw record, and opens and
 * closes layers in a draw list. `begin_layer` makes the record that starts a group, its contents
 * follow in the list, and `end_layer` either appends a closing record or removes the opening one
 * and moves its opacity and clip onto the single content. That shortcut reads the packed words
 * back, so a zero word has to keep meaning no fade or no rounding.
 */
#include "render/instance.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "quarl_base/fatal.h"
#include "quarl_base/numeric.h"

namespace quarl::render {

std::uint16_t to_half(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t sign = (bits >> 16) & 0x8000u;
  const std::uint32_t exp = (bits >> 23) & 0xFFu;
  std::uint32_t mant = bits & 0x7FFFFFu;
  if (exp == 0xFF) return static_cast<std::uint16_t>(sign | 0x7C00u | (mant ? 0x200u : 0));
  // Moves the exponent from bias 127 to bias 15: 1.0 has exponent 127, so e is 15 and the result
  // 0x3C00.
  const int e = static_cast<int>(exp) - 127 + 15;
  if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7C00u);
  if (e <= 0) {
    // Below half of the smallest subnormal, 2^-24, everything rounds to a signed zero.
    if (e < -10) return static_cast<std::uint16_t>(sign);
    // A subnormal half has no implied leading one, so it is made explicit before the shift; the
    // shift runs from 14 at e = 0 to 24 at e = -10.
    mant |= 0x800000u;
    const int shift = 14 - e;
    std::uint32_t half = mant >> shift;
    const std::uint32_t rest = mant & ((1u << shift) - 1);
    const std::uint32_t mid = 1u << (shift - 1);
    if (rest > mid || (rest == mid && (half & 1))) ++half;
    return static_cast<std::uint16_t>(sign | half);
  }
  std::uint32_t half = (static_cast<std::uint32_t>(e) << 10) | (mant >> 13);
  const std::uint32_t rest = mant & 0x1FFFu;
  // A carry out of the mantissa gives the next power of two, and 65520 becomes infinity.
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1))) ++half;  // may carry into the exponent
  return static_cast<std::uint16_t>(sign | half);
}

std::array<std::uint32_t, 4> pack_fade(const Edges& widths, const Edges& origin,
                                       const Edges& clip) {
  auto half = [](float w) {
    // 65504 is the largest finite half, so large or infinite widths stay finite; a NaN passes
    // through as NaN.
    if (!std::isnan(w)) w = std::clamp(w, -65504.0f, 65504.0f);
    return std::uint32_t{to_half(w)};
  };
  auto offset = [](float width, float inside) -> std::uint32_t {
    // A side without a width has no offset, which also avoids dividing by zero.
    if (width == 0 || std::isnan(width)) return 0;
    float t = inside / std::fabs(width);
    t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    // The share of the fade already cut away by the clip, in 255ths: width 8 with the clip 2
    // pixels inside gives 0.25 and the byte 64.
    return saturate<std::uint32_t>(t * 255.0f + 0.5f);
  };
  std::array<std::uint32_t, 4> words{};
  words[0] = half(widths.left) | (half(widths.top) << 16);
  words[1] = half(widths.right) | (half(widths.bottom) << 16);
  // One byte per side, left lowest. The fourth word stays 0, so corner radii must be packed after
  // this result is stored in a record.
  words[2] = offset(widths.left, clip.left - origin.left) |
             (offset(widths.top, clip.top - origin.top) << 8) |
             (offset(widths.right, origin.right - clip.right) << 16) |
             (offset(widths.bottom, origin.bottom - clip.bottom) << 24);
  return words;
}

std::uint32_t pack_clip_radii(const Edges& clip, const Vec4& radii) {
  // fmin and fmax let a NaN side lose.
  const float half =
      std::fmax(0.5f * std::fmin(clip.right - clip.left, clip.bottom - clip.top), 0.0f);
  const quarl::Corners r{radii.x, radii.y, radii.z, radii.w};
  quarl::Corners c, signed_c;
  bool any_negative = false;
  for (std::size_t i = 0; i < 4; ++i) {
    // Above 0x5FFFFFFF a uniform word could read as a packed one.
    c[i] = std::fmin(std::fmin(std::fabs(r[i]), half), 3.6893486e19f);
    signed_c[i] = r[i] < 0 && c[i] > 0 ? -c[i] : c[i];
    any_negative = any_negative || signed_c[i] < 0;
  }
  if (signed_c[0] == signed_c[1] && signed_c[1] == signed_c[2] && signed_c[2] == signed_c[3]) {
    // The sign is kept in the float itself. Zero radii give the word 0, which `end_layer` reads as
    // unrounded.
    return c[0] == 0 ? 0 : std::bit_cast<std::uint32_t>(signed_c[0]);
  }
  const bool coarse = std::max({c[0], c[1], c[2], c[3]}) > 63.5f;
  // Bits 29 and 30 together mark a packed word; the cap above keeps a uniform radius from having
  // both. Radii 8, 8, 0, 0 in a large clip give 0x60000810.
  std::uint32_t word = (1u << 29) | (1u << 30);
  if (coarse) word |= 1u << 28;
  // One bit for the whole word: a single negative corner marks all four as continuous.
  if (any_negative) word |= 1u << 31;
  for (std::size_t i = 0; i < 4; ++i) {
    // Half-pixel steps reach 63.5 in 7 bits; the coarse form uses 2-pixel steps and stops at 254.
    const float units = round_half_away(c[i] * (coarse ? 0.5f : 2.0f));
    word |= std::min(saturate<std::uint32_t>(units), 127u) << (7 * i);
  }
  return word;
}

Instance Instance::begin_layer(const Vec4& rect, const Edges& clip, const LayerSpec& spec) {
  Instance out;
  out.rect = rect;
  // `fmin` ignores a NaN, so a NaN opacity becomes 1.
  out.fill.w = std::fmax(std::fmin(spec.opacity, 1.0f), 0.0f);
  out.params = {spec.plus_lighter ? 1.0f : 0.0f, kind::kLayer,
                std::fmax(std::fmin(spec.blur, 64.0f), 0.0f), 0};
  out.clip = as_vec(clip);
  out.fade[3] = pack_clip_radii(clip, {spec.radius, spec.radius, spec.radius, spec.radius});
  return out;
}

void Instance::round_clip_corners(const Vec4& corners) {
  fade[3] = pack_clip_radii(clip_edges(), corners);
}

namespace {

constexpr std::array<std::uint32_t, 4> kNoFade{};

bool unclipped(const Vec4& clip, const std::array<std::uint32_t, 4>& fade) {
  return clip == as_vec(kUnclipped) && fade == kNoFade;
}

Vec4 times(const Vec4& v, float k) { return {v.x * k, v.y * k, v.z * k, v.w * k}; }

}  // namespace

void end_layer(std::vector<Instance>& draw, std::vector<native_surface::SurfaceDraw>& surfaces,
               std::vector<std::uint32_t>& spring_ids, std::size_t start,
               std::size_t first_surface) {
  if (start >= draw.size()) quarl::fatal("quarl: end_layer: the layer's start is not a record");
  if (first_surface > surfaces.size()) {
    quarl::fatal("quarl: end_layer: the first surface lies past the surface list");
  }
  const Instance& begin = draw[start];
  const std::size_t n = draw.size() - start - 1;
  const std::size_t k = surfaces.size() - first_surface;
  const float op = begin.fill.w;

  // Dissolving needs at most one content and no effect on the group as a whole, such as blur or
  // plus-lighter. An empty layer qualifies too.
  bool trivial = n + k <= 1 && begin.params.x == 0 && begin.params.z == 0 && begin.params.w == 0;
  if (trivial && n + k == 1) {
    trivial = begin.radii == Vec4{} && begin.border.y == 0 &&
              (n == 0 || !draw[start + 1].is(kind::kEffect) || op == 1);
  }
  bool content_unclipped = true;
  if (n == 1) content_unclipped = unclipped(draw[start + 1].clip, draw[start + 1].fade);
  if (k == 1) {
    const auto& s = surfaces[first_surface];
    content_unclipped = unclipped(as_vec(s.clip), s.fade);
  }
  // A record holds one clip, so the layer's can move down only if the content has none of its own;
  // a rounded layer clip is never moved. Otherwise the layer itself must be unclipped to dissolve.
  const bool hand_down = begin.fade[3] == 0 && content_unclipped;

  if (!trivial || !(hand_down || unclipped(begin.clip, begin.fade))) {
    Instance end;
    end.params.y = kind::kScopeEnd;
    draw.push_back(end);
    if (spring_ids.size() > start) spring_ids.push_back(spring_ids[start]);
    return;
  }

  if (n == 1) {
    Instance& content = draw[start + 1];
    if (hand_down) {
      content.clip = begin.clip;
      content.fade = begin.fade;
    }
    // Colours are premultiplied, so all four lanes scale. `uv` scales only for gradients, where it
    // holds a colour; for a glyph it holds atlas coordinates.
    content.fill = times(content.fill, op);
    content.border = times(content.border, op);
    if (content.is(kind::kGradient)) content.uv = times(content.uv, op);
    if (content.is(kind::kGradient) || content.is(kind::kRect)) content.params.w *= op;
  }
  if (k == 1) {
    auto& s = surfaces[first_surface];
    if (hand_down) {
      s.clip = {begin.clip.x, begin.clip.y, begin.clip.z, begin.clip.w};
      s.fade = begin.fade;
    }
    s.opacity *= op;
    // The opening record is about to go, which shifts everything after it down by one.
    s.position -= 1;
  }
  // Must come last: `begin` refers to this element, and its clip and fade are read above.
  draw.erase(draw.begin() + static_cast<std::ptrdiff_t>(start));
  if (spring_ids.size() > start) {
    spring_ids.erase(spring_ids.begin() + static_cast<std::ptrdiff_t>(start));
  }
}

}  // namespace quarl::render
