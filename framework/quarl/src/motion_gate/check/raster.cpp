/*
 * Paints a draw list into a grid of coarse cells by area and returns the cells in OKLab. An
 * instance becomes at most three boxes, and each box is blended into a cell by the share of the
 * cell it covers. Layers form a stack of grids: a layer's start pushes a clear one, and its end
 * blends that into the grid below with the layer's opacity. Instances must therefore arrive in
 * paint order. `finish` closes layers left open and moves the bottom grid out, so it is the last
 * call on a `Raster`.
 */
#include "motion_gate/check/raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

#include "quarl_base/fatal.h"
#include "quarl_motion/value.h"
#include "render/instance.h"

namespace quarl::motion_gate::check::raster {
namespace {

using Rgba = std::array<float, 4>;  // premultiplied
using render::Instance;
using render::Vec4;
namespace kind = render::kind;

// Holds corners, not sizes. Cutting boxes that miss each other gives an inverted box, which
// `empty` catches, so test that before taking an area from the sides. A negative inset grows the
// box.
struct Box {
  float x0, y0, x1, y1;
  Box cut(const Box& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
  Box inset(float d) const { return {x0 + d, y0 + d, x1 - d, y1 - d}; }
  bool empty() const { return !(x1 > x0) || !(y1 > y0); }
};

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr Box kUnbounded{-kInf, -kInf, kInf, kInf};

struct Scope {
  std::vector<Rgba> cells;
  Box clip;
  float opacity;
};

struct Draw {
  Box bounds;
  float coverage = 1;
  Rgba colour{};
  std::optional<Box> hole;
  std::optional<Rgba> colour_to;  // blended top to bottom
  std::optional<Box> clip;        // a further clip of its own
};

// The few draws an instance comes to, kept in place: one list a draw list's entry, every frame.
class Draws {
 public:
  Draws() = default;
  Draws(std::initializer_list<Draw> draws) {
    for (const Draw& d : draws) push_back(d);
  }
  void push_back(const Draw& d) {
    if (count_ == list_.size()) fatal("an instance of more than three draws");
    list_[count_++] = d;
  }
  const Draw* begin() const { return list_.data(); }
  const Draw* end() const { return list_.data() + count_; }

 private:
  std::array<Draw, 3> list_{};
  std::size_t count_ = 0;
};

Rgba rgba(const Vec4& v) { return {v.x, v.y, v.z, v.w}; }

// An encoded premultiplied colour in linear light, still premultiplied.
Rgba linear(const Rgba& c) {
  if (!(c[3] > 0)) return c;
  Rgba out = c;
  // The curve applies to the plain colour, so alpha is divided out first and multiplied back. A
  // channel of 0.25 at alpha 0.5 decodes 0.5 to about 0.214 and gives 0.107; decoding 0.25
  // directly would give about 0.051.
  for (std::size_t i = 0; i < 3; ++i)
    out[i] = quarl_motion::value::srgb_to_linear(std::clamp(c[i] / c[3], 0.0f, 1.0f)) * c[3];
  return out;
}

Box rect_of(const Instance& in) {
  return {in.rect.x, in.rect.y, in.rect.x + in.rect.z, in.rect.y + in.rect.w};
}

Box from_corners(std::initializer_list<std::array<float, 2>> points) {
  Box b{kInf, kInf, -kInf, -kInf};
  for (const auto& p : points)
    b = {std::min(b.x0, p[0]), std::min(b.y0, p[1]), std::max(b.x1, p[0]), std::max(b.y1, p[1])};
  return b;
}

// Source-over for premultiplied colours, with colour and alpha both scaled by `share`: opaque
// white at share 0.5 on opaque black leaves 0.5 in each channel and alpha 1.
void over(Rgba& cell, const Rgba& colour, float share) {
  for (std::size_t i = 0; i < 4; ++i)
    cell[i] = cell[i] * (1 - colour[3] * share) + colour[i] * share;
}

// The layer's clip is not applied again here, since its draws were already cut to it.
void composite(Scope& into, const Scope& layer) {
  for (std::size_t i = 0; i < into.cells.size(); ++i) {
    const Rgba& s = layer.cells[i];
    for (std::size_t c = 0; c < 4; ++c)
      into.cells[i][c] = into.cells[i][c] * (1 - s[3] * layer.opacity) + s[c] * layer.opacity;
  }
}

float overlap(const Box& a, const Box& b) {
  const Box o = a.cut(b);
  return o.empty() ? 0.0f : (o.x1 - o.x0) * (o.y1 - o.y0);
}

class Raster {
 public:
  Raster(std::uint32_t cols, std::uint32_t rows, float side) : cols_(cols), rows_(rows), h_(side) {
    stack_.push_back({std::vector<Rgba>(std::size_t{cols} * rows), kUnbounded, 1});
  }

