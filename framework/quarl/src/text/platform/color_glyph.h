// Colour glyphs through FreeType: colour-layer outlines with palette 0, and colour bitmap strikes
// scaled to the wanted size.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "text/platform/scaler.h"

namespace quarl::text::platform {

struct ColorImage {
  std::int32_t left = 0, top = 0;  // bearings as for coverage masks
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, rows from the top
};

// Whether the face has colour bitmap strikes, or colour layers with a palette.
bool has_color(const FontRef& font);
// The glyph as a colour image at px: its colour layers first, then its best strike. Nothing when
// the glyph has neither.
std::optional<ColorImage> render_color(ScaleContext& context, const FontRef& font,
                                       std::uint32_t glyph, float px);

// Straight RGBA from premultiplied BGRA.
void unpremultiply_bgra(std::vector<std::uint8_t>& pixels);
// Area-averaged resampling of straight RGBA (averaged premultiplied, so edges keep their colour).
std::vector<std::uint8_t> resample(const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                                   std::uint32_t height, std::uint32_t to_width,
                                   std::uint32_t to_height);

}  // namespace quarl::text::platform
