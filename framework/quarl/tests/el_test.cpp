#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cursor/cursor.h"
#include "el/a11y.h"
#include "el/anchor.h"
#include "el/drag.h"
#include "el/scroll.h"
#include "el/sticky.h"
#include "overlay/options.h"
#include "quarl_test/alloc.h"
#include "text/icon.h"
#include "tok/font.h"

namespace {

namespace el = quarl::el;
using quarl::cursor::Cursor;
using quarl::cursor::CursorImage;
using quarl::cursor::CursorKind;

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

TEST(ElParts, A11yCopiesItsFurtherRecordDeeply) {
  el::a11y::A11y a;
  a.level = 2;
  a.more_mut().range = el::a11y::Range{0.5, 0, 1, std::nullopt};
  a.more_mut().description = "d";
  el::a11y::A11y b = a;
  ASSERT_TRUE(b.more);
  EXPECT_NE(a.more.get(), b.more.get());
  EXPECT_EQ(a, b);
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

TEST(ElParts, CursorImagesCompareByHotSpotAndBytes) {
  using Bytes = quarl::Rc<const std::vector<std::uint8_t>>;
  const Bytes one = quarl::make_rc<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2});
  const Bytes same = quarl::make_rc<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2});
  const Bytes other = quarl::make_rc<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{3});
  EXPECT_EQ((CursorImage{one, 1, 2}), (CursorImage{one, 1, 2}));
  EXPECT_EQ((CursorImage{one, 1, 2}), (CursorImage{same, 1, 2}));
  EXPECT_NE((CursorImage{one, 1, 2}), (CursorImage{one, 1, 3}));
  EXPECT_NE((CursorImage{one, 1, 2}), (CursorImage{other, 1, 2}));
  EXPECT_EQ(Cursor::picture({one, 0, 0}), Cursor::picture({same, 0, 0}));
  EXPECT_NE(Cursor::picture({one, 0, 0}), Cursor(CursorKind::Pointer));
  EXPECT_EQ(Cursor(CursorKind::Image).kind(), CursorKind::Default);
  EXPECT_EQ(Cursor::picture({one, 0, 0}).kind(), CursorKind::Image);
}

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

TEST(ElParts, ExactEqualities) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  el::anchor::Anchor a{"menu", 4, false, false, false, el::anchor::Align::Center,
                       el::anchor::Side::Below};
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

}  // namespace
