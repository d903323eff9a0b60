// The glyph scaling facility: outlines of one face at a size and variation, its character map
// and names, and the path mask rasteriser that turns outlines into coverage.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "text/macos/outline.h"
#include "text/platform/font.h"

namespace quarl::text::platform {

// Per text system; owns the FreeType library its scalers use.
class ScaleContext {
 public:
  ScaleContext();
  ~ScaleContext();
  ScaleContext(const ScaleContext&) = delete;
  ScaleContext& operator=(const ScaleContext&) = delete;
  ScaleContext(ScaleContext&& o) noexcept : library_(std::exchange(o.library_, nullptr)) {}
  ScaleContext& operator=(ScaleContext&& o) noexcept {
    std::swap(library_, o.library_);
    return *this;
  }
  void* library() const { return library_; }

 private:
  void* library_ = nullptr;
};

// One face with normalized coordinates (2.14) whose outlines come out in design units.
class Scaler {
 public:
  // Nothing when the bytes do not open as face `font.index`.
  static std::optional<Scaler> open(ScaleContext& context, const FontRef& font,
                                    std::span<const std::int16_t> coords);
  Scaler(Scaler&&) noexcept;
  Scaler& operator=(Scaler&&) noexcept;
  ~Scaler();

  std::uint16_t units_per_em() const;
  // The glyph's outline times `scale` (y up); empty when it has none.
  macos::smoothing::Outline outline(std::uint32_t glyph, double scale) const;
  // Through the character map, retrying at c + 0xF000 on a symbol map; 0 when unmapped.
  std::uint32_t glyph_for(char32_t c) const;
  bool symbol_map() const;
  std::optional<std::string> postscript_name() const;
  const FontRef& font() const { return font_; }

 private:
  Scaler() = default;
  FontRef font_;
  void* hb_font_ = nullptr;
  void* ft_face_ = nullptr;
};

// A coverage image: `left` columns right of the origin, `top` rows above the baseline, rows from
// the top down, non-zero winding.
struct Mask {
  std::int32_t left = 0, top = 0;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> coverage;
};
// Placement from the outline's pixel-aligned control box (single-precision points).
Mask rasterize_mask(ScaleContext& context, const macos::smoothing::Outline& path);

}  // namespace quarl::text::platform
