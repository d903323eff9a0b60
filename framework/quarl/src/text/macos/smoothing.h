// Outline glyphs rasterised the way the platform's smoothed text looks: emboldened by ink
// lightness and size, x-height and cap height snapped at small sizes, slanted on request, placed
// at subpixel offsets, and put into the atlas.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "text/atlas.h"
#include "text/macos/outline.h"
#include "text/platform/font.h"
#include "text/platform/scaler.h"

namespace quarl::text::macos::smoothing {

namespace hint {

struct HintMetrics {
  double units_per_em = 0;
  double x_top = 0;    // top of "o"
  double cap_top = 0;  // top of "X"
  double y_max = 0;    // head.yMax
  double band = 0;     // a family's own height in design units
};

// The family band by PostScript name.
double band_for(std::string_view postscript_name);
std::optional<HintMetrics> truetype_metrics(const platform::FontRef& font,
                                            std::span<const std::int16_t> coords,
                                            platform::ScaleContext& context);

// A piecewise-linear vertical map, continuous, in pixels (y up).
struct VerticalMap {
  double g = 0, d = 0, c = 0, b = 0, e = 0, h = 0, a = 0, i = 0, k0 = 0, k1 = 0;
  // The chosen targets (x-height, cap height) in whole pixels.
  double o_target = 0, x_target = 0;
  double operator()(double y) const;
};
std::optional<VerticalMap> autohint(const HintMetrics& m, float px, double d);

}  // namespace hint

struct Request {
  platform::FontRef font;
  std::span<const std::int16_t> coords;
  std::uint64_t font_id = 0;
  std::uint32_t face_index = 0;
  std::uint64_t variations = 0;
  double dilation = 0;
  float px = 0;
  double x_offset = 0;  // x_bin / 60
  double y_offset = 0;  // y_bin / 4
  std::uint16_t glyph = 0;
  std::uint8_t synth = 0;
};

struct Answer {
  enum class Kind : std::uint8_t { Empty, Placed, Refused } kind = Kind::Empty;
  atlas::AtlasGlyph placed;
};

// The outline `rasterize` would cover, and its mask, without touching an atlas.
struct Rendered {
  Outline outline;
  platform::Mask mask;
};

class Smoothing {
 public:
  struct MetricsKey {
    std::uint64_t font = 0;
    std::uint32_t index = 0;
    std::uint64_t variations = 0;
    friend bool operator==(const MetricsKey&, const MetricsKey&) = default;
  };
  struct MetricsKeyHash {
    std::size_t operator()(const MetricsKey& k) const;
  };

  Answer rasterize(const Request& request, platform::ScaleContext& context, atlas::Atlas& atlas);
  // Steps before the atlas; nothing when the glyph has no outline.
  std::optional<Rendered> render(const Request& request, platform::ScaleContext& context);

  std::uint8_t flags() const {
    return std::uint8_t((dilate ? 1 : 0) | (flattening ? 2 : 0) | (tt_metrics ? 4 : 0));
  }

  std::vector<std::uint8_t> levels;
  std::unordered_map<MetricsKey, std::optional<hint::HintMetrics>, MetricsKeyHash> metrics;
  bool dilate = true, flattening = true, tt_metrics = true;
};

}  // namespace quarl::text::macos::smoothing
