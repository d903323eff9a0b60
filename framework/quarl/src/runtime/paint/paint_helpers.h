// Record makers for icons, plain rectangles and inline text images, the zoom of a finished record,
// the number of separate paints a node makes and the colour a window is cleared to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "color/color.h"
#include "edit/model.h"
#include "render/instance.h"
#include "runtime/state/path_map.h"
#include "text/atlas.h"
#include "tokens/font.h"

namespace quarl::runtime::types {
struct Node;
}
namespace quarl::text {
class TextSystem;
}
namespace quarl::text::engine {
class Layout;
}

namespace quarl::runtime::paint_helpers {

using render::Edges;
using render::Instance;
using render::Vec4;

// A monochrome icon (kind 2) at `origin`, `size` pixels wide, turned by `angle` radians: texel for
// texel when upright on whole pixels at its own size, else filtered with a one-texel margin.
Instance icon_inst(const text::atlas::GlyphQuad& quad, std::array<float, 2> origin,
                   const Vec4& colour, const Edges& clip, const Edges& fade_widths, float size,
                   float angle);

// A plain rounded rectangle (kind 0), `rect` as x, y, width, height.
Instance rect_inst(const Vec4& rect, const Vec4& colour, const Edges& clip,
                   const Edges& fade_widths, float radius);

// Where an image was placed in its image atlas page.
struct ImagePlacement {
  std::array<std::uint32_t, 4> texels{};  // x, y, width, height
  std::uint64_t page = 0;
  bool premultiplied = false;
};

// An image (kind 7) over `rect` (x, y, width, height) with `radii`, sampling `texels` (x, y,
// width, height) of the placement's page, its alpha `alpha`.
Instance image_inst(const Vec4& rect, const Vec4& radii, float alpha, const ImagePlacement& at,
                    const Vec4& texels, const Edges& clip, const Edges& fade_widths);

// The text system's inline images as a glyph record maker needs them: how many there are, and
// placing one (0-based) at a size in device pixels, none when the atlas has no room.
struct InlineImages {
  std::size_t count = 0;
  std::function<std::optional<ImagePlacement>(std::size_t index, float width, float height)> place;
};

// A glyph (kind 2) or, for a quad naming an inline image, the image (kind 7); none when the image
// cannot be placed. With `ink_contrast` the glyph's coverage exponent follows the ink's lightness.
std::optional<Instance> glyph_or_image(const text::atlas::GlyphQuad& quad,
                                       const InlineImages& images, bool ink_contrast,
                                       const Vec4& colour, const Edges& clip,
                                       const Edges& fade_widths);

// The coverage exponent of a glyph in premultiplied `colour` when ink contrast is on.
float ink_exponent(const Vec4& colour);

// `record` moved and scaled by `scale` about `source`, which lands on `target`; a glyph keeps
// sampling its unscaled atlas footprint.
Instance zoom_glyph(const Instance& record, std::array<float, 2> target,
                    std::array<float, 2> source, float scale);

// A text input's caret: its rectangle (x, y, width, height, device pixels) and the area the
// platform's input method is shown at (points).
struct CaretGeometry {
  Vec4 rect;
  Vec4 ime;
};
// The caret of node's text input in drawn box `box` at node scale `a` and window scale `z`: one
// device pixel wide steps on whole pixels at unit scale (`snap` keeps the box's own fraction),
// the middle 80 % of its line. None without a text, its layout or an input. `scrolls` holds the
// single-line inputs' scroll offsets.
std::optional<CaretGeometry> input_caret(const types::Node& node, const Edges& box, bool snap,
                                         PathMap<float>& scrolls, float a, float z);

// The indent a block leaves before its text, device pixels; none or a plain paragraph gives 0.
float block_indent(const std::optional<edit::model::Block>& block, float font_size, float z,
                   float s);

// What rich-text blocks add around a text's glyphs.
struct BlockPaint {
  std::span<const edit::model::Block> blocks;  // one per paragraph; plain past the end
  std::span<const std::uint32_t> soft_breaks;  // sorted paragraphs continuing the block before
  const tok::Font* font = nullptr;             // the base style
  std::optional<color::Color> marker;          // the list markers' colour
  color::Color code_background;
  color::Color quote_bar;
  color::Color text;                            // the text colour C
  float left = 0, right = 0;                    // the text's edges, less f.x
  float z = 1, s = 1, raster = 1, opacity = 1;  // window, text and raster scales
  std::array<float, 2> origin{}, fraction{};    // the text origin o and masked fraction f
  std::uint8_t scale_motion = 0;
  bool srgb = true;
  Edges clip{}, fade{};
};
// List markers in the indent (bullets; numbers counted per level, restarted by other blocks but
// not by soft breaks), one bar beside each run of quotation lines and one rounded background
// behind each run of code lines, beneath the text. Labels are emitted into `quads`.
void emit_block_decorations(std::vector<Instance>& draw, text::TextSystem& text,
                            std::vector<text::atlas::GlyphQuad>& quads, const BlockPaint& paint,
                            const text::engine::Layout& layout);

// What a node paints by itself, each a separate paint.
struct Paints {
  float border_width = 0;
  float border_alpha = 0;
  bool bottom_border = false;      // a second border colour at the bottom
  bool second_background = false;  // a gradient or a native surface
  float fill_alpha = 0;
  bool shape = false, image = false, shadows = false, text = false;
};
std::size_t own_paints(const Paints& paints);
// The same read from the node's own settings.
std::size_t own_paints(const types::Node& node);

// The colour a window is cleared to: clear when transparent, black without a root, else the
// root's fill made opaque, encoded but not premultiplied.
Vec4 clear_color(bool transparent, const std::optional<color::Color>& root_fill, bool srgb);

}  // namespace quarl::runtime::paint_helpers
