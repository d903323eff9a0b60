// The engine's cursor facilities: clusters in visual order, the clusters around a caret, the
// caret rectangle, point to caret and selection geometry. Positions are in the layout's space and
// include each line's alignment offset and start inset. Inline boxes are not text: carets and
// selections skip them (the text cursor layer gives pill boxes their meaning).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "text/engine/layout.h"

namespace quarl::text::engine {

enum class Affinity : std::uint8_t { Downstream, Upstream };

struct Caret {
  std::size_t index = 0;
  Affinity affinity = Affinity::Downstream;
  friend bool operator==(const Caret&, const Caret&) = default;
};

struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A cluster where it stands on its line.
struct PlacedCluster {
  std::size_t cluster = 0;
  std::size_t line = 0;
  std::size_t item = 0;  // in the line's visual order
  float x = 0;           // left edge
  float advance = 0;
  bool rtl = false;
  float leading() const { return rtl ? x + advance : x; }
  float trailing() const { return rtl ? x : x + advance; }
};

// The top of a line box and of its glyphs, and their bottoms.
float line_bottom(const Line& line);
float glyph_top(const Line& line);
float glyph_bottom(const Line& line);
// The caret's vertical extent on a line: the line box and its glyphs together.
std::pair<float, float> caret_span(const Line& line);

// The line holding a cluster.
std::size_t line_of_cluster(const Layout& layout, std::size_t cluster);
// The line whose box holds y: the first for a negative y, else the last when none does.
std::size_t line_at(const Layout& layout, double y);

// Calls f(placed) for every cluster of a line (inline boxes included) in visual order.
template <typename F>
void each_placed(const Layout& layout, std::size_t line_index, F&& f) {
  const Line& line = layout.lines()[line_index];
  for (std::size_t i = 0; i < line.items.size(); ++i) {
    const LineItem& item = line.items[i];
    float pen = line.offset + item.x;
    const bool rtl = item.run != Cluster::kNone && (layout.runs()[item.run].level & 1) != 0;
    const std::size_t n = item.cluster_end - item.cluster_begin;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t c = rtl ? item.cluster_end - 1 - k : item.cluster_begin + k;
      const float advance = layout.clusters()[c].advance;
      f(PlacedCluster{c, line_index, i, pen, advance, rtl});
      pen += advance;
    }
  }
}

std::optional<PlacedCluster> place(const Layout& layout, std::size_t cluster);

// The text clusters logically before and after a caret (either may be missing).
std::array<std::optional<PlacedCluster>, 2> visual_clusters(const Layout& layout, Caret caret);

// The caret rectangle: at the leading edge of the cluster after it (downstream) or the trailing
// edge of the one before it (upstream), falling back to the other side.
Rect caret_rect(const Layout& layout, Caret caret, float width);

// The caret nearest to a point. `box_caret` may claim a point within an inline box of the line.
using BoxCaret = std::optional<Caret> (*)(const InlineBox& box);
Caret hit(const Layout& layout, double x, double y, BoxCaret box_caret = nullptr);

// Selection rectangles of [start, end) per line, with the line's index: the selected clusters'
// spans merged where they meet within half a pixel, and a quarter of the newline's ascent plus
// descent where the range takes a line's closing newline.
std::vector<std::pair<Rect, std::size_t>> selection(const Layout& layout, std::size_t start,
                                                    std::size_t end);
// The same, with the inline boxes for which `box_byte` names a byte in the range selected too.
using BoxByte = std::optional<std::size_t> (*)(const InlineBox& box);
std::vector<std::pair<Rect, std::size_t>> selection_with(const Layout& layout, std::size_t start,
                                                         std::size_t end, BoxByte box_byte);

}  // namespace quarl::text::engine
