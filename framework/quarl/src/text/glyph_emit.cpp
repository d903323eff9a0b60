/*
 * Turns laid out glyphs into quads. glyphs_in_band picks the lines, glyphs_of_line makes a Face
 * for each item and finds the pens, and push_glyph snaps a position to a pixel and a subpixel bin,
 * then looks for the image in the atlas, among the colour glyphs, and last by rasterising it. The
 * ink, dilation and quantising helpers supply parts of the glyph key, so they decide which draws
 * share an image. set_glyph_inks comes before drawing, because dilation looks up a face's ink in
 * the levels it stores.
 */
#include "text/glyph_emit.h"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "text/platform/color_glyph.h"
#include "text/text_system.h"
#include "text/windows/ink.h"

namespace quarl::text::glyph_emit {

// Weighs the channels into a luminance and rounds it to quarters: mid grey at 0.5 gives 2, white
// gives 4.
std::uint8_t smoothing_level(float r, float g, float b) {
  const double l = std::fma(double(b), 0.0722, std::fma(double(r), 0.2126, double(g) * 0.7152));
  // Written as a negation so that NaN also ends here, before the cast to an integer.
  if (!(l > 0)) return 0;
  return static_cast<std::uint8_t>(std::min(std::round(4 * l), 4.0));
}

// Entry 0 is the text's own ink and entry k + 1 belongs to spans[k]. A span without a colour
// repeats entry 0, so the indices have no gaps.
InkTables ink_tables(const color::Color& ink, std::span<const span::Span> spans) {
  InkTables t;
  t.levels.reserve(spans.size() + 1);
  t.classes.reserve(spans.size() + 1);
  t.levels.push_back(smoothing_level(ink.r, ink.g, ink.b));
  t.classes.push_back(windows::ink_class(ink.r, ink.g, ink.b));
  for (const span::Span& s : spans) {
    t.levels.push_back(s.color ? smoothing_level(s.color->r, s.color->g, s.color->b) : t.levels[0]);
    t.classes.push_back(s.color ? windows::ink_class(s.color->r, s.color->g, s.color->b)
                                : t.classes[0]);
  }
  return t;
}

// The share of the size grows with the level, from 0.0058 at 0 to 0.0158 at 4, and the result is
// capped near 0.3. At 16 px, level 4 gives 0.2528; at 20 px it would give 0.316 and is capped. An
// ink beyond the table uses entry 0, and with no table the lowest share applies.
double dilation(float px, std::span<const std::uint8_t> levels, std::uint16_t ink) {
  double h = 0.0058;
  if (!levels.empty()) {
    const std::uint8_t level = ink < levels.size() ? levels[ink] : levels[0];
    h = std::fma(std::min<int>(level, 4) * 0.25, 0.010000000000000002, 0.0058);
  }
  return std::min(double(px) * h, 0.30000001192092896);
}

// The number of horizontal positions per pixel, from 1 to 5, more for smaller text: 34 px gives 1,
// 16 px gives 3, 8 px gives 5. Each of these divides 60, which the sixtieths in quantize_exact
// rely on. Zero, negative and NaN sizes give 5.
std::uint32_t bins(float px) {
  if (!(px > 0)) return 5;
  // Below 4 the floor of a non-negative quotient is its truncation; from 4 on the answer is 5.
  const float per = 33.333332f / px;
  return per >= 4 ? 5 : static_cast<std::uint32_t>(per) + 1;
}

namespace {

// The rounding in doubles, for inputs outside the integer path's range (and NaN).
Quantized quantize_wide(double n, float x, float y, float ox, float oy) {
  const double q = std::floor(std::round(256.0 * x) / 256 * n) / n;
  std::int64_t i = static_cast<std::int64_t>(std::floor(q));
  const double k = std::round((q - double(i)) * n);
  std::int64_t f = 0;
  // The fraction can round up to a full pixel; it is carried into i so that the bin starts again
  // at 0.
  if (k >= n) {
    i += 1;
  } else {
    f = static_cast<std::int64_t>(std::min(std::max(60 / n * k, 0.0), 255.0));
  }
  Quantized out;
  const std::int64_t t = static_cast<std::int64_t>(std::round(4.0 * ox)) * 15 + i * 60 + f;
  out.x_pixel = static_cast<std::int64_t>(std::floor(double(t) / 60));
  out.x_bin = static_cast<std::uint8_t>(std::clamp<std::int64_t>(t - 60 * out.x_pixel, 0, 255));
  const std::int64_t big_q = static_cast<std::int64_t>(std::round(4.0 * oy)) +
                             4 * static_cast<std::int64_t>(std::round(double(y)));
  out.y_pixel = static_cast<std::int64_t>(std::floor(double(big_q) / 4));
  out.y_bin = static_cast<std::uint8_t>(std::clamp<std::int64_t>(big_q - 4 * out.y_pixel, 0, 255));
  return out;
}

// Halves away from zero, for |v| below 2^52 (where truncation and the remainder are exact).
std::int64_t round_away(double v) {
  const std::int64_t t = static_cast<std::int64_t>(v);
  const double rest = v - double(t);
  // For -2.5, t is -2 and the rest -0.5, which gives -3.
  return rest >= 0.5 ? t + 1 : rest <= -0.5 ? t - 1 : t;
}

// Division in C++ truncates toward zero, so a negative quotient with a remainder is stepped down:
// -7 by 5 gives -1, then -2. This holds for a positive b, as in both uses.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// In range every step of the doubles' formula is exact in integers: the 1/256 grid scaled by N is
// floored to m, m / N splits into the pixel and the bin, and the sixtieths are whole. N is a
// constant so that the divisions are multiplications.
template <std::int64_t N>
Quantized quantize_exact(float x, float y, float ox, float oy) {
  // With N = 3 and x = 10.4: 2662 * 3 >> 8 = 31, so i = 10 and f = 1 * 20. Without an offset t is
  // 620, which is pixel 10, bin 20. The shift floors negative values as well.
  const std::int64_t m = (round_away(256.0 * x) * N) >> 8;
  const std::int64_t i = floor_div(m, N);
  const std::int64_t f = (m - i * N) * (60 / N);
  Quantized out;
  // The offset is rounded to quarter pixels, 15 sixtieths each, and added after the glyph was
  // binned. It can therefore produce bins between the N steps and carry into the next pixel.
  const std::int64_t t = round_away(4.0 * ox) * 15 + i * 60 + f;
  out.x_pixel = floor_div(t, 60);
  out.x_bin = static_cast<std::uint8_t>(t - 60 * out.x_pixel);
  // The glyph's own y goes to a whole pixel and only the offset adds quarters: y = 20.6 with oy =
  // -0.25 gives 84 - 1 = 83, which is pixel 20, bin 3.
  const std::int64_t big_q = round_away(4.0 * oy) + 4 * round_away(double(y));
  out.y_pixel = big_q >> 2;
  out.y_bin = static_cast<std::uint8_t>(big_q & 3);
  return out;
}

}  // namespace

Quantized quantize(float px, float x, float y, float ox, float oy) {
  const std::uint32_t n = bins(px);
  // Glyph positions are a few thousand pixels at most; far beyond, the doubles take over.
  constexpr float kRange = 1 << 30;
  // Below 2^30 the product with 256 stays under 2^38, far inside the range round_away needs.
  if (!(std::fabs(x) < kRange && std::fabs(y) < kRange && std::fabs(ox) < kRange &&
        std::fabs(oy) < kRange))
    return quantize_wide(n, x, y, ox, oy);
  switch (n) {
    case 1:
      return quantize_exact<1>(x, y, ox, oy);
    case 2:
      return quantize_exact<2>(x, y, ox, oy);
    case 3:
      return quantize_exact<3>(x, y, ox, oy);
    case 4:
      return quantize_exact<4>(x, y, ox, oy);
    default:
      return quantize_exact<5>(x, y, ox, oy);
  }
}

// No coordinates and all-zero coordinates both hash to 0, so a variation that normalises to the
// font's default shares its keys with no variation. The cast keeps negative coordinates from being
// sign-extended.
std::uint64_t variation_hash(std::span<const std::int16_t> coords) {
  std::uint64_t h = 0;
  for (std::int16_t c : coords) h = h * 31 + static_cast<std::uint16_t>(c);
  return h;
}

}  // namespace quarl::text::glyph_emit

