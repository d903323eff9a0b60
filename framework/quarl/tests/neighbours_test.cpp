#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "el/el.h"
#include "flight/select.h"
#include "platform/scroll_bars.h"
#include "playground/live.h"
#include "runtime/commit/commit.h"
#include "runtime/commit/flatten.h"
#include "runtime/state/key_path.h"
#include "runtime/state/types.h"

namespace {

using quarl_layout::style::Dim;

TEST(FlightSelects, Table) {
  struct Case {
    std::string_view key, path;
    std::optional<std::string_view> node_key;
    bool selects;
  };
  const Case cases[] = {
      {"row", "#0/list/row", "row", true},
      {"list/row", "#0/list/#3/row", "row", true},
      {"#0/list/row", "#0/list/row", "row", false},  // the key's "#0" never matches a skipped part
      {"app/list/row", "app/#1/list/row", "row", true},
      {"other/row", "#0/list/row", "row", false},
      {"a/list/row", "#0/list/row", "row", false},
      {"list/row", "#0/list/row", std::nullopt, false},
      {"list/row", "#0/list/rows", "rows", false},
      {"x", "x", "y", false},
      {"row", "row", "row", true},
      {"list/row", "row", "row", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quarl::flight::selects(c.key, c.path, c.node_key), c.selects)
        << c.key << " " << c.path;
  }
  EXPECT_TRUE(quarl::flight::selects_under("list/row", "#0/list", "row"));
  EXPECT_TRUE(quarl::flight::selects_under("row", "#0/list", "row"));
  EXPECT_FALSE(quarl::flight::selects_under("other/row", "#0/list", "row"));
}

TEST(UnwrappedWidth, KeepsTheNaturalWidth) {
  using quarl::el::El;
  El::Style auto_width = El().style();
  quarl::runtime::commit::unwrapped_width(auto_width, true);
  EXPECT_EQ(auto_width.width(), Dim::max_content());
  EXPECT_EQ(auto_width.min_width(), Dim::percent(1.0f));
  EXPECT_EQ(auto_width.flex_shrink(), 0.0f);
  EXPECT_EQ(auto_width.raw_align_self(), 3);
  EXPECT_FALSE(auto_width.has_cold());

  El::Style fixed = El().w(40).min_w(10).grow(1).style();
  quarl::runtime::commit::unwrapped_width(fixed, false);
  EXPECT_EQ(fixed.width(), Dim::points(40));
  EXPECT_EQ(fixed.min_width(), Dim::points(10));
  EXPECT_EQ(fixed.flex_shrink(), 0.0f);
  EXPECT_EQ(fixed.raw_align_self(), 0xFF);

  El::Style boxed = El().w_full().ml(4).style();
  quarl::runtime::commit::unwrapped_width(boxed, true);
  ASSERT_TRUE(boxed.has_cold());
  EXPECT_EQ(boxed.width(), Dim::max_content());
  EXPECT_EQ(boxed.cold()->align_self, (quarl_layout::style::Align{0, 3}));
}

TEST(ScrollBars, ScopesNestPerThread) {
  using namespace quarl::platform::scroll_bars;
  EXPECT_FALSE(view_scope());
  {
    auto outer = scope({1, 0, 2}, 7);
    {
      auto inner = scope({0, 1, 0}, 8);
      EXPECT_EQ(view_scope()->second, 8u);
      bool other = true;
      std::thread([&] { other = view_scope().has_value(); }).join();
      EXPECT_FALSE(other);
    }
    EXPECT_EQ(view_scope()->first, (SystemScrollBars{1, 0, 2}));
  }
  EXPECT_FALSE(view_scope());
}

TEST(Node, NamedByPathOrKey) {
  quarl::runtime::types::Node n;
  n.path = "#0/list/#2";
  EXPECT_TRUE(n.named("#0/list/#2"));
  EXPECT_FALSE(n.named("list/#2"));  // no key: only the path names it
  n.path = "#0/list/row";
  n.key = "row";
  EXPECT_TRUE(n.named("list/row"));
  EXPECT_TRUE(n.named("row"));
  EXPECT_FALSE(n.named("other/row"));
}

TEST(Node, ClearingTheRunLayoutSparesACopy) {
  quarl::runtime::types::Node a;
  a.cold.make_mut().run_layout = quarl::make_rc<quarl::text::run::RunLayout>();
  const quarl::runtime::types::Node b = a;
  a.clear_run_layout();
  EXPECT_FALSE(a.cold->run_layout);
  EXPECT_TRUE(b.cold->run_layout);
  quarl::runtime::types::Node plain;
  plain.clear_run_layout();
  EXPECT_TRUE(plain.cold.is_none());
}

TEST(Node, RasterScalesAndSourceNames) {
  using quarl::runtime::types::ScaleMotion;
  EXPECT_NEAR((ScaleMotion{ScaleMotion::Kind::Snapped, 0}.raster(3.0f)), std::exp2(1.5f), 1e-6);
  EXPECT_EQ((ScaleMotion{ScaleMotion::Kind::Snapped, 0}.raster(0.0f)), 1.0f);
  EXPECT_EQ((ScaleMotion{ScaleMotion::Kind::Fixed, 5.0f}.raster(2.0f)), 1.0f);
  EXPECT_EQ((ScaleMotion{ScaleMotion::Kind::Live, 0}.raster(0.0625f)), 0.0625f);
  EXPECT_EQ((ScaleMotion{ScaleMotion::Kind::Live, 0}.raster(std::nanf(""))), 1.0f);
  using quarl::runtime::types::AnimSource;
  EXPECT_EQ((AnimSource{0b1000'0001}.names()),
            (std::vector<std::string_view>{"tracks", "text-flight"}));
  EXPECT_TRUE(AnimSource{}.names().empty());
  EXPECT_EQ((AnimSource{0xFFFF}.names().size()), 10u);
  const quarl::runtime::types::Inh inh;
  EXPECT_EQ(inh.clips[0].left, -1e6f);
  EXPECT_EQ(inh.block[13], 1.0f);
}

namespace flat = quarl::runtime::flatten;

TEST(Flatten, Paths) {
  EXPECT_EQ(flat::node_path("", std::nullopt, 0), "#0");
  EXPECT_EQ(flat::node_path("#0", std::nullopt, 0), "#0/#0");
  EXPECT_EQ(flat::node_path("#0", std::nullopt, 1), "#0/#1");
  EXPECT_EQ(flat::node_path("#0", std::string("a"), 0), "#0/a");
  EXPECT_EQ(flat::node_path("#0", std::string(""), 3), "#0/");
  EXPECT_EQ(flat::node_path("", std::string("root"), 0), "root");
  EXPECT_TRUE(quarl::runtime::types::in_scope("#0/list/#3", "list"));
  EXPECT_FALSE(quarl::runtime::types::in_scope("#0/lister", "list"));
  EXPECT_TRUE(quarl::runtime::types::in_scope("#0/lister", std::nullopt));
}

TEST(Flatten, BordersSnapToDevicePixels) {
  struct Case {
    float width, scale, snapped;
  };
  const Case cases[] = {{0.3f, 2, 0.5f}, {1.26f, 2, 1.0f}, {0, 2, 0}, {1, 1, 1}, {-0.3f, 2, -0.5f}};
  for (const Case& c : cases) {
    quarl::el::El::Style style = quarl::el::El().ml(1).style();
    flat::lay_out_border(style, quarl::el::visual::VisualCold{}, c.width, c.scale);
    EXPECT_EQ(style.border().left, Dim::points(c.snapped)) << c.width << " at " << c.scale;
  }
  quarl::el::El::Style inline_style = quarl::el::El().style();
  flat::lay_out_border(inline_style, quarl::el::visual::VisualCold{}, 0, 2);
  EXPECT_FALSE(inline_style.has_cold());
}

TEST(Flatten, FittedAndPixelRatio) {
  const auto style = flat::fitted(quarl::el::El().grow(1).style(), 2.0f, 100, 30);
  EXPECT_EQ(style.width(), Dim::points(60));
  EXPECT_EQ(style.height(), Dim::points(30));
  EXPECT_EQ(style.flex_grow(), 0.0f);
  quarl::pixels::Pixels px;
  EXPECT_EQ(flat::pixel_ratio(px), 0.0f);
  px.set(200, 100, std::vector<std::uint8_t>(200 * 100 * 4));
  EXPECT_EQ(flat::pixel_ratio(px), 2.0f);
}

TEST(Playground, ApplyTakesTheWholeQueue) {
  struct AppState {};
  AppState state;
  quarl::playground::live::Live<AppState> live;
  EXPECT_FALSE(live.apply(state, 1.0));
  EXPECT_EQ(live.now, 1.0);
  live.requests().emplace_back(
      quarl::playground::request::Close{});  // counts even when it changes nothing
  live.requests().emplace_back(quarl::playground::request::Select{3});
  EXPECT_TRUE(live.apply(state, 2.5));
  EXPECT_TRUE(live.requests().empty());
  EXPECT_EQ(live.now, 2.5);
  EXPECT_FALSE(live.apply(state, 3.0));
}

}  // namespace
