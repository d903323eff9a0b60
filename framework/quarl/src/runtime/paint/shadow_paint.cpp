/*
 * Turns a box and its shadow settings into draw records. The caller starts from shadow_box, sets
 * clip, fades, opacity, cutout or banding on the result, then hands it to push_shadow. That scales
 * the shadow to device pixels and picks a plain rectangle for a sharp shadow or a shadow record
 * for the rest.
 */
#include "runtime/paint/shadow_paint.h"

#include <cmath>

#include "render/blend.h"
#include "runtime/paint/bands.h"

namespace quarl::runtime::shadow_paint {

namespace {

// Grown by the spread with its sign kept, so that a continuous corner stays continuous.
float grown(float r, float s) {
  // With a spread of 4, 12 becomes 16 and -12 becomes -16. A square corner stays square, and a
  // negative spread stops at 0 instead of flipping the sign.
  if (r > 0) return std::fmax(r + s, 0.0f);
  if (r < 0) return -std::fmax(-r + s, 0.0f);
  return 0;
}

}  // namespace

ShadowBox shadow_box(const render::Vec4& box, const render::Vec4& radii, float scale, bool srgb) {
  ShadowBox sb;
  sb.origin = {box.x, box.y};
  sb.size = {box.z, box.w};
  sb.radii = radii;
  sb.band_radii = radii;
  sb.length_scale = scale;
  sb.blur_scale = scale;
  sb.srgb = srgb;
  return sb;
}

void push_shadow(std::vector<render::Instance>& draw, const Shadow& shadow,
                 const color::Color& colour, const ShadowBox& box) {
  const float ox = shadow.offset_x * box.length_scale, oy = shadow.offset_y * box.length_scale;
  const float s = shadow.spread * box.length_scale;
  // The spread grows every side: a width of 100 with a spread of 4 gives 108.
  const render::Vec4 rect{box.origin[0] + ox - s, box.origin[1] + oy - s, box.size[0] + 2 * s,
                          box.size[1] + 2 * s};
  const render::Vec4 radii{grown(box.radii.x, s), grown(box.radii.y, s), grown(box.radii.z, s),
                           grown(box.radii.w, s)};

  render::Instance out;
  out.rect = rect;
  out.radii = radii;
  out.clip = render::as_vec(box.clip);
  out.fade = render::pack_fade(box.fade_widths, box.clip, box.clip);
  const render::Vec4 premultiplied = render::blend::premul(colour, box.srgb, box.opacity);
  const bool offset = ox != 0 || oy != 0;
  // An offset sharp shadow with a cutout goes on below, where the cutout is written.
  if (shadow.blur <= 0 && !(offset && box.cutout)) {
    if (!offset) {
      // Without offset or a positive spread, a sharp shadow has nothing outside its box.
      if (!(s > 0)) return;
      out.border = premultiplied;  // only the spread shows around the box
      out.params = {s, render::kind::kRect, 0, 1};
    } else {
      out.fill = premultiplied;
      out.params = {0, render::kind::kRect, 0, 1};
    }
    draw.push_back(out);
    return;
  }

  const float blur = shadow.blur <= 0 ? 0 : shadow.blur;
  // A blur of 8 at scale 2 gives a sigma of 8; the floor of 0.5 serves the sharp cutout case.
  const float sigma = std::fmax(blur * box.blur_scale * 0.5f, 0.5f);
  out.fill = premultiplied;
  out.params = {0, render::kind::kShadow, sigma, 1};
  if (box.cutout) {
    // The cutout's radius takes the fourth corner's place in the record, and `uv` holds the cut
    // box relative to the shadow's rectangle.
    out.radii.w = box.cutout_radius;
    out.uv = {box.origin[0] - rect.x, box.origin[1] - rect.y, box.size[0], box.size[1]};
  }
  if (!box.banded) {
    draw.push_back(out);
    return;
  }
  // The inset keeps the hidden interior clear of the box's rounded corners, where the shadow can
  // show.
  const float inset = bands::largest_extent(box.band_radii) + 1;
  const float x0 = box.origin[0] - rect.x, y0 = box.origin[1] - rect.y;
  bands::push(draw, out,
              {x0 + inset, y0 + inset, x0 + box.size[0] - inset, y0 + box.size[1] - inset},
              3 * sigma + 1);
}

}  // namespace quarl::runtime::shadow_paint
