// The record makers and painters, compared word for word with records written from their rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "quarl_base/numeric.h"
#include "record_words.h"
#include "render/blend.h"
#include "render/instance.h"
#include "runtime/paint/bands.h"
#include "runtime/paint/border_paint.h"
#include "runtime/paint/paint_helpers.h"
#include "runtime/paint/paint_slots.h"
#include "runtime/paint/shadow_paint.h"
#include "runtime/paint/shape_paint.h"
#include "runtime/paint/soft_edges.h"
#include "runtime/state/types.h"

namespace {

using quarl::render::Edges;
using quarl::render::Instance;
using quarl::render::kUnclipped;
using quarl::render::Vec4;
using quarl_test::words;
namespace helpers = quarl::runtime::paint_helpers;
namespace shadow_paint = quarl::runtime::shadow_paint;
namespace border_paint = quarl::runtime::border_paint;
namespace bands = quarl::runtime::bands;
namespace slots = quarl::runtime::paint_slots;

// The same bounds as kUnclipped, in the vector form that a record stores.
constexpr Vec4 kUnclippedVec{-1000000, -1000000, 1000000, 1000000};

// Builds an expected record. The kind overwrites params.y, so whatever a caller passes there is
// lost; border, uv and fade keep their defaults and are set afterwards where a test needs them.
Instance record(float kind, Vec4 rect, Vec4 radii, Vec4 fill, Vec4 params) {
  Instance r;
  r.rect = rect;
  r.radii = radii;
  r.fill = fill;
  r.params = params;
  r.params.y = kind;
  r.clip = kUnclippedVec;
  return r;
}

// A square quad at (1, 2) with side w. The image number defaults to 0, which marks an ordinary
// glyph; other numbers count inline images from 1.
quarl::text::atlas::GlyphQuad quad(float w, float u, float v, std::uint32_t image = 0) {
  return {1, 2, w, w, u, v, 0, image, 0};
}

TEST(PaintHelpers, IconsExactOnWholePixelsElseFiltered) {
  const Edges clip{0, 0, 100, 100};
  struct Case {
    const char* name;
    // The position and size asked for, and the angle. The quad itself is 16 wide, so a size of 16
    // means scale 1.
    float x, y, size, angle;
    Vec4 rect, uv;
  };
  // An exact icon snaps to whole pixels and leaves uv.zw at 0. A filtered one grows by one texel
  // on each side: at size 16 the rect becomes 18 wide and uv runs from 99 for 18. At size 32 a
  // texel covers 2 pixels, so 10 moves to 8 and 32 grows to 36.
  for (const Case& c : {
           Case{"exact", 10.0001f, 20, 16, 0, {10, 20, 16, 16}, {100, 40, 0, 0}},
           Case{"exact within 1/512",
                9.999f,
                -3.001f,
                16.001f,
                0,
                {10, -3, 16, 16},
                {100, 40, 0, 0}},
           Case{"sub-pixel", 10.4f, 20, 16, 0, {9.4f, 19, 18, 18}, {99, 39, 18, 18}},
           Case{"turned", 10, 20, 16, 0.5f, {9, 19, 18, 18}, {99, 39, 18, 18}},
           Case{"scaled", 10, 20, 32, 0, {8, 18, 36, 36}, {99, 39, 18, 18}},
       }) {
    Instance want;
    want.rect = c.rect;
    want.fill = {0.5f, 0.5f, 0.5f, 0.5f};
    want.params = {c.angle, 2, 1, 1};
    want.uv = c.uv;
    want.clip = {0, 0, 100, 100};
    // The quad goes in with v = 2088 and the record must hold 40, or 39 when filtered. The quad's
    // own position (1, 2) plays no part; the icon's position replaces it.
    EXPECT_EQ(words(helpers::icon_inst(quad(16, 100, 2048 + 40), {c.x, c.y}, want.fill, clip, {},
                                       c.size, c.angle)),
              words(want))
        << c.name;
  }
}

TEST(PaintHelpers, RectAndGlyphRecords) {
  Instance want = record(0, {1, 2, 3, 4}, {5, 5, 5, 5}, {0.1f, 0.2f, 0.3f, 0.4f}, {0, 0, 0, 1});
  want.clip = {0, 0, 50, 50};
  // Soft-edge widths are packed as half floats, the left one in the low 16 bits of the first word:
  // 4 is 0x4400.
  want.fade = {0x4400, 0, 0, 0};
  EXPECT_EQ(words(helpers::rect_inst({1, 2, 3, 4}, want.fill, {0, 0, 50, 50}, {4, 0, 0, 0}, 5)),
            words(want));

  // The coverage exponent follows the ink's lightness only in ink-contrast mode.
  const helpers::InlineImages none;
  struct Case {
    Vec4 colour;
    bool contrast;
    float exponent;
  };
  // Colours are premultiplied, so lightness is taken after dividing by alpha: 0.5 at alpha 0.5
  // counts as white and gets 0.45, and 0.9 at alpha 0.5 would be 1.8 and is held at 1. With alpha
  // 0 there is nothing to divide by and the exponent stays 1.
  for (const Case& c : {
           Case{{0, 0, 0, 1}, true, 1.12f},
           Case{{1, 1, 1, 1}, true, 0.45f},
           Case{{0.5f, 0.5f, 0.5f, 0.5f}, true, 0.45f},
           Case{{0.9f, 0.9f, 0.9f, 0.5f}, true, 0.45f},  // clamped lightness
           Case{{0, 0, 0, 0}, true, 1},
           Case{{1, 1, 1, 1}, false, 1},
       }) {
    const auto got =
        helpers::glyph_or_image(quad(8, 3, 4), none, c.contrast, c.colour, kUnclipped, {});
    ASSERT_TRUE(got);
    Instance plain = quarl::render::blend::glyph(quad(8, 3, 4), c.colour, kUnclipped, {});
    EXPECT_FLOAT_EQ(got->params.w, c.exponent);
    // The exponent was compared above with a float tolerance; copying it over lets the rest of the
    // record be compared exactly.
    plain.params.w = got->params.w;
    EXPECT_EQ(words(*got), words(plain));
  }
}

TEST(PaintHelpers, InlineImages) {
  std::vector<std::size_t> asked;
  helpers::InlineImages images{
      2, [&](std::size_t i, float w, float h) {
        asked.push_back(i);
        EXPECT_EQ(w, 8);
        EXPECT_EQ(h, 8);
        return i == 1 ? std::optional<helpers::ImagePlacement>({{5, 6, 7, 8}, 3, true})
                      : std::nullopt;
      }};
  // Only the alpha of the text colour reaches an image; its red, green and blue are dropped. The
  // last parameter stays 1 although ink contrast is on, so the coverage exponent does not apply to
  // images.
  Instance want = record(7, {1, 2, 8, 8}, {}, {0, 0, 0, 0.5f}, {3, 0, 1, 1});
  want.uv = {5, 6, 7, 8};
  const auto got = helpers::glyph_or_image(quad(8, 0, 0, 2), images, true, {0.5f, 0.5f, 0.5f, 0.5f},
                                           kUnclipped, {});
  ASSERT_TRUE(got);
  EXPECT_EQ(words(*got), words(want));
  // The callback refuses index 0, and no record comes back; the quad is not drawn as a glyph
  // instead.
  EXPECT_FALSE(helpers::glyph_or_image(quad(8, 0, 0, 1), images, true, {}, kUnclipped, {}));
  // Quads numbered 2 and 1 asked for indices 1 and 0: the quad's number is one more than the
  // index.
  EXPECT_EQ(asked, (std::vector<std::size_t>{1, 0}));
  // Two images exist, so number 3 is out of range and must stop the program. The statement runs in
  // a child process, which lets the test go on.
  EXPECT_DEATH(helpers::glyph_or_image(quad(8, 0, 0, 3), images, true, {}, kUnclipped, {}),
               "no such inline image");
}

TEST(PaintHelpers, ZoomGlyph) {
  Instance g = quarl::render::blend::glyph(quad(4, 1, 2), {1, 1, 1, 1}, kUnclipped, {});
  g.rect = {10, 10, 4, 6};
  // At scale 1 with equal origins the record comes back untouched, and its empty uv.zw is not
  // filled in.
  EXPECT_EQ(words(helpers::zoom_glyph(g, {10, 10}, {10, 10}, 1)), words(g));
  Instance want = g;
  // A point maps to the new origin plus its distance from the old origin times the scale. The
  // glyph sits on the old origin, so it lands on (100, 100), and its 4 by 6 becomes 8 by 12. uv.zw
  // then records the unscaled 4 by 6, so the texels to sample are not lost when the rect grows.
  want.rect = {100, 100, 8, 12};
  want.uv = {1, 2, 4, 6};
  EXPECT_EQ(words(helpers::zoom_glyph(g, {100, 100}, {10, 10}, 2)), words(want));
  // A footprint already set stays; other kinds keep their uv.
  g.uv.z = 9;
  want.uv = {1, 2, 9, 0};
  EXPECT_EQ(words(helpers::zoom_glyph(g, {100, 100}, {10, 10}, 2)), words(want));
  g.params.y = 7;
  // The footprint is cleared again so that only the kind can explain why uv stays as it is.
  g.uv = {1, 2, 0, 0};
  want = g;
  want.rect = {5, 5, 2, 3};
  EXPECT_EQ(words(helpers::zoom_glyph(g, {0, 0}, {0, 0}, 0.5f)), words(want));
}

TEST(PaintHelpers, ClearColourOwnPaintsAndFades) {
  // The first argument wins over a given colour: the result is fully transparent black even with
  // white passed in.
  EXPECT_EQ(helpers::clear_color(true, quarl::color::Color{1, 1, 1, 1}, false), (Vec4{0, 0, 0, 0}));
  EXPECT_EQ(helpers::clear_color(false, std::nullopt, true), (Vec4{0, 0, 0, 1}));
  // The alpha of a given colour is replaced by 1 and its channels are not multiplied by the old
  // alpha. With no colour at all, the result above is opaque black.
  EXPECT_EQ(helpers::clear_color(false, quarl::color::Color{0.2f, 0.4f, 0.6f, 0.5f}, false),
            (Vec4{0.2f, 0.4f, 0.6f, 1}));
  const Vec4 encoded = helpers::clear_color(false, quarl::color::Color{0.5f, 0, 1, 0}, true);
  // The last argument asks for sRGB encoding: linear 0.5 becomes 1.055 x 0.5^(1/2.4) - 0.055,
  // about 0.7354, while 0 and 1 map to themselves.
  EXPECT_NEAR(encoded.x, 0.7354f, 1e-4);
  EXPECT_EQ(encoded.y, 0);
  EXPECT_FLOAT_EQ(encoded.z, 1);
  EXPECT_EQ(encoded.w, 1);

  struct Case {
    helpers::Paints paints;
    std::size_t count;
  };
  // A border counts once, and only with a width above 0 and either some alpha or a bottom border.
  // The last row sets nine fields but counts seven, as width, alpha and bottom border together
  // make one paint.
  for (const Case& c : {
           Case{{}, 0},
           Case{{.border_width = 1}, 0},
           Case{{.border_width = 1, .border_alpha = 0.5f}, 1},
           Case{{.border_width = 1, .bottom_border = true}, 1},
           Case{{.border_width = 0, .border_alpha = 1}, 0},
           Case{{.fill_alpha = 0.1f, .text = true}, 2},
           Case{{1, 1, true, true, 1, true, true, true, true}, 7},
       }) {
    EXPECT_EQ(helpers::own_paints(c.paints), c.count);
  }
  quarl::runtime::types::Node node;
  // The overload for a node has to agree with the one for Paints: nothing for a default node, then
  // two for a fill and a border.
  EXPECT_EQ(helpers::own_paints(node), 0u);
  node.paint.fill_color.a = 1;
  node.paint.border_width = 2;
  node.paint.border_color.a = 1;
  EXPECT_EQ(helpers::own_paints(node), 2u);

  using quarl::runtime::soft_edges::in_fade;
  const Edges box{10, 10, 50, 50}, all{0, 0, 100, 100};
  struct Fade {
    Edges widths, clip;
    bool in;
  };
  // The box spans 10 to 50 in an area of 100. A left width of 20 fades 0 to 20 and touches it, a
  // width of 5 does not. A right width of 60 fades from 40 on and touches it, 40 fades from 60 on
  // and does not. The sign of a width is ignored, and a box wholly outside the clip is never in a
  // fade.
  for (const Fade& f : {
           Fade{{0, 0, 0, 0}, all, false},
           Fade{{20, 0, 0, 0}, all, true},
           Fade{{-20, 0, 0, 0}, all, true},
           Fade{{5, 0, 0, 0}, all, false},
           Fade{{0, 20, 0, 0}, {0, 60, 100, 100}, false},  // the box lies above the clip
           Fade{{0, 0, 60, 0}, all, true},
           Fade{{0, 0, 40, 0}, all, false},
           Fade{{0, 0, 0, 55}, all, true},
           Fade{{0, 0, 0, 55}, {0, 0, 100, 5}, false},
       }) {
    EXPECT_EQ(in_fade(box, f.clip, f.widths, all), f.in)
        << f.widths.left << " " << f.widths.top << " " << f.widths.right << " " << f.widths.bottom;
  }
}

// A 300 by 200 box at (100, 50), on which the expected rects of the shadow tests are based.
// band_radii starts equal to radii and decides how far the bands must keep from the corners.
shadow_paint::ShadowBox card(Vec4 radii = {12, 12, 12, 12}) {
  shadow_paint::ShadowBox box;
  box.origin = {100, 50};
  box.size = {300, 200};
  box.radii = radii;
  box.band_radii = radii;
  return box;
}

// Paints one shadow in half-transparent black. The four numbers of a Shadow are the x offset, the
// y offset, the blur and the spread.
std::vector<Instance> shadowed(const shadow_paint::Shadow& s, const shadow_paint::ShadowBox& box) {
  std::vector<Instance> draw;
  shadow_paint::push_shadow(draw, s, {0, 0, 0, 0.5f}, box);
  return draw;
}

TEST(Shadows, RingFillAndBlur) {
  const Vec4 ink{0, 0, 0, 0.5f};
  // Without offset, blur or a positive spread nothing would show beyond the box, so no record is
  // made; a negative spread alone only shrinks the shadow under it.
  EXPECT_TRUE(shadowed({0, 0, 0, 0}, card()).empty());
  EXPECT_TRUE(shadowed({0, 0, 0, -3}, card()).empty());

  auto box = card();
  box.length_scale = 2;
  // The spread 4 doubles to 8 through length_scale: the rect grows by 8 on each side, radii go
  // from 12 to 20, and 8 is also the ring's width. The ink goes into border and the fill stays
  // empty, so only the ring is painted.
  Instance ring = record(0, {92, 42, 316, 216}, {20, 20, 20, 20}, {}, {8, 0, 0, 1});
  ring.border = ink;
  EXPECT_EQ(words(shadowed({0, 0, 0, 4}, box)), words(std::vector{ring}));

  const Instance offset = record(0, {102, 53, 300, 200}, {12, 12, 12, 12}, ink, {0, 0, 0, 1});
  EXPECT_EQ(words(shadowed({2, 3, 0, 0}, card())), words(std::vector{offset}));

  box = card();
  box.blur_scale = 2;
  // The record stores half the blur times blur_scale: 10 / 2 x 2 = 10. The rect stays the size of
  // the box, because the spread is 0.
  const Instance blurred = record(1, {100, 50, 300, 200}, {12, 12, 12, 12}, ink, {0, 0, 10, 1});
  EXPECT_EQ(words(shadowed({0, 0, 10, 0}, box)), words(std::vector{blurred}));
  // Half of 0.1 would be 0.05; a blurred shadow is raised to at least 0.5.
  EXPECT_EQ(shadowed({0, 0, 0.1f, 0}, card())[0].params.z, 0.5f);

  // A cut-out shadow with an offset is blurred even without blur; its hole is the box.
  box = card();
  box.cutout = true;
  box.cutout_radius = 7;
  // The spread 2 and the offset 4 put the shadow at (98, 52). The fourth radius gives up its
  // corner value 14 to hold the hole's radius 7.
  Instance hole = record(1, {98, 52, 304, 204}, {14, 14, 14, 7}, ink, {0, 0, 0.5f, 1});
  // The hole is placed relative to the shadow's rect: 100 - 98 = 2 and 50 - 52 = -2, followed by
  // the box's own size.
  hole.uv = {2, -2, 300, 200};
  EXPECT_EQ(words(shadowed({0, 4, 0, 2}, box)), words(std::vector{hole}));

  // Colour through sRGB encoding and opacity; clip and soft edges from the box.
  box = card();
  box.srgb = true;
  box.opacity = 0.5f;
  box.clip = {0, 0, 200, 200};
  box.fade_widths = {0, 2, 0, 0};
  std::vector<Instance> draw;
  shadow_paint::push_shadow(draw, {0, 0, 4, 0}, {0.5f, 0, 0, 1}, box);
  ASSERT_EQ(draw.size(), 1u);
  // Encoding comes before opacity: 0.5 is encoded to 0.7354 and then halved. Multiplying first
  // would give a different colour.
  EXPECT_NEAR(draw[0].fill.x, 0.7354f * 0.5f, 1e-4);
  EXPECT_EQ(draw[0].fill.w, 0.5f);
  EXPECT_EQ(draw[0].clip, (Vec4{0, 0, 200, 200}));
  // The top width 2 is 0x4000 as a half float and sits in the upper 16 bits of the first word,
  // above the left width.
  EXPECT_EQ(draw[0].fade, (std::array<std::uint32_t, 4>{0x4000u << 16, 0, 0, 0}));
}

TEST(Shadows, ContinuousCornersKeepTheirSign) {
  // A card with continuous corners casts a shadow with continuous corners grown by the spread.
  const Vec4 ink{0, 0, 0, 0.5f};
  // A negative radius marks a continuous corner. The spread acts on the magnitude, so -12 becomes
  // -16 while the ordinary 12 becomes 16.
  Instance want = record(1, {96, 46, 308, 208}, {-16, -16, -16, 16}, ink, {0, 0, 5, 1});
  EXPECT_EQ(words(shadowed({0, 0, 10, 4}, card({-12, -12, -12, 12}))), words(std::vector{want}));
  // A negative spread shrinks the magnitude to 0 at most; a square corner stays square.
  want = record(1, {120, 70, 260, 160}, {-0.0f, -2, 0, 0}, ink, {0, 0, 5, 1});
  EXPECT_EQ(words(shadowed({0, 0, 10, -20}, card({-12, -22, 0, 5}))), words(std::vector{want}));
  // The spread ring without blur keeps them too.
  want = record(0, {98, 48, 304, 204}, {-14, -14, -14, -14}, {}, {2, 0, 0, 1});
  want.border = ink;
  EXPECT_EQ(words(shadowed({0, 0, 0, 2}, card({-12, -12, -12, -12}))), words(std::vector{want}));
}

TEST(Shadows, BandedUnderOpaqueBoxes) {
  auto box = card();
  box.banded = true;
  // The record each band repeats. Bands differ only in uv, so the shadow's shape and blur are
  // still computed from the full rect.
  const Instance whole =
      record(1, {100, 50, 300, 200}, {12, 12, 12, 12}, {0, 0, 0, 0.5f}, {0, 0, 10, 1});
  std::vector<Instance> want;
  // Interior inset by 12 + 1, margin 3 x 10 + 1.
  for (const Vec4& uv : {Vec4{-31, -31, -331, 13}, Vec4{-31, 13, -13, 187},
                         Vec4{287, 13, -331, 187}, Vec4{-31, 187, -331, 231}}) {
    want.push_back(whole);
    want.back().uv = uv;
  }
  EXPECT_EQ(words(shadowed({0, 0, 20, 0}, box)), words(want));

  // The interior would be only 100 - 2 x 13 = 74 wide, under the least width of 96, so the shadow
  // stays one record.
  box.size = {100, 100};
  Instance small = whole;
  small.rect = {100, 50, 100, 100};
  EXPECT_EQ(words(shadowed({0, 0, 20, 0}, box)), words(std::vector{small}));

  // Continuous band radii reach further: 1.5286648 x 40 + 1.
  box = card();
  box.size = {400, 300};
  box.banded = true;
  box.band_radii = {-40, 0, 0, 0};
  const auto draw = shadowed({0, 0, 20, 0}, box);
  ASSERT_EQ(draw.size(), 4u);
  // The second record is the left band, whose negated right edge is where the interior begins,
  // about 62.15. The corners drawn are still the plain 12; only band_radii changed.
  EXPECT_FLOAT_EQ(draw[1].uv.z, -(1.5286648f * 40 + 1));
}

TEST(Borders, InsetBoxFillUnderAndInsetShadow) {
  // Widths run top, right, bottom, left: the rect starts at (8, 2) and loses 4 + 8 across and 2 +
  // 6 down. Each corner loses the larger of its two sides' widths, so 10 becomes 2, 6, 4 and,
  // keeping its sign, -2.
  const auto inner = border_paint::inset_box({0, 0, 100, 50}, {10, 10, 10, -10}, {2, 4, 6, 8});
  EXPECT_EQ(inner.rect, (Vec4{8, 2, 88, 42}));
  EXPECT_EQ(inner.radii, (Vec4{2, 6, 4, -2}));
  EXPECT_EQ(border_paint::inset_box({0, 0, 100, 50}, {-10, 0, 0, 0}, {2, 4, 6, 8}).radii,
            (Vec4{-2, 0, 0, 0}));
  // Widths of 6 on both sides take 12 from a size of 10; the size stops at 0 instead of going
  // negative.
  EXPECT_EQ(border_paint::inset_box({5, 5, 10, 10}, {}, {6, 6, 6, 6}).rect, (Vec4{11, 11, 0, 0}));

  Instance bordered =
      record(0, {10, 10, 100, 50}, {8, 8, 8, -8}, {0.5f, 0.5f, 0.5f, 1}, {4, 0, 0.5f, 1});
  bordered.border = {0, 0, 0, 0.5f};
  bordered.clip = {0, 0, 80, 80};
  bordered.fade = {1, 2, 3, 4};
  // The full-size result: the ring, its width and its colour are gone, while clip, soft edges and
  // the other parameters carry over.
  Instance plain = bordered;
  plain.border = {};
  plain.params = {0, 0, 0.5f, 1};
  EXPECT_EQ(words(border_paint::fill_under(bordered, true)), words(plain));  // translucent ring

  // An opaque ring hides the fill beneath it, so the fill may shrink by half the width, here 2:
  // its edge lies under the middle of the ring. Under a translucent ring the fill shows through
  // and has to keep its full size.
  bordered.border.w = 1;
  Instance inset = plain;
  inset.rect = {12, 12, 96, 46};
  inset.radii = {6, 6, 6, -6};
  EXPECT_EQ(words(border_paint::fill_under(bordered, true)), words(inset));
  EXPECT_EQ(words(border_paint::fill_under(bordered, false)), words(plain));
  bordered.uv = {1, 0, 0, 0};  // per-side widths
  EXPECT_EQ(words(border_paint::fill_under(bordered, true)), words(plain));

  // A gradient ring is opaque when both its colours are, at the record's own opacity.
  bordered.params = {4, 4, 0.5f, 0.5f};
  bordered.border.w = 0.5f;
  // For a gradient ring uv holds the second colour rather than per-side widths. Both alphas equal
  // the record's opacity 0.5, so the ring counts as opaque; with 0.25 below, one end is
  // translucent and the fill keeps its full size.
  bordered.uv = {0.5f, 0.5f, 0.5f, 0.5f};
  inset.params.w = plain.params.w = 0.5f;
  EXPECT_EQ(words(border_paint::fill_under(bordered, true)), words(inset));
  bordered.uv.w = 0.25f;
  EXPECT_EQ(words(border_paint::fill_under(bordered, true)), words(plain));

  // Offsets and spread are scaled by 2, giving uv (4, 6) and a width of 2. The blur 4 is halved to
  // 2 under its own scale of 1.
  Instance want = record(3, {1, 2, 30, 40}, {4, 4, 4, 4}, {0, 0, 0, 0.5f}, {2, 0, 2, 1});
  want.uv = {4, 6, 0, 0};
  EXPECT_EQ(words(border_paint::inset_shadow({2, 3, 4, 1}, want.fill, want.rect, want.radii,
                                             kUnclipped, {}, 2, 1)),
            words(want));
  // Unlike the small outer blur above, a blur of 0 stays 0 here and is not raised to 0.5.
  want.params.z = 0;
  EXPECT_EQ(words(border_paint::inset_shadow({2, 3, 0, 1}, want.fill, want.rect, want.radii,
                                             kUnclipped, {}, 2, 1)),
            words(want));
}

TEST(Bands, RingsSplitAroundTheirInterior) {
  Instance ring = record(0, {0, 0, 300, 200}, {10, 10, 10, 10}, {}, {2, 0, 1, 1});
  // Only the border has a colour, so the interior left out between the bands has nothing to paint.
  ring.border = {1, 1, 1, 1};
  std::vector<Instance> draw;
  bands::push_ring(draw, ring);
  std::vector<Instance> want;
  // e = 1 + 10 + 2 + 1 = 14, margin 2 x 1 + 1.
  for (const Vec4& uv : {Vec4{-3, -3, -303, 14}, Vec4{-3, 14, -14, 186}, Vec4{286, 14, -303, 186},
                         Vec4{-3, 186, -303, 203}}) {
    want.push_back(ring);
    want.back().uv = uv;
  }
  EXPECT_EQ(words(draw), words(want));

  struct Case {
    const char* name;
    Vec4 rect;
    Vec4 uv;
    bands::Interior interior;
  };
  // In each case the split has to be given up and the record passed on once, unchanged. An
  // interior from 10 to 105 is 95 wide, one short of the limit. Per-side widths already occupy uv,
  // where a band would write its edges. The last interior ends at 303, which is the rect's 300
  // plus the margin 3.
  for (const Case& c : {
           Case{"interior under 96 wide", {0, 0, 300, 200}, {}, {10, 10, 105, 190}},
           Case{"per-side widths", {0, 0, 300, 200}, {1, 0, 0, 0}, {10, 10, 290, 190}},
           Case{"left edge below 1", {0, 0, 300, 200}, {}, {0.5f, 10, 290, 190}},
           Case{"right edge past the margin", {0, 0, 300, 200}, {}, {10, 10, 303, 190}},
       }) {
    Instance r = ring;
    r.rect = c.rect;
    r.uv = c.uv;
    draw.clear();
    bands::push(draw, r, c.interior, 3);
    EXPECT_EQ(words(draw), words(std::vector{r})) << c.name;
  }
}

// Twice the signed area of the triangle a, b, c, computed in double; the sign follows the winding.
double cross(double ax, double ay, double bx, double by, double cx, double cy) {
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

TEST(Shapes, RandomSimplePolygonsTriangulateExactly) {
  std::mt19937 rng(53);
  std::uniform_real_distribution<float> unit(0, 1);
  for (int round = 0; round < 200; ++round) {
    // Vertices in order of angle around the origin, no gap of half a turn: a simple polygon.
    const int n = 3 + static_cast<int>(rng() % 22);
    std::vector<quarl::shape::Point> points;
    for (int i = 0; i < n; ++i) {
      // The jitter is at most 0.8 of a step, so neighbouring vertices keep their order of angle.
      const float a = (static_cast<float>(i) + 0.8f * unit(rng)) * 2 * std::numbers::pi_v<float> /
                      static_cast<float>(n);
      const float r = 20 + 80 * unit(rng);
      // Rounding to eighths keeps the coordinates and their mapped values exact in float, which
      // the outline lookup needs, as it compares keys for equality.
      points.push_back({std::round(r * std::cos(a) * 8) / 8, std::round(r * std::sin(a) * 8) / 8});
    }
    // Odd rounds run the other way round, so both windings must give the same kind of result; the
    // areas are compared without their sign for that reason.
    if (round % 2) std::reverse(points.begin(), points.end());

    std::vector<quarl::shape::Point> mapped;
    double twice_area = 0;
    // The same mapping that push_shape is given below: scale 2, then origin (3, 4).
    for (const auto& p : points) mapped.push_back({p.x * 2 + 3, p.y * 2 + 4});
    for (int i = 0; i < n; ++i) {
      const auto &p = mapped[i], &q = mapped[(i + 1) % n];
      twice_area += double{p.x} * q.y - double{q.x} * p.y;
    }
    // Counts, for each outline edge, how many triangles flag it.
    std::map<std::pair<std::pair<float, float>, std::pair<float, float>>, int> outline;
    // A pair of values: std::minmax would hand back references to the arguments.
    auto key = [](float ax, float ay, float bx, float by) {
      const std::pair a{ax, ay}, b{bx, by};
      // Ordering the end points gives an edge one key whichever way a triangle walks along it.
      return a < b ? std::pair{a, b} : std::pair{b, a};
    };
    for (int i = 0; i < n; ++i) {
      outline[key(mapped[i].x, mapped[i].y, mapped[(i + 1) % n].x, mapped[(i + 1) % n].y)] = 0;
    }

    std::vector<quarl::shape::Op> ops{quarl::shape::Fill{points, {1, 0, 0, 1}}};
    std::vector<Instance> draw;
    quarl::runtime::shape_paint::push_shape(draw, ops, {3, 4}, {2, 2}, false, kUnclipped, 1, 1, {});
    // A simple polygon with n corners splits into exactly n - 2 triangles.
    ASSERT_EQ(draw.size(), static_cast<std::size_t>(n - 2)) << round;
    double sum = 0;
    for (const Instance& t : draw) {
      ASSERT_EQ(t.params.y, 6);
      // The corners of a triangle are stored in radii.xy, radii.zw and uv.xy; rect is their
      // bounding box.
      const float ax = t.radii.x, ay = t.radii.y, bx = t.radii.z, by = t.radii.w, cx = t.uv.x,
                  cy = t.uv.y;
      sum += std::fabs(cross(ax, ay, bx, by, cx, cy));
      EXPECT_EQ(t.rect, (Vec4{std::min({ax, bx, cx}), std::min({ay, by, cy}),
                              std::max({ax, bx, cx}) - std::min({ax, bx, cx}),
                              std::max({ay, by, cy}) - std::min({ay, by, cy})}));
      const auto mask = quarl::saturate<unsigned>(t.params.x);
      const std::array<std::array<float, 4>, 3> edges{
          {{ax, ay, bx, by}, {bx, by, cx, cy}, {cx, cy, ax, ay}}};
      for (unsigned e = 0; e < 3; ++e) {
        const auto it = outline.find(key(edges[e][0], edges[e][1], edges[e][2], edges[e][3]));
        // Bit e of the mask belongs to the edge a-b, b-c or c-a. It is set on the polygon's
        // outline and clear on the diagonals shared by two triangles.
        EXPECT_EQ((mask >> e) & 1, it != outline.end() ? 1u : 0u) << round;
        if (it != outline.end()) ++it->second;
      }
    }
    // Overlapping triangles, or some lying outside the polygon, would raise the sum above its
    // area, and gaps would lower it.
    EXPECT_NEAR(sum, std::fabs(twice_area), std::fabs(twice_area) * 1e-5) << round;
    // An edge flagged by no triangle would be lost from the outline, and one flagged twice would
    // belong to two triangles.
    for (const auto& [edge, flagged] : outline) EXPECT_EQ(flagged, 1) << round;
  }
}

TEST(Shapes, StrokeSegmentsAndSkippedInk) {
  using quarl::shape::Point;
  using quarl::shape::Stroke;
  const std::vector<Point> tri{{0, 0}, {10, 0}, {0, 10}};
  struct Case {
    std::vector<Point> points;
    bool closed;
    std::size_t segments;
  };
  // n points give n segments when closed and n - 1 when open. A single closed point still gives
  // one segment, from the point to itself; no points give none either way.
  for (const Case& c : {
           Case{tri, true, 3},
           Case{tri, false, 2},
           Case{{{1, 1}}, true, 1},
           Case{{{1, 1}}, false, 0},
           Case{{}, false, 0},
           Case{{}, true, 0},
       }) {
    std::vector<quarl::shape::Op> ops{Stroke{c.points, {1, 1, 1, 1}, 2, c.closed, false}};
    std::vector<Instance> draw;
    quarl::runtime::shape_paint::push_shape(draw, ops, {}, {1, 1}, false, kUnclipped, 1, 1, {});
    EXPECT_EQ(draw.size(), c.segments) << c.points.size() << " " << c.closed;
  }

  // One segment written out: half width 2 (width 2 at stroke scale 2), pad 3, round caps.
  std::vector<quarl::shape::Op> ops{Stroke{{{0, 0}, {5, 0}}, {1, 0.5f, 0, 0.5f}, 2, false, true},
                                    quarl::shape::Fill{tri, {1, 1, 1, 0.001f}}};
  std::vector<Instance> draw;
  quarl::runtime::shape_paint::push_shape(draw, ops, {1, 2}, {2, 1}, false, {0, 0, 40, 40}, 2, 0.5f,
                                          {2, 0, 0, 0});
  // The points map to (1, 2) and (11, 2), and the pad of 3 makes the rect run from -2 to 14 and
  // from -1 to 5. The red 1 is multiplied by its alpha 0.5 and the opacity 0.5 to give 0.25.
  Instance want =
      record(5, {-2, -1, 16, 6}, {1, 2, 11, 2}, {0.25f, 0.125f, 0, 0.25f}, {2, 0, 1, 1});
  want.clip = {0, 0, 40, 40};
  want.fade = {0x4000, 0, 0, 0};
  EXPECT_EQ(words(draw), words(std::vector{want}));  // the fill's ink is below 0.0005
}

TEST(Slots, EffectSlots) {
  const slots::EffectSpec effect{2, {1, 2, 3, 4}, true, (3u << 16) | 7};
  const slots::SlotBox box{{10, 20, 30, 40}, {1, 2, 3, 4}, {0, 0, 100, 100}, {0x3C00, 0, 0, 0}};
  Instance slot = record(12, box.rect, box.radii, {0, 0, 0, 1}, {1, 0, 4, 2});
  // The packed number is split into its low 16 bits, 7, and its high 16 bits, 3.
  slot.border = {7, 3, 0, 0};
  slot.uv = {1, 2, 3, 4};
  slot.clip = {0, 0, 100, 100};
  slot.fade = box.fade;
  std::vector<Instance> draw;
  // At full opacity the slot stands alone, and the empty result says that no group was opened
  // around it.
  EXPECT_EQ(slots::push_effect(draw, effect, box, 2, 1), std::nullopt);
  EXPECT_EQ(words(draw), words(std::vector{slot}));

  // Below full opacity a begin and an end record enclose the slot. The opacity 0.5 goes on the
  // begin record, and the slot keeps its alpha of 1.
  Instance begin = record(8, box.rect, {}, {0, 0, 0, 0.5f}, {});
  begin.clip = slot.clip;
  begin.fade = box.fade;
  Instance end;
  end.params.y = 9;
  Instance wrapped = slot;
  // The group takes over the clip, so the slot inside is unclipped; it does keep its soft edges.
  wrapped.clip = kUnclippedVec;
  // The draw list already holds one record, so begin is 1, the slot is 2 and end is 3: the answer
  // is the slot's own index.
  EXPECT_EQ(slots::push_effect(draw, effect, box, 2, 0.5f), std::optional<std::size_t>(2));
  EXPECT_EQ(words(draw), words(std::vector{slot, begin, wrapped, end}));
}

TEST(Slots, BackdropBlur) {
  const slots::BlurRegion region{{10, 10, 100, 40}, {30, 30, 30, 30}, false};
  slots::ClipState state{{0, 0, 200, 200}, {}, {}, std::nullopt};
  Instance want = record(13, region.rect, region.radii, {0, 0, 0, 0.8f}, {40, 0, 0, 2});
  want.clip = {0, 0, 200, 200};
  std::vector<Instance> draw;
  // The record's first parameter is the blur 20 times the scale 2, and the opacity goes into the
  // fill's alpha.
  EXPECT_EQ(slots::push_backdrop_blur(draw, region, state, 20, 2, 0.8f), 20);
  EXPECT_EQ(words(draw), words(std::vector{want}));

  // Continuous corners; a pending rounded clip inside the clip rounds its corners.
  auto continuous = region;
  continuous.continuous = true;
  state.pending = slots::RoundedClip{{5, 5, 150, 150}, {8, 8, 8, 8}};
  // Continuous corners turn the record's radii negative, and the returned value changes sign with
  // them, from 20 to -20.
  want.radii = {-30, -30, -30, -30};
  want.clip = {5, 5, 150, 150};
  // The last fade word carries the pending clip's corner radius as the bits of a float: 8 is
  // 0x41000000.
  want.fade[3] = 0x41000000;
  draw.clear();
  EXPECT_EQ(slots::push_backdrop_blur(draw, continuous, state, 20, 2, 0.8f), -20);
  EXPECT_EQ(words(draw), words(std::vector{want}));

  // One that sticks out only narrows the clip; soft edges start at their own origin.
  state.pending = slots::RoundedClip{{-10, 5, 150, 150}, {8, 8, 8, 8}};
  state.widths = {4, 0, 0, 0};
  state.origin = {-2, 0, 200, 200};
  want.radii = region.radii;
  // The pending left edge of -10 lies outside the clip, so 0 remains on that side while the other
  // three sides narrow. The radius is dropped, and the last fade word is 0 again.
  want.clip = {0, 5, 150, 150};
  want.fade = {0x4400, 0, 128, 0};
  draw.clear();
  EXPECT_EQ(slots::push_backdrop_blur(draw, region, state, 20, 2, 0.8f), 20);
  EXPECT_EQ(words(draw), words(std::vector{want}));
}

}  // namespace
