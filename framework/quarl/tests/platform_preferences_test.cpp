#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/accent.h"
#include "platform/preferences.h"
#include "platform/scroll_bars.h"
#include "quarl_test/native.h"

namespace {

using namespace quarl::platform;
using scroll_bars::SystemScrollBars;

TEST(ScrollBarPreferences, ReadFromTheDefaultsAndTheScrollerStyle) {
  quarl_test::NativeScope native;
  // A wanted value lists overlay style, paging and show mode, so style 0 with paging on and
  // "Always" gives {0, 1, Always}. The show string is matched with its case: "always" counts as
  // unknown and becomes Automatic, like a missing one.
  const struct {
    std::optional<std::string> show;
    std::optional<std::int64_t> style;
    bool paging;
    SystemScrollBars want;
  } cases[] = {
      {"WhenScrolling", 1, false, {1, 0, scroll_bars::WhenScrolling}},
      {"Always", 0, true, {0, 1, scroll_bars::Always}},
      {"Automatic", 1, false, {1, 0, scroll_bars::Automatic}},
      {"always", 1, false, {1, 0, scroll_bars::Automatic}},
      {std::nullopt, 0, false, {0, 0, scroll_bars::Automatic}},
      // The style unavailable: overlay scrollers, as by default.
      {std::nullopt, std::nullopt, false, {1, 0, scroll_bars::Automatic}},
  };
  for (const auto& c : cases) {
    // Without clearing, the cases with no show string would read the one left by the case before.
    native->strings.clear();
    if (c.show) native->strings["AppleShowScrollBars"] = *c.show;
    native->scroller_style = c.style;
    native->bools["AppleScrollerPagingBehavior"] = c.paging;
    EXPECT_EQ(scroll_bars::read(), c.want) << c.show.value_or("none");
  }
  // DEFAULT is not what read() gives when nothing is set: its show mode is WhenScrolling, while
  // the missing string reads as Automatic.
  EXPECT_EQ(scroll_bars::DEFAULT, (SystemScrollBars{1, 0, scroll_bars::WhenScrolling}));
}

// Its own suite: the cache must still be empty, which only a fresh process promises.
TEST(ScrollBarCache, OffMainBeforeTheFirstMainReadGivesTheDefaultUncached) {
  quarl_test::NativeScope native;
  native->strings["AppleShowScrollBars"] = "Always";
  native->scroller_style = 0;
  native->main = false;
  // Off the main thread with an empty cache both calls give DEFAULT and must not store it.
  // Otherwise the first main-thread call below would return DEFAULT instead of the "Always" set
  // above.
  EXPECT_EQ(scroll_bars::current(), scroll_bars::DEFAULT);
  EXPECT_EQ(scroll_bars::reread(), scroll_bars::DEFAULT);
  native->main = true;
  const SystemScrollBars legacy{0, 0, scroll_bars::Always};
  EXPECT_EQ(scroll_bars::current(), legacy);
  native->main = false;
  native->strings["AppleShowScrollBars"] = "WhenScrolling";
  // The setting has changed, but off the main thread the cached value still answers.
  EXPECT_EQ(scroll_bars::current(), legacy);
  EXPECT_EQ(scroll_bars::reread(), legacy);  // elsewhere only the cache answers
  native->main = true;
  EXPECT_EQ(scroll_bars::reread().show_mode, scroll_bars::WhenScrolling);
}

TEST(ScrollBarCache, TheWatcherRegistersOnceAndRereadsOnChange) {
  quarl_test::NativeScope native;
  native->scroller_style = 1;
  scroll_bars::watch();
  scroll_bars::watch();
  EXPECT_EQ(native->log,
            (std::vector<std::string>{"observe NSPreferredScrollerStyleDidChangeNotification"}));
  // This call also leaves style 1 in the cache, so the 0 expected below can come only from the
  // reread that the notification starts.
  EXPECT_EQ(scroll_bars::current().overlay_style, 1);
  native->scroller_style = 0;
  native->notify("NSPreferredScrollerStyleDidChangeNotification");
  EXPECT_EQ(scroll_bars::current().overlay_style, 0);
  EXPECT_EQ(native->log.back(), "redisplay");
}

// The light accent comes from the Aqua appearance and the dark one from DarkAqua. The focus colour
// is the accent at half alpha: green {0, 1, 0, 1} gives {0, 1, 0, 0.5}.
TEST(AccentWatch, ReadsTheKitsColoursAndRereadsOnChange) {
  quarl_test::NativeScope native;
  const accent::Rgba red{1, 0, 0, 1}, green{0, 1, 0, 1};
  native->colours[{"controlAccentColor", "NSAppearanceNameAqua"}] = red;
  native->colours[{"controlAccentColor", "NSAppearanceNameDarkAqua"}] = green;
  accent::watch();
  accent::watch();
  EXPECT_EQ(native->log, (std::vector<std::string>{"observe NSSystemColorsDidChangeNotification"}));
  accent::SystemAccent seen = accent::system_accent();
  EXPECT_EQ(seen.accent_light, red);
  EXPECT_EQ(seen.focus_dark, (accent::Rgba{0, 1, 0, 0.5f}));
  // With no colours left to read, the reread falls back to accent::DEFAULT.
  native->colours.clear();
  native->notify("NSSystemColorsDidChangeNotification");
  std::thread([&] { seen = accent::system_accent(); }).join();
  EXPECT_EQ(seen, accent::DEFAULT);
  EXPECT_EQ(native->log.back(), "redisplay");
}

TEST(Preferences, WindowDarkAsksTheWindowOnlyWithoutAnExplicitTheme) {
  quarl_test::NativeScope native;
  // "dark" and "light" settle the answer without asking the window. Any other text, even "Light",
  // counts as no theme, and a window that reports nothing is taken as dark.
  const struct {
    std::optional<std::string> theme;
    std::optional<bool> window;  // what the window reports
    bool dark;
    bool asked;
  } cases[] = {
      {"dark", false, true, false},     {"light", true, false, false},
      {"Light", false, false, true},    {std::nullopt, false, false, true},
      {std::nullopt, true, true, true}, {std::nullopt, std::nullopt, true, true},
  };
  for (const auto& c : cases) {
    bool asked = false;
    const auto ask = [&] {
      asked = true;
      return c.window;
    };
    EXPECT_EQ(preferences::window_dark(ask, c.theme), c.dark) << c.theme.value_or("none");
    EXPECT_EQ(asked, c.asked);
  }
  // Off the main thread the main queue answers.
  native->main = false;
  bool dark = false;
  // The thread writes dark by reference, so it must be joined before the check. The single "post"
  // in the log shows that the question went through the main queue.
  std::thread([&] { dark = preferences::window_dark([] { return true; }, std::nullopt); }).join();
  EXPECT_TRUE(dark);
  EXPECT_EQ(native->log, (std::vector<std::string>{"post"}));

  EXPECT_FALSE(preferences::desktop_dark());
  native->reduce = true;
  native->keyboard = true;
  EXPECT_TRUE(preferences::reduced_motion());
  EXPECT_TRUE(preferences::full_keyboard_access());
}

}  // namespace
