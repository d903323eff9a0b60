// What a node shows inside its box: a vector shape, an icon, or its text with everything drawn
// with it (block markers, input overlays, decorations, selections, glyphs and the caret).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quarl_base/geometry.h"
#include "render/instance.h"
#include "runtime/state/window.h"

namespace quarl::runtime::paint_content {
struct ContentParams;
}  // namespace quarl::runtime::paint_content

namespace quarl::runtime::paint_content {

using render::Edges;
using render::Instance;
using render::Vec4;

// The per-node values the build hands to content painting. Boxes are corners in device pixels.
struct ContentParams {
  std::optional<float> loop_value;  // the node's running loop sample
  // Drawn as a picture of its natural-size layout: (scale, offset in points).
  std::optional<std::pair<float, std::array<float, 2>>> fit;
  std::optional<Vec4> caret;  // x, y, width, height, from `paint_helpers::input_caret`
  Edges drawn_box{};
  Edges rounded_box{};          // each edge on a whole device pixel
  std::array<float, 2> size{};  // layout size, points
  Corners radii{};
  float scale = 1;    // the node's own scale, 1 at rest
  float opacity = 1;  // premultiplied into every colour
  float progress = 1;
  Edges clip{};
  Edges fade{};  // soft-edge widths of the clip
  float hover = 0;
  float raster_scale = 1;
  bool snap = true;
  // 0 rasterise at the current scale, 1 at quarter octaves, 2 at `raster_scale`.
  std::uint8_t scale_motion = 0;
};

// The dotted underline of a misspelled word from `left` to `right`, dots of 3 `unit` every 4,
// centred on the range.
void push_spelling_marker(std::vector<Instance>& draw, const Vec4& colour, const Edges& clip,
                          const Edges& fade_widths, float left, float right, float top, float unit);

}  // namespace quarl::runtime::paint_content

namespace quarl::runtime {

// Paints what node `i` shows inside its box (its shape, icon or text), counting the glyphs it
// draws into `glyphs`; `selection` is the frame's selected text ranges (node, start, end).
void paint_node_content(WindowState& w, std::uint32_t i, const paint_content::ContentParams& params,
                        std::span<const std::array<std::uint32_t, 3>> selection,
                        std::uint64_t& glyphs);

}  // namespace quarl::runtime
