/*
 * Checks what a window asks of its host and what the host reports back: the title, presses on the
 * title bar, the height that fits the content, and the chrome around it. The title and press tests
 * first drive the small state types alone, and then a WindowState shows a title being latched from
 * a frame's transaction. The height tests run a trial pass over the application's view and compare
 * the window before and after it. The chrome tests feed title-bar settings into a WindowState and
 * read back the stored request, the insets, the dirty mark and the memo environment that depend on
 * them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "el/el.h"
#include "el/tx.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "runtime/commit/measure.h"
#include "runtime/focus/transaction.h"
#include "runtime/requests/window.h"
#include "runtime/state/memo.h"
#include "runtime/state/titlebar.h"
#include "runtime/state/window.h"
#include "runtime/state/window_requests.h"
#include "titlebar/titlebar_set.h"
#include "tooling/chrome.h"

namespace {

namespace drive = quarl_test::drive;

using quarl::runtime::titlebar::Titlebar;
using quarl::runtime::window_requests::Title;
using quarl::titlebar::TitleBar;
using quarl::tooling::Chrome;

TEST(WindowTitle, SetMarksOnlyANewTextAndStartOnlyAnAbsentTitle) {
  Title t;
  t.start("Initial");
  EXPECT_EQ(t.title, "Initial");
  EXPECT_FALSE(t.changed);
  // start fills a gap only, so a default title cannot overwrite one that is already there.
  t.start("Other");  // a title is present
  EXPECT_EQ(t.title, "Initial");

  t.set("Initial");  // the same bytes
  EXPECT_FALSE(t.changed);
  t.set("Notes");
  EXPECT_EQ(t.title, "Notes");
  EXPECT_TRUE(t.changed);
  // Only the host's side clears the mark; without this step the next check could not tell a fresh
  // mark from the old one.
  t.changed = false;  // the host applied it
  t.set("Notes");
  EXPECT_FALSE(t.changed);
  t.set("notes");  // byte for byte: case counts
  EXPECT_TRUE(t.changed);

  // Absent and empty are different states. Setting "" on a new Title is a change, and afterwards
  // start finds a title present and leaves it alone.
  Title empty;
  empty.set("");  // an empty title is still a title
  EXPECT_EQ(empty.title, "");
  EXPECT_TRUE(empty.changed);
  empty.start("Late");
  EXPECT_EQ(empty.title, "");
}

// A press is double when it lies within 4 points of the held press on each axis and no later than
// the interval, both limits included. A double press uses up the held one, so a third quick press
// is a first press again.
TEST(TitlebarPress, DoublePressTable) {
  struct Step {
    bool region;  // a drag region, else empty title-bar space
    double time;
    float x, y;
    // True after a double press and false after a single press on a drag region. A single press on
    // empty space does not touch it, so the value from an earlier step can still stand, as it does
    // after the third quick press.
    std::optional<bool> outcome;  // after the press
    bool kept;                    // a last press is held after it
    // What press_region returns, true for a single press and false for a double one. Steps on
    // empty space leave it absent, as press_empty has no result checked here.
    std::optional<bool> returned = std::nullopt;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const double interval = 0.5;
  // Worked through: 10 to 14 and 5 to 9 are 4 points on both axes, which still pairs, while 10 to
  // 14.01 does not. From 1.0 to 1.5 is exactly 0.5 in binary, so that row truly tests the limit.
  // With the bar 28 high, a press at y 28 is already below it and is not held, so the next press
  // counts as the first; a drag region has no such limit and works at y 40.
  const Case cases[] = {
      {"4 points apart on both axes within the interval",
       {{false, 1.0, 10, 5, std::nullopt, true}, {false, 1.4, 14, 9, true, false}}},
      {"4.01 points apart",
       {{false, 1.0, 10, 5, std::nullopt, true}, {false, 1.1, 14.01f, 5, std::nullopt, true}}},
      {"exactly the interval later",
       {{false, 1.0, 10, 5, {}, true}, {false, 1.5, 10, 5, true, false}}},
      {"past the interval",
       {{false, 1.0, 10, 5, std::nullopt, true}, {false, 1.51, 10, 5, std::nullopt, true}}},
      {"a third quick press starts afresh",
       {{false, 1.0, 10, 5, std::nullopt, true},
        {false, 1.1, 10, 5, true, false},
        {false, 1.2, 10, 5, true, true}}},
      {"below the bar on empty space is ignored",
       {{false, 1.0, 10, 28, std::nullopt, false}, {false, 1.1, 10, 5, std::nullopt, true}}},
      {"a single press on a drag region",
       {{true, 1.0, 10, 5, false, true, true}, {true, 1.2, 11, 6, true, false, false}}},
      {"a drag region applies below the bar", {{true, 1.0, 10, 40, false, true, true}}},
      {"an empty-space first press leaves the region's outcome",
       {{true, 1.0, 10, 5, false, true, true}, {false, 3.0, 50, 5, false, true}}},
  };
  for (const Case& c : cases) {
    Titlebar bar;
    bar.height = 28;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      if (s.region) {
        EXPECT_EQ(bar.press_region(s.time, s.x, s.y, interval), s.returned) << c.name << " " << i;
      } else {
        bar.press_empty(s.time, s.x, s.y, interval);
      }
      EXPECT_EQ(bar.press_outcome, s.outcome) << c.name << " " << i;
      EXPECT_EQ(bar.last_press.has_value(), s.kept) << c.name << " " << i;
    }
  }
}

TEST(WindowTitle, ALatchedTitleIsMarkedOnlyWhenItsTextDiffers) {
  quarl::runtime::WindowState rt;
  drive::start_title(rt, "Window");
  // The steps build on each other: "Window" equals the starting title, the first "Notes" differs
  // from it, and the second equals what the first one latched.
  for (const auto& [text, changed] :
       {std::pair{"Window", false}, {"Notes", true}, {"Notes", false}}) {
    quarl::el::tx::Tx tx;
    tx.title = text;
    quarl::runtime::latch_requests(rt, tx);
    EXPECT_EQ(drive::title(rt), text);
    EXPECT_EQ(drive::title_pending(rt), changed) << text;
    // Latching takes the request out of the transaction, so the same one cannot be applied twice.
    EXPECT_FALSE(tx.title);
    // Clears the mark between steps; otherwise the mark from the first "Notes" would still stand
    // when the second is checked.
    quarl_test::drive::title_applied(rt);  // the host applied it
  }
}

// The application's root holds one box of the given height.
quarl_test::Headless box(float height, float scale) {
  return quarl_test::Headless(
      [height](const quarl::runtime::ViewContext&) {
        return quarl::el::El().child(quarl::el::El().size(120, height));
      },
      200, 300, scale);
}

TEST(ContentHeight, SnapsUpToDevicePixelsAndIsAtLeastOnePoint) {
  const struct {
    // The height is scaled, rounded up to whole device pixels and scaled back: 99.2 at 2 is 198.4,
    // so 199 pixels, or 99.5 points. An excess of 0.0004 pixel is forgiven and gives 99, while
    // 0.002 is not and gives 100. At scale 3, 40.1 is 120.3, so 121 pixels or 40.333 points.
    // Anything under one point, even an empty box, gives 1.
    float height, scale, expected;
  } cases[] = {{99.2f, 2, 99.5f}, {99.0004f, 1, 99.0f}, {99.002f, 1, 100.0f},
               {0.2f, 1, 1.0f},   {0, 2, 1.0f},         {40.1f, 3, 120.0f / 3 + 1.0f / 3}};
  for (const auto& c : cases) {
    quarl_test::Headless h = box(c.height, c.scale);
    drive::window(h.rt, {.fits_content = true});
    EXPECT_FLOAT_EQ(quarl::runtime::measure_content_height(h.rt), c.expected)
        << c.height << " at " << c.scale;
  }
}

TEST(ContentHeight, TheTrialPassLeavesTheWindowAsItWas) {
  quarl_test::App app;
  // From the second view call on, the tree grows: the trial measures more than is shown.
  app.extra = [](quarl::el::El& column, std::uint64_t views) {
    if (views >= 2) column = std::move(column).child(quarl::el::El().key("tall").size(10, 500));
  };
  quarl_test::Driver d(std::move(app));
  drive::window(d.rt, {.fits_content = true});
  d.frame();
  d.frame();
  // The first node is the root, so this is the height now on show, before the tall child counts.
  const float shown = drive::nodes(d.rt).front().rect.h;
  std::vector<std::tuple<std::string, quarl::runtime::Rect>> nodes;
  for (const auto& n : drive::nodes(d.rt)) nodes.emplace_back(n.path, n.rect);
  // Sizes and counters of the state that a committed frame would alter. Comparing writes and
  // commits also catches a trial that changed something and then put it back.
  const std::size_t slots = drive::layout(d.rt).store.key_count();
  const std::size_t scene = drive::scene(d.rt).slot_count();
  const std::uint64_t writes = drive::scene(d.rt).writes();
  const std::uint64_t commits = drive::commits(d.rt);
  // Requests that are already waiting when the trial runs. The trial must neither consume them nor
  // add its own, which the checks on wakes and reveals below confirm.
  drive::frame_tx(d.rt).wake_after(0.5);
  drive::frame_tx(d.rt).scroll_into_view("row1");
  const std::uint64_t views = d.app().views;

  const float measured = quarl::runtime::measure_content_height(d.rt);
  // The trial calls the application's view exactly once; the view cannot be told to forget that
  // call, so the count is the one thing that moves.
  EXPECT_EQ(d.app().views, views + 1);
  // The tall child adds 500 points; asking for more than 499 leaves room for rounding.
  EXPECT_GT(measured, shown + 499);
  std::vector<std::tuple<std::string, quarl::runtime::Rect>> after;
  for (const auto& n : drive::nodes(d.rt)) after.emplace_back(n.path, n.rect);
  EXPECT_EQ(after, nodes);
  EXPECT_EQ(drive::layout(d.rt).store.key_count(), slots);
  EXPECT_EQ(drive::scene(d.rt).slot_count(), scene);
  EXPECT_EQ(drive::scene(d.rt).writes(), writes);
  EXPECT_EQ(drive::commits(d.rt), commits);
  // Still a single wake of half a second, 500'000'000 ns.
  EXPECT_EQ(drive::frame_tx(d.rt).wakes, (std::vector<quarl::el::tx::Duration>{{0, 500'000'000}}));
  ASSERT_EQ(drive::frame_tx(d.rt).reveals.size(), 1u);
  EXPECT_FALSE(d.find("tall"));

  // The window still commits normally after it.
  drive::mark_dirty(d.rt);
  d.frame();
  EXPECT_TRUE(d.find("tall"));
}

TEST(HeadlessChrome, Table) {
  using Kind = TitleBar::Kind;
  const auto standard = [](float h) { return TitleBar{Kind::Standard, {}, h}; };
  const auto placed = [](float x, float y, float h) {
    return TitleBar{Kind::Positioned, {x, y}, h};
  };
  const Chrome none{};
  const Chrome given_at{std::array<float, 2>{30, 4}, false, false};
  const Chrome standard_place{std::nullopt, true, false};
  // The chrome that results when a title bar is reserved: a fixed button position with both flags
  // set.
  const auto built = [](float x, float y) {
    return Chrome{std::array<float, 2>{x, y}, true, true};
  };
  struct Case {
    const char* name;
    Chrome given;
    std::optional<TitleBar> window;
    bool no_chrome = false;
    quarl::titlebar::TitlebarSet own{};
    Chrome expected;
    // Whether the request keeps a chrome afterwards; this is so only when a title bar is set and
    // the no-chrome flag is off.
    bool stored;
    std::array<float, 3> insets;  // (inset, 0, reserved height)
  };
  // The runtime's own kind comes before the window's, and its height override before the height of
  // either. The buttons go to the title bar's position, else the given one, else to x 16 at a
  // height that fits (H - 14) / 2: 28 gives 7, 29 gives 7.5 and so 8, 36 gives 11, and 10 stops at
  // 0. The inset is x plus 60, so 16 gives 76 and 30 gives 90; buttons in their standard place
  // without a setting give 67.
  const Case cases[] = {
      {"no-chrome flag", given_at, standard(28), true, {}, given_at, false, {0, 0, 0}},
      {"absent setting, placed buttons",
       given_at,
       std::nullopt,
       false,
       {},
       given_at,
       false,
       {90, 0, 0}},
      {"absent setting, standard place",
       standard_place,
       std::nullopt,
       false,
       {},
       standard_place,
       false,
       {67, 0, 0}},
      {"absent setting, no buttons", none, std::nullopt, false, {}, none, false, {0, 0, 0}},
      {"default place at H 28", none, standard(28), false, {}, built(16, 7), true, {76, 0, 28}},
      {"default place at H 29", none, standard(29), false, {}, built(16, 8), true, {76, 0, 29}},
      {"default place at H 10", none, standard(10), false, {}, built(16, 0), true, {76, 0, 10}},
      {"the given position", given_at, standard(28), false, {}, built(30, 4), true, {90, 0, 28}},
      {"the window's position",
       given_at,
       placed(12, 3, 40),
       false,
       {},
       built(12, 3),
       true,
       {72, 0, 40}},
      {"the runtime's kind wins",
       given_at,
       standard(28),
       false,
       {std::nullopt, placed(40, 9, 50)},
       built(40, 9),
       true,
       {100, 0, 50}},
      {"the runtime's standard kind over a placed window",
       none,
       placed(12, 3, 40),
       false,
       {std::nullopt, standard(30)},
       built(16, 8),
       true,
       {76, 0, 30}},
      {"a height override",
       none,
       standard(28),
       false,
       {36.0f, std::nullopt},
       built(16, 11),
       true,
       {76, 0, 36}},
  };
  for (const Case& c : cases) {
    quarl::runtime::WindowState rt;
    quarl_test::drive::titlebar_set(rt, c.own);
    // Something must be there beforehand, or the rows that expect no stored chrome could not show
    // that the call clears it.
    quarl_test::drive::stored_chrome(rt, Chrome{});  // a chrome from before
    EXPECT_EQ(quarl::runtime::headless_chrome(rt, c.given, c.window, c.no_chrome), c.expected)
        << c.name;
    EXPECT_EQ(drive::requests(rt).chrome.has_value(), c.stored) << c.name;
    if (c.stored) {
      // What is stored is the chrome as given, not the one built from it, so the result can be
      // worked out again when the settings change.
      EXPECT_EQ(drive::requests(rt).chrome, c.given) << c.name;
    }
    EXPECT_EQ(drive::requests(rt).titlebar_inset, c.insets[0]) << c.name;
    // Compared by bits, the exact form, so that even a tiny difference in an inset shows.
    EXPECT_EQ(drive::requests(rt).chrome_insets.bits(),
              (quarl::titlebar::ChromeInsets{c.insets[0], c.insets[1], c.insets[2]}.bits()))
        << c.name;
  }
}

// The memo environment a pass of the runtime is built for.
std::uint64_t environment_hash(quarl::runtime::WindowState& rt) {
  // Takes the settings from a trial measurement of the runtime, so the hash rests on what a pass
  // is really given.
  const auto settings =
      quarl::runtime::commit::measurement(rt, quarl::runtime::commit::PassMode::Trial).settings;
  return quarl::runtime::memo::env_hash(
      {.dark = settings.dark, .chrome = settings.chrome, .scale = settings.scale});
}

TEST(HeadlessChrome, AChangedInsetMarksDirtyAndChangesTheMemoEnvironment) {
  quarl_test::Driver d;
  d.frame();
  ASSERT_FALSE(drive::dirty(d.rt));
  const std::uint64_t before = environment_hash(d.rt);
  // The buttons move but the no-chrome flag keeps the insets at zero, so no layout changes and
  // cached results stay valid.
  quarl::runtime::headless_chrome(d.rt, Chrome{std::array<float, 2>{7, 6}, false, false},
                                  std::nullopt, true);
  EXPECT_FALSE(drive::dirty(d.rt));  // still nothing reserved
  EXPECT_EQ(environment_hash(d.rt), before);

  const TitleBar bar{TitleBar::Kind::Standard, {}, 28};
  // Now 28 points are reserved at the top. Views laid out for the old insets are out of date, so
  // the window has to be marked dirty and the hash must differ to keep old memo entries from being
  // reused.
  quarl::runtime::headless_chrome(d.rt, Chrome{}, bar, false);
  EXPECT_TRUE(drive::dirty(d.rt));
  const std::uint64_t changed = environment_hash(d.rt);
  EXPECT_NE(changed, before);
  // Drawing clears the dirty mark, so the next check sees only what the repeated call does.
  d.frame();
  ASSERT_FALSE(drive::dirty(d.rt));
  // Equal insets must leave the window clean; otherwise a host that repeats this call would cause
  // a redraw each time.
  quarl::runtime::headless_chrome(d.rt, Chrome{}, bar, false);  // the same again
  EXPECT_FALSE(drive::dirty(d.rt));
  EXPECT_EQ(environment_hash(d.rt), changed);
}

}  // namespace
