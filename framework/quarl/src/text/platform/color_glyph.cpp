/*
 * Renders a glyph as a straight-alpha RGBA image with FreeType. render_color opens a face for the
 * call, tries the colour layers at the exact size, then falls back to the closest bitmap strike,
 * which resample brings to the wanted size. Both routes pass through from_slot, which copies the
 * pixels out of the face and has unpremultiply_bgra convert them.
 */
#include "text/platform/color_glyph.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_COLOR_H

#include <algorithm>
#include <cmath>
#include <memory>

namespace quarl::text::platform {
namespace {

// Runs before the FreeType library goes away as long as the ScaleContext outlives the face;
// closing a face after its library is invalid.
struct FaceClose {
  void operator()(FT_FaceRec_* f) const { FT_Done_Face(f); }
};
using FacePtr = std::unique_ptr<FT_FaceRec_, FaceClose>;

// FreeType reads the bytes in place and does not copy them, so the font's data must stay alive as
// long as the returned face.
FacePtr open_face(ScaleContext& context, const FontRef& font) {
  const auto bytes = font.data.bytes();
  if (context.library() == nullptr || bytes.empty() || font.index >= face_count(bytes))
    return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(static_cast<FT_Library>(context.library()), bytes.data(),
                         static_cast<FT_Long>(bytes.size()), static_cast<FT_Long>(font.index),
                         &face) != 0) {
    return nullptr;
  }
  return FacePtr(face);
}

// Gives nothing for a bitmap that is not BGRA, such as the grey one of a glyph without colour
// layers, and for an empty one. The pixels are copied because the slot is reused by the next load.
std::optional<ColorImage> from_slot(FT_GlyphSlot slot) {
  const FT_Bitmap& b = slot->bitmap;
  if (b.pixel_mode != FT_PIXEL_MODE_BGRA || b.width == 0 || b.rows == 0) return std::nullopt;
  ColorImage img;
  img.width = b.width;
  img.height = b.rows;
  img.left = slot->bitmap_left;
  img.top = slot->bitmap_top;
  img.rgba.resize(std::size_t{b.width} * b.rows * 4);
  for (unsigned y = 0; y < b.rows; ++y) {
    // A negative pitch means the rows lie bottom up in memory, so the last one is read first.
    const std::uint8_t* row = b.pitch >= 0 ? b.buffer + std::size_t(b.pitch) * y
                                           : b.buffer + std::ptrdiff_t(-b.pitch) * (b.rows - 1 - y);
    std::copy_n(row, std::size_t{b.width} * 4, img.rgba.data() + std::size_t{b.width} * 4 * y);
  }
  unpremultiply_bgra(img.rgba);
  return img;
}

}  // namespace

// Judges the face by its tables alone; a particular glyph may still have no colour image.
bool has_color(const FontRef& font) {
  const bool strikes = table(font, tag("CBDT")) || table(font, tag("sbix"));
  return strikes || (table(font, tag("COLR")) && table(font, tag("CPAL")));
}

void unpremultiply_bgra(std::vector<std::uint8_t>& p) {
  for (std::size_t i = 0; i + 3 < p.size(); i += 4) {
    const std::uint8_t b = p[i], g = p[i + 1], r = p[i + 2], a = p[i + 3];
    auto un = [a](std::uint8_t c) {
      // Half of alpha is added to round to nearest: a colour of 64 at alpha 128 gives (16320 + 64)
      // / 128 = 128. The cap covers a colour greater than its alpha.
      return a == 0 ? std::uint8_t{0}
                    : static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a));
    };
    p[i] = un(r);
    p[i + 1] = un(g);
    p[i + 2] = un(b);
  }
}