  // `padded` is sorted.
  void add(Instance in, std::span<const GlyphKey> padded, Colours colours) {
    if (colours == Colours::Encoded) {
      // Draw lists repeat their colours: the last one decoded is kept.
      const auto decode = [this](Vec4& v) {
        const Rgba in = rgba(v);
        if (in != decoded_from_) {
          decoded_from_ = in;
          decoded_ = linear(in);
        }
        v = {decoded_[0], decoded_[1], decoded_[2], decoded_[3]};
      };
      decode(in.fill);
      decode(in.border);
      if (in.is(kind::kGradient)) decode(in.uv);  // its bottom colour
    }
    // Cut with the enclosing layer's clip, so a nested layer can only narrow it.
    const Box clip = Box{in.clip.x, in.clip.y, in.clip.z, in.clip.w}.cut(stack_.back().clip);
    if (in.is(kind::kLayer)) {
      stack_.push_back({fresh_cells(), clip, std::clamp(in.fill.w, 0.0f, 1.0f)});
      return;
    }
    if (in.is(kind::kScopeEnd)) {
      // An end with no open layer is ignored, as the bottom grid must stay for `finish`.
      if (stack_.size() > 1) pop();
      return;
    }
    for (const Draw& d : primitives(in, padded)) fill(d, d.clip ? clip.cut(*d.clip) : clip);
  }

  std::vector<Rgba> finish() {
    while (stack_.size() > 1) pop();
    return std::move(stack_.back().cells);
  }

 private:
  void pop() {
    Scope top = std::move(stack_.back());
    stack_.pop_back();
    composite(stack_.back(), top);
    spare_.push_back(std::move(top.cells));
  }

  // A clear grid for a layer: one a closed layer left when there is one.
  std::vector<Rgba> fresh_cells() {
    if (spare_.empty()) return std::vector<Rgba>(std::size_t{cols_} * rows_);
    std::vector<Rgba> cells = std::move(spare_.back());
    spare_.pop_back();
    // A reused grid still holds the closed layer's colours.
    std::ranges::fill(cells, Rgba{});
    return cells;
  }

