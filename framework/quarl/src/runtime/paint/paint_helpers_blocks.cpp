// Rich-text block decorations: list markers, quotation bars and code backgrounds.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "quarl_base/numeric.h"
#include "render/blend.h"
#include "runtime/paint/paint_helpers.h"
#include "text/engine/layout.h"
#include "text/text_system.h"

namespace quarl::runtime::paint_helpers {

namespace {

using edit::model::Block;

// One counter for each indent step; deeper list levels share the last one.
constexpr std::size_t kLevels = 4;

// A list marker noted while the lines are walked and drawn only after the backgrounds. Kind 1 is a
// bullet and kind 2 a number; a bullet leaves number at 0.
struct Marker {
  float x = 0;  // the item's text indent, layout units
  float y = 0;  // the baseline of its first line
  std::uint8_t kind = 0;
  std::uint8_t level = 0;
  std::uint32_t number = 0;
};

// Neighbouring lines of one block kind gathered into a single rectangle: the first line sets the
// top, each later one moves the bottom.
struct Run {
  bool active = false;
  float top = 0, bottom = 0;
  void extend(float t, float b) {
    if (!active) top = t;
    active = true;
    bottom = b;
  }
};

// Works for one call of run(), holding references to the caller's buffers, paint settings and
// layout. The walk over the lines closes runs and draws their backgrounds, then the collected
// markers go on top. at_rest_ selects whole-pixel geometry; at any other text scale sizes stay
// fractional so that they change smoothly.
class Blocks {
 public:
  Blocks(std::vector<Instance>& draw, text::TextSystem& text,
         std::vector<text::atlas::GlyphQuad>& quads, const BlockPaint& p,
         const text::engine::Layout& layout)
      : draw_(draw),
        text_(text),
        quads_(quads),
        p_(p),
        layout_(layout),
        fs_(p.font->size),
        lh_((p.font->line_height > 0 ? p.font->line_height : 1.25f * p.font->size) * p.z * p.s),
        unit_(std::max(round_half_away(1.45f * p.font->size), 18.0f)),
        at_rest_(p.s == 1) {
    float w = p.right - p.left;
    // Code backgrounds take the widest of the text's column, the laid-out text and 40 points: a
    // 300 pixel column holding 340 pixels of text gives 340. NaN values are passed over, so a
    // column without known edges still gets a width.
    for (const float c : {layout.width() * p.s, 40 * p.z * p.s}) {
      if (!std::isnan(c)) w = std::isnan(w) ? c : std::max(w, c);
    }
    width_ = w;
  }

  void run();

 private:
  Vec4 premul(const color::Color& c) const { return render::blend::premul(c, p_.srgb, p_.opacity); }
  Instance rect(const Vec4& r, const Vec4& colour, float radius) const {
    return rect_inst(r, colour, p_.clip, p_.fade, radius);
  }
  float marker_x(std::uint8_t level) const {
    // Window pixels before the text scale s; bullet and number multiply by s themselves.
    return round_half_away(static_cast<float>(std::min<int>(level, 3) + 1) * unit_ * p_.z);
  }
  // Whether [top, bottom] reaches into the clip, with a line to spare on each side: the markers
  // and bars of a long text's other lines are not drawn.
  bool shown(float top, float bottom) const {
    // Written as negated tests so that a NaN edge counts as shown.
    return !(bottom + lh_ < p_.clip.top) && !(top - lh_ > p_.clip.bottom);
  }
  void flush_code();
  void flush_quote();
  void bullet(const Marker& m, const color::Color& colour);
  void number(const Marker& m, const color::Color& colour);