// Each target pixel averages the source box it covers, weighting pixels by overlap. From width 3
// to 2 the step is 1.5, so the first target pixel takes all of source pixel 0 and half of pixel 1.
// src must hold w * h * 4 bytes.
std::vector<std::uint8_t> resample(const std::vector<std::uint8_t>& src, std::uint32_t w,
                                   std::uint32_t h, std::uint32_t tw, std::uint32_t th) {
  std::vector<std::uint8_t> out(std::size_t{tw} * th * 4, 0);
  const double sx = double(w) / tw, sy = double(h) / th;
  for (std::uint32_t y = 0; y < th; ++y) {
    const double y0 = y * sy, y1 = (y + 1) * sy;
    for (std::uint32_t x = 0; x < tw; ++x) {
      const double x0 = x * sx, x1 = (x + 1) * sx;
      double acc[4] = {0, 0, 0, 0}, area = 0;
      for (auto yy = static_cast<std::uint32_t>(y0); yy < h && yy < y1; ++yy) {
        const double wy = std::min(y1, yy + 1.0) - std::max(y0, double(yy));
        for (auto xx = static_cast<std::uint32_t>(x0); xx < w && xx < x1; ++xx) {
          const double wt = wy * (std::min(x1, xx + 1.0) - std::max(x0, double(xx)));
          const std::uint8_t* p = &src[(std::size_t{yy} * w + xx) * 4];
          const double a = p[3] / 255.0;
          // Weighting by alpha keeps hidden colours out: opaque red beside a transparent pixel
          // averages to red 255 at alpha 128, not to a darker red.
          for (int c = 0; c < 3; ++c) acc[c] += wt * p[c] * a;
          acc[3] += wt * a;
          area += wt;
        }
      }
      std::uint8_t* o = &out[(std::size_t{y} * tw + x) * 4];
      // Nothing visible in the box: the pixel stays transparent black, and the divisions below
      // never see zero.
      if (area <= 0 || acc[3] <= 0) continue;
      for (int c = 0; c < 3; ++c)
        o[c] = static_cast<std::uint8_t>(std::clamp(std::round(acc[c] / acc[3]), 0.0, 255.0));
      o[3] = static_cast<std::uint8_t>(std::clamp(std::round(acc[3] / area * 255), 0.0, 255.0));
    }
  }
  return out;
}

std::optional<ColorImage> render_color(ScaleContext& context, const FontRef& font,
                                       std::uint32_t glyph, float px) {
  FacePtr face = open_face(context, font);
  // Written as a negation so that NaN is refused along with zero and negative sizes.
  if (!face || !(px > 0)) return std::nullopt;
  FT_Face f = face.get();
  if (FT_IS_SCALABLE(f) && table(font, tag("COLR")) && table(font, tag("CPAL"))) {
    FT_Palette_Select(f, 0, nullptr);
    // Mid grey stands in for layers that ask for the text colour, which is not known here.
    FT_Color fg{128, 128, 128, 255};
    FT_Palette_Set_Foreground_Color(f, fg);
    // Sizes are in 1/64 units, and at 72 dpi a point equals a pixel, so 16 px is passed as 1024. A
    // failure in any of these steps falls through to the strikes.
    if (FT_Set_Char_Size(f, 0, static_cast<FT_F26Dot6>(std::lround(px * 64.0)), 72, 72) == 0 &&
        FT_Load_Glyph(f, glyph, FT_LOAD_COLOR | FT_LOAD_NO_HINTING) == 0 &&
        (f->glyph->format == FT_GLYPH_FORMAT_BITMAP ||
         FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) == 0)) {
      if (auto img = from_slot(f->glyph)) return img;
    }
  }
  if (f->num_fixed_sizes <= 0) return std::nullopt;
  // The smallest strike at or above px, else the largest.
  int best = -1, largest = 0;
  for (int i = 0; i < f->num_fixed_sizes; ++i) {
    const double ppem = f->available_sizes[i].y_ppem / 64.0;
    if (ppem > f->available_sizes[largest].y_ppem / 64.0) largest = i;
    if (ppem >= px && (best < 0 || ppem < f->available_sizes[best].y_ppem / 64.0)) best = i;
  }
  // With strikes of 16, 32 and 64, a wanted 20 takes 32 and shrinks it by 0.625, while a wanted
  // 100 takes 64 and enlarges it.
  if (best < 0) best = largest;
  if (FT_Select_Size(f, best) != 0 || FT_Load_Glyph(f, glyph, FT_LOAD_COLOR) != 0)
    return std::nullopt;
  auto img = from_slot(f->glyph);
  if (!img) return std::nullopt;
  const double ppem = f->available_sizes[best].y_ppem / 64.0;
  if (ppem <= 0 || ppem == px) return img;
  const double k = px / ppem;
  // At least one pixel each way, so a small glyph at a small size does not vanish.
  const auto tw = static_cast<std::uint32_t>(std::max(1.0, std::round(img->width * k)));
  const auto th = static_cast<std::uint32_t>(std::max(1.0, std::round(img->height * k)));
  img->rgba = resample(img->rgba, img->width, img->height, tw, th);
  img->width = tw;
  img->height = th;
  // The bearings shrink or grow by the same factor as the image, or the glyph would sit off its
  // origin.
  img->left = static_cast<std::int32_t>(std::round(img->left * k));
  img->top = static_cast<std::int32_t>(std::round(img->top * k));
  return img;
}

}  // namespace quarl::text::platform