  static Draws primitives(const Instance& in, std::span<const GlyphKey> padded) {
    const Box r = rect_of(in);
    const Rgba f = rgba(in.fill), b = rgba(in.border);
    const float p = in.params.x;
    if (in.is(kind::kRect)) {
      Draws out{{.bounds = r, .colour = f}};
      if (p > 0) out.push_back({.bounds = r, .colour = b, .hole = r.inset(p)});
      return out;
    }
    if (in.is(kind::kShadow)) {
      const float s = std::max(in.params.z, 0.5f);
      std::optional<Box> hole, own;
      const float ox = r.x0 + in.uv.x, oy = r.y0 + in.uv.y;
      // The sign of `uv.z` picks the use: positive, a hole sized from the offset corner; negative,
      // a clip whose far edges are measured from the rect's own corner; zero, neither. With `r.x0`
      // 100 and `uv.x` 10, a `uv.z` of 50 spans 110 to 160, and −50 spans 110 to 150.
      if (in.uv.z > 0) hole = Box{ox, oy, ox + in.uv.z, oy + in.uv.w};
      if (in.uv.z < 0) own = Box{ox, oy, r.x0 - in.uv.z, r.y0 + in.uv.w};
      Draws out;
      // Three nested boxes approximate the soft edge. Without a hole or clip, an opaque colour
      // builds up to alpha 1/3 in the outer band, 5/9 just inside the rect's edge and 19/27 in the
      // core.
      for (const float d : {s, 0.0f, -s})
        out.push_back(
            {.bounds = r.inset(d), .coverage = 1.0f / 3, .colour = f, .hole = hole, .clip = own});
      return out;
    }
    if (in.is(kind::kGlyph)) {
      Box box = r;
      // The quad's size over its texel count is one texel in device pixels: 20 wide from 10 texels
      // trims 2 from each side. At two texels or fewer the trim would leave nothing.
      if (in.uv.z > 2 && in.uv.w > 2 && std::ranges::binary_search(padded, glyph_key(in))) {
        const float dx = in.rect.z / in.uv.z, dy = in.rect.w / in.uv.w;
        box = {r.x0 + dx, r.y0 + dy, r.x1 - dx, r.y1 - dy};
      }
      return {{.bounds = box, .coverage = 0.35f, .colour = f}};
    }
    if (in.is(kind::kGradient)) {
      if (p > 0) return {{.bounds = r, .colour = b, .hole = r.inset(p), .colour_to = rgba(in.uv)}};
      return {{.bounds = r, .colour = f, .colour_to = rgba(in.uv)}};
    }
    if (in.is(kind::kStroke)) {
      const Box ends = from_corners({{in.radii.x, in.radii.y}, {in.radii.z, in.radii.w}});
      const Box bounds = ends.inset(-p);
      const float length = std::hypot(in.radii.z - in.radii.x, in.radii.w - in.radii.y);
      const float area = (bounds.x1 - bounds.x0) * (bounds.y1 - bounds.y0);
      // The line's area is spread evenly over its bounding box. From (0,0) to (30,40) with `p` 1
      // it is 52 × 2 = 104 of a 32 × 42 box, about 0.08; a horizontal line fills its box and gives
      // 1.
      return {{.bounds = bounds,
               .coverage = std::min(1.0f, (2 * p + length) * 2 * p / std::max(area, 0.001f)),
               .colour = f}};
    }
    if (in.is(kind::kTriangle))
      return {{.bounds = from_corners(
                   {{in.radii.x, in.radii.y}, {in.radii.z, in.radii.w}, {in.uv.x, in.uv.y}}),
               .coverage = 0.5f,
               .colour = f}};
    if (in.is(kind::kImage)) {
      // Mid grey at the instance's alpha is painted whatever the image shows, so swapping one
      // image for another leaves the cells unchanged.
      const float a = in.fill.w;
      return {{.bounds = r, .colour = {0.5f * a, 0.5f * a, 0.5f * a, a}}};
    }
    if (in.is(kind::kDashedBorder))
      return {{.bounds = r, .coverage = 0.5f, .colour = f, .hole = r.inset(p), .colour_to = b}};
    if (in.is(kind::kGradientStop)) {
      const float share = std::fabs(std::fmod(in.params.w, 2.0f) - std::fmod(in.params.x, 2.0f));
      Rgba mean{};
      for (std::size_t i = 0; i < 4; ++i) mean[i] = (f[i] + b[i]) * 0.5f;
      return {{.bounds = r, .coverage = std::min(1.0f, share), .colour = mean}};
    }
    return {};  // inset shadows, effect slots, backdrop blurs and unknown kinds
  }

  void fill(const Draw& d, const Box& clip) {
    if (!(d.coverage > 0) || !(d.colour[3] > 0.0001f)) return;
    const Box c = d.bounds.cut(clip);
    if (c.empty()) return;
    // Cells touched only in part are included at both ends: with `h_` 24, a span from 30 to 50
    // gives a first index of 1 and an exclusive end of 3.
    const auto first = [&](float v) {
      return static_cast<std::uint32_t>(std::max(std::floor(v / h_), 0.0f));
    };
    const auto last = [&](float v, std::uint32_t n) {
      const float e = std::ceil(v / h_);
      return e >= static_cast<float>(n) ? n : static_cast<std::uint32_t>(std::max(e, 0.0f));
    };
    // Cut to the visible part so that no area outside it is subtracted. A border thicker than half
    // the box inverts the hole, which then counts as empty, and the whole box is painted.
    const std::optional<Box> hole = d.hole ? std::optional(d.hole->cut(c)) : std::nullopt;
    std::vector<Rgba>& cells = stack_.back().cells;
    const std::uint32_t col0 = first(c.x0), col1 = last(c.x1, cols_);
    const std::uint32_t row1 = last(c.y1, rows_);
    for (std::uint32_t row = first(c.y0); row < row1; ++row) {
      Rgba colour = d.colour;
      if (d.colour_to) {
        const float centre = (static_cast<float>(row) + 0.5f) * h_;
        // The ramp runs over the unclipped bounds, so clipping does not shift its colours.
        const float t = std::clamp(
            (centre - d.bounds.y0) / std::max(d.bounds.y1 - d.bounds.y0, 0.001f), 0.0f, 1.0f);
        for (std::size_t i = 0; i < 4; ++i) colour[i] += t * ((*d.colour_to)[i] - colour[i]);
      }
      for (std::uint32_t col = col0; col < col1; ++col) {
        const float x = static_cast<float>(col) * h_, y = static_cast<float>(row) * h_;
        const Box cell{x, y, x + h_, y + h_};
        float area = overlap(c, cell);
        if (hole && !hole->empty()) area -= overlap(*hole, cell);
        const float share = std::clamp(area / (h_ * h_), 0.0f, 1.0f) * d.coverage;
        if (share > 0) over(cells[std::size_t{row} * cols_ + col], colour, share);
      }
    }
  }

