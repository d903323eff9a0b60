/*
 * Checks element values from the outside: how their parts compare and copy, what the builders
 * store, and when heap blocks are taken. Builders consume an element and hand it back, so a chain
 * such as El().ml(4).w(10) ends in one value, and changing a named element takes a move out of it
 * and an assignment back. Rarely used settings live in separate cold parts that read as shared
 * defaults until something is written to them. Clones share the counted cold parts until a write,
 * which is why several tests count allocations or compare addresses as well as values. The icon
 * test changes process-wide hooks and must put them back before it ends.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cursor/cursor.h"
#include "el/a11y.h"
#include "el/anchor.h"
#include "el/drag.h"
#include "el/el.h"
#include "el/scroll.h"
#include "el/sticky.h"
#include "overlay/options.h"
#include "quarl_test/alloc.h"
#include "runtime/state/memo.h"
#include "text/icon.h"
#include "tokens/font.h"

namespace {

namespace el = quarl::el;
using quarl::cursor::Cursor;
using quarl::cursor::CursorImage;
using quarl::cursor::CursorKind;

// Guards the drop of very deep trees. A destructor that recursed once per level would need 100,000
// nested stack frames here, so a change to how children are released has to keep the stack use
// independent of the depth.
TEST(ElParts, ATreeAHundredThousandDeepIsDropped) {
  el::El tree;
  // The right side is built completely before the assignment, so the old tree is moved into its
  // new parent first and the emptied variable then receives that parent. The extra empty sibling
  // gives each level two children, so the drop can't get by with following a single chain.
  for (int i = 0; i < 100'000; ++i) tree = el::El().child(std::move(tree)).child(el::El());
  EXPECT_EQ(tree.get_children().size(), 2u);
  {
    const el::El dropped = std::move(tree);  // dropped level by level, this overflowed the stack
  }
  // A moved-from element reads as one without children, so the variable can still be inspected
  // after its tree has gone.
  EXPECT_TRUE(tree.get_children().empty());
}

TEST(ElParts, DebugNames) {
  EXPECT_EQ(el::debug_name(el::Phase::Down), "Down");
  EXPECT_EQ(el::debug_name(el::Phase::Move), "Move");
  EXPECT_EQ(el::debug_name(el::Phase::Up), "Up");
  using quarl::overlay::options::OverlayInput;
  EXPECT_EQ(quarl::overlay::options::debug_name(OverlayInput::Legacy), "Legacy");
  EXPECT_EQ(quarl::overlay::options::debug_name(OverlayInput::None), "None");
  EXPECT_EQ(quarl::overlay::options::debug_name(OverlayInput::Regions), "Regions");
  EXPECT_EQ(quarl::overlay::options::debug_name(OverlayInput::All), "All");
}

// The further record is held through a pointer, so copying must duplicate the record, and equality
// must compare what it holds instead of the pointer. Both are checked, since a shared record would
// let a change in the copy show up in the source.
TEST(ElParts, A11yCopiesItsFurtherRecordDeeply) {
  el::a11y::A11y a;
  a.level = 2;
  a.more_mut().range = el::a11y::Range{0.5, 0, 1, std::nullopt};
  a.more_mut().description = "d";
  el::a11y::A11y b = a;
  ASSERT_TRUE(b.more);
  EXPECT_NE(a.more.get(), b.more.get());
  EXPECT_EQ(a, b);
  // Writes through the copy only; the step of the source's range must stay unset, and the two now
  // compare unequal.
  b.more_mut().range->step = 0.1;
  EXPECT_FALSE(a.more->range->step.has_value());
  EXPECT_NE(a, b);

  el::a11y::A11y plain;
  EXPECT_NE(plain, a);
  plain.more_mut();  // an empty further record still differs from none
  EXPECT_NE(plain, el::a11y::A11y{});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  el::a11y::Range r{nan, 0, 1, std::nullopt};
  EXPECT_NE(r, r);  // exact: a NaN never equals
}

// Two pictures are equal when their hot spots and bytes match, even if the bytes sit in separate
// allocations. That is why the same content is built twice here: comparing the pointers alone
// would fail for the second copy.
TEST(ElParts, CursorImagesCompareByHotSpotAndBytes) {
  using Bytes = quarl::Rc<const std::vector<std::uint8_t>>;
  const Bytes one =
      quarl::make_rc<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2});
  const Bytes same =
      quarl::make_rc<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2});
  const Bytes other = quarl::make_rc<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{3});
  EXPECT_EQ((CursorImage{one, 1, 2}), (CursorImage{one, 1, 2}));
  EXPECT_EQ((CursorImage{one, 1, 2}), (CursorImage{same, 1, 2}));
  EXPECT_NE((CursorImage{one, 1, 2}), (CursorImage{one, 1, 3}));
  EXPECT_NE((CursorImage{one, 1, 2}), (CursorImage{other, 1, 2}));
  EXPECT_EQ(Cursor::picture({one, 0, 0}), Cursor::picture({same, 0, 0}));
  EXPECT_NE(Cursor::picture({one, 0, 0}), Cursor(CursorKind::Pointer));
  // The bare kind Image carries no picture, so the constructor falls back to Default. Only
  // picture() yields a cursor whose kind is Image, so code that sees that kind can count on having
  // bytes.
  EXPECT_EQ(Cursor(CursorKind::Image).kind(), CursorKind::Default);
  EXPECT_EQ(Cursor::picture({one, 0, 0}).kind(), CursorKind::Image);
}

// edge() returns a style together with the extent to use. For an active span {1, 2, 3, true} it
// keeps the outer values 1 and 7, makes a ramp of 3 and true, and returns the span's own 2 in
// place of the 9 passed in.
TEST(ElParts, FadeStyleEdge) {
  using el::scroll::FadeStyle;
  const FadeStyle span{FadeStyle::Span{1, 2, 3, true}, 1, 7};
  const FadeStyle ramp{FadeStyle::Ramp{4, false}, 0, 2};
  // Inactive edges and styles already in the second form pass through.
  for (const auto& style : {span, ramp}) {
    const auto [out, extent] = FadeStyle::edge(style, false, 9.0f);
    EXPECT_EQ(out, style);
    EXPECT_EQ(extent, 9.0f);
  }
  const auto [same, extent] = FadeStyle::edge(ramp, true, 9.0f);
  EXPECT_EQ(same, ramp);
  EXPECT_EQ(extent, 9.0f);
  const auto [turned, own] = FadeStyle::edge(span, true, 9.0f);
  EXPECT_EQ(turned, (FadeStyle{FadeStyle::Ramp{3, true}, 1, 7}));
  EXPECT_EQ(own, 2.0f);
}

// Floats are compared exactly, so a NaN gap makes an anchor unequal even to itself. Optional and
// listed parts count too: one changed value in a sticky stop, or an extra that is present but
// holds only defaults, is enough to make two values differ.
TEST(ElParts, ExactEqualities) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  el::anchor::Anchor a{
      "menu", 4, false, false, false, el::anchor::Align::Center, el::anchor::Side::Below};
  EXPECT_EQ(a, a);
  el::anchor::Anchor b = a;
  b.gap = nan;
  EXPECT_NE(b, b);
  el::sticky::Sticky s;
  s.stops.push_back({});
  el::sticky::Sticky t = s;
  EXPECT_EQ(s, t);
  t.stops[0].values[7] = 1;
  EXPECT_NE(s, t);
  el::ScrollEdges e;
  el::ScrollEdges f = e;
  f.extra = el::EdgeExtra{};
  EXPECT_NE(e, f);
  EXPECT_EQ(quarl::tok::Font{}.size, 13.0f);
  EXPECT_EQ(quarl::tok::Font{}.weight, 400.0f);
}

using el::El;
using quarl_layout::style::Dim;
using quarl_layout::style::Position;

// One row per builder case of the element table: whether the style stays inline and what reads
// back.
TEST(El, LayoutBuildersInlineOrBoxed) {
  // Captureless lambdas convert to the plain function pointer, so each row builds a fresh element
  // when the loop calls it. The boxed field says whether the style should have needed its cold
  // part.
  struct Case {
    const char* name;
    El (*build)();
    bool boxed;
  };
  // A margin of 0 stays inline because it changes nothing, while 4 needs the box, and so does NaN,
  // which doesn't compare equal to 0. Gap 1 and grow 2 fit inline but 0.3 does not. For pin, an
  // absent side costs nothing, while a given 0 differs from auto and has to be stored.
  const Case cases[] = {
      {"fresh", [] { return El(); }, false},
      {"ml 0", [] { return El().ml(0); }, false},
      {"mt 0", [] { return El().mt(0); }, false},
      {"ml 4", [] { return El().ml(4); }, true},
      {"ml NaN", [] { return El().ml(std::nanf("")); }, true},
      {"gap 1", [] { return El().gap(1); }, false},
      {"grow 2", [] { return El().grow(2); }, false},
      {"gap 0.3", [] { return El().gap(0.3f); }, true},
      {"grow 0.3", [] { return El().grow(0.3f); }, true},
      {"pin none", [] { return El().pin({}, {}, {}, {}); }, false},
      {"pin left 0", [] { return El().pin(0.0f, {}, {}, {}); }, true},
      {"absolute", [] { return El().absolute(1, 2); }, true},
      {"sizes and paddings",
       [] { return El().size(10, 20).padding(3).px(1).py(2).min_w(0).max_w(5).w_full(); }, false},
      {"shrink", [] { return El().shrink(); }, false},
  };
  for (const Case& c : cases) EXPECT_EQ(El(c.build()).style().has_cold(), c.boxed) << c.name;

  // Setting an ordinary size after the margin has boxed the style must still be readable, and must
  // not lose the margin: width 10 and left margin 4 both come back.
  const El boxed = El().ml(4).w(10);
  EXPECT_TRUE(boxed.style().has_cold());
  EXPECT_EQ(boxed.style().width(), Dim::points(10));
  EXPECT_EQ(boxed.style().margin().left, Dim::points(4));

  // pin makes an element absolute even when no side is given, and that fact alone fits inline.
  // With left given as 0, the left inset is 0 points while top stays auto.
  const El pinned = El().pin({}, {}, {}, {});
  EXPECT_TRUE(pinned.style().is_absolute());
  const El left = El().pin(0.0f, {}, {}, {});
  EXPECT_TRUE(left.style().is_absolute());
  EXPECT_EQ(left.style().inset().left, Dim::points(0));
  EXPECT_TRUE(left.style().inset().top.is_auto());

  // The later width call replaces only the width set by size: 10 points become 100 percent, and
  // the height remains 20.
  const El sized = El().size(10, 20).w_full();
  EXPECT_EQ(sized.style().width(), Dim::percent(1.0f));
  EXPECT_EQ(sized.style().height(), Dim::points(20));
  const El shrunk = El().shrink();
  EXPECT_EQ(shrunk.style().flex_shrink(), 1.0f);
  EXPECT_EQ(shrunk.style().min_width(), Dim::points(0));
  // shrink sets two fields, the shrink factor and a minimum width of 0. It is repeated on an
  // already boxed style because both storage forms must take the same two writes.
  const El shrunk_boxed = El().ml(4).shrink();
  EXPECT_EQ(shrunk_boxed.style().flex_shrink(), 1.0f);
  EXPECT_EQ(shrunk_boxed.style().min_width(), Dim::points(0));
}

TEST(El, StartsRelativeWithoutGrowingOrShrinking) {
  const El e;
  EXPECT_EQ(e.role(), "group");
  EXPECT_EQ(e.style().position(), Position::Relative);
  EXPECT_EQ(e.style().flex_shrink(), 0.0f);
  EXPECT_EQ(e.style().flex_grow(), 0.0f);
  EXPECT_TRUE(e.style().flex_basis().is_auto());
  EXPECT_FALSE(e.style().has_cold());
}

// grow(1) sets more than the grow factor: it also sets shrink to 1 and the basis to 0 points. The
// spacer has to match all three, so a change to grow must be made to the spacer too.
TEST(El, SpacerEqualsAPlainElementGivenGrowOne) {
  const El s = quarl::el::spacer();
  EXPECT_TRUE(s.style() == El().grow(1).style());
  EXPECT_EQ(s.style().flex_grow(), 1.0f);
  EXPECT_EQ(s.style().flex_shrink(), 1.0f);
  EXPECT_EQ(s.style().flex_basis(), Dim::points(0));
  EXPECT_FALSE(s.style() == El().style());
}

// An empty key or label is kept as a present, empty text, but an empty help text counts as none
// and also removes one set earlier.
TEST(El, IdentityTexts) {
  const El e = El().key("").label("").help("");
  ASSERT_TRUE(e.get_key());
  EXPECT_EQ(*e.get_key(), "");
  ASSERT_TRUE(e.get_label());
  EXPECT_EQ(*e.get_label(), "");
  EXPECT_FALSE(e.get_help());
  const El h = El().help("tip").help("");
  EXPECT_FALSE(h.get_help());
  // The literal is split because a hexadecimal escape takes as many hex digits as follow it:
  // written in one piece, the b would become part of the escape instead of the next character.
  EXPECT_EQ(*El().help("a\x1f"
                       "b")
                 .get_help(),
            "a\x1f"
            "b");
}

// A built record describes the children an element had, so calling children() discards it even
// when the list or the optional is empty. The virtual mark travels the other way, from a child up
// to its parent.
TEST(El, ChildrenDropBuiltAndOrVirtualUp) {
  El parent = El();
  parent.set_built(quarl::make_rc<quarl::memo::Built>());
  parent = std::move(parent).children(std::vector<El>{});
  EXPECT_FALSE(parent.built());
  EXPECT_TRUE(parent.get_children().empty());

  El with_opt = El();
  with_opt.set_built(quarl::make_rc<quarl::memo::Built>());
  with_opt = std::move(with_opt).children(std::optional<El>{});
  EXPECT_FALSE(with_opt.built());

  El virtual_child;
  virtual_child.set_has_virtual();
  std::vector<El> kids;
  kids.push_back(El().key("a"));
  kids.push_back(El().key("b"));
  kids.push_back(std::move(virtual_child));
  El p = El().children(std::move(kids));
  EXPECT_TRUE(p.has_virtual());
  // Adding plain children later must not clear the virtual mark. The three children from the list,
  // one from child() and one from the optional make five, with their order unchanged.
  p = std::move(p).child(El()).children(std::optional<El>(El()));
  EXPECT_TRUE(p.has_virtual());
  ASSERT_EQ(p.get_children().size(), 5u);
  EXPECT_EQ(*p.get_children()[1].get_key(), "b");
  EXPECT_FALSE(El().child(El()).has_virtual());
}

// Without a separator the result points into the caller's string, as the equal data pointers show,
// so that string must outlive it. With one, the separator becomes a space and the text needs
// storage of its own.
TEST(El, HelpWordsBorrowsWithoutSeparators) {
  const std::string plain = "no separators";
  const auto same = quarl::el::help_words(plain);
  EXPECT_TRUE(same.borrowed());
  EXPECT_EQ(same.text().data(), plain.data());
  const std::string text =
      "a\x1f"
      "b";
  const auto spaced = quarl::el::help_words(text);
  EXPECT_FALSE(spaced.borrowed());
  EXPECT_EQ(spaced.text(), "a b");
  EXPECT_NE(spaced.text().data(), text.data());
}

// Elements refer to icon sources by address, and the swap hook below compares addresses, so these
// are namespace-scope constants that outlive the elements built from them.
const quarl::text::icon::IconSource kCheck{"check", "<path d='M0 0'/>", 24};
const quarl::text::icon::IconSource kTick{"tick", "<path d='M1 1'/>", 24};

TEST(El, IconSizeFollowsTheSwapHooks) {
  auto side = [](const El& e) { return std::pair(e.style().width(), e.style().height()); };
  const El plain = quarl::el::icon(kCheck, 16);
  EXPECT_EQ(plain.role(), "icon");
  EXPECT_EQ(side(plain), std::pair(Dim::points(16), Dim::points(16)));
  ASSERT_TRUE(plain.paint().visual.is_some());
  EXPECT_EQ(plain.paint().visual->icon, &kCheck);
  EXPECT_EQ(plain.paint().visual->icon_tint, (quarl::color::Color{1, 1, 1, 1}));

  // The hooks belong to the whole process. This expects that nothing set before has left them
  // changed, and the saved state is compared again once both hooks are cleared.
  const auto before = quarl::text::icon::swap_state();
  EXPECT_EQ(before, (std::pair<std::uint64_t, std::uint64_t>(0, 0)));
  quarl::text::icon::set_swap_size([](float s) { return s * 1.25f; });
  // The size hook alone changes nothing, because it applies only to icons that the swap hook
  // replaces. Once kCheck is swapped, 16 x 1.25 gives 20, while kTick has no replacement and keeps
  // 16.
  EXPECT_EQ(side(quarl::el::icon(kCheck, 16)), std::pair(Dim::points(16), Dim::points(16)));
  quarl::text::icon::set_swap(
      [](const quarl::text::icon::IconSource* i) { return i == &kCheck ? &kTick : nullptr; });
  EXPECT_NE(quarl::text::icon::swap_state(), before);
  EXPECT_EQ(side(quarl::el::icon(kCheck, 16)), std::pair(Dim::points(20), Dim::points(20)));
  EXPECT_EQ(side(quarl::el::icon(kTick, 16)), std::pair(Dim::points(16), Dim::points(16)));
  quarl::text::icon::set_swap(nullptr);
  quarl::text::icon::set_swap_size(nullptr);
  EXPECT_EQ(quarl::text::icon::swap_state(), before);
}

TEST(El, ColdPartsAllocateOnlyWhenWritten) {
  (void)quarl::cold::Cold<quarl::el::handler_set::Handlers>::default_value();
  El a = El().key("row");
  // The shared default and the element's own block are made before counting starts, so a nonzero
  // count below can come only from reading or writing the cold parts.
  quarl_test::AllocationCounter allocs;
  EXPECT_FALSE(a.handlers()->press_scale);
  EXPECT_FALSE(a.paint().visual->icon);
  EXPECT_EQ(allocs.blocks(), 0u);

  // The first write replaces the shared default with a part of this element's own, at a cost of
  // one block.
  a.handlers_mut().make_mut().press_scale = 0.97f;
  EXPECT_EQ(allocs.blocks(), 1u);
  El b = a.clone();
  allocs.reset();
  // The clone still shares that part, so this write has to copy it first: one more block, and the
  // source keeps 0.97. After that the clone is the only owner, and the two writes further down go
  // in place without allocating.
  b.handlers_mut().make_mut().press_scale = 0.5f;
  EXPECT_EQ(allocs.blocks(), 1u);
  EXPECT_EQ(*a.handlers()->press_scale, 0.97f);
  EXPECT_EQ(*b.handlers()->press_scale, 0.5f);
  allocs.reset();
  b.handlers_mut().make_mut().press_scale = 0.25f;
  b.handlers_mut().make_mut().cursor = quarl::cursor::Cursor(CursorKind::Pointer);
  EXPECT_EQ(allocs.blocks(), 0u);
}

// Two ways of copying meet here. The boxed style is duplicated at once, so its addresses differ
// while the values agree; the visual part is shared by count and is split only when one side
// writes to it.
TEST(El, ClonesCopyBoxesAndShareCountedParts) {
  El a =
      El().key("k").ml(4).fill(quarl::color::Color{1, 0, 0, 1}).child(quarl::el::icon(kCheck, 12));
  const El b = a.clone();
  EXPECT_EQ(*b.get_key(), "k");
  EXPECT_TRUE(b.style() == a.style());
  EXPECT_NE(b.style().cold(), a.style().cold());
  EXPECT_EQ(b.paint().fill_color, a.paint().fill_color);
  ASSERT_EQ(b.get_children().size(), 1u);
  EXPECT_TRUE(quarl::cold::Cold<quarl::el::visual::VisualCold>::ptr_eq(
      a.get_children()[0].paint().visual, b.get_children()[0].paint().visual));
  a.children_mut()[0].paint_mut().visual.make_mut().icon_rotation = 1;
  EXPECT_EQ(b.get_children()[0].paint().visual->icon_rotation, 0.0f);
}

TEST(Paint, BuildersThatOnlyClearAllocateNothing) {
  (void)quarl::cold::Cold<quarl::el::visual::VisualCold>::default_value();
  (void)quarl::cold::Cold<quarl::el::handler_set::Handlers>::default_value();
  // None of the calls below has anything to store in a cold part: a press scale of 1, an empty
  // shape, dashes with a length of 0 or below, an infinite rotation, and a colour without an icon
  // to tint. The border goes into the paint record itself.
  quarl_test::AllocationCounter allocs;
  const float inf = std::numeric_limits<float>::infinity();
  El e = El().press_scale(1.0f)
             .shape(quarl::shape::Shape{})
             .border_dash(0, 4)
             .border_dash(4, -1)
             .icon_rotation(inf)
             .color(quarl::color::Color{1, 0, 0, 1})
             .border(quarl::color::Color{1, 1, 1, 1}, 2);
  EXPECT_EQ(allocs.blocks(), 1u);  // the element's own
  EXPECT_TRUE(e.paint().visual.is_none());
  EXPECT_TRUE(e.handlers().is_none());
  EXPECT_EQ(e.paint().border_width, 2.0f);
  e = std::move(e).icon_rotation(0.5f);
  EXPECT_TRUE(e.paint().visual.is_some());
  EXPECT_EQ(e.paint().visual->icon_rotation, 0.5f);
}

// Clearing a setting and ignoring a bad one must not be confused. Most of these cases set a valid
// value first, so that a builder which merely skipped the bad value would leave the old one behind
// and fail.
TEST(Paint, SettingsAndTheirClearing) {
  const float nan = std::nanf("");
  El e = El().press_scale(0.97f);
  EXPECT_EQ(e.handlers()->press_scale, 0.97f);
  e = std::move(e).press_scale(1.0f);
  EXPECT_FALSE(e.handlers()->press_scale);
  for (float bad : {0.0f, -1.0f, nan, std::numeric_limits<float>::infinity()}) {
    EXPECT_FALSE(El().press_scale(0.5f).press_scale(bad).handlers()->press_scale) << bad;
  }
  // The smallest positive float is accepted, so the lower bound is strictly above 0 with no
  // tolerance.
  EXPECT_EQ(El().press_scale(std::numeric_limits<float>::denorm_min()).handlers()->press_scale,
            std::numeric_limits<float>::denorm_min());

  // A negative or NaN radius becomes 0, but the clip itself stays on: the optional holds 0 and is
  // not empty.
  EXPECT_EQ(El().clip_rounded(-3).paint().visual->clip, 0.0f);
  EXPECT_EQ(El().clip_rounded(nan).paint().visual->clip, 0.0f);
  EXPECT_EQ(El().clip_rounded(6).paint().visual->clip, 6.0f);

  El dashed = El().border_dash(3, 2);
  EXPECT_EQ(dashed.paint().visual->dash, std::pair(3.0f, 2.0f));
  dashed = std::move(dashed).border_dash(0, 2);
  EXPECT_FALSE(dashed.paint().visual->dash);

  using quarl::el::GradientStop;
  const quarl::color::Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  El g = El().linear_gradient(0.5f, std::array{GradientStop{0.2f, red}, GradientStop{0.9f, blue}});
  ASSERT_TRUE(g.paint().visual->angled_gradient);
  EXPECT_EQ(g.paint().visual->angled_gradient->shape[0], 1u);
  // The angle is stored as the bits of a float in an integer word, so it has to be cast back
  // before it can be compared with 0.5.
  EXPECT_EQ(std::bit_cast<float>(g.paint().visual->angled_gradient->shape[1]), 0.5f);
  g = std::move(g).linear_gradient(nan,
                                   std::array{GradientStop{0.2f, red}, GradientStop{0.9f, blue}});
  EXPECT_FALSE(g.paint().visual->angled_gradient);

  static const quarl::text::icon::IconSource kIcon{"i", "", 24};
  const El tinted = quarl::el::icon(kIcon, 10).color(red);
  EXPECT_TRUE(tinted.paint().visual->icon_tint_set);
  EXPECT_EQ(tinted.paint().visual->icon_tint, red);
  // The radius is set only to give the element a visual part of its own, which the clone then
  // shares. Without it there would be nothing for the colour call to split.
  El plain = El().clip_rounded(1);
  const El keep = plain.clone();
  plain = std::move(plain).color(red);  // un-shares, but sets no tint without an icon
  EXPECT_FALSE(plain.paint().visual->icon_tint_set);
  EXPECT_FALSE(quarl::cold::Cold<quarl::el::visual::VisualCold>::ptr_eq(plain.paint().visual,
                                                                        keep.paint().visual));

  const auto pointer = quarl::cursor::Cursor(CursorKind::Pointer);
  EXPECT_EQ(El().cursor(pointer).handlers()->cursor, pointer);
}

// Normalising drops positions that aren't finite, clamps the rest to 0..1, sorts them and keeps at
// most eight. A single stop is doubled to cover the whole range, and with none left there is no
// gradient.
TEST(Paint, GradientStopsNormalise) {
  using quarl::el::GradientStop;
  auto color = [](float v) { return quarl::color::Color{v, 0, 0, 1}; };
  auto positions = [](const std::vector<GradientStop>& stops) {
    std::vector<float> out;
    for (const auto& s : stops) out.push_back(s.position);
    return out;
  };
  struct Case {
    const char* name;
    std::vector<GradientStop> in;
    std::optional<std::vector<float>> out;
  };
  std::vector<GradientStop> twelve;
  // Given from 11/11 down to 0, so keeping the first eight as they arrive would give the wrong
  // ones: sorting must come before the limit. The expected list uses the same division, so the
  // floats match exactly.
  for (int i = 11; i >= 0; --i) twelve.push_back({i / 11.0f, color(0)});
  std::vector<float> eight;
  for (int i = 0; i < 8; ++i) eight.push_back(i / 11.0f);
  const Case cases[] = {
      {"drops NaN, clamps",
       {{0.7f, color(0)}, {std::nanf(""), color(0)}, {1.5f, color(0)}, {0.2f, color(0)}},
       std::vector<float>{0.2f, 0.7f, 1.0f}},
      {"twelve keep the lowest eight", twelve, eight},
      {"one spans", {{0.4f, color(0.5f)}}, std::vector<float>{0.0f, 1.0f}},
      {"none", {{std::numeric_limits<float>::infinity(), color(0)}}, std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto g = quarl::el::normalize_gradient_stops({}, c.in);
    ASSERT_EQ(g.has_value(), c.out.has_value()) << c.name;
    if (g) {
      EXPECT_EQ(positions(g->stops), *c.out) << c.name;
    }
  }
  const auto one =
      quarl::el::normalize_gradient_stops({}, std::vector<GradientStop>{{0.4f, color(0.5f)}});
  EXPECT_EQ(one->stops[0].color, color(0.5f));
  EXPECT_EQ(one->stops[1].color, color(0.5f));
  // After sorting, the stop at 0.2 comes first and the two at 0.5 follow in input order. Swapping
  // them would reverse the hard colour edge they form.
  const auto ties = quarl::el::normalize_gradient_stops(
      {}, std::vector<GradientStop>{{0.5f, color(0.1f)}, {0.2f, color(0.2f)}, {0.5f, color(0.3f)}});
  EXPECT_EQ(ties->stops[1].color, color(0.1f));  // equal positions keep their order
  EXPECT_EQ(ties->stops[2].color, color(0.3f));
}

// box_shadow appends to the list and does not replace it, so the clone ends with two shadows. The
// append has to copy the shared part first, or the source would gain the second shadow too.
TEST(Paint, AShadowOnOneCloneSparesTheOther) {
  const El a = El().box_shadow({quarl::color::Color{0, 0, 0, 0.5f}, {0, 1, 2, 0}, false});
  El b = a.clone();
  b = std::move(b).box_shadow({quarl::color::Color{0, 0, 0, 1}, {0, 4, 8, 0}, true});
  EXPECT_EQ(a.paint().visual->shadows.size(), 1u);
  EXPECT_EQ(b.paint().visual->shadows.size(), 2u);
}

}  // namespace
