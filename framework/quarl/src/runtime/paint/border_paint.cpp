/*
 * Builds records and boxes by value and appends nothing, so the caller decides where they go in
 * the draw order. Corner radii carry their kind in their sign, so shrinking works on the magnitude
 * alone.
 */
#include "runtime/paint/border_paint.h"

#include <algorithm>
#include <cmath>

namespace quarl::runtime::border_paint {

render::Instance inset_shadow(const shadow_paint::Shadow& shadow, const render::Vec4& colour,
                              const render::Vec4& rect, const render::Vec4& radii,
                              const render::Edges& clip, const render::Edges& fade_widths,
                              float length_scale, float blur_scale) {
  render::Instance out;
  out.rect = rect;
  out.radii = radii;
  out.fill = colour;
  // Half the scaled blur, but at least 0.5 once there is any: blur 0.4 at scale 2 gives 0.5, not
  // 0.4.
  const float sigma = shadow.blur > 0 ? std::fmax(shadow.blur * blur_scale * 0.5f, 0.5f) : 0;
  out.params = {shadow.spread * length_scale, render::kind::kInsetShadow, sigma, 1};
  out.uv = {shadow.offset_x * length_scale, shadow.offset_y * length_scale, 0, 0};
  out.clip = render::as_vec(clip);
  // The clip doubles as the fade origin here; the build walk overwrites `fade` because its fades
  // can start elsewhere.
  out.fade = render::pack_fade(fade_widths, clip, clip);
  return out;
}

namespace {

// Magnitude less `by`, not below 0, sign kept.
float shrunk(float r, float by) { return std::copysign(std::fmax(std::fabs(r) - by, 0.0f), r); }

}  // namespace

// Each corner loses the wider of its two borders: -12 beside widths 3 and 5 becomes -7. Borders
// wider than the box leave size 0.
InnerBox inset_box(const render::Vec4& rect, const render::Vec4& radii,
                   const render::Vec4& widths) {
  const float top = widths.x, right = widths.y, bottom = widths.z, left = widths.w;
  return {{rect.x + left, rect.y + top, std::fmax(rect.z - left - right, 0.0f),
           std::fmax(rect.w - top - bottom, 0.0f)},
          {shrunk(radii.x, std::fmax(left, top)), shrunk(radii.y, std::fmax(top, right)),
           shrunk(radii.z, std::fmax(right, bottom)), shrunk(radii.w, std::fmax(bottom, left))}};
}

render::Instance fill_under(const render::Instance& bordered, bool allow_inset) {
  const float l = std::fmax(std::fmin(bordered.params.w, 1.0f), 0.000001f);
  const bool gradient = bordered.is(render::kind::kGradient);
  // Dividing by `params.w` recovers the border's own alpha: 0.5 at 0.5 still counts as opaque.
  const bool opaque = bordered.border.w / l > 0.999f && (!gradient || bordered.uv.w / l > 0.999f);
  const render::Vec4& r = bordered.radii;
  const bool rounded = r.x != 0 || r.y != 0 || r.z != 0 || r.w != 0;
  render::Instance out;
  out.rect = bordered.rect;
  out.radii = bordered.radii;
  // Without a gradient, a filled `uv` holds per-side widths, which one uniform inset would not
  // fit.
  if (opaque && allow_inset && rounded && (gradient || bordered.uv == render::Vec4{})) {
    const float b = bordered.params.x / 2;
    out.rect = {out.rect.x + b, out.rect.y + b, std::fmax(out.rect.z - 2 * b, 0.0f),
                std::fmax(out.rect.w - 2 * b, 0.0f)};
    out.radii = {shrunk(r.x, b), shrunk(r.y, b), shrunk(r.z, b), shrunk(r.w, b)};
  }
  out.fill = bordered.fill;
  // Width 0 and an empty `uv` drop the ring, its side widths and any second colour.
  out.params = {0, render::kind::kRect, bordered.params.z, bordered.params.w};
  out.clip = bordered.clip;
  out.fade = bordered.fade;
  return out;
}

}  // namespace quarl::runtime::border_paint