namespace quarl::text::glyph_emit {

// `coords` is overwritten with the run's normalised coordinates, or left empty if it has no
// variations. The Face keeps only their hash, so the caller must hold the coordinates for as long
// as it draws with the face.
Face Face::of(const engine::Layout& layout, const engine::Run& run, float baseline,
              std::vector<std::int16_t>& coords) {
  coords.clear();
  Face face;
  face.font = run.font;
  face.size = run.size;
  face.baseline = baseline;
  const engine::Style* style =
      run.style < layout.styles().size() ? &layout.styles()[run.style] : nullptr;
  face.ink = style != nullptr ? style->brush : 0;
  if (!run.variations.empty()) {
    const auto bytes = run.font.data.bytes();
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
                                     static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY,
                                     nullptr, nullptr);
    hb_face_t* hb = hb_face_create(blob, run.font.index);
    // The face holds its own reference to the blob. The blob only points at the font's bytes,
    // which is enough because the face is destroyed before this function returns.
    hb_blob_destroy(blob);
    std::vector<hb_variation_t> vars;
    for (const auto& v : run.variations) vars.push_back({v.tag, v.value});
    std::vector<int> normalized(hb_ot_var_get_axis_count(hb));
    hb_ot_var_normalize_variations(hb, vars.data(), static_cast<unsigned>(vars.size()),
                                   normalized.data(), static_cast<unsigned>(normalized.size()));
    hb_face_destroy(hb);
    // HarfBuzz gives normalised coordinates in 2.14 fixed point, from -16384 to 16384, so 16 bits
    // hold them.
    for (int c : normalized) coords.push_back(static_cast<std::int16_t>(c));
  }
  face.variations = variation_hash(coords);
  // An italic style on a face that is not italic gets a synthetic slant.
  if (style != nullptr && style->italic) {
    const auto head = platform::table(run.font, platform::tag("head"));
    // Offset 44 of `head` is macStyle, whose bit 1 means italic. A font without the table counts
    // as upright and is slanted.
    const bool italic_face = head && (platform::Reader{*head}.u16(44) & 2) != 0;
    if (!italic_face) face.synth = 12;
  }
  return face;
}

