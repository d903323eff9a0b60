// Line breaking that indents lists, quotes and code blocks per paragraph and keeps pills whole.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "text/engine/layout.h"
#include "text/model.h"

namespace quarl::text::line_break {

// Pill boxes have bit 62 set; bit 0 tells the trailing box; the rest is the pill's index.
inline constexpr std::uint64_t kPillBit = std::uint64_t{1} << 62;
inline bool is_pill_box(std::uint64_t id) { return id & kPillBit; }
inline std::uint64_t pill_box_id(std::size_t pill, bool trailing) {
  return kPillBit | (std::uint64_t{pill} << 1) | (trailing ? 1 : 0);
}
inline std::size_t pill_index(std::uint64_t id) {
  return static_cast<std::size_t>((id >> 1) & ~(std::uint64_t{3} << 60));
}

void break_lines_with_blocks(engine::Layout& layout, std::span<const model::Block> blocks,
                             bool wrap, float font_size, float scale, float max_width);

}  // namespace quarl::text::line_break

namespace quarl::text::line_metrics {

// How much shorter streamed text should measure, in points (quantised to 1/64).
float stream_height_lag(const engine::Layout& layout, float width, float scale);

}  // namespace quarl::text::line_metrics
