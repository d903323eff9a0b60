/*
 * Paints the inside of one node by appending records to the window's instance list: shape, then
 * image, then either icon or text. A Content lives for one call and holds the node, the parameters
 * and what the sections share. For text, place_text fixes scale, origin and clip once; then come
 * blocks, field extras, decorations, pill icons, read-only selection, glyphs and caret, from back
 * to front. The sections reuse the window's scratch lists and the text system's inks and glyph
 * offset, so each clears or sets what it needs first, and the offset goes back to zero after use.
 */
#include "runtime/paint/paint_content.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "el/input.h"
#include "el/text_spec.h"
#include "el/visual.h"
#include "flight/text_flight.h"
#include "pixels/image_atlas.h"
#include "pixels/pixels.h"
#include "quarl_base/numeric.h"
#include "quarl_motion/scene/scene.h"
#include "render/blend.h"
#include "runtime/links/link_fx.h"
#include "runtime/motion/tracks.h"
#include "runtime/paint/highlight.h"
#include "runtime/paint/paint_content_place.h"
#include "runtime/paint/paint_helpers.h"
#include "runtime/paint/shape_paint.h"
#include "runtime/paint/text_band.h"
#include "runtime/selection/model.h"
#include "runtime/selection/rebind.h"
#include "runtime/state/elision.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "spell/spell.h"
#include "text/cursor.h"
#include "text/decorations.h"
#include "text/engine/layout.h"
#include "text/pill_chips.h"
#include "text/text_system.h"

namespace quarl::runtime {

namespace {

using paint_content::ContentParams;
using render::Edges;
using render::Instance;
using render::Vec4;
using PropId = quarl_motion::props::PropId;

constexpr PropId kTextColour{66}, kIconTurn{88}, kTrim{95};
// The red of a misspelled word's dots.
constexpr color::Color kSpellingRed{1.0f, 0.0437f, 0.0296f, 1.0f};

float raster(std::uint8_t kind, float scale, float fixed) {
  types::ScaleMotion m;
  // 1 is snapped, 2 is fixed, and any other number counts as live.
  m.kind = kind == 1   ? types::ScaleMotion::Kind::Snapped
           : kind == 2 ? types::ScaleMotion::Kind::Fixed
                       : types::ScaleMotion::Kind::Live;
  m.fixed = fixed;
  return m.raster(scale);
}

// Drops a fraction below 1/64 of a pixel to exactly zero: 0.01 becomes 0, while 0.02 stays.
float masked(float f) { return std::fabs(f) < 1.0f / 64 ? 0.0f : f; }

float smaller_side(const Edges& b) {
  const float w = b.right - b.left, h = b.bottom - b.top;
  // A NaN height leaves the width to decide.
  return std::isnan(h) ? w : std::min(w, h);
}

// One node's content with what every section reads.
class Content {
 public:
  // The node and the parameters are held by reference, so the node list must not be resized and
  // `p` must stay alive while this object is in use.
  Content(WindowState& rt, std::uint32_t i, const ContentParams& p,
          std::span<const std::array<std::uint32_t, 3>> selection, std::uint64_t& glyphs)
      : rt_(rt),
        i_(i),
        node_(rt.layout.nodes.at(i)),
        p_(p),
        selection_(selection),
        glyphs_(glyphs),
        z_(rt.layout.scale),
        slot_(rt.motion.scene.slot(node_.id)) {}

  void paint();

 private:
  template <class T>
  std::optional<T> track(PropId prop) const {
    // Empty when the node has no slot in the scene or no track for the property, so that callers
    // fall back on the value set on the node.
    if (!slot_ || !rt_.motion.scene.has_track(*slot_, prop)) return std::nullopt;
    return rt_.motion.scene.get<T>(node_.id, prop);
  }
  Vec4 premul(const color::Color& c, float opacity) const {
    return render::blend::premul(c, rt_.paint.srgb_blend, opacity);
  }
  Vec4 premul(const color::Color& c) const { return premul(c, p_.opacity); }
  // The pixels' place in the window's image atlas for a drawn size in device pixels.
  std::optional<paint_helpers::ImagePlacement> place(const pixels::Pixels& pixels, float w,
                                                     float h) const {
    const std::optional<pixels::Placement> at = rt_.paint.images.place(pixels, {w, h});
    if (!at) return std::nullopt;
    return paint_helpers::ImagePlacement{{at->x, at->y, at->w, at->h}, at->page, at->premultiplied};
  }
  paint_helpers::InlineImages inline_images() const {
    // The count is taken now, but the pictures are looked up later through `this`, so the result
    // must not outlive this object.
    return {rt_.layout.text->color_glyphs().size(), [this](std::size_t index, float w, float h) {
              return place(rt_.layout.text->color_glyphs()[index], w, h);
            }};
  }
  bool ink_contrast() const { return rt_.layout.text->mode == text::TextMode::Alternate; }
  float raster_scale(float scale) {
    // Asking for the scale has a side effect: under a snapped motion it also flags the window's
    // paint state. Paths that do not need a raster scale leave the flag alone.
    if (p_.scale_motion == 1) rt_.paint.scale_settle = true;
    return raster(p_.scale_motion, scale, p_.raster_scale);
  }
  void note_icon(const Instance& r) {
    // The values are kept as bit patterns, so they compare exactly.
    if (rt_.paint.record_icon_cells && r.uv.z > 0)
      rt_.paint.filtered_icons.push_back({std::bit_cast<std::uint32_t>(r.uv.x),
                                          std::bit_cast<std::uint32_t>(r.uv.y),
                                          std::bit_cast<std::uint32_t>(r.params.z)});
  }