void grapheme_positions(const engine::Layout& layout, const engine::Line& line,
                        std::vector<std::pair<float, std::uint32_t>>& out) {
  out.clear();
  float pen = line.offset + (line.items.empty() ? 0 : line.items.front().x);
  for (const engine::LineItem& item : line.items) {
    if (item.run == engine::Cluster::kNone || item.hyphen) {
      pen += item.advance;  // glyph pens include inline boxes and hyphens, so positions do too
      continue;
    }
    const bool rtl = (layout.runs()[item.run].level & 1) != 0;
    for (std::size_t n = item.cluster_begin; n < item.cluster_end; ++n) {
      // Clusters are kept in logical order while the pen runs left to right, so a right-to-left
      // item is read backwards: for clusters 4 to 7, n = 4 reads cluster 6.
      const engine::Cluster& c =
          layout.clusters()[rtl ? item.cluster_end - 1 - (n - item.cluster_begin) : n];
      out.emplace_back(pen, static_cast<std::uint32_t>(c.start));
      pen += c.advance;
    }
  }
  // tag_at searches by halves and needs ascending pens, which a negative advance would break.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Finds the last grapheme starting at or before the pen. The 0.01 absorbs rounding between two
// sums of advances: with graphemes at 0, 8 and 16, a pen of 7.995 still belongs to the one at 8. A
// pen left of them all takes the first, and an empty list gives 0.
std::uint32_t tag_at(std::span<const std::pair<float, std::uint32_t>> positions, float pen) {
  auto it = std::upper_bound(positions.begin(), positions.end(), pen + 0.01f,
                             [](float x, const auto& p) { return x < p.first; });
  if (it == positions.begin()) return positions.empty() ? 0 : positions.front().second;
  return std::prev(it)->second;
}

bool long_line(const engine::Line& line) {
  return line.cluster_end - line.cluster_begin > kLongLine;
}

std::size_t first_line(const engine::Layout& layout, float band_top) {
  const auto& lines = layout.lines();
  // Covers a top of -INFINITY, which the whole-layout draws pass, and NaN. The search below relies
  // on line bottoms not decreasing down the layout; a line whose bottom just touches the band is
  // kept.
  if (!(band_top > 0)) return 0;
  return static_cast<std::size_t>(std::partition_point(lines.begin(), lines.end(),
                                                       [&](const engine::Line& l) {
                                                         return l.top + l.line_height < band_top;
                                                       }) -
                                  lines.begin());
}

}  // namespace quarl::text::glyph_emit

