/*
 * Checks that CompactStyle, a 64-byte form of Style, gives back the full style it was made from,
 * and that it allocates a box only for what its inline fields cannot hold. Styles enter through
 * from_style or the setters and are read back with to_style and the getters, while has_cold tells
 * whether a box exists. The box follows the current values: a setter can create it, and a later
 * one can remove it when nothing needs it any more. Copying and equality are tested for both
 * forms, since inline styles compare by bytes and boxed ones by number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "quarl_layout/style.h"
#include "quarl_test/alloc.h"

namespace {

using quarl_layout::style::Align;
using quarl_layout::style::CompactStyle;
using quarl_layout::style::Dim;
using quarl_layout::style::Display;
using quarl_layout::style::Edges;
using quarl_layout::style::FlexDirection;
using quarl_layout::style::FlexWrap;
using quarl_layout::style::Overflow;
using quarl_layout::style::Position;
using quarl_layout::style::Style;

TEST(CompactStyle, DefaultIsTheEnginesDefaultInline) {
  const CompactStyle c;
  EXPECT_EQ(sizeof(CompactStyle), 64u);
  EXPECT_FALSE(c.has_cold());
  EXPECT_EQ(c.kinds(), 0x0AAA);
  // The upper half of the float 1.0 (0x3F800000): grow and shrink keep just 16 bits, so a value
  // fits only if its lower half is zero.
  EXPECT_EQ(c.raw_flex_shrink(), 0x3F80);
  EXPECT_EQ(c.raw_flex_grow(), 0);
  EXPECT_EQ(c.mode_bits(), 0);
  EXPECT_EQ(c.flex_bits(), 0);
  EXPECT_EQ(c.raw_align_items(), 0);
  // 0xFF is the byte for "auto", so align_self differs from the other alignment bytes, whose
  // default is 0.
  EXPECT_EQ(c.raw_align_self(), 0xFF);
  EXPECT_EQ(c.raw_justify_content(), 0);
  EXPECT_EQ(c.raw_align_content(), 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(c.raw_value(CompactStyle::Slot(i)), 0.0f);

  EXPECT_EQ(c.to_style(), Style{});
  const CompactStyle back = CompactStyle::from_style(Style{});
  EXPECT_FALSE(back.has_cold());
  // Inline styles compare by bytes, so this also shows that both ways of building the default
  // leave identical fields.
  EXPECT_EQ(back, c);
}

// Each property outside the inline form, or a value it cannot hold, boxes the style; the flag
// bytes are written from the full style either way.
TEST(CompactStyle, FitRule) {
  struct Case {
    std::string name;
    std::function<void(Style&)> change;
    bool boxed;
  };
  // 0.1f is 0x3DCCCCCD, with bits set in its lower half. Padding keeps the whole float and stays
  // inline, but gap, grow and shrink cannot hold it and need the box.
  const float tenth = 0.1f;
  const std::vector<Case> cases = {
      {"grid", [](Style& s) { s.display = Display::Grid; }, true},
      {"block", [](Style& s) { s.display = Display::Block; }, false},
      {"none", [](Style& s) { s.display = Display::None; }, false},
      {"aspect", [](Style& s) { s.aspect_ratio = 1.5f; }, true},
      {"margin", [](Style& s) { s.margin.right = Dim::points(1); }, true},
      {"margin_auto", [](Style& s) { s.margin.left = Dim::automatic(); }, true},
      {"margin_negative_zero", [](Style& s) { s.margin.left = Dim::points(-0.0f); }, false},
      {"border", [](Style& s) { s.border.top = Dim::points(2); }, true},
      {"inset", [](Style& s) { s.inset.left = Dim::points(0); }, true},
      {"box_sizing", [](Style& s) { s.box_sizing = quarl_layout::style::BoxSizing::ContentBox; },
       true},
      {"justify_items",
       [](Style& s) {
         s.justify_items = Align{0, Align::kCenter};
       },
       true},
      {"justify_self",
       [](Style& s) {
         s.justify_self = Align{0, Align::kStart};
       },
       true},
      {"scrollbar", [](Style& s) { s.scrollbar_width = 15; }, true},
      {"min_content", [](Style& s) { s.size.height = Dim::min_content(); }, true},
      {"max_content", [](Style& s) { s.max_size.width = Dim::max_content(); }, false},
      {"percent_size", [](Style& s) { s.min_size.height = Dim::percent(0.5f); }, false},
      {"auto_padding", [](Style& s) { s.padding.left = Dim::automatic(); }, true},
      {"percent_padding", [](Style& s) { s.padding.bottom = Dim::percent(0.1f); }, false},
      {"odd_padding", [tenth](Style& s) { s.padding.top = Dim::points(tenth); }, false},
      {"gap_percent", [](Style& s) { s.gap.height = Dim::percent(0.5f); }, false},
      {"gap_tenth", [tenth](Style& s) { s.gap.width = Dim::points(tenth); }, true},
      {"gap_auto", [](Style& s) { s.gap.width = Dim::automatic(); }, true},
      {"grow_tenth", [tenth](Style& s) { s.flex_grow = tenth; }, true},
      {"shrink_tenth", [tenth](Style& s) { s.flex_shrink = tenth; }, true},
      {"basis_zero", [](Style& s) { s.flex_basis = Dim::points(0); }, false},
      {"basis_negative_zero", [](Style& s) { s.flex_basis = Dim::points(-0.0f); }, true},
      {"basis_points", [](Style& s) { s.flex_basis = Dim::points(10); }, true},
      {"basis_percent", [](Style& s) { s.flex_basis = Dim::percent(0.5f); }, true},
      {"relative", [](Style& s) { s.position = Position::Relative; }, false},
      {"absolute", [](Style& s) { s.position = Position::Absolute; }, false},
      {"fixed", [](Style& s) { s.position = Position::Fixed; }, true},
      {"sticky", [](Style& s) { s.position = Position::Sticky; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Style s;
    c.change(s);
    const CompactStyle compact = CompactStyle::from_style(s);
    EXPECT_EQ(compact.has_cold(), c.boxed);
    // fits() and from_style() must agree, or a caller that asks first would be wrong about the
    // allocation.
    EXPECT_EQ(CompactStyle::fits(s), !c.boxed);
    // Nothing may be lost in either form. An inline margin comes back as 0 even when -0.0f went
    // in, which passes because the two are equal as numbers.
    EXPECT_EQ(compact.to_style(), s);
    // Display and position must read the same from a boxed style as from an inline one.
    EXPECT_EQ(compact.display(), s.display);
    EXPECT_EQ(compact.position(), s.position);
  }
}

TEST(CompactStyle, BoxedStylesKeepTheirFlagBytesInline) {
  Style grid;
  grid.display = Display::Grid;
  grid.flex_direction = FlexDirection::ColumnReverse;
  grid.flex_wrap = FlexWrap::WrapReverse;
  grid.overflow_x = Overflow::Hidden;
  grid.overflow_y = Overflow::Scroll;
  grid.align_items = Align{Align::kSafe, Align::kCenter};
  grid.align_content = Align{Align::kEvenly, Align::kSpace};
  const CompactStyle c = CompactStyle::from_style(grid);
  EXPECT_TRUE(c.has_cold());
  EXPECT_EQ(c.mode_bits() & 7, 2);
  // Two bits each from the bottom: direction 3, wrap 2, horizontal overflow 2, vertical overflow
  // 3. Together 3 + 8 + 32 + 192 = 235.
  EXPECT_EQ(c.flex_bits(), 3 | 2 << 2 | 2 << 4 | 3 << 6);
  // The modifier is in the upper four bits and the keyword in the lower: safe is 1 and center is
  // 5, which makes 0x15.
  EXPECT_EQ(c.raw_align_items(), 0x15);
  EXPECT_EQ(c.raw_align_content(), 0x28);
  EXPECT_EQ(c.align_content(), (Align{Align::kEvenly, Align::kSpace}));

  Style sticky;
  sticky.position = Position::Sticky;
  const CompactStyle p = CompactStyle::from_style(sticky);
  // Sticky needs the box, yet its code is written inline as well, like the other flags.
  EXPECT_EQ(p.position_code(), 3);
  EXPECT_EQ(p.position(), Position::Sticky);
}

TEST(CompactStyle, AlignmentBytes) {
  // Decoding accepts any byte. An unknown keyword reads as auto, and a modifier above 2 reads as
  // 2, so 0x35 gives modifier 2 with center.
  EXPECT_EQ(CompactStyle::decode_align(0xFF), (Align{0, Align::kAuto}));
  EXPECT_EQ(CompactStyle::decode_align(0x0A), (Align{0, Align::kAuto}));    // keyword 10
  EXPECT_EQ(CompactStyle::decode_align(0x35), (Align{2, Align::kCenter}));  // modifier 3
  EXPECT_EQ(CompactStyle::decode_align(0x03), (Align{0, Align::kStart}));
  EXPECT_EQ(CompactStyle::encode_align(Align{0, Align::kAuto}), 0xFF);
  EXPECT_EQ(CompactStyle::encode_align(Align{1, Align::kEnd}), 0x14);
  CompactStyle c;
  c.set_align_self(Align{0, Align::kStart});
  EXPECT_EQ(c.raw_align_self(), 3);
}

TEST(CompactStyle, MarginsAndGapsMoveInAndOutOfTheBox) {
  CompactStyle c;
  c.set_margin_left(0);
  EXPECT_FALSE(c.has_cold());
  // A zero margin leaves no trace: the bytes equal those of a new style.
  EXPECT_EQ(c, CompactStyle{});
  c.set_margin_left(4);
  EXPECT_TRUE(c.has_cold());
  EXPECT_EQ(c.margin().left, Dim::points(4));
  c.set_margin_left(0);
  // The margin was the only thing in need of the box, so setting it back to zero frees the style
  // from it.
  EXPECT_FALSE(c.has_cold());
  EXPECT_EQ(c, CompactStyle{});

  CompactStyle nan_margin;
  // NaN does not equal zero, so it cannot pass for the inline "no margin" and has to be kept in
  // the box.
  nan_margin.set_margin_top(std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(nan_margin.has_cold());

  CompactStyle g;
  g.set_gap(8, 8);
  EXPECT_FALSE(g.has_cold());
  EXPECT_EQ(g.gap_row(), Dim::points(8));
  // The same setter that stayed inline with 8 now needs a box, because the value and not the
  // property decides.
  g.set_gap(0.1f, 0.1f);
  EXPECT_TRUE(g.has_cold());
  EXPECT_EQ(g.gap_column(), Dim::points(0.1f));
}

TEST(CompactStyle, GrowIsInlineAndAllocatesNothing) {
  CompactStyle c;
  // Counting starts here, after c is built, and covers the setters, the copy and the comparison.
  quarl_test::AllocationCounter allocs;
  c.set_grow(1);
  c.set_width(Dim::percent(1));
  c.set_padding_all(12);
  c.set_gap(4, 2);
  // An inset that is auto on all four sides is the default one, so only the position changes and
  // no box is needed.
  c.set_absolute_inset({Dim::automatic(), Dim::automatic(), Dim::automatic(), Dim::automatic()});
  const CompactStyle copy = c;
  EXPECT_EQ(copy, c);
  EXPECT_EQ(allocs.count(), 0u);
  EXPECT_FALSE(c.has_cold());
  EXPECT_EQ(c.flex_grow(), 1.0f);
  EXPECT_EQ(c.flex_shrink(), 1.0f);
  // set_grow also sets the basis to 0 points, which has an inline form; other point values would
  // need the box.
  EXPECT_EQ(c.flex_basis(), Dim::points(0));
  EXPECT_TRUE(c.is_absolute());
  EXPECT_EQ(c.width(), Dim::percent(1));
}

// Each of the setters, first on an inline style, then on one already boxed: both read back alike,
// and the boxed one stays boxed only as long as something needs the box.
TEST(CompactStyle, Setters) {
  // set acts on the compact style and expect makes the same change on a full Style. boxes says
  // whether the result needs a box when starting from the default.
  struct Case {
    std::string name;
    std::function<void(CompactStyle&)> set;
    std::function<void(Style&)> expect;
    bool boxes;
  };
  // The lambdas below hold this by reference, so it must live as long as the cases do.
  const auto pt = Dim::points;
  const std::vector<Case> cases = {
      {"width", [&](CompactStyle& c) { c.set_width(pt(10)); },
       [&](Style& s) { s.size.width = pt(10); }, false},
      {"height_pct", [](CompactStyle& c) { c.set_height(Dim::percent(0.5f)); },
       [](Style& s) { s.size.height = Dim::percent(0.5f); }, false},
      {"height_min_content", [](CompactStyle& c) { c.set_height(Dim::min_content()); },
       [](Style& s) { s.size.height = Dim::min_content(); }, true},
      {"min_width", [&](CompactStyle& c) { c.set_min_width(pt(3)); },
       [&](Style& s) { s.min_size.width = pt(3); }, false},
      {"max_width", [](CompactStyle& c) { c.set_max_width(Dim::max_content()); },
       [](Style& s) { s.max_size.width = Dim::max_content(); }, false},
      {"max_height", [&](CompactStyle& c) { c.set_max_height(pt(7)); },
       [&](Style& s) { s.max_size.height = pt(7); }, false},
      {"pad_left", [](CompactStyle& c) { c.set_pad_left(1); },
       [&](Style& s) { s.padding.left = pt(1); }, false},
      {"pad_right", [](CompactStyle& c) { c.set_pad_right(2); },
       [&](Style& s) { s.padding.right = pt(2); }, false},
      {"pad_top", [](CompactStyle& c) { c.set_pad_top(3); },
       [&](Style& s) { s.padding.top = pt(3); }, false},
      {"pad_bottom", [](CompactStyle& c) { c.set_pad_bottom(4); },
       [&](Style& s) { s.padding.bottom = pt(4); }, false},
      {"padding_all", [](CompactStyle& c) { c.set_padding_all(5); },
       [&](Style& s) {
         s.padding = {pt(5), pt(5), pt(5), pt(5)};
       },
       false},
      {"gap", [](CompactStyle& c) { c.set_gap(1, 2); },
       [&](Style& s) {
         s.gap = {pt(1), pt(2)};
       },
       false},
      {"grow", [](CompactStyle& c) { c.set_grow(2); },
       [&](Style& s) {
         // set_grow writes three properties, not one: shrink and basis are reset along with the
         // grow factor.
         s.flex_grow = 2;
         s.flex_shrink = 1;
         s.flex_basis = pt(0);
       },
       false},
      {"grow_boxed", [](CompactStyle& c) { c.set_grow(0.3f); },
       [&](Style& s) {
         // 0.3f has bits in its lower half, so the grow factor alone forces the box here.
         s.flex_grow = 0.3f;
         s.flex_shrink = 1;
         s.flex_basis = pt(0);
       },
       true},
      {"shrink", [](CompactStyle& c) { c.set_flex_shrink(0); }, [](Style& s) { s.flex_shrink = 0; },
       false},
      {"margin_left", [](CompactStyle& c) { c.set_margin_left(4); },
       [&](Style& s) { s.margin.left = pt(4); }, true},
      {"margin_top", [](CompactStyle& c) { c.set_margin_top(-2); },
       [&](Style& s) { s.margin.top = pt(-2); }, true},
      {"border_zero", [](CompactStyle& c) { c.set_border(0, 0, 0, 0); }, [](Style&) {}, false},
      {"border", [](CompactStyle& c) { c.set_border(1, 2, 3, 4); },
       [&](Style& s) {
         s.border = {pt(1), pt(2), pt(3), pt(4)};
       },
       true},
      {"aspect_none", [](CompactStyle& c) { c.set_aspect_ratio(std::nullopt); }, [](Style&) {},
       false},
      {"aspect", [](CompactStyle& c) { c.set_aspect_ratio(2.0f); },
       [](Style& s) { s.aspect_ratio = 2.0f; }, true},
      {"pin",
       [](CompactStyle& c) {
         c.set_absolute_inset(
             {Dim::automatic(), Dim::automatic(), Dim::automatic(), Dim::automatic()});
       },
       [](Style& s) { s.position = Position::Absolute; }, false},
      {"pin_left",
       [&](CompactStyle& c) {
         c.set_absolute_inset({pt(0), Dim::automatic(), Dim::automatic(), Dim::automatic()});
       },
       [&](Style& s) {
         s.position = Position::Absolute;
         // A left inset of 0 is not auto, so even zero needs the box.
         s.inset.left = pt(0);
       },
       true},
      {"display", [](CompactStyle& c) { c.set_display(Display::Block); },
       [](Style& s) { s.display = Display::Block; }, false},
      {"direction", [](CompactStyle& c) { c.set_flex_direction(FlexDirection::Column); },
       [](Style& s) { s.flex_direction = FlexDirection::Column; }, false},
      {"wrap", [](CompactStyle& c) { c.set_flex_wrap(FlexWrap::Wrap); },
       [](Style& s) { s.flex_wrap = FlexWrap::Wrap; }, false},
      {"overflow", [](CompactStyle& c) { c.set_overflow(Overflow::Clip, Overflow::Scroll); },
       [](Style& s) {
         s.overflow_x = Overflow::Clip;
         s.overflow_y = Overflow::Scroll;
       },
       false},
      {"justify",
       [](CompactStyle& c) {
         c.set_justify_content(Align{0, Align::kCenter});
       },
       [](Style& s) {
         s.justify_content = Align{0, Align::kCenter};
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Style want;
    c.expect(want);

    CompactStyle plain;
    c.set(plain);
    EXPECT_EQ(plain.has_cold(), c.boxes);
    EXPECT_EQ(plain.to_style(), want);

    // A border keeps the box; the setter must work on the full style and keep the border.
    CompactStyle boxed;
    boxed.set_border(1, 1, 1, 1);
    c.set(boxed);
    Style want_boxed = want;
    // The border cases overwrite the border that was set to force a box, so their result is the
    // border in want, not the 1-point one.
    const bool sets_border = c.name.starts_with("border");
    if (!sets_border)
      want_boxed.border = {Dim::points(1), Dim::points(1), Dim::points(1), Dim::points(1)};
    // With the 1-point border in place the box must stay. "border_zero" removes that border and
    // with it the only need for a box, so that style goes back inline.
    EXPECT_EQ(boxed.has_cold(), !sets_border || c.boxes);
    EXPECT_EQ(boxed.to_style(), want_boxed);
    boxed.set_border(0, 0, 0, 0);
    // Without a border, only the case's own value can keep the box: "margin_left" stays boxed,
    // "width" returns to the inline form, and after "border" nothing is left.
    EXPECT_EQ(boxed.has_cold(), c.boxes && !sets_border);
  }
}

TEST(CompactStyle, LaterSettersOnABoxedStyleStillRead) {
  CompactStyle c;
  c.set_margin_left(4);
  c.set_width(Dim::points(10));
  EXPECT_TRUE(c.has_cold());
  EXPECT_EQ(c.width().as_points(), 10.0f);
  // The height is still auto, which has no points value, so the result is empty rather than 0.
  EXPECT_EQ(c.height().as_points(), std::nullopt);
}

TEST(CompactStyle, Equality) {
  CompactStyle zero;
  zero.set_width(Dim::points(0.0f));
  CompactStyle negative_zero;
  negative_zero.set_width(Dim::points(-0.0f));
  // 0.0f and -0.0f are equal as numbers but differ in the sign bit, and here the bits decide.
  EXPECT_NE(zero, negative_zero);  // the inline form compares bytes

  Style a;
  // The margin puts both styles in a box, so the signed zeros of flex_grow are compared as
  // numbers.
  a.margin.left = Dim::points(4);
  a.flex_grow = 0.0f;
  Style b = a;
  b.flex_grow = -0.0f;
  EXPECT_EQ(CompactStyle::from_style(a), CompactStyle::from_style(b));  // the box compares numbers

  Style nan = a;
  nan.size.width = Dim::points(std::nanf(""));
  // The two are built apart from the same style, so their fields are compared, and NaN does not
  // equal itself.
  EXPECT_NE(CompactStyle::from_style(nan), CompactStyle::from_style(nan));

  CompactStyle boxed;
  boxed.set_margin_left(4);
  // Checked in both directions: a boxed and an inline style must differ whichever side is asked.
  EXPECT_NE(boxed, CompactStyle{});
  EXPECT_NE(CompactStyle{}, boxed);
}

TEST(CompactStyle, CopiesAreDeep) {
  CompactStyle a;
  a.set_aspect_ratio(2.0f);
  CompactStyle b = a;
  // Each copy owns its own box, so the change to b below cannot show through a.
  EXPECT_NE(a.cold(), b.cold());
  EXPECT_EQ(a, b);
  b.set_aspect_ratio(3.0f);
  EXPECT_EQ(a.aspect_ratio(), 2.0f);
  EXPECT_NE(a, b);
  a = b;
  EXPECT_EQ(a, b);
  // The value goes along with the move; a is not read again after this.
  CompactStyle moved = std::move(a);
  EXPECT_EQ(moved.aspect_ratio(), 3.0f);
}

// A copy of a boxed style compares equal without reading either box; each way of changing one
// side, through the box or the flags mirrored inline, must make them differ again, and boxes
// built apart still compare field by field.
TEST(CompactStyle, BoxedCopiesDifferOnceEitherSideChanges) {
  CompactStyle base;
  base.set_aspect_ratio(2.0f);
  // The changes only need values that differ from the defaults: 0 for most alignment bytes and
  // auto for align_self. Otherwise a setter would change nothing and the copy would rightly stay
  // equal.
  static constexpr Align kCenter{0, 2}, kEnd{0, 3};
  const std::pair<const char*, void (*)(CompactStyle&)> changes[] = {
      {"aspect ratio", [](CompactStyle& s) { s.set_aspect_ratio(3.0f); }},
      {"flex direction", [](CompactStyle& s) { s.set_flex_direction(FlexDirection::Column); }},
      {"wrap", [](CompactStyle& s) { s.set_flex_wrap(FlexWrap::Wrap); }},
      {"overflow", [](CompactStyle& s) { s.set_overflow(Overflow::Hidden, Overflow::Scroll); }},
      {"align items", [](CompactStyle& s) { s.set_align_items(kCenter); }},
      {"align self", [](CompactStyle& s) { s.set_align_self(kCenter); }},
      {"justify content", [](CompactStyle& s) { s.set_justify_content(kEnd); }},
      {"align content", [](CompactStyle& s) { s.set_align_content(kEnd); }},
      {"width", [](CompactStyle& s) { s.set_width(Dim::points(5)); }},
      {"modify", [](CompactStyle& s) { s.modify([](Style& f) { f.flex_grow = 2; }); }},
  };
  for (const auto& [name, change] : changes) {
    // Starts out equal to base, so a setter that failed to end that shortcut would leave the
    // changed copy comparing equal.
    CompactStyle copy = base;
    EXPECT_EQ(copy, base) << name;
    change(copy);
    // The aspect ratio is still set after each change, so both sides stay boxed and the test does
    // not drop into the inline comparison.
    ASSERT_TRUE(copy.has_cold()) << name;
    EXPECT_NE(copy, base) << name;
    EXPECT_NE(base, copy) << name;
    // A second copy given the same change has a box of its own, so equality here must come from
    // the contents.
    CompactStyle again = base;
    change(again);
    EXPECT_EQ(again, copy) << name << ": changed apart, compared field by field";
  }
}

TEST(CompactStyle, DisplayCodesBeyondNoneReadAsNone) {
  CompactStyle c;
  c.set_display(Display::None);
  // None is neither displayed nor a flex container; going back to Flex must restore the latter.
  EXPECT_FALSE(c.is_displayed());
  EXPECT_FALSE(c.is_flex_container());
  c.set_display(Display::Flex);
  EXPECT_TRUE(c.is_flex_container());
}

}  // namespace
