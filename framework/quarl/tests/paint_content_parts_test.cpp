// Content painting besides plain text: icons at their raster sizes, shapes drawn in part, the
// markers, bars and backgrounds of rich-text blocks, link looks by state, and the raster scale of
// a quarter-octave scale motion.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "edit/text_edit.h"
#include "el/el.h"
#include "el/input.h"
#include "el/text_spec.h"
#include "quarl_motion/props.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_motion/value.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "quarl_test/settled.h"
#include "render/blend.h"
#include "render/instance.h"
#include "runtime/links/link_fx.h"
#include "runtime/paint/paint_content.h"
#include "runtime/paint/paint_helpers.h"
#include "runtime/state/elision.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "shape/shape.h"
#include "text/icon.h"
#include "text/model.h"
#include "text/text_system.h"
#include "tokens/font.h"

namespace drive = quarl_test::drive;

namespace paint_content_parts_test {

using quarl::color::Color;
using quarl::el::El;
using quarl::render::Instance;
using quarl::runtime::ViewContext;
using quarl::runtime::paint_content::ContentParams;
namespace kind = quarl::render::kind;

// One icon source shared by the tests, so their records come from the same shape: a filled square
// whose path runs from 4 to 20 on both axes.
const quarl::text::icon::IconSource kSquare{"square", R"svg(<path d="M4 4H20V20H4Z"/>)svg", 24};

// A settled 300 by 300 window of one view. Tests either read the records of its last whole build
// through `of`, or call `paint` to draw one node again with parameters of their own.
struct Screen : quarl_test::Settled {
  explicit Screen(std::function<El()> view, float scale = 2)
      : Settled(std::move(view), 300, 300, scale) {}
  // The node's content painted alone from `params`.
  std::vector<Instance> paint(std::string_view key, const ContentParams& params) {
    // The records already in the window are dropped first, so the returned list holds just what
    // this one call drew. The list is returned by value, so a test can keep it and compare it with
    // a later paint.
    drive::forget_instances(rt());
    // The painter needs a counter to write to; its value is not used here.
    std::uint64_t glyphs = 0;
    quarl::runtime::paint_node_content(rt(), index(key), params, {}, glyphs);
    return drive::paint(rt()).instances;
  }
};

// Stacks its arguments from top to bottom in the order given. Adding a child consumes the element
// and gives it back, which is why the fold assigns the result to `c` at every step.
template <class... E>
El column(E&&... children) {
  El c;
  c.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  ((c = std::move(c).child(std::forward<E>(children))), ...);
  return c;
}

// Parameters for painting a node into `box`, given in pixels, while `size` is the node's size in
// points. Fields not set here keep their defaults, so a test sets progress, hover, clip or scale
// motion on the result when it needs them.
ContentParams box_params(quarl::Edges box, std::array<float, 2> size, float scale) {
  ContentParams c;
  c.drawn_box = box;
  // The edges are rounded, not the width. Edges 10.25 and 43.65 become 10 and 44, a width of 34,
  // although the drawn width of 33.4 would itself round to 33.
  c.rounded_box = {std::round(box.left), std::round(box.top), std::round(box.right),
                   std::round(box.bottom)};
  c.size = size;
  c.scale = scale;
  c.clip = quarl::render::kUnclipped;
  return c;
}

// The side an icon record was drawn at: exact records are their own size, filtered ones carry a
// texel of margin on each side.
float icon_side(const Instance& r) {
  // A zero in `uv.z` marks an exact record, and then the rectangle is the icon itself.
  if (r.uv.z == 0) return r.rect.z;
  // A filtered record samples n texels of icon and one more on either side, so its rectangle is (n
  // + 2) / n times the icon. With `uv.z` 34, n is 32 and a rectangle 34 wide gives 34 / 1.0625 =
  // 32.
  const float n = r.uv.z - 2;
  return r.rect.z / (1 + 2 / n);
}

// The element is built as an icon and then given a text as well. One glyph record must come out,
// the icon's, and the text glyph counter must stay at zero, which also shows that an icon does not
// count as a text glyph.
TEST(PaintContentParts, AnIconWithTextPaintsOnlyTheIcon) {
  Screen s([] {
    El e = quarl::el::icon(kSquare, 16).key("i");
    e.text_mut() = quarl::cold::SharedBox<quarl::el::text_spec::TextSpec>(
        quarl::el::text_spec::TextSpec("words"));
    return column(std::move(e));
  });
  const std::vector<Instance> glyphs = s.of(kind::kGlyph);
  ASSERT_EQ(glyphs.size(), 1u);
  EXPECT_EQ(drive::paint(s.rt()).glyphs_drawn, 0u);
}

// The drawn box has fractional edges, so its side and the rounded box's side differ by 0.6 pixels
// and the record tells which of them was used.
TEST(PaintContentParts, AnIconTakesTheDrawnSideAtRestAndTheRoundedSideWhileScaling) {
  Screen s([] { return column(quarl::el::icon(kSquare, 16).key("i")); });
  struct Case {
    float scale;
    float side;
  };
  // 16.5 x 20 points at scale 2: k = 33, a whole number.
  const quarl::Edges box{10.25f, 10, 43.65f, 50};  // 33.4 drawn, 34 rounded
  // At scale 1 the drawn side is used and at 1.05 the rounded one. Between them the two are mixed,
  // so that the icon does not jump when a scale motion starts: at 1.01 the side is 34 - 0.68 x 0.6
  // = 33.592, which is 0.32 of the way from 33.4 to 34.
  for (const Case c : {Case{1, 33.4f}, Case{1.05f, 34}, Case{1.01f, 34 - 0.68f * 0.6f}}) {
    const std::vector<Instance> records = s.paint("i", box_params(box, {16.5f, 20}, c.scale));
    ASSERT_EQ(records.size(), 1u) << c.scale;
    EXPECT_NEAR(icon_side(records[0]), c.side, 1e-3f) << c.scale;
  }
  // On whole pixels at its own size the icon is drawn texel for texel.
  const std::vector<Instance> exact = s.paint("i", box_params({10, 10, 43, 49}, {16.5f, 20}, 1));
  // The icon is a square of 33 pixels, the shorter side of the box, centred in the longer one: the
  // box is 39 high, so the top is 10 + (39 - 33) / 2 = 13.
  ASSERT_EQ(exact.size(), 1u);
  EXPECT_EQ(exact[0].uv.z, 0);
  EXPECT_EQ(exact[0].rect.x, 10);
  EXPECT_EQ(exact[0].rect.y, 13);
  EXPECT_EQ(exact[0].rect.z, 33);
}

// The next quarter-octave step above 1 is 2 to the power 0.25, about 1.19. The scales tried here,
// 1 to 1.08, all lie nearer to 1, so one raster must serve them all.
TEST(PaintContentParts, AQuarterOctaveScaleMotionKeepsItsRasterAndAsksToSettle) {
  Screen s([] { return column(quarl::el::icon(kSquare, 16).key("i")); });
  for (int k = 0; k <= 8; ++k) {
    const float scale = 1 + 0.01f * static_cast<float>(k);
    ContentParams c = box_params({10, 10, 10 + 32 * scale, 10 + 32 * scale}, {16, 16}, scale);
    // The motion is set at every step, the first included, so the request to settle is expected
    // even where the scale is still exactly 1.
    c.scale_motion = 1;
    // Cleared before each paint, or a request left by the step before would satisfy the check
    // below.
    drive::scale_settle(s.rt(), false);
    const std::vector<Instance> records = s.paint("i", c);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(drive::paint(s.rt()).scale_settle) << scale;
    // Rasterised at 32 pixels, the raster scale 1 (1.08 rounds down to the octave's quarter).
    EXPECT_EQ(records[0].uv.z == 0 ? records[0].rect.z : records[0].uv.z - 2, 32) << scale;
  }
}

// Progress, and then a trim track with it, cut a straight line, and the pixels actually stroked
// are measured. The line is 100 points long and its box 200 pixels wide, so fractions of the line
// are easy to turn into pixels.
TEST(PaintContentParts, AShapeIsDrawnUpToItsProgress) {
  quarl::shape::Shape line =
      quarl::shape::Shape().stroke_with({{0, 0}, {100, 0}}, false, false, {1, 1, 1, 1}, 2);
  Screen s([&] {
    El e = El().key("sh").size(100, 10).shape(line);
    return column(std::move(e));
  });
  // A stroke record keeps its two end points in `radii`, x and y for one and z and w for the
  // other. Adding up the segment lengths makes the result independent of how many segments the
  // line is split into.
  const auto length = [&](float progress) {
    ContentParams c = box_params({0, 0, 200, 20}, {100, 10}, 1);
    c.progress = progress;
    float total = 0;
    for (const Instance& r : s.paint("sh", c)) {
      if (r.is(kind::kStroke)) total += std::hypot(r.radii.z - r.radii.x, r.radii.w - r.radii.y);
    }
    return total;
  };
  // The full length is measured, not assumed, and the later lengths are compared with it. It must
  // be positive, or those comparisons would also pass with nothing drawn.
  const float whole = length(1);
  ASSERT_GT(whole, 0);
  EXPECT_NEAR(length(0.5f), whole / 2, 1e-3f * whole);
  // A progress that is not a number draws the whole line and does not make the shape vanish.
  EXPECT_NEAR(length(std::nanf("")), whole, 1e-3f * whole);

  // A trim track (0.2, 0.6) at progress 0.5 draws from 0.2 to 0.4 of the line.
  drive::hand_scene(s.rt()).set(drive::layout(s.rt()).nodes[s.index("sh")].id,
                                quarl_motion::props::PropId{95}, 0,
                                quarl_motion::value::Vec2{0.2f, 0.6f});
  // Progress runs within the trimmed range: the end is 0.2 + 0.5 x (0.6 - 0.2) = 0.4, which leaves
  // 0.2 of the line. At progress 1 the range from 0.2 to 0.6 is drawn, 0.4 of the line.
  EXPECT_NEAR(length(0.5f), whole * 0.2f, 1e-3f * whole);
  EXPECT_NEAR(length(1), whole * 0.4f, 1e-3f * whole);
  // The leftmost end over all segments. Both ends are looked at because a segment may run either
  // way, and the large start value makes the check fail if nothing was stroked.
  float from = 1e9f;
  ContentParams half = box_params({0, 0, 200, 20}, {100, 10}, 1);
  half.progress = 0.5f;
  for (const Instance& r : s.paint("sh", half))
    if (r.is(kind::kStroke)) from = std::min({from, r.radii.x, r.radii.z});
  EXPECT_NEAR(from, 40, 1e-3f);  // 0.2 of the 200-pixel line
}

// An icon's or a text's colour goes the hover amount of the way to its hover colour; without a
// hover amount, or a hover colour, it stays.
TEST(PaintContentParts, HoverColoursBlendByTheHoverAmount) {
  // Red and blue share no channel, so in the blended fill x follows what is left of the base
  // colour and z what has come from the hover colour.
  const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  const auto tinted = [&](El e, bool hover_colour) {
    if (hover_colour) e.paint_mut().visual.make_mut().hover_color = blue;
    return e;
  };
  for (const bool icon : {true, false}) {
    // The window is made anew for each combination, since the hover colour is part of the view.
    // Both elements are in it every time; `icon` just picks the one that is painted and checked.
    for (const bool hover_colour : {true, false}) {
      Screen s([&] {
        El i = quarl::el::icon(kSquare, 16).key("i");
        i.paint_mut().visual.make_mut().icon_tint = red;
        El t = quarl::el::text("Hover").key("t").color(red);
        return column(tinted(std::move(i), hover_colour), tinted(std::move(t), hover_colour));
      });
      const std::string key = icon ? "i" : "t";
      const std::uint32_t at = s.index(key);
      // Drawn boxes are in points; the factor 2 below is the window's scale and turns them into
      // pixels.
      const auto& b = drive::paint(s.rt()).drawn_boxes[at];
      ContentParams c =
          box_params({b.x * 2, b.y * 2, (b.x + b.w) * 2, (b.y + b.h) * 2}, {b.w, b.h}, 1);
      for (const float hover : {0.0f, 0.25f}) {
        c.hover = hover;
        const std::vector<Instance> records = s.paint(key, c);
        ASSERT_FALSE(records.empty());
        // Without a hover colour the expected amount is zero, so the base colour must stay even at
        // hover 0.25. With one, 0.25 gives the colour (0.75, 0, 0.25).
        const float t = hover_colour ? hover : 0;
        const Color want{1 - t, 0, t, 1};
        // The expected fill is premultiplied with the window's own blending mode, so the test
        // holds in either mode.
        const quarl::render::Vec4 fill =
            quarl::render::blend::premul(want, drive::paint(s.rt()).srgb_blend, 1);
        for (const Instance& r : records) {
          EXPECT_NEAR(r.fill.x, fill.x, 1e-5f) << key << hover << hover_colour;
          EXPECT_NEAR(r.fill.z, fill.z, 1e-5f) << key << hover << hover_colour;
        }
      }
    }
  }
  // The build hands content painting the hover amount of the nearest node tracking hover.
  Screen s([&] {
    El i = quarl::el::icon(kSquare, 16).key("i");
    i.paint_mut().visual.make_mut().icon_tint = red;
    i.paint_mut().visual.make_mut().hover_color = blue;
    return column(El().key("row").child(std::move(i)));
  });
  // The amount is set on the row, while the colours belong to the icon inside it, so the build has
  // to find it on an ancestor.
  drive::hand_scene(s.rt()).set(drive::layout(s.rt()).nodes[s.index("row")].id,
                                quarl_motion::props::PropId{73}, 0, 0.5f);
  // The window settled before the amount was set, so its records are out of date until this build.
  quarl::runtime::build(s.rt());
  const std::vector<Instance> icons = s.of(kind::kGlyph);
  ASSERT_EQ(icons.size(), 1u);
  const quarl::render::Vec4 half =
      quarl::render::blend::premul({0.5f, 0, 0.5f, 1}, drive::paint(s.rt()).srgb_blend, 1);
  EXPECT_NEAR(icons[0].fill.x, half.x, 1e-5f);
  EXPECT_NEAR(icons[0].fill.z, half.z, 1e-5f);
}

// A white text with one block for each of its lines: `blocks[k]` gives the kind and level of line
// k. White matters, because `markers` finds the markers by the colour they take from the text.
El rich(std::string key, std::string text, std::vector<quarl::text::model::Block> blocks) {
  El e = quarl::el::text(text).key(key).color({1, 1, 1, 1});
  e.text_mut()->make_mut().rich_blocks = std::move(blocks);
  return e;
}

using Block = quarl::text::model::Block;

// The records drawn in the marker colour: the text colour at alpha 0.68.
std::vector<Instance> markers(const std::vector<Instance>& records) {
  std::vector<Instance> out;
  // Fills are compared exactly, so this has to be premultiplied as the painter does it. The text's
  // own glyphs are white at full alpha and do not match.
  const quarl::render::Vec4 m = quarl::render::blend::premul({1, 1, 1, 0.68f}, true, 1);
  for (const Instance& r : records) {
    if (r.fill == m) out.push_back(r);
  }
  return out;
}

// The marker glyphs drawn within a node's box (at scale 2). Each list label is a digit and a full
// stop; the digit's glyph tells the number.
std::vector<Instance> list_labels(Screen& s, std::string_view key) {
  std::vector<Instance> out;
  const auto& b = drive::paint(s.rt()).drawn_boxes[s.index(key)];
  for (const Instance& r : markers(s.of(kind::kGlyph))) {
    // Several lists share the window, and the node's box tells their labels apart. The 4 pixels
    // above it admit a glyph whose record starts a little higher than the box.
    if (r.rect.y >= b.y * 2 - 4 && r.rect.y < (b.y + b.h) * 2) out.push_back(r);
  }
  return out;
}

// Three lists whose labels can be told apart: one that counts to three, one broken by a plain
// paragraph, and a single item that supplies the glyph of the digit 1.
TEST(PaintContentParts, NumberedItemsCountAndRestartAfterAPlainParagraph) {
  const Block n{Block::kNumbered, 0}, p{Block::kParagraph, 0};
  Screen s([&] {
    return column(rich("counted", "a\nb\nc", {n, n, n}),
                  rich("restarted", "a\nb\nx\nc", {n, n, p, n}), rich("one", "a", {n}));
  });
  const auto labels = [&](std::string_view key) { return list_labels(s, key); };
  const std::vector<Instance> counted = labels("counted");
  const std::vector<Instance> restarted = labels("restarted");
  const std::vector<Instance> one = labels("one");
  // Three labels of two glyphs make six. The restarted list has six as well, because its paragraph
  // gets no label and the others read 1, 2 and 1. Digits stand at the even places, so index 4 is
  // the third label's digit.
  ASSERT_EQ(counted.size(), 6u);
  ASSERT_EQ(restarted.size(), 6u);
  ASSERT_EQ(one.size(), 2u);
  // A record does not hold its character, so two digits are taken to be the same when they come
  // from the same place in the atlas.
  const auto same_glyph = [](const Instance& a, const Instance& b) {
    return a.uv.x == b.uv.x && a.uv.y == b.uv.y && a.params.z == b.params.z;
  };
  // The first item matches the lone 1, the second does not, and the third differs from the second.
  // In the broken list the third label is a 1 again.
  EXPECT_TRUE(same_glyph(counted[0], one[0]));
  EXPECT_FALSE(same_glyph(counted[2], one[0]));
  EXPECT_FALSE(same_glyph(counted[4], counted[2]));
  EXPECT_TRUE(same_glyph(restarted[4], one[0]));
  // At rest every label lies on whole pixels.
  for (const Instance& r : counted) {
    EXPECT_EQ(r.rect.x, std::round(r.rect.x));
    EXPECT_EQ(r.rect.y, std::round(r.rect.y));
  }
}

// A soft break continues its item: no label, and the count goes on past it.
TEST(PaintContentParts, ASoftBreakNeitherLabelsNorRestartsANumberedList) {
  const Block n{Block::kNumbered, 0};
  // Soft breaks are set on the edited text, so these lists are text inputs and not the plain texts
  // that `rich` makes. The two differ in their soft breaks alone, and `{1}` makes the second line
  // a continuation of the first.
  const auto edited = [&](std::string key, std::vector<std::uint32_t> soft) {
    quarl::edit::TextEdit e("a\nb\nc\nd");
    e.blocks = {n, n, n, n};
    e.soft_breaks = std::move(soft);
    return quarl::el::text_input(e, quarl::tok::Font{})
        .key(std::move(key))
        .w(200)
        .color({1, 1, 1, 1});
  };
  Screen s([&] { return column(edited("hard", {}), edited("soft", {1})); });
  const auto labels = [&](std::string_view key) { return list_labels(s, key); };
  const std::vector<Instance> hard = labels("hard"), soft = labels("soft");
  ASSERT_EQ(hard.size(), 8u);  // "1." to "4."
  ASSERT_EQ(soft.size(), 6u);  // "1.", then "2." and "3." after the continued line
  // Three labels remain, and their glyphs must equal the first three of the hard list, so the
  // count goes from 1 to 2 past the continued line without skipping a number or starting again.
  for (std::size_t k = 0; k < soft.size(); ++k) {
    EXPECT_EQ(soft[k].uv.x, hard[k].uv.x) << k;
    EXPECT_EQ(soft[k].uv.y, hard[k].uv.y) << k;
  }
  // The continued line's place has no label: "2." stands on the third line.
  EXPECT_GT(soft[2].rect.y - soft[0].rect.y, 1.5f * (hard[2].rect.y - hard[0].rect.y));
}

// A long list drawn through a clip: the markers, bars and backgrounds of the lines far outside it
// are left out, and every record reaching into it is the one drawn unclipped.
TEST(PaintContentParts, ALongListDrawsTheBlocksOfTheLinesInItsClip) {
  std::string text;
  std::vector<Block> blocks;
  // The newline goes before each item but the first, so the text has exactly 300 lines, one for
  // each block. Every 50 lines hold 30 numbered items, 10 bullets, 5 quotations and 5 lines of
  // code.
  for (int i = 0; i < 300; ++i) {
    text += (i > 0 ? "\nitem " : "item ") + std::to_string(i);
    const int k = i % 50;
    blocks.push_back({k < 30   ? Block::kNumbered
                      : k < 40 ? Block::kBullet
                      : k < 45 ? Block::kQuote
                               : Block::kCode,
                      0});
  }
  Screen s([&] { return column(rich("list", text, blocks)); });
  const auto& b = drive::paint(s.rt()).drawn_boxes[s.index("list")];
  // More than 3000 points is more than 6000 pixels, so the band below, from 4000 to 4300, lies
  // well inside the list.
  ASSERT_GT(b.h, 3000);
  ContentParams params =
      box_params({b.x * 2, b.y * 2, (b.x + b.w) * 2, (b.y + b.h) * 2}, {b.w, b.h}, 1);
  const std::vector<Instance> whole = s.paint("list", params);
  // The band is as wide as the 600-pixel window, so lines are left out by height alone.
  const quarl::Edges band{0, 4000, 600, 4300};
  params.clip = band;
  const std::vector<Instance> part = s.paint("list", params);
  // The texture place is compared too, so a number counted from the first line in the clip, and
  // not from the start of its list, would be found out.
  const auto same = [](const Instance& x, const Instance& y) {
    return x.rect == y.rect && x.fill == y.fill && x.uv == y.uv && x.params == y.params;
  };
  const auto in = [&](const Instance& r, const std::vector<Instance>& records) {
    return std::ranges::any_of(records, [&](const Instance& o) { return same(r, o); });
  };
  std::size_t reaching = 0;
  for (const Instance& r : whole) {
    // Records wholly above or below the band are passed over; one that merely touches an edge
    // still has to be drawn.
    if (r.rect.y + r.rect.w < band.top || r.rect.y > band.bottom) continue;
    ++reaching;
    EXPECT_TRUE(in(r, part)) << r.rect.x << ", " << r.rect.y;
  }
  // Guards against a loop that compared nothing.
  EXPECT_GT(reaching, 20u);
  // The other direction: the clipped paint may keep some records outside the band, but it must not
  // add or move any.
  for (const Instance& r : part) EXPECT_TRUE(in(r, whole)) << r.rect.x << ", " << r.rect.y;
  // The band is 300 pixels out of more than 6000, under a twentieth of the list, so an eighth
  // leaves room for lines drawn just outside it.
  EXPECT_LT(part.size(), whole.size() / 8);
}

TEST(PaintContentParts, BulletsByLevelAndOneBarPerRunOfQuotations) {
  // Level 5 is deeper than the indent goes, so it shows where the indent stops growing.
  const Block b0{Block::kBullet, 0}, b1{Block::kBullet, 1}, b5{Block::kBullet, 5};
  const Block q{Block::kQuote, 0}, c{Block::kCode, 0};
  Screen s([&] {
    return column(rich("list", "a\nb\nc", {b0, b1, b5}), rich("quote", "a\nb\nc\nd", {q, q, q, c}));
  });
  const std::vector<Instance> rects = s.of(kind::kRect);
  std::vector<Instance> bullets;
  // Bullets are picked out by size: square rectangles of max(round(9), 3) = 9 pixels.
  for (const Instance& r : rects) {
    if (r.rect.z == r.rect.w && r.rect.z == std::max(std::round(4.5f * 2), 3.0f))
      bullets.push_back(r);
  }
  ASSERT_EQ(bullets.size(), 3u);
  EXPECT_EQ(bullets[0].radii.x, bullets[0].rect.z / 2);  // a disc
  EXPECT_EQ(bullets[1].radii.x, bullets[1].rect.z / 2);
  EXPECT_EQ(bullets[2].radii.x, 2);  // a rounded square from level 2 on
  EXPECT_EQ(bullets[0].fill, quarl::render::blend::premul({1, 1, 1, 0.68f}, true, 1));
  // A bullet at level 1 has the same round form but is paler, at alpha 0.68 x 0.65 = 0.442.
  EXPECT_EQ(bullets[1].fill, quarl::render::blend::premul({1, 1, 1, 0.68f * 0.65f}, true, 1));
  // Level 5 is indented like level 3.
  const float unit = std::max(std::round(1.45f * 13), 18.0f);
  EXPECT_NEAR(bullets[2].rect.x - bullets[0].rect.x,
              std::round(4 * unit * 2) - std::round(unit * 2), 1);
  for (const Instance& r : bullets) {
    EXPECT_EQ(r.rect.x, std::round(r.rect.x));
    EXPECT_EQ(r.rect.y, std::round(r.rect.y));
  }
  // The rich texts here set no style of their own, so bars and backgrounds have the colours of a
  // default style and can be counted by them.
  const quarl::text::model::RichStyle style;
  const auto with = [&](Color col) {
    return std::ranges::count_if(rects, [&](const Instance& r) {
      return r.fill == quarl::render::blend::premul(col, true, 1);
    });
  };
  // Three quotation lines in a row share one bar, and the code line after them gets one
  // background.
  EXPECT_EQ(with(style.quote_bar), 1);
  EXPECT_EQ(with(style.code_block_background), 1);
}

TEST(PaintContentParts, BlockIndentsByKind) {
  struct Case {
    std::optional<Block> block;
    float indent;
  };
  // The indents are for a 13-point font at scale 2, in pixels. No block and a plain paragraph both
  // give zero. The numbered item at level 7 gets four units, 4 x 19 x 2 = 152, the same as level 3
  // would.
  const Case cases[] = {
      {std::nullopt, 0},
      {Block{Block::kParagraph, 0}, 0},
      {Block{Block::kBullet, 0}, 19 * 2},  // max(round(1.45 x 13), 18) = 19
      {Block{Block::kNumbered, 7}, 4 * 19 * 2},
      {Block{Block::kQuote, 0}, 14 * 2},  // max(round(14.3), 14)
      {Block{Block::kCode, 0}, 10 * 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quarl::runtime::paint_helpers::block_indent(c.block, 13, 2, 1), c.indent);
}

// Three links with different sets of looks are put through pointer, press and focus states, and
// `link_fx` is asked directly which link shows which look.
TEST(PaintContentParts, LinkLooksFollowTheirStates) {
  using quarl::text::span::LinkPaint;
  const LinkPaint hover{Color{1, 0, 0, 1}, std::nullopt, std::nullopt, Color{1, 0, 0, 1}};
  const LinkPaint press{Color{0, 1, 0, 1}, std::nullopt, std::nullopt, std::nullopt};
  const LinkPaint focus{std::nullopt, Color{0, 0, 1, 1}, std::nullopt, std::nullopt};
  Screen s([&] {
    El e = quarl::el::text("one two three").key("t").color({1, 1, 1, 1});
    auto& spec = e.text_mut()->make_mut();
    quarl::text::span::Link with_press("a", 0, 3);
    with_press.hover_paint = hover;
    with_press.press_paint = press;
    quarl::text::span::Link bare("b", 4, 7);  // no looks of its own
    bare.hover_paint = hover;
    quarl::text::span::Link plain("c", 8, 13);
    plain.focus_paint = focus;
    spec.links = {with_press, bare, plain};
    // The third word has a colour of its own, unlike the white of the rest. The last check needs
    // it, since the underline drawn for want of a look takes the text colour found at the link's
    // start.
    quarl::text::span::Span red;
    red.start = 8;
    red.end = 13;
    red.color = Color{1, 1, 0, 1};
    spec.spans = {red};
    return column(std::move(e));
  });
  quarl::runtime::WindowState& rt = s.rt();
  const std::uint32_t i = s.index("t");
  const std::string path = drive::nodes(rt)[i].path;
  const auto& box = drive::paint(rt).drawn_boxes[i];
  // A point over each word.
  const float w = static_cast<float>(drive::nodes(rt)[i].text_layout->width()) / 2;
  // A fraction of 0.1 falls on the first word and 0.4 on the second; the height is the middle of
  // the box.
  const auto over = [&](float fraction) {
    return std::array<float, 2>{box.x + w * fraction, box.y + box.h / 2};
  };
  // `armed` counts just when `pressed_first` is set, and `focused` is the link's index, not its
  // position in the text. An empty `expected` means that no link shows a look.
  struct Case {
    std::string what;
    std::optional<float> pointer;  // fraction of the width
    bool pressed_first = false;
    bool armed = true;
    std::optional<std::uint64_t> focused;
    std::vector<std::pair<std::uint32_t, LinkPaint>> expected;  // (start, look)
  };
  LinkPaint underline_only;
  underline_only.underline = Color{1, 1, 0, 1};
  // A pressed link shows its press look while the press is armed and its hover look once it is
  // not. A press on the first link does not reach the second, which is merely hovered. A focused
  // link without a focus look borrows its hover look.
  const std::vector<Case> cases = {
      {"nothing", std::nullopt, false, true, std::nullopt, {}},
      {"hovered", 0.1f, false, true, std::nullopt, {{0, hover}}},
      {"pressed", 0.1f, true, true, std::nullopt, {{0, press}}},
      {"pressed, left", 0.1f, true, false, std::nullopt, {{0, hover}}},
      {"pressed elsewhere", 0.4f, true, true, std::nullopt, {{4, hover}}},
      {"focused with a look", std::nullopt, false, true, 2, {{8, focus}}},
      {"focused without one", std::nullopt, false, true, 1, {{4, hover}}},
  };
  // The cases share one window, so pointer, hover, press and focus are all cleared first;
  // otherwise a case would inherit the state of the one before.
  for (const Case& c : cases) {
    drive::point_at(rt, std::nullopt);
    drive::unhover(rt);
    drive::press(rt, std::nullopt);
    drive::press_link(rt, std::nullopt);
    drive::focus_look(rt, {.link = c.focused});
    drive::focus_look(rt, {.ring = c.focused.has_value()});
    drive::focus_on(rt, c.focused ? std::optional(path) : std::nullopt);
    if (c.pointer) {
      drive::point_at(rt, over(*c.pointer));
      drive::hover(rt, path, {});
    }
    if (c.pressed_first) {
      quarl::runtime::InputState::Pressed press_state;
      press_state.key = path;
      drive::press(rt, press_state);
      // The press is put on the first link whatever the pointer is over, which is how the case
      // with the pointer at 0.4 gets a pressed link and a different hovered one.
      drive::press_link(rt, std::pair{path, std::uint64_t{0}});
      drive::press_over(rt, c.armed);
    }
    const quarl::runtime::links::LinkFx fx = quarl::runtime::links::link_fx(rt, i);
    // Fatal on a mismatch, because the loop below indexes `expected` by the entries found.
    ASSERT_EQ(fx.entries.size(), c.expected.size()) << c.what;
    for (std::size_t k = 0; k < fx.entries.size(); ++k) {
      EXPECT_EQ(fx.entries[k].start, c.expected[k].first) << c.what;
      EXPECT_EQ(fx.entries[k].paint, c.expected[k].second) << c.what;
    }
  }
  // A focused link whose look sets nothing is underlined in the text colour at its start.
  drive::point_at(rt, std::nullopt);
  drive::unhover(rt);
  drive::press(rt, std::nullopt);
  auto& spec = drive::hand_node(rt, i).text->make_mut();
  // Without its focus look this link has nothing to fall back on, as it has no hover look either.
  spec.links[2].focus_paint.reset();
  drive::focus_look(rt, {.link = 2});
  drive::focus_look(rt, {.ring = true});
  drive::focus_on(rt, path);
  const quarl::runtime::links::LinkFx fx = quarl::runtime::links::link_fx(rt, i);
  ASSERT_EQ(fx.entries.size(), 1u);
  EXPECT_EQ(fx.entries[0].paint, underline_only);
  // Byte 9 lies inside the focused link. The underline leaves the glyphs alone, so they keep the
  // colour of their span.
  EXPECT_EQ(fx.glyph_color(9), std::nullopt);
}

// Bytes 10 to 20 of the text are cut and an ellipsis of 3 bytes stands in their place, so
// positions after the cut move back by 10 - 3 = 7.
TEST(PaintContentParts, LinkRangesMoveOntoAnElidedText) {
  quarl::runtime::types::Node node;
  node.elision = quarl::runtime::text_layout::Elision{10, 20};
  struct Case {
    std::uint32_t start, end, drawn_start, drawn_end;
  };
  // A start inside the cut moves to 13, just after the ellipsis, and an end inside it to 10, just
  // before. A range wholly inside would then run backwards from 13 to 10, so its end is raised to
  // 13 and it becomes empty. After the cut, 22 to 30 becomes 15 to 23.
  const Case cases[] = {
      {0, 5, 0, 5},      // before the cut
      {2, 12, 2, 10},    // ends inside: stops before the ellipsis
      {12, 18, 13, 13},  // wholly inside: empty just after the ellipsis
      {15, 25, 13, 18},  // starts inside
      {22, 30, 15, 23},  // after the cut
  };
  for (const Case& c : cases) {
    const auto [a, b] = quarl::runtime::links::drawn(node, c.start, c.end);
    EXPECT_EQ(a, c.drawn_start) << c.start << ".." << c.end;
    EXPECT_EQ(b, c.drawn_end) << c.start << ".." << c.end;
  }
  // The length follows the same sum: 40 - 10 + 3 = 33.
  EXPECT_EQ(quarl::runtime::links::layout_len(node, std::string(40, 'x')), 33u);
}

}  // namespace paint_content_parts_test