  // Where a text goes: its scale and raster scale, its edges, the first line's left edge
  // (scrolled), its origin on the sub-pixel bins with the fraction left over, and its clip.
  struct TextPlace {
    // `s` takes layout units to drawn pixels and `r` is the scale glyphs are rasterised at;
    // records are stretched by s / r to make up the difference.
    float s = 1, r = 1;
    text_place::Edges edges;
    float start = 0, y = 0;
    std::array<float, 2> o{0, 0}, f{0, 0};
    Edges clip;
  };

  void shape();
  void image();
  void icon(const color::Color& colour);
  void text(const color::Color& colour, const links::LinkFx& fx);
  TextPlace place_text(const el::text_spec::TextSpec& spec, const text::engine::Layout& layout);
  void blocks(const el::text_spec::TextSpec& spec, const text::engine::Layout& layout,
              std::span<const edit::model::Block> rich, const color::Color& colour,
              const TextPlace& t);
  void placeholder(const el::InputSpec& input, const el::text_spec::TextSpec& spec,
                   std::span<const edit::model::Block> rich, const TextPlace& t);
  void field_selection(const el::InputSpec& input, const text::engine::Layout& layout,
                       const Vec4& base, const TextPlace& t);
  void spelling(const el::InputSpec& input, const text::engine::Layout& layout, const TextPlace& t);
  void decorations(const el::text_spec::TextSpec& spec, const text::engine::Layout& layout,
                   const links::LinkFx& fx, const color::Color& colour, const TextPlace& t,
                   std::array<float, 2> ref);
  void draw_decorations(const el::text_spec::TextSpec& spec, const TextPlace& t,
                        std::array<float, 2> ref);
  void pill_icons(const el::text_spec::TextSpec& spec, const text::engine::Layout& layout,
                  const color::Color& colour, const TextPlace& t, std::array<float, 2> ref);
  void glyphs(const el::text_spec::TextSpec& spec, const text::engine::Layout& layout,
              const links::LinkFx& fx, const Vec4& base, std::array<float, 2> o,
              std::array<float, 2> f, float s, float r, const Edges& clip);

  WindowState& rt_;
  const std::uint32_t i_;
  const types::Node& node_;
  const ContentParams& p_;
  std::span<const std::array<std::uint32_t, 3>> selection_;
  std::uint64_t& glyphs_;
  // The fade-in factor of the text from byte `at` on; 1 without a reveal.
  float revealed(std::uint32_t at) const {
    return reveal_ ? reveal_->alpha(at, reveal_->fade_in, reveal_now_) : 1.0f;
  }