namespace quarl::text {

namespace {
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
}  // namespace

void TextSystem::set_glyph_inks(const color::Color& ink, std::span<const span::Span> spans) {
  auto tables = glyph_emit::ink_tables(ink, spans);
  // The levels are also hashed into the glyph cache's key, so a change of level leads a layout to
  // another entry.
  smoothing_.levels = std::move(tables.levels);
  ink_classes_ = std::move(tables.classes);
}

// Appends at most one quad. The returned kind and bins tell glyphs_in_band_cached what it may
// replay: Placed and Blank can be kept, while Unplaced covers colour glyphs, which have no atlas
// placement.
glyph_emit::PushedGlyph TextSystem::push_glyph(const glyph_emit::Face& face,
                                               std::span<const std::int16_t> coords,
                                               std::uint32_t glyph, float scale, float x, float y,
                                               std::uint32_t tag,
                                               std::vector<atlas::GlyphQuad>& out) {
  using Kind = glyph_emit::PushedGlyph::Kind;
  const float px = scale * face.size;
  const double dil = smoothing_.dilate ? glyph_emit::dilation(px, smoothing_.levels, face.ink) : 0;
  const auto q = glyph_emit::quantize(px, x, y, glyph_offset[0], glyph_offset[1]);
  // The key holds the dilation rather than the ink, so inks of equal level share an image and the
  // quad carries the ink separately.
  const atlas::GlyphKey key{
      face.font.data.id(), face.font.index, glyph,   bits(px),
      face.variations,     q.x_bin,         q.y_bin, bits(static_cast<float>(dil)),
      smoothing_.flags(),  face.synth};
  auto atlas_quad = [&](const atlas::AtlasGlyph& g) {
    // The atlas page is folded into the source y as page * kPageSize + y, computed in 64 bits
    // before the conversion to float.
    out.push_back({float(q.x_pixel + g.left), float(q.y_pixel - g.top), float(g.w), float(g.h),
                   float(g.x), float(std::uint64_t{g.page} * atlas::kPageSize + g.y), tag, 0,
                   face.ink});
  };
  auto color_quad = [&](const atlas::ColorGlyph& c) {
    // Colour glyphs ignore the bins: the position is rounded to a whole pixel and glyph_offset is
    // added as it is.
    out.push_back({std::round(x) + float(c.left) + glyph_offset[0],
                   std::round(y) - float(c.top) + glyph_offset[1], float(c.width), float(c.height),
                   0, 0, tag, c.index, face.ink});
  };
  if (auto found = atlas_.find_glyph(key)) {
    // An outer value with nothing inside means the glyph was rasterised before and had no ink, so
    // no work is repeated for spaces.
    if (!*found) return {Kind::Blank, q.x_bin, q.y_bin, {}};
    atlas_quad(**found);
    return {Kind::Placed, q.x_bin, q.y_bin, **found};
  }
  if (auto it = color_index_.find(key); it != color_index_.end()) {
    it->second.used = true;
    color_quad(it->second);
    return {Kind::Unplaced, q.x_bin, q.y_bin, {}};
  }
  if (!platform::face_valid(face.font.data.bytes(), face.font.index)) return {};
  if (platform::has_color(face.font)) {
    // An image whose byte count does not match its dimensions is passed over, and the glyph goes
    // on to the plain rasteriser.
    if (auto img = platform::render_color(scale_context_, face.font, glyph, std::max(px, 0.0f));
        img && img->width > 0 && img->height > 0 &&
        img->rgba.size() == std::size_t{img->width} * img->height * 4) {
      pixels::Pixels pixels;
      pixels.set(img->width, img->height, std::move(img->rgba));
      color_glyphs_.push_back(std::move(pixels));
      const std::uint64_t add = std::uint64_t{img->width} * img->height * 4;
      color_bytes_ = color_bytes_ > UINT64_MAX - add ? UINT64_MAX : color_bytes_ + add;
      // The index is the count after the push, so the first image gets 1 and 0 is left for atlas
      // quads, which pass 0 in that field.
      const atlas::ColorGlyph c{static_cast<std::uint32_t>(color_glyphs_.size()),
                                img->left,
                                img->top,
                                img->width,
                                img->height,
                                true};
      color_index_.emplace(key, c);
      color_quad(c);
      return {Kind::Unplaced, q.x_bin, q.y_bin, {}};
    }
  }
  // Bins become fractions of a pixel here: x_bin 20 is a third and y_bin 3 is 0.75.
  macos::smoothing::Request request{
      face.font, coords, face.font.data.id(), face.font.index, face.variations,
      dil,       px,     q.x_bin / 60.0,      q.y_bin * 0.25,  static_cast<std::uint16_t>(glyph),
      face.synth};
  const auto answer = smoothing_.rasterize(request, scale_context_, atlas_);
  switch (answer.kind) {
    // An empty result is stored so that the next lookup answers Blank. A refusal stores nothing,
    // so the glyph is tried again at the next draw.
    case macos::smoothing::Answer::Kind::Empty:
      atlas_.glyphs[key] = std::nullopt;
      return {Kind::Blank, q.x_bin, q.y_bin, {}};
    case macos::smoothing::Answer::Kind::Placed:
      atlas_.glyphs[key] = answer.placed;
      atlas_quad(answer.placed);
      return {Kind::Placed, q.x_bin, q.y_bin, answer.placed};
    case macos::smoothing::Answer::Kind::Refused:
      break;
  }
  return {};
}

void TextSystem::glyphs_of_line(const engine::Layout& layout, const engine::Line& line,
                                std::array<float, 2> origin, bool with_tags,
                                std::vector<atlas::GlyphQuad>& out, float scale,
                                std::pair<float, float> pens) {
  // The scratch vectors are borrowed for their capacity and handed back at the end, so drawing
  // line after line need not allocate anew.
  auto positions = std::move(scratch_positions_);
  auto coords = std::move(scratch_coords_);
  if (with_tags) glyph_emit::grapheme_positions(layout, line, positions);
  for (const engine::LineItem& item : line.items) {
    if (item.run == engine::Cluster::kNone) continue;
    const glyph_emit::Face face =
        glyph_emit::Face::of(layout, layout.runs()[item.run], line.baseline, coords);
    const float baseline = std::round(face.baseline * scale + origin[1]);
    glyph_emit::each_glyph(
        layout, line, item,
        [&](const engine::Glyph& g, float pen) {
          const float dx = g.x_offset, dy = -g.y_offset;
          const float x = scale == 1 ? pen + origin[0] + dx : (pen + dx) * scale + origin[0];
          const float y = dy * scale + baseline;
          const std::uint32_t tag = with_tags ? glyph_emit::tag_at(positions, pen) : 0;
          push_glyph(face, coords, g.id, scale, x, y, tag, out);
        },
        pens.first, pens.second);
  }
  scratch_positions_ = std::move(positions);
  scratch_coords_ = std::move(coords);
}

void TextSystem::glyphs_in_band(const engine::Layout& layout, std::array<float, 2> origin,
                                bool with_tags, std::vector<atlas::GlyphQuad>& out, float scale,
                                const glyph_emit::Band& band) {
  const auto& lines = layout.lines();
  for (std::size_t i = glyph_emit::first_line(layout, band.top);
       i < lines.size() && lines[i].top <= band.bottom; ++i) {
    // Only long lines are cut at the band's sides; shorter ones are emitted whole, so their quads
    // may lie outside it.
    const bool cut = glyph_emit::long_line(lines[i]);
    glyphs_of_line(layout, lines[i], origin, with_tags, out, scale,
                   {cut ? band.left : -INFINITY, cut ? band.right : INFINITY});
  }
}

void TextSystem::glyphs_for_layout(const engine::Layout& layout, std::array<float, 2> origin,
                                   bool with_tags, std::vector<atlas::GlyphQuad>& out) {
  // An infinite band starts at the first line and has no lower edge to stop at, so the whole
  // layout is drawn.
  glyphs_in_band(layout, origin, with_tags, out, 1, -INFINITY, INFINITY);
}

void TextSystem::glyphs_for_layout_scaled(const engine::Layout& layout, std::array<float, 2> origin,
                                          bool with_tags, std::vector<atlas::GlyphQuad>& out,
                                          float scale) {
  glyphs_in_band(layout, origin, with_tags, out, scale, -INFINITY, INFINITY);
}

}  // namespace quarl::text
