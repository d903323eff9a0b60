/*
 * Tests tooltips in three stages: rectangles snapped to the device pixel grid, wanted tips matched
 * against registered ones, and the resulting removals and additions sent to a view. The first two
 * stages are called directly through snapped and diff, the third through NativeHelp::sync with a
 * view that logs what it is told. The sync test is one running sequence, so each call starts from
 * the regions the previous call left behind, and the log is cleared between steps.
 */
#include <gtest/gtest.h>

#include "platform/help.h"

namespace {

using namespace quarl::platform::macos::help;
using TipRect = quarl::platform::macos::help::Rect;

// Records what reaches the view.
struct TipView final : TooltipView {
  std::vector<std::string> calls;
  std::int64_t next = 100;
  std::int64_t add_tooltip(const TipRect& r, const std::string& text) override {
    // std::to_string prints a float with six decimals, which is why the expected strings below say
    // 0.500000 and not 0.5.
    calls.push_back("add " + std::to_string(next) + " " + text + " " + std::to_string(r[0]) + "," +
                    std::to_string(r[1]) + "," + std::to_string(r[2]) + "," + std::to_string(r[3]));
    return next++;
  }
  void remove_tooltip(std::int64_t tag) override {
    calls.push_back("remove " + std::to_string(tag));
  }
  void remove_all_tooltips() override { calls.push_back("remove all"); }
};

TEST(NativeHelp, SnapsToDevicePixelsAndDropsEmptyRects) {
  struct Case {
    TipRect in;
    double scale;
    std::optional<TipRect> out;
  };
  // A coordinate is multiplied by the scale, rounded and divided again. At scale 2, 0.3 becomes
  // 0.6, rounds to 1 and comes back as 0.5, while 10.7 becomes 21.4, then 21, then 10.5.
  const Case cases[] = {
      {{0.2f, 0.3f, 10.2f, 10.7f}, 2, TipRect{0, 0.5f, 10, 10.5f}},
      {{0.25f, 0.75f, 1.25f, 1.75f}, 2, TipRect{0.5f, 1, 1.5f, 2}},  // halves away from zero
      {{-0.25f, -0.75f, 1, 1}, 2, TipRect{-0.5f, -1, 1, 1}},
      {{5, 5, 5, 9}, 1, std::nullopt},     // zero width
      {{5, 5, 5.4f, 9}, 1, std::nullopt},  // snaps to zero width
      {{5, 9, 6, 5}, 1, std::nullopt},     // upside down
      {{1.4f, 2, 3.6f, 4}, 1, TipRect{1, 2, 4, 4}},
  };
  for (const Case& c : cases) {
    const auto out = snapped({{c.in, "t"}}, c.scale);
    if (!c.out) {
      EXPECT_TRUE(out.empty());
    } else {
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0].rect, *c.out);
    }
  }
}

TEST(NativeHelp, DiffMatchesOneToOne) {
  const std::vector<Region> regions{
      {"a", {0, 0, 1, 1}, 1}, {"a", {0, 0, 1, 1}, 2}, {"b", {0, 0, 1, 1}, 3}};
  struct Case {
    std::vector<Tip> wanted;
    std::vector<std::size_t> stale, added;
  };
  // The stale numbers index regions and the added ones index the wanted tips. One wanted "a" uses
  // up region 0 only, so its twin at index 1 is stale. "B" does not match "b", so region 2 goes
  // and wanted tip 0 is new.
  const Case cases[] = {
      {{{{0, 0, 1, 1}, "a"}, {{0, 0, 1, 1}, "a"}, {{0, 0, 1, 1}, "b"}}, {}, {}},
      {{{{0, 0, 1, 1}, "b"}, {{0, 0, 1, 1}, "a"}}, {1}, {}},
      {{{{0, 0, 1, 1}, "B"}, {{0, 0, 1, 1}, "a"}, {{0, 0, 1, 1}, "a"}}, {2}, {0}},
      {{{{0, 0, 1, 2}, "a"}}, {0, 1, 2}, {0}},
      {{}, {0, 1, 2}, {}},
  };
  for (const Case& c : cases) {
    const Diff d = diff(regions, c.wanted);
    EXPECT_EQ(d.stale, c.stale);
    EXPECT_EQ(d.added, c.added);
  }
}

TEST(NativeHelp, OnlyChangedTipsReachTheView) {
  auto view = std::make_shared<TipView>();
  {
    NativeHelp help;
    // Without a view nothing is registered.
    help.sync(2, nullptr, {{{0, 0, 10, 10}, "save"}});
    EXPECT_TRUE(help.regions().empty());

    help.sync(2, view, {{{0, 0, 10, 10}, "save"}, {{0, 0, 10, 10}, "save"}, {{5, 5, 5, 9}, "x"}});
    EXPECT_EQ(view->calls,
              (std::vector<std::string>{"add 100 save 0.000000,0.000000,10.000000,10.000000",
                                        "add 101 save 0.000000,0.000000,10.000000,10.000000"}));
    view->calls.clear();
    // The same frame again, and a move under half a device pixel: nothing is sent.
    help.sync(2, view, {{{0, 0, 10, 10}, "save"}, {{0, 0, 10, 10}, "save"}});
    help.sync(2, view, {{{0.2f, 0, 10.2f, 10}, "save"}, {{0, 0.1f, 10, 10}, "save"}});
    EXPECT_TRUE(view->calls.empty());
    // A larger move and a changed text: the old rects go, the new ones come, in that order.
    help.sync(2, view, {{{0.3f, 0, 10.3f, 10}, "save"}, {{0, 0, 10, 10}, "Save"}});
    EXPECT_EQ(view->calls,
              (std::vector<std::string>{"remove 100", "remove 101",
                                        "add 102 save 0.500000,0.000000,10.500000,10.000000",
                                        "add 103 Save 0.000000,0.000000,10.000000,10.000000"}));
    view->calls.clear();
    help.sync(2, view, {{{0, 0, 10, 10}, "Save"}});
    // The remaining tip equals the one registered as 103, so that tag survives and only 102 is
    // removed.
    EXPECT_EQ(view->calls, (std::vector<std::string>{"remove 102"}));
    ASSERT_EQ(help.regions().size(), 1u);
    EXPECT_EQ(help.regions()[0].tag, 103);
    view->calls.clear();
  }
  // Dropping the window's help removes every tooltip at once.
  EXPECT_EQ(view->calls, (std::vector<std::string>{"remove all"}));
}

}  // namespace