  std::vector<Instance>& draw_;
  text::TextSystem& text_;
  std::vector<text::atlas::GlyphQuad>& quads_;
  const BlockPaint& p_;
  const text::engine::Layout& layout_;
  const float fs_, lh_, unit_;
  const bool at_rest_;
  float width_ = 0;
  Run quote_, code_;
  std::vector<Marker> markers_;
};

void Blocks::run() {
  const auto& lines = layout_.lines();
  const float oy = p_.origin[1];
  if (lines.empty()) {
    // A layout without lines still shows the first block's decoration, with the baseline estimated
    // at 0.8 of the font size. A numbered block starts at 1.
    if (!p_.blocks.empty()) {
      const Block b = p_.blocks.front();
      const auto level = static_cast<std::uint8_t>(std::min<int>(b.level, 3));
      const float y = oy + 0.8f * fs_ * p_.z * p_.s;
      if (b.kind == Block::kBullet) markers_.push_back({marker_x(level), y, 1, b.level, 0});
      if (b.kind == Block::kNumbered) markers_.push_back({marker_x(level), y, 2, b.level, 1});
      if (b.kind == Block::kQuote) quote_.extend(oy, oy + lh_);
      if (b.kind == Block::kCode) code_.extend(oy, oy + lh_);
    }
  } else {
    std::array<std::uint32_t, kLevels> counters{};
    std::uint32_t paragraph = 0;
    bool first = true;
    for (const text::engine::Line& line : lines) {
      const Block b = paragraph < p_.blocks.size() ? p_.blocks[paragraph] : Block{};
      const bool continues = std::ranges::binary_search(p_.soft_breaks, paragraph);
      const float top = oy + p_.s * line.top;
      // Falls back to the font's line height when adding the line's own height does not move the
      // bottom below the top.
      const float bottom = line.top < line.top + line.line_height
                               ? oy + p_.s * (line.top + line.line_height)
                               : top + lh_;
      const float baseline = oy + p_.s * line.baseline;
      // A line of another kind closes the open run, while adjoining paragraphs of the same kind
      // merge into one bar or background.
      if (b.kind == Block::kQuote) {
        flush_code();
        quote_.extend(top, bottom);
      } else if (b.kind == Block::kCode) {
        flush_quote();
        code_.extend(top, bottom);
      } else {
        flush_code();
        flush_quote();
      }
      // Only a paragraph's first line may add a marker or touch the counters; wrapped lines just
      // extend runs.
      if (first) {
        const std::size_t k = std::min<std::size_t>(b.level, kLevels - 1);
        if (b.kind == Block::kBullet) {
          // A bullet restarts numbering at its own level and deeper. After items 1 and 2, a bullet
          // at level 1 lets level 0 go on with 3, but a bullet at level 0 makes the next number 1.
          std::fill(counters.begin() + static_cast<std::ptrdiff_t>(k), counters.end(), 0);
          if (!continues) markers_.push_back({marker_x(b.level), baseline, 1, b.level, 0});
        } else if (b.kind == Block::kNumbered) {
          // Only deeper levels restart, since this level's own count goes on.
          std::fill(counters.begin() + static_cast<std::ptrdiff_t>(k) + 1, counters.end(), 0);
          // A paragraph after a soft break belongs to the item before it, so it gets no marker and
          // uses up no number.
          if (!continues)
            markers_.push_back({marker_x(b.level), baseline, 2, b.level, ++counters[k]});
        } else if (!continues) {
          counters.fill(0);
        }
      }
      // Wrapping ends a line without an explicit break, so the paragraph index moves only at real
      // breaks and stays in step with blocks and soft_breaks.
      first = line.reason == text::engine::BreakReason::Explicit;
      if (first) ++paragraph;
    }
  }
  // The last run has no following line to close it. Both flushes come before the markers, which
  // puts the markers above the backgrounds.
  flush_code();
  flush_quote();

  color::Color colour = p_.text;
  // Replaces the text colour's own alpha; a given marker colour is used whole, with its alpha.
  colour.a = 0.68f;
  if (p_.marker) colour = *p_.marker;
  for (const Marker& m : markers_) {
    if (!shown(m.y - lh_, m.y + lh_)) continue;
    if (m.kind == 1) {
      bullet(m, colour);
    } else {
      number(m, colour);
    }
  }
}

void Blocks::flush_code() {
  if (!code_.active) return;
  code_.active = false;
  if (!shown(code_.top, code_.bottom)) return;
  // At z = 2 and rest the pad is 4, so code lines from 100 to 140 get a background from 96 to 144.
  const float pad = at_rest_ ? round_half_away(2 * p_.z) : 2 * p_.z * p_.s;
  draw_.push_back(rect({p_.left + p_.fraction[0], code_.top - pad + p_.fraction[1], width_,
                        code_.bottom - code_.top + 2 * pad},
                       premul(p_.code_background), 6 * p_.z * p_.s));
}

void Blocks::flush_quote() {
  if (!quote_.active) return;
  quote_.active = false;
  if (!shown(quote_.top, quote_.bottom)) return;
  const float z = p_.z, s = p_.s;
  float w, inset, x;
  if (at_rest_) {
    w = std::max(round_half_away(3 * z), 2.0f);
    inset = round_half_away(2 * z);
    x = round_half_away(p_.origin[0] + 2 * z) + p_.fraction[0];
  } else {
    w = std::isnan(2 * s) ? 3 * z * s : std::max(3 * z * s, 2 * s);
    inset = 2 * z * s;
    x = p_.origin[0] + 2 * z * s + p_.fraction[0];
  }
  // The bar stops short of the lines by the inset at both ends but keeps a least height, so a very
  // low line still shows one. At z = s = 1 a 20 pixel line gives a bar of 16.
  const float a = quote_.bottom - quote_.top - 2 * inset, b = 4 * z * s;
  const float h = std::isnan(b) ? a : std::max(a, b);
  draw_.push_back(
      rect({x, quote_.top + inset + p_.fraction[1], w, h}, premul(p_.quote_bar), w / 2));
}

void Blocks::bullet(const Marker& m, const color::Color& colour) {
  const float z = p_.z, s = p_.s;
  float d, x, y;
  if (at_rest_) {
    // At z = 1 the dot is 5 wide and ends 7 before the text: an indent of 20 puts its left edge 8
    // from the origin. Its centre lies 0.34 of the font size above the baseline.
    d = std::max(round_half_away(4.5f * z), 3.0f);
    x = round_half_away(p_.origin[0] + m.x - round_half_away(7 * z) - d);
    y = round_half_away(m.y - 0.34f * fs_ * z - d / 2);
  } else {
    d = std::isnan(3 * s) ? 4.5f * z * s : std::max(4.5f * z * s, 3 * s);
    x = p_.origin[0] + s * (m.x - round_half_away(7 * z)) - d;
    y = m.y - 0.34f * fs_ * z * s - d / 2;
  }
  // Levels differ in shape and strength: round at level 0, round and fainter at level 1, a square
  // with slightly rounded corners from level 2.
  const float radius = m.level >= 2 ? z * s : d / 2;
  color::Color c = colour;
  if (m.level == 1) c.a *= 0.65f;
  draw_.push_back(rect({x + p_.fraction[0], y + p_.fraction[1], d, d}, premul(c), radius));
}

void Blocks::number(const Marker& m, const color::Color& colour) {
  const float z = p_.z, s = p_.s;
  const std::string label = std::to_string(m.number) + ".";
  // Laid out at window scale only; the text scale s comes in later through zoom_glyph.
  const Rc<text::engine::Layout> laid =
      text_.layout_keyed({.text = label, .font = *p_.font, .scale = z});
  const auto& lines = laid->lines();
  const float b = lines.empty() ? 0.8f * fs_ * z : lines.front().baseline;
  // Subtracting the label's width aligns numbers on the right, so "9." and "10." both end 5 points
  // before the text.
  std::array<float, 2> g{p_.origin[0] + s * (m.x - round_half_away(5 * z) - laid->width()),
                         m.y - s * b};
  if (at_rest_) g = {round_half_away(g[0]), round_half_away(g[1])};
  // While the scale is in motion, glyphs are emitted at a fixed origin and zoom_glyph carries them
  // to g, so the emitted quads do not depend on the moving position.
  const std::array<float, 2> e = p_.scale_motion == 0 ? g : std::array<float, 2>{0, 0};
  quads_.clear();
  text_.set_glyph_inks(colour, {});
  // The offset is state of the shared text system, so it is set for this call alone and put back
  // to zero after it.
  text_.glyph_offset = p_.fraction;
  text_.glyphs_in_band(*laid, e, false, quads_, p_.raster, -INFINITY, INFINITY);
  text_.glyph_offset = {0, 0};
  const Vec4 c = premul(colour);
  // The count covers the colour glyphs, so their indices are accepted, but with no place function
  // glyph_or_image answers none and they are skipped.
  const InlineImages images{text_.color_glyphs().size(), {}};
  const bool contrast = text_.mode == text::TextMode::Alternate;
  for (const text::atlas::GlyphQuad& q : quads_) {
    // The quads were made at the raster scale, so s / raster brings them to the text scale: 1.5
    // over 2 shrinks them by 0.75.
    if (const std::optional<Instance> r = glyph_or_image(q, images, contrast, c, p_.clip, p_.fade))
      draw_.push_back(zoom_glyph(*r, g, e, s / p_.raster));
  }
}

}  // namespace

void emit_block_decorations(std::vector<Instance>& draw, text::TextSystem& text,
                            std::vector<text::atlas::GlyphQuad>& quads, const BlockPaint& paint,
                            const text::engine::Layout& layout) {
  Blocks(draw, text, quads, paint, layout).run();
}

}  // namespace quarl::runtime::paint_helpers