  std::uint32_t cols_, rows_;
  float h_;
  std::vector<Scope> stack_;
  std::vector<std::vector<Rgba>> spare_;
  // Both start at zero and already agree, as `linear` returns a colour with zero alpha unchanged.
  Rgba decoded_from_{}, decoded_{};
};

// One becomes 8192, so the range ends just short of ±4. NaN is turned into 0 because casting it to
// an integer is undefined.
std::int16_t scaled(float v) {
  const float s = std::round(v * 8192);  // half away from zero
  return static_cast<std::int16_t>(std::clamp(std::isnan(s) ? 0.0f : s, -32767.0f, 32767.0f));
}

// A partial cell counts as a whole one: 30 points give 3. Zero, negative and NaN sizes give 1, so
// the grid always has a cell, and the cap keeps the cast in range.
std::uint32_t cells_over(float points) {
  const float n = std::ceil(points / kCell);
  return n >= 1 ? static_cast<std::uint32_t>(std::min(n, 1e6f)) : 1;
}

}  // namespace

GlyphKey glyph_key(const render::Instance& glyph) {
  GlyphKey key{};
  // The eight bytes from `uv.x` take in `uv.y` too. Keys compare bits rather than float values, so
  // 0 and −0 differ.
  std::memcpy(&key.first, &glyph.uv.x, sizeof key.first);
  std::memcpy(&key.second, &glyph.params.z, sizeof key.second);
  return key;
}

std::array<float, 4> Grid::color(std::size_t index) const {
  if (index >= cells.size()) fatal("a raster cell past the grid");
  const auto& c = cells[index];
  const quarl_motion::value::LinearRgb rgb = quarl_motion::value::oklab_to_linear(
      {static_cast<float>(c[0]) / 8192, static_cast<float>(c[1]) / 8192,
       static_cast<float>(c[2]) / 8192});
  const auto unit = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  return {unit(rgb.r), unit(rgb.g), unit(rgb.b), 1};
}

Grid rasterize_with(std::span<const render::Instance> instances,
                    std::span<const GlyphKey> padded_glyphs, float width, float height, float scale,
                    Colours colours) {
  Grid grid;
  grid.cols = cells_over(width);
  grid.rows = cells_over(height);
  // Instances are in device pixels, so the cell side is scaled, while the cell counts come from
  // points.
  Raster raster(grid.cols, grid.rows, kCell * scale);
  // Sorted once, so that each glyph of the list finds its key without a walk over them all.
  std::vector<GlyphKey> padded(padded_glyphs.begin(), padded_glyphs.end());
  std::ranges::sort(padded);
  for (const render::Instance& in : instances) raster.add(in, padded, colours);
  const std::vector<Rgba> cells = raster.finish();
  grid.cells.reserve(cells.size());
  // Neighbouring cells mostly hold one colour: the last conversion is kept.
  std::array<float, 3> last{-1, -1, -1};
  std::array<std::int16_t, 3> converted{};
  for (const Rgba& c : cells) {
    // Alpha is left out: a premultiplied colour without it is already that colour over black.
    if (std::array{c[0], c[1], c[2]} != last) {
      last = {c[0], c[1], c[2]};
      const quarl_motion::value::Oklab o = quarl_motion::value::linear_to_oklab(c[0], c[1], c[2]);
      converted = {scaled(o.l), scaled(o.a), scaled(o.b)};
    }
    grid.cells.push_back(converted);
  }
  return grid;
}

}  // namespace quarl::motion_gate::check::raster
