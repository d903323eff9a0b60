/*
 * Fills in draw records for icons, rectangles, glyphs and images, and works out the smaller values
 * painting needs beside them: caret geometry, block indents, paint counts and the clear colour.
 * Each record maker hands its clip to pack_fade twice, as the place where the soft edges start and
 * as the clip itself. A quad from the text system goes through glyph_or_image, which builds either
 * a tinted glyph or an image, and zoom_glyph can then move and scale that finished record without
 * building it again.
 */
#include "runtime/paint/paint_helpers.h"

#include <algorithm>
#include <cmath>

#include "el/input.h"
#include "el/text_spec.h"
#include "quarl_base/fatal.h"
#include "quarl_base/numeric.h"
#include "render/blend.h"
#include "runtime/commit/system_text.h"
#include "runtime/commit/text_layout.h"
#include "runtime/paint/paint_content_place.h"
#include "runtime/state/types.h"
#include "text/cursor.h"

namespace quarl::runtime::paint_helpers {

namespace {

// The tolerance absorbs float error from layout: 10.001 counts as whole, 10.003 does not. A NaN
// fails the comparison and so counts as not whole.
bool near_whole(float v) { return std::fabs(v - round_half_away(v)) <= 1.0f / 512.0f; }

}  // namespace

Instance icon_inst(const text::atlas::GlyphQuad& quad, std::array<float, 2> origin,
                   const Vec4& colour, const Edges& clip, const Edges& fade_widths, float size,
                   float angle) {
  // At least 1, so that an empty quad cannot make the division by s below blow up.
  const float s = std::fmax(quad.w, 1.0f);
  const render::blend::AtlasRow at = render::blend::atlas_row(quad.v);
  const auto [x, y] = origin;
  Instance out;
  if (angle == 0 && near_whole(x) && near_whole(y) && std::fabs(size - s) <= 1.0f / 512.0f) {
    out.rect = {round_half_away(x), round_half_away(y), s, s};
    // A zero width and height in uv mark a glyph sampled texel for texel; zoom_glyph looks for
    // that zero.
    out.uv = {quad.u, at.row, 0, 0};
  } else {
    // One more texel on every side lets bilinear filtering reach the transparent border.
    const float k = size / s;
    // The margin is one texel at the drawn scale, so rect and uv grow alike. A 16 texel icon drawn
    // at 24 has k = 1.5: the rectangle becomes 27 wide over 18 texels, which is still 1.5 pixels a
    // texel.
    out.rect = {x - k, y - k, size + 2 * k, size + 2 * k};
    out.uv = {quad.u - 1, at.row - 1, s + 2, s + 2};
  }
  out.fill = colour;
  out.params = {angle, render::kind::kGlyph, static_cast<float>(at.page), 1};
  out.clip = render::as_vec(clip);
  out.fade = render::pack_fade(fade_widths, clip, clip);
  return out;
}

Instance rect_inst(const Vec4& rect, const Vec4& colour, const Edges& clip,
                   const Edges& fade_widths, float radius) {
  Instance out;
  out.rect = rect;
  out.radii = {radius, radius, radius, radius};
  out.fill = colour;
  out.params = {0, render::kind::kRect, 0, 1};
  out.clip = render::as_vec(clip);
  out.fade = render::pack_fade(fade_widths, clip, clip);
  return out;
}

float ink_exponent(const Vec4& colour) {
  // The colour is premultiplied, so dividing by alpha brings back the ink's own lightness. Alpha
  // must be above 0, which glyph_or_image tests before calling.
  const float luma = (0.2126f * colour.x + 0.7152f * colour.y + 0.0722f * colour.z) / colour.w;
  // Black ink gives 1.12 and white ink 0.45; the clamp keeps every other lightness between them.
  return 1.12f - 0.67f * std::fmax(std::fmin(luma, 1.0f), 0.0f);
}

std::optional<Instance> glyph_or_image(const text::atlas::GlyphQuad& quad,
                                       const InlineImages& images, bool ink_contrast,
                                       const Vec4& colour, const Edges& clip,
                                       const Edges& fade_widths) {
  if (quad.color == 0) {
    Instance out = render::blend::glyph(quad, colour, clip, fade_widths);
    if (ink_contrast && colour.w > 0) out.params.w = ink_exponent(colour);
    return out;
  }
  // Quad colours count inline images from 1, because 0 means an ordinary glyph.
  const std::size_t index = quad.color - 1;
  if (index >= images.count) quarl::fatal("quarl: glyph_or_image: no such inline image");
  // An InlineImages without a place function is allowed: its images are left out, not treated as
  // an error.
  const std::optional<ImagePlacement> placed =
      images.place ? images.place(index, quad.w, quad.h) : std::nullopt;
  if (!placed) return std::nullopt;
  const auto& t = placed->texels;
  // Only the alpha of the text colour reaches the image; its own colours stay as they are.
  return image_inst({quad.x, quad.y, quad.w, quad.h}, {}, colour.w, *placed,
                    {static_cast<float>(t[0]), static_cast<float>(t[1]), static_cast<float>(t[2]),
                     static_cast<float>(t[3])},
                    clip, fade_widths);
}

Instance image_inst(const Vec4& rect, const Vec4& radii, float alpha, const ImagePlacement& at,
                    const Vec4& texels, const Edges& clip, const Edges& fade_widths) {
  Instance out;
  out.rect = rect;
  out.radii = radii;
  out.fill = {0, 0, 0, alpha};
  // The page sits in the first parameter here, whereas a glyph record carries it in the third.
  out.params = {static_cast<float>(at.page), render::kind::kImage, at.premultiplied ? 1.0f : 0.0f,
                1};
  out.uv = texels;
  out.clip = render::as_vec(clip);
  out.fade = render::pack_fade(fade_widths, clip, clip);
  return out;
}

Instance zoom_glyph(const Instance& record, std::array<float, 2> target,
                    std::array<float, 2> source, float scale) {
  // Returning the record untouched keeps a texel for texel glyph in that form.
  if (scale == 1 && target == source) return record;
  Instance out = record;
  // The atlas footprint equals the unscaled rectangle and has to be written down before that is
  // scaled. A 10 by 12 glyph zoomed by 1.5 covers 15 by 18 pixels but still samples 10 by 12
  // texels.
  if (out.params.y == render::kind::kGlyph && out.uv.z == 0) {
    out.uv.z = record.rect.z;
    out.uv.w = record.rect.w;
  }
  // With source 40, target 100 and scale 2, a record at x = 44 lands on 108.
  out.rect = {target[0] + (record.rect.x - source[0]) * scale,
              target[1] + (record.rect.y - source[1]) * scale, record.rect.z * scale,
              record.rect.w * scale};
  return out;
}

std::optional<CaretGeometry> input_caret(const types::Node& node, const Edges& box, bool snap,
                                         PathMap<float>& scrolls, float a, float z) {
  if (!node.text || !node.text_layout || !node.input) return std::nullopt;
  const el::text_spec::TextSpec& spec = **node.text;
  const text::engine::Layout& layout = *node.text_layout;
  const text_place::Edges edges = text_place::edges(node, box, a, z);
  float start = text_place::line_start(spec, layout, edges, a);
  // The scroll offset is unscaled, so it takes the node scale before it is subtracted.
  if (node.input->single_line) start -= a * text_place::line_scroll(node, scrolls, edges, a, z);

  const std::string_view shown = layout.text();
  // The index is capped at the end of the laid-out text, so the cursor lookup never points past
  // it.
  const std::size_t index =
      std::min<std::size_t>(text_layout::caret_index(node.input->edit, shown), shown.size());
  const text::engine::Rect g =
      text::cursor::cursor_geometry({index, text::engine::Affinity::Downstream}, layout, 1.5f * z);
  // Where the cursor rectangle has no height, the font's own line height stands in.
  const float h = g.y1 > g.y0 ? static_cast<float>(g.y1 - g.y0) * a
                              : text_place::line_height(spec.font) * z * a;
  const float px = start + static_cast<float>(g.x0) * a;
  const float py = edges.top + static_cast<float>(g.y0) * a;
  float x = px, width = std::fmax(1.5f * z * a, 1.0f);
  // At unit scale the caret snaps to whole pixels, counted from the box's fraction when snap is
  // set. With box.left = 10.4 and px = 25.7, x becomes round(25.3) + 0.4 = 25.4. At other scales x
  // stays unrounded, so the caret moves smoothly with a zoom.
  if (std::fabs(a - 1) <= 0.00001f) {
    float f = snap ? box.left - round_half_away(box.left) : 0.0f;
    if (std::fabs(f) < 1.0f / 64) f = 0;
    x = round_half_away(px - f) + f;
    width = std::fmax(round_half_away(1.5f * z), 1.0f);
  }
  // The caret is inset by a tenth of the line at both ends: a 20 pixel line gives 16 pixels
  // starting 2 down. The input method's area starts at the unsnapped position and keeps the full
  // line height.
  return CaretGeometry{{x, py + 0.1f * h, width, 0.8f * h}, {px / z, py / z, 2 * a, h / z}};
}

float block_indent(const std::optional<edit::model::Block>& block, float font_size, float z,
                   float s) {
  if (!block) return 0;
  float v = 0;
  switch (block->kind) {
    case edit::model::Block::kBullet:
    case edit::model::Block::kNumbered:
      // Levels above 3 share the fourth indent. A 14 point font gives a step of 20, so level 1 is
      // indented by 40. Blocks::marker_x uses the same step and cap; change both together or
      // markers drift from their text.
      v = static_cast<float>(std::min<int>(block->level, 3) + 1) *
          std::fmax(round_half_away(1.45f * font_size), 18.0f);
      break;
    case edit::model::Block::kQuote:
      v = std::fmax(round_half_away(1.1f * font_size), 14.0f);
      break;
    case edit::model::Block::kCode:
      v = std::fmax(round_half_away(0.75f * font_size), 10.0f);
      break;
    default:
      break;
  }
  // Rounding comes before the text scale s is applied, so the indent grows evenly while s changes.
  return round_half_away(v * z) * s;
}

std::size_t own_paints(const Paints& p) {
  // A border counts once, even with a second colour at the bottom.
  const bool border = p.border_width > 0 && (p.border_alpha > 0 || p.bottom_border);
  return std::size_t{border} + std::size_t{p.second_background} + std::size_t{p.fill_alpha > 0} +
         std::size_t{p.shape} + std::size_t{p.image} + std::size_t{p.shadows} + std::size_t{p.text};
}

std::size_t own_paints(const types::Node& node) {
  const auto& visual = *node.paint.visual;
  Paints p;
  p.border_width = node.paint.border_width;
  p.border_alpha = node.paint.border_color.a;
  // Either kind of gradient, or both, counts as one second background.
  p.second_background =
      static_cast<bool>(visual.gradient) || static_cast<bool>(visual.angled_gradient);
  p.fill_alpha = node.paint.fill_color.a;
  p.shape = static_cast<bool>(visual.shape);
  p.image = visual.image.has_value();
  p.shadows = !visual.shadows.empty();
  p.text = node.text.has_value();
  return own_paints(p);
}

Vec4 clear_color(bool transparent, const std::optional<color::Color>& root_fill, bool srgb) {
  if (transparent) return {0, 0, 0, 0};
  if (!root_fill) return {0, 0, 0, 1};
  const color::Color c = render::blend::encode(*root_fill, srgb);
  return {c.r, c.g, c.b, 1};
}

}  // namespace quarl::runtime::paint_helpers