  const float z_;
  const std::optional<std::uint32_t> slot_;
  // Points into the window's reveal states and is set by text() before any section reads it; null
  // means no reveal.
  const tracks::WordReveal* reveal_ = nullptr;
  double reveal_now_ = 0;
};

void Content::paint() {
  const bool has_visual = node_.paint.visual.is_some();
  const el::visual::VisualCold& visual = *node_.paint.visual;
  const bool has_icon = has_visual && visual.icon != nullptr;

  links::LinkFx fx;
  // Link effects are worked out only for text that has links and no icon; otherwise `fx` stays as
  // constructed.
  if (!has_icon && node_.text && !(**node_.text).links.empty()) fx = links::link_fx(rt_, i_);

  std::optional<color::Color> colour;
  if (has_icon) {
    colour = visual.icon_tint;
  } else if (node_.text) {
    colour = (**node_.text).color;
  }
  // The animated colour replaces the set one first, and hover then moves that result towards the
  // hover colour, so both work together. At hover 0.25, a channel at 0.2 heading for 1.0 becomes
  // 0.4.
  if (colour) {
    if (const std::optional<color::Color> animated = track<color::Color>(kTextColour))
      colour = animated;
    if (p_.hover > 0 && has_visual && visual.hover_color) {
      const color::Color& h = *visual.hover_color;
      const float t = p_.hover;
      colour = color::Color{colour->r + t * (h.r - colour->r), colour->g + t * (h.g - colour->g),
                            colour->b + t * (h.b - colour->b), colour->a + t * (h.a - colour->a)};
    }
  }

  if (has_visual && visual.shape) shape();
  if (has_visual && visual.image) image();
  // An icon takes the place of text: a node with both draws only the icon. `colour` was filled
  // above in either case, so reading it is valid.
  if (has_icon) {
    icon(*colour);
    return;
  }
  if (node_.text && node_.text_layout) text(*colour, fx);
}

void Content::shape() {
  const shape::Shape& whole = *node_.paint.visual->shape;
  const Edges& d = p_.drawn_box;
  const float px = z_ * p_.scale;
  std::array<float, 2> origin{d.left, d.top};
  std::array<float, 2> scale{px, px};
  // A shape with a view is stretched to the drawn box, each axis on its own: a 24 by 24 view in a
  // 48 by 24 box scales by 2 and 1. Without a view it keeps one scale and is shifted by half the
  // size difference between the drawn and rounded boxes.
  if (whole.view) {
    scale = {(d.right - d.left) / whole.view->first, (d.bottom - d.top) / whole.view->second};
  } else {
    const Edges& r = p_.rounded_box;
    origin[0] += ((d.right - d.left) - (r.right - r.left)) / 2;
    origin[1] += ((d.bottom - d.top) - (r.bottom - r.top)) / 2;
  }
  // Holds the cut shape until push_shape has read its operations; it stays empty when the whole
  // shape is drawn.
  std::optional<shape::Shape> part;
  // A trim track wins over plain progress. Progress then moves only the end of the trimmed
  // stretch: a trim of 0.2 to 0.8 at progress 0.5 shows 0.2 to 0.5.
  if (const std::optional<quarl_motion::value::Vec2> trim =
          track<quarl_motion::value::Vec2>(kTrim)) {
    part = whole.trimmed(trim->x, trim->x + p_.progress * (trim->y - trim->x));
  } else if (p_.progress < 1) {
    part = whole.drawn(p_.progress);
  }
  shape_paint::push_shape(rt_.paint.instances, part ? part->ops : whole.ops, origin, scale,
                          rt_.paint.srgb_blend, p_.clip, px, p_.opacity, p_.fade);
}

void Content::image() {
  const el::visual::VisualCold& visual = *node_.paint.visual;
  const pixels::Pixels& pixels = *visual.image;
  // Sampled texel for texel at rest, filtered once the scale is 1/32 away from 1.
  const float crisp = p_.fit ? 0.0f : std::clamp(1 - 32 * std::fabs(p_.scale - 1), 0.0f, 1.0f);
  const Edges& d = p_.drawn_box;
  const auto [iw, ih] = pixels.size();
  const pixels::Fitted f =
      pixels::fit_in(visual.fit, {false, visual.align_x, visual.align_y},
                     {d.left, d.top, d.right - d.left, d.bottom - d.top}, iw, ih, crisp);
  const auto [ua, va, ub, vb] = f.window;
  const auto [x, y, w, h] = f.rect;
  // The atlas is asked for the size the whole picture would have, not just the visible window: if
  // half the width shows across 100 pixels, the request is 200 wide.
  const std::optional<paint_helpers::ImagePlacement> at =
      place(pixels, w / (ub - ua), h / (vb - va));
  // Without a place in the atlas, the picture is not drawn in this pass.
  if (!at) return;
  Corners radii = p_.radii;
  // The fitted rectangle can be smaller than the node's box, so the radii are held to half its
  // smaller side: at most 10 for 40 by 20.
  if (visual.fit != pixels::Fit::Fill) {
    for (std::size_t k = 0; k < 4; ++k) radii[k] = std::min(radii[k], std::min(w, h) / 2);
  }
  const float tw = static_cast<float>(at->texels[2]), th = static_cast<float>(at->texels[3]);
  // The window's start is rounded to a whole texel but its extent is not: a start of 0.25 in 101
  // texels gives 25, not 25.25.
  const Vec4 texels{static_cast<float>(at->texels[0]) + round_half_away(ua * tw),
                    static_cast<float>(at->texels[1]) + round_half_away(va * th), (ub - ua) * tw,
                    (vb - va) * th};
  rt_.paint.instances.push_back(
      paint_helpers::image_inst({x, y, w, h}, {radii[0], radii[1], radii[2], radii[3]}, p_.opacity,
                                *at, texels, p_.clip, p_.fade));
}

void Content::icon(const color::Color& colour) {
  const el::visual::VisualCold& visual = *node_.paint.visual;
  // A running turn replaces the set rotation; the two are not added.
  const float angle = track<float>(kIconTurn).value_or(visual.icon_rotation);

  const float s_in = smaller_side(p_.rounded_box), s_out = smaller_side(p_.drawn_box);
  float side = s_in, r = side;
  if (!p_.fit) {
    const float k = std::max(std::min(p_.size[0], p_.size[1]), 0.0f) * z_;
    // `k` is the icon's unscaled side in device pixels. If it is whole to within 1/512, `t` is 1
    // at scale 1 and falls to 0 once the scale is 1/32 away, which moves the side smoothly from
    // the drawn box to the rounded one. At scale 1 + 1/64, `t` is 0.5 and the side lies halfway.
    const float t = std::fabs(k - round_half_away(k)) <= 1.0f / 512
                        ? std::clamp(1 - 32 * std::fabs(p_.scale - 1), 0.0f, 1.0f)
                        : 0.0f;
    side = s_in + t * (s_out - s_in);
    const float rs = raster_scale(p_.scale);
    // Under a scale motion the raster side is the unscaled side times the raster scale. Otherwise
    // the drawn scale is divided out: a side of 30 at scale 1.5 and raster scale 1 gives 20.
    r = p_.scale_motion != 0 ? rs * k : side / std::max(p_.scale / std::max(rs, 0.0001f), 0.0001f);
  }
  const float rounded = std::max(round_half_away(r), 1.0f);
  // Converting a float beyond the integer's range is undefined, so large values are capped before
  // the cast.
  const auto n =
      rounded >= 4294967295.0f ? std::uint32_t{0xFFFFFFFF} : static_cast<std::uint32_t>(rounded);
  // This comes after raster_scale, so an icon shrunk to nothing still sets the settle flag.
  if (side <= 0.0001f) return;
  const Edges& d = p_.drawn_box;
  const std::array<float, 2> origin{(d.left + d.right - side) / 2, (d.top + d.bottom - side) / 2};
  // An icon that comes back as coloured pixels is drawn like an image and takes only its opacity
  // from the colour. Any other icon goes on to the tinted quad below.
  if (const pixels::Pixels* own =
          rt_.layout.text->color_icon(*visual.icon, n, colour, visual.icon_tint_set)) {
    const std::optional<paint_helpers::ImagePlacement> at = place(*own, side, side);
    if (!at) return;
    const auto& t = at->texels;
    rt_.paint.instances.push_back(
        paint_helpers::image_inst({origin[0], origin[1], side, side}, {}, premul(colour).w, *at,
                                  {static_cast<float>(t[0]), static_cast<float>(t[1]),
                                   static_cast<float>(t[2]), static_cast<float>(t[3])},
                                  p_.clip, p_.fade));
    return;
  }
  const std::optional<text::atlas::GlyphQuad> quad =
      rt_.layout.text->icon_quad(*visual.icon, n, origin);
  if (!quad) return;
  // The icon is rasterised at `n` pixels but drawn at `side`, so the two may differ while it
  // scales.
  const Instance rec =
      paint_helpers::icon_inst(*quad, origin, premul(colour), p_.clip, p_.fade, side, angle);
  note_icon(rec);
  rt_.paint.instances.push_back(rec);
}

Content::TextPlace Content::place_text(const el::text_spec::TextSpec& spec,
                                       const text::engine::Layout& layout) {
  TextPlace t;
  // Scales and the padded box.
  float m = p_.scale;
  t.s = p_.scale;
  Edges box = p_.drawn_box;
  // With a fit, the text is drawn at scale 1 and the fit's own scale goes only into the edges. The
  // right edge comes from the node's size: with z 2, width 100, k 0.5 and d 10 it lies 120 right
  // of the drawn box. No raster scale is asked for, so `r` stays 1.
  if (p_.fit) {
    const auto& [k, d] = *p_.fit;
    t.s = 1;
    m = k;
    box.left += z_ * d[0];
    box.top += z_ * d[1];
    box.right = p_.drawn_box.left + z_ * (p_.size[0] * k + d[0]);
  } else {
    t.r = raster_scale(p_.scale);
  }
  t.edges = text_place::edges(node_, box, m, z_);
  t.start = text_place::line_start(spec, layout, t.edges, t.s);
  t.y = t.edges.top;

  // Glyphs go on the text system's sub-pixel bins, decorations at the exact place.
  t.o = {t.start, t.edges.top};
  // Only unscaled, snapped text is split into origin and fraction. With the box at 10.3 and the
  // text starting at 18.3, `o` is 18 and `f` is 0.3, so together they give the exact place, apart
  // from fractions under 1/64, which masked drops.
  if (p_.snap && !p_.fit && p_.scale_motion == 0) {
    const float fx0 = box.left - round_half_away(box.left);
    const float fy0 = box.top - round_half_away(box.top);
    t.o = {t.start - fx0, t.edges.top - fy0};
    t.f = {masked(fx0), masked(fy0)};
  }

  t.clip = p_.clip;
  const el::InputSpec* input = node_.input.get();
  if (input && input->single_line) {
    const float scroll = t.s * text_place::line_scroll(node_, rt_.input.offsets, t.edges, t.s, z_);
    // Selections are placed from `start` and glyphs from `o`, so both must move by the same scroll
    // or they drift apart.
    t.start -= scroll;
    t.o[0] -= scroll;
    // The clip is narrowed to the text's edges only when the line is too long for them; a shorter
    // line keeps the clip it was given.
    if (layout.width() * t.s > t.edges.right - t.edges.left) {
      t.clip.left = std::max(t.clip.left, t.edges.left);
      t.clip.right = std::min(t.clip.right, t.edges.right);
    }
  }
  return t;
}

void Content::blocks(const el::text_spec::TextSpec& spec, const text::engine::Layout& layout,
                     std::span<const edit::model::Block> rich, const color::Color& colour,
                     const TextPlace& t) {
  // Blocks of kind 0 have nothing to draw beneath them, so text made up only of those stops here.
  if (std::ranges::none_of(rich, [](const edit::model::Block& b) { return b.kind != 0; })) return;
  paint_helpers::BlockPaint bp;
  bp.blocks = rich;
  if (node_.input) bp.soft_breaks = node_.input->edit.soft_breaks;
  bp.font = &spec.font;
  bp.code_background = spec.rich_style.code_block_background;
  bp.quote_bar = spec.rich_style.quote_bar;
  bp.text = colour;
  // `origin` leaves out the sub-pixel fraction, which is passed on its own, so the edges are given
  // without it too.
  bp.left = t.edges.left - t.f[0];
  bp.right = t.edges.right - t.f[0];
  bp.z = z_;
  bp.s = t.s;
  bp.raster = t.r;
  bp.opacity = p_.opacity;
  bp.origin = t.o;
  bp.fraction = t.f;
  bp.scale_motion = p_.scale_motion;
  bp.srgb = rt_.paint.srgb_blend;
  bp.clip = t.clip;
  bp.fade = p_.fade;
  paint_helpers::emit_block_decorations(rt_.paint.instances, *rt_.layout.text,
                                        rt_.paint.glyph_quads, bp, layout);
}

void Content::placeholder(const el::InputSpec& input, const el::text_spec::TextSpec& spec,
                          std::span<const edit::model::Block> rich, const TextPlace& t) {
  text::TextSystem& ts = *rt_.layout.text;
  const float indent = paint_helpers::block_indent(
      rich.empty() ? std::nullopt : std::optional(rich.front()), spec.font.size, z_, t.s);
  // The wrap width is in layout units: a box 200 wide with an indent of 20 at scale 2 wraps at 90.
  // It starts from at least 1 pixel, so a box narrower than the indent still gives a positive
  // width. A single-line field does not wrap.
  const std::optional<float> wrap =
      input.single_line
          ? std::nullopt
          : std::optional(std::max(p_.drawn_box.right - p_.drawn_box.left - indent, 1.0f) /
                          std::max(t.s, 0.0001f));
  const Rc<text::engine::Layout> shown = ts.layout_rich(input.placeholder, {}, spec.font, z_, wrap);
  const std::array<float, 2> target{t.o[0] + indent, t.o[1]};
  // Under a scale motion the glyphs are made at {0, 0} and zoom_glyph carries each one to the
  // target; at rest they are made in place.
  const std::array<float, 2> e = p_.scale_motion == 0 ? target : std::array<float, 2>{0, 0};
  ts.set_glyph_inks(input.placeholder_color, {});
  rt_.paint.glyph_quads.clear();
  // The offset belongs to the shared text system and would shift later glyphs if it were left set.
  ts.glyph_offset = t.f;
  ts.glyphs_for_layout_scaled(*shown, e, false, rt_.paint.glyph_quads, t.r);
  ts.glyph_offset = {0, 0};
  const Vec4 c = premul(input.placeholder_color);
  for (const text::atlas::GlyphQuad& q : rt_.paint.glyph_quads) {
    // A quad that yields no record is skipped.
    if (const std::optional<Instance> rec =
            paint_helpers::glyph_or_image(q, inline_images(), ink_contrast(), c, t.clip, p_.fade))
      rt_.paint.instances.push_back(paint_helpers::zoom_glyph(*rec, target, e, t.s / t.r));
  }
}

// The focused field's selection, or the underline of the text being composed.
void Content::field_selection(const el::InputSpec& input, const text::engine::Layout& layout,
                              const Vec4& base, const TextPlace& t) {
  const edit::TextEdit& edit = input.edit;
  const bool composing = edit.preedit.has_value();
  const auto [a, b] = edit.range();
  // While text is being composed the selection is not drawn, and the underline below takes over.
  if (a != b && !composing) {
    // The selection is in offsets of the edited text, while the layout holds the displayed text,
    // so the range is mapped first.
    const auto [ds, de] = edit.display_selection_range(a, b);
    selectable::push_field_selection(rt_.paint.instances, layout, ds, de, {t.start, t.y},
                                     premul(input.selection_color), t.s, z_, t.clip, p_.fade);
  }
  if (!composing) return;
  const std::optional<edit::Range> range = edit.display().composition;
  if (!range) return;
  for (const auto& [rb, line] :
       text::cursor::range_boxes(layout, range->first, range->second, false)) {
    // The line is z_ thick and starts that far above the bottom of the box, so it stays inside the
    // line's box at any scale.
    rt_.paint.instances.push_back(paint_helpers::rect_inst(
        {static_cast<float>(rb.x0) * t.s + t.start, static_cast<float>(rb.y1) * t.s + t.y - z_,
         static_cast<float>(rb.x1 - rb.x0) * t.s, z_},
        base, t.clip, p_.fade, 0));
  }
}

// Dots under the misspelled words, but the one the caret is in.
void Content::spelling(const el::InputSpec& input, const text::engine::Layout& layout,
                       const TextPlace& t) {
  const edit::TextEdit& edit = input.edit;
  const Rc<const spell::Ranges> words = spell::misspelled(edit.text.view());
  const auto [a, b] = edit.range();
  const Vec4 red = premul(kSpellingRed);
  const auto& lines = layout.lines();
  for (const auto& [ws, we] : *words) {
    // A caret at either end counts as in the word: for 5..9, a caret at 9 hides the dots. With a
    // selection, or without focus, every misspelled word is marked.
    if (edit.focused && a == b && ws <= a && a <= we) continue;
    const auto [ds, de] = edit.display_selection_range(static_cast<std::uint32_t>(ws),
                                                       static_cast<std::uint32_t>(we));
    for (const auto& [rb, line] : text::cursor::range_boxes(layout, ds, de, false)) {
      // Guards the baseline lookup below against a line index past the layout's lines.
      if (line >= lines.size()) continue;
      paint_content::push_spelling_marker(rt_.paint.instances, red, t.clip, p_.fade,
                                          static_cast<float>(rb.x0) * t.s + t.start,
                                          static_cast<float>(rb.x1) * t.s + t.start,
                                          (lines[line].baseline + z_) * t.s + t.y, z_ * t.s);
    }
  }
}

// Decorations, built at the reference origin `ref` and mapped onto the text's.
void Content::decorations(const el::text_spec::TextSpec& spec, const text::engine::Layout& layout,
                          const links::LinkFx& fx, const color::Color& colour, const TextPlace& t,
                          std::array<float, 2> ref) {
  text::TextSystem& ts = *rt_.layout.text;
  std::vector<text::decorations::PaintedDeco>& decos = rt_.paint.decos;
  // Everything below appends to this one list, and its order is the paint order unless
  // draw_decorations sorts it: pill chips, span decorations, highlights, strikes, links.
  decos.clear();
  const std::optional<runtime::text_layout::Elision>& cut = node_.elision;
  rt_.paint.pill_icons.clear();
  if (!spec.pills.empty()) {
    color::Color tint = spec.pill_color.value_or(colour);
    // The chip's alpha is fixed at 0.2, whatever alpha the pill or text colour carries.
    tint.a = 0.2f;
    text::pill_chips::pill_chips(layout, spec.pills, {ref[0], ref[1]}, tint, decos, spec.font.size,
                                 z_, rt_.paint.pill_icons);
  }
  std::vector<text::decorations::RingRange> rings;
  // The layout of elided text holds the shortened string, so spans, highlights and strikes given
  // in offsets of the full text are mapped onto it before use.
  if (cut) {
    ts.decorations_with_rings(layout, cut->spans(spec.spans), cut->rings(rings), z_, ref, decos);
  } else {
    ts.decorations_with_rings(layout, spec.spans, rings, z_, ref, decos);
  }
  const std::size_t source_len = spec.content.view().size();
  if (!spec.highlights.empty()) {
    if (cut) {
      // The length shown is the end of the whole source range once mapped through the cut.
      const auto shown_len =
          static_cast<std::size_t>(cut->map(0, static_cast<std::uint32_t>(source_len)).second);
      ts.highlight_decorations(layout, cut->highlights(spec.highlights), shown_len, ref, z_, decos);
    } else {
      ts.highlight_decorations(layout, spec.highlights, source_len, ref, z_, decos);
    }
  }
  if (!spec.ranges_c.empty()) {
    std::vector<text::decorations::StrikeRange> strikes;
    for (const auto& [a, b] : spec.ranges_c) strikes.push_back({a, b, std::nullopt});
    if (cut) strikes = cut->strikes(strikes);
    ts.strike_decorations(layout, spec.spans, strikes, z_, colour, ref, decos);
  }
  fx.decos(layout, links::layout_len(node_, spec.content.view()), ref, decos, z_);
  draw_decorations(spec, t, ref);
}

void Content::draw_decorations(const el::text_spec::TextSpec& spec, const TextPlace& t,
                               std::array<float, 2> ref) {
  std::vector<text::decorations::PaintedDeco>& decos = rt_.paint.decos;
  const bool ringed_highlight = std::ranges::any_of(
      spec.highlights, [](const text::span::TextHighlight& h) { return h.ring.has_value(); });
  if (ringed_highlight) {
    // Decorations with rounded corners and no ring go first, ringed ones next and square ones
    // last, on top. The sort is stable, so decorations of equal rank keep the order they were
    // built in.
    std::ranges::stable_sort(decos, {}, [](const text::decorations::PaintedDeco& d) {
      return d.radius == 0 ? 2u : d.ring;
    });
  }
  const float s = t.s;
  for (text::decorations::PaintedDeco& d : decos) {
    // Skipped when the decorations were built at their final place. Otherwise, with ref 0, scale 2
    // and origin 50, an x of 10 lands at 70.
    if (ref != t.o || s != 1) {
      d.x = (d.x - ref[0]) * s + t.o[0];
      d.y = (d.y - ref[1]) * s + t.o[1];
      d.w *= s;
      d.h *= s;
      d.radius *= s;
      if (d.ring) d.ring_width *= s;
    }
    // Added in both cases, because neither `ref` nor `t.o` includes the fraction.
    d.x += t.f[0];
    d.y += t.f[1];
    // A ringed decoration fades in with the text at its last byte; the others appear at the node's
    // opacity straight away.
    const float a = d.ring ? p_.opacity * revealed(d.last_byte) : p_.opacity;
    Instance rec = paint_helpers::rect_inst({d.x, d.y, d.w, d.h}, premul(d.color, a), t.clip,
                                            p_.fade, d.radius);
    if (d.ring) {
      rec.border = premul(d.ring_color, a);
      rec.params.x = d.ring_width;
      rec.params.w = a;
    }
    rt_.paint.instances.push_back(rec);
  }
}

// Inline pill icons, then the icons of pills that show no chip.
void Content::pill_icons(const el::text_spec::TextSpec& spec, const text::engine::Layout& layout,
                         const color::Color& colour, const TextPlace& t, std::array<float, 2> ref) {
  text::TextSystem& ts = *rt_.layout.text;
  const float s = t.s;
  // The same mapping as for decorations, with the fraction already added, so icons line up with
  // their chips.
  const auto mapped = [&](float px, float py) {
    return std::array<float, 2>{(px - ref[0]) * s + t.o[0] + t.f[0],
                                (py - ref[1]) * s + t.o[1] + t.f[1]};
  };
  const auto pill_icon = [&](const text::icon::IconSource& icon, std::array<float, 2> at, float n,
                             const color::Color& tint) {
    // Rasterised for scale `r` but drawn for `s`: a size of 12 with r 2 and s 1.5 uses a 24 pixel
    // raster drawn 18 wide.
    const float px = std::max(round_half_away(t.r * n), 1.0f);
    const std::optional<text::atlas::GlyphQuad> quad =
        ts.icon_quad(icon, static_cast<std::uint32_t>(px), at);
    if (!quad) return;
    const Instance rec =
        paint_helpers::icon_inst(*quad, at, premul(tint), t.clip, p_.fade, s * n, 0);
    note_icon(rec);
    rt_.paint.instances.push_back(rec);
  };
  // This list is filled by decorations(), which must have run first for the same text.
  for (const text::pill_chips::IconPlacement& icon : rt_.paint.pill_icons) {
    if (icon.icon)
      pill_icon(*icon.icon, mapped(icon.x, icon.y), static_cast<float>(icon.size),
                icon.color.value_or(colour));
  }
  if (spec.pills.empty()) return;
  rt_.paint.pill_images.clear();
  text::pill_chips::bare_icons(layout, spec.pills, {ref[0], ref[1]}, rt_.paint.pill_images, z_);
  for (const text::pill_chips::ImagePlacement& bare : rt_.paint.pill_images) {
    const text::span::PillChip& pill = spec.pills.at(bare.pill);
    // Pictures need a place in the image atlas; only icons are drawn here.
    if (pill.image || !pill.icon) continue;
    pill_icon(*pill.icon, mapped(bare.x, bare.y), bare.size, pill.icon_color.value_or(colour));
  }
}

void Content::text(const color::Color& colour, const links::LinkFx& fx) {
  const el::text_spec::TextSpec& spec = **node_.text;
  // Appended words fade in; live text has no reveal.
  if (const auto it = rt_.motion.reveal_states.find(node_.id.value);
      it != rt_.motion.reveal_states.end() && !it->second.words.empty() &&
      !node_.cold->run_layout) {
    reveal_ = &it->second;
    // The clock is read once, so all glyphs and rings of this pass fade by the same moment.
    reveal_now_ = rt_.motion.scene.store().node_time(node_.id);
  }
  const text::engine::Layout& layout = *node_.text_layout;
  const el::InputSpec* input = node_.input.get();
  const Vec4 base = premul(colour);
  const TextPlace t = place_text(spec, layout);

  // Rich-text blocks, beneath everything else.
  std::vector<edit::model::Block> display_blocks;
  std::span<const edit::model::Block> shown_blocks = spec.rich_blocks;
  // Copied only when some block is not a plain paragraph: a long text's frames copy nothing.
  bool styled = false;
  for (std::size_t k = 0; !styled && k + 1 < spec.display_bytes.size(); k += 2)
    styled = spec.display_bytes[k] != edit::model::Block::kParagraph;
  // Blocks given by the spec win. Otherwise they are rebuilt from the display bytes, two to a
  // block; a lone byte at the end is ignored.
  if (shown_blocks.empty() && styled) {
    for (std::size_t k = 0; k + 1 < spec.display_bytes.size(); k += 2)
      display_blocks.push_back({spec.display_bytes[k], spec.display_bytes[k + 1]});
    shown_blocks = display_blocks;
  }
  blocks(spec, layout, shown_blocks, colour, t);

  // While a flight leaving this text is still visible, the field's placeholder, selection,
  // spelling dots and caret are held back.
  const bool departs =
      std::ranges::any_of(rt_.motion.text_flights, [&](const flight::TextFlight& flight) {
        return flight.departs(node_.path, node_.key) && flight.departure_alpha() > 0;
      });
  if (input && !departs) {
    const edit::TextEdit& edit = input->edit;
    const bool composing = edit.preedit.has_value();
    // Composed text is not yet part of the edit's text, so an empty text alone does not bring up
    // the placeholder.
    if (edit.text.view().empty() && !composing && !input->placeholder.empty())
      placeholder(*input, spec, shown_blocks, t);
    if (edit.focused) field_selection(*input, layout, base, t);
    // Secure fields are not spell-checked, nor is text still being composed.
    if (input->spell_check && !edit.secure && !composing) spelling(*input, layout, t);
  }

  // At rest the decorations are built right at the text's origin and need no mapping. When scaled
  // they are built at {0, 0} and mapped afterwards.
  const bool unit = t.s == 1 && p_.scale_motion == 0;
  const std::array<float, 2> ref = unit ? t.o : std::array<float, 2>{0, 0};
  // Must come before pill_icons, which reads the icon places left behind here.
  decorations(spec, layout, fx, colour, t, ref);
  pill_icons(spec, layout, colour, t, ref);

  // The highlight of a read-only selection.
  if (selectable::selectable(node_)) {
    if (const auto range = selectable::range_in(selection_, i_)) {
      auto [a, b] = *range;
      // The selection is in offsets of the full text, so on elided text it is mapped to the part
      // that shows.
      if (const std::optional<runtime::text_layout::Elision>& cut = node_.elision)
        std::tie(a, b) = cut->display_range(a, b, runtime::text_layout::RangeMode::Selection);
      selectable::push_selection(rt_.paint.instances, layout, a, b, {t.start, t.y},
                                 premul(spec.selection_color), t.s, z_, t.clip, p_.fade);
    }
  }

  // Comes after all backgrounds and selections, so the glyphs lie on top of them.
  glyphs(spec, layout, fx, base, t.o, t.f, t.s, t.r, t.clip);

  // The caret, above the glyphs.
  if (p_.caret && input && input->edit.focused && !departs)
    rt_.paint.instances.push_back(
        paint_helpers::rect_inst(*p_.caret, premul(input->caret_color), t.clip, p_.fade, 0));
}

void Content::glyphs(const el::text_spec::TextSpec& spec, const text::engine::Layout& layout,
                     const links::LinkFx& fx, const Vec4& base, std::array<float, 2> o,
                     std::array<float, 2> f, float s, float r, const Edges& clip) {
  text::TextSystem& ts = *rt_.layout.text;
  std::vector<text::atlas::GlyphQuad>& quads = rt_.paint.glyph_quads;
  quads.clear();
  ts.set_glyph_inks(spec.color, spec.spans);
  const std::array<float, 2> e = p_.scale_motion == 0 ? o : std::array<float, 2>{0, 0};
  const bool secret = spec.concealed || (node_.input && node_.input->edit.secure);
  // Tags are asked for only when a link effect or a reveal will look them up for each glyph.
  const bool tags = !fx.empty() || reveal_;

  float ratio = s / r;
  ts.glyph_offset = f;
  if (s > 0.0001f) {
    // Finds the tallest size in use, since one span may be larger than the text's own font.
    float h = std::max(spec.font.size, text_place::line_height(spec.font));
    for (const text::span::Span& span : spec.spans) {
      if (span.size) h = std::max(h, *span.size);
    }
    // Widens the band so that glyphs reaching past their line are not lost at the clip's edge:
    // with h 16, z 1 and r 1 the margin is 34.
    const float margin = 2 * h * z_ + 2 / std::max(r, 0.0001f);
    // Maps the clip back into layout units: a clip top of 100 with origin 20 and scale 2 gives 40,
    // less the margin.
    const float top = (clip.top - o[1]) / s - margin;
    const float bottom = (clip.bottom - o[1]) / s + margin;
    const float left = (clip.left - o[0]) / s - margin;
    const float right = (clip.right - o[0]) / s + margin;
    // Concealed text and secure fields go through the plain call rather than the cached one, here
    // and in the branch below.
    if (secret) {
      ts.glyphs_in_band(layout, e, tags, quads, r, {top, bottom, left, right});
    } else if (&layout == node_.text_layout.get()) {
      ts.glyphs_in_band_cached(text_band::drawn(rt_, node_, top, bottom), e, tags, quads, r,
                               {top, bottom, left, right});
    } else {
      ts.glyphs_in_band_cached(node_.text_layout, e, tags, quads, r, {top, bottom, left, right});
    }
  } else {
    // At a scale near zero the clip cannot be divided back into layout units, so the band is left
    // unbounded.
    const float inf = std::numeric_limits<float>::infinity();
    if (secret) {
      ts.glyphs_in_band(layout, e, tags, quads, r, -inf, inf);
    } else {
      ts.glyphs_in_band_cached(node_.text_layout, e, tags, quads, r, -inf, inf);
    }
  }
  // Reset ahead of the early return below, so the shared offset is cleared on that path too.
  ts.glyph_offset = {0, 0};

  // The flight landing on this text draws its glyphs.
  if (std::ranges::any_of(rt_.motion.text_flights, [&](const flight::TextFlight& flight) {
        return flight.lands(node_.path, node_.key);
      }))
    return;

  const paint_helpers::InlineImages images = inline_images();
  const bool contrast = ink_contrast();
  const bool moved = ratio != 1 || e != o;
  std::vector<Instance>& draw = rt_.paint.instances;
  // Each quad is a copy, so moving it leaves the scratch list as it was.
  for (text::atlas::GlyphQuad q : quads) {
    if (moved) {
      q.x = (q.x - e[0]) * ratio + o[0];
      q.y = (q.y - e[1]) * ratio + o[1];
    }
    // The band is wider than the clip by its margin, so each glyph is tested again at its drawn
    // place and size.
    const float w = q.w * ratio, h = q.h * ratio;
    if (q.x + w < clip.left || q.x > clip.right || q.y + h < clip.top || q.y > clip.bottom)
      continue;
    Vec4 c = base;
    // `ink` counts spans from 1, and 0 means the base colour. A span without a colour of its own
    // also keeps the base.
    if (q.ink > 0 && q.ink <= spec.spans.size()) {
      if (const auto& own = spec.spans[q.ink - 1].color) c = premul(*own);
    }
    // Comes after the span's colour, so a link's colour overrides it.
    if (tags) {
      if (const std::optional<color::Color> link = fx.glyph_color(q.tag)) c = premul(*link);
    }
    if (reveal_) {
      // A word whose reveal has not begun is not drawn yet.
      const float k = revealed(q.tag);
      if (!(k > 0)) continue;
      // The colour is premultiplied, so all four channels fade together.
      c = {c.x * k, c.y * k, c.z * k, c.w * k};
    }
    // Counts glyphs that passed the clip and reveal tests, including any that then yields no
    // record.
    ++glyphs_;
    // Undo the move for zoom_glyph, which maps the record from the emission origin.
    if (moved) {
      q.x = (q.x - o[0]) / ratio + e[0];
      q.y = (q.y - o[1]) / ratio + e[1];
    }
    if (const std::optional<Instance> rec =
            paint_helpers::glyph_or_image(q, images, contrast, c, clip, p_.fade))
      draw.push_back(paint_helpers::zoom_glyph(*rec, o, e, ratio));
  }
}

}  // namespace

// `glyphs` is added to and not reset, so one counter can run over many nodes.
void paint_node_content(WindowState& w, std::uint32_t i, const paint_content::ContentParams& params,
                        std::span<const std::array<std::uint32_t, 3>> selection,
                        std::uint64_t& glyphs) {
  Content(w, i, params, selection, glyphs).paint();
}

namespace paint_content {

void push_spelling_marker(std::vector<Instance>& draw, const Vec4& colour, const Edges& clip,
                          const Edges& fade_widths, float left, float right, float top,
                          float unit) {
  // Dots are 3 units wide and start 4 units apart. Across 30 units, 6 steps fit, making 7 dots,
  // and the 3 units left over are split so that the row starts 1.5 in.
  const float d = 3 * unit, pitch = 4 * unit;
  // A word narrower than one dot would give a negative count; held at 0 it still gets one dot,
  // centred and sticking out on both sides.
  const float n = std::max(std::floor((right - left - d) / pitch), 0.0f);
  const float first = left + (right - left - pitch * n - d) / 2;
  const auto count = static_cast<std::size_t>(n) + 1;
  draw.reserve(draw.size() + count);
  for (std::size_t k = 0; k < count; ++k) {
    // The radius is half the dot's side, which makes the rectangle a circle.
    draw.push_back(paint_helpers::rect_inst({first + pitch * static_cast<float>(k), top, d, d},
                                            colour, clip, fade_widths, 1.5f * unit));
  }
}

}  // namespace paint_content

}  // namespace quarl::runtime
