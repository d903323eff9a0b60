// Rectangles that paint draws for a text's decorations and pill chips.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "color/color.h"
#include "text/engine/layout.h"
#include "text/span.h"

namespace quarl::text::decorations {

struct PaintedDeco {
  std::uint32_t ring = 0;  // 1: an outline is drawn
  color::Color ring_color{};
  float ring_width = 0;
  float x = 0, y = 0, w = 0, h = 0;  // pixels
  color::Color color{};
  float radius = 0;
  std::uint32_t last_byte = 0;  // highest text byte covered (0 where not tracked)
};

// One strikethrough request.
struct StrikeRange {
  std::uint32_t start = 0, end = 0;
  std::optional<color::Color> color;
};

// One ring request; a width (points) of 0 or less draws no ring.
struct RingRange {
  color::Color color{};
  std::uint32_t start = 0, end = 0;
  float width = 0;
};

// Strikethrough lines over the ranges, at least `min_thickness` pixels thick.
void strikes(const engine::Layout& layout, std::span<const span::Span> spans,
             std::span<const StrikeRange> ranges, float min_thickness, const color::Color& fallback,
             std::array<float, 2> origin, std::vector<PaintedDeco>& out);
// Boxes behind highlighted ranges, merged along a line.
void highlights(const engine::Layout& layout, std::span<const span::TextHighlight> highlights,
                std::size_t text_length, std::array<float, 2> origin, float scale,
                std::vector<PaintedDeco>& out);
// Rounded span backgrounds (ringed where a ring range overlaps the span) and underlines.
void backgrounds_and_underlines(const engine::Layout& layout, std::span<const span::Span> spans,
                                std::span<const RingRange> rings, float scale,
                                std::array<float, 2> origin, std::vector<PaintedDeco>& out);

}  // namespace quarl::text::decorations
