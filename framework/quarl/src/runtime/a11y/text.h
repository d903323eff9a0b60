// A text element's laid-out lines as assistive clients read them: each character's byte length,
// position and width, where words start, and conversions between byte offsets and (line,
// character) positions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "quarl_base/geometry.h"
#include "text/align.h"

namespace quarl::text::engine {
class Layout;
}  // namespace quarl::text::engine

namespace quarl::runtime::a11y_text {

// Texts longer than this have no lines.
inline constexpr std::size_t kMaxTextBytes = 65'536;

struct Line {
  std::vector<std::uint8_t> char_lengths;  // per character (grapheme), at most 255
  std::vector<float> char_positions;       // left edge from the line's start, points
  std::vector<float> char_widths;          // advance, points
  std::vector<std::uint8_t> word_starts;   // character indices 1..255 below the count
  std::size_t start = 0, end = 0;          // bytes of the text
  std::array<float, 2> origin{}, size{};   // window points, before the element's scroll
};

// The layout's lines over `text`, the layout's box placed at `origin` (points); the layout is in
// device pixels at `scale`.
std::vector<Line> lines(const text::engine::Layout& layout, std::string_view text,
                        std::array<float, 2> origin, float scale);
std::optional<std::size_t> byte_at(const std::vector<Line>& lines, std::size_t line,
                                   std::size_t character);
// (line index, character index) of a byte offset.
std::optional<std::pair<std::size_t, std::size_t>> position(const std::vector<Line>& lines,
                                                            std::size_t offset);

// Where a laid-out text's box starts: the padded corner of its drawn rectangle `r`, moved by its
// alignment when it does not wrap, less a single-line input's scroll.
struct Placement {
  quarl::Rect r{};
  float pad_left = 0, pad_top = 0, pad_right = 0;
  float layout_width = 0;  // device pixels
  float scale = 1;
  bool wrap = false;
  text::Align align = text::Align::Start;
  float scroll_x = 0;
};
std::array<float, 2> origin(const Placement& p);

}  // namespace quarl::runtime::a11y_text
