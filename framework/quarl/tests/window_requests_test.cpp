#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/titlebar.h"
#include "runtime/window_requests.h"

namespace {

using quarl::runtime::titlebar::Titlebar;
using quarl::runtime::window_requests::Title;

TEST(WindowTitle, SetMarksOnlyANewTextAndStartOnlyAnAbsentTitle) {
  Title t;
  t.start("Initial");
  EXPECT_EQ(t.title, "Initial");
  EXPECT_FALSE(t.changed);
  t.start("Other");  // a title is present
  EXPECT_EQ(t.title, "Initial");

  t.set("Initial");  // the same bytes
  EXPECT_FALSE(t.changed);
  t.set("Notes");
  EXPECT_EQ(t.title, "Notes");
  EXPECT_TRUE(t.changed);
  t.changed = false;  // the host applied it
  t.set("Notes");
  EXPECT_FALSE(t.changed);
  t.set("notes");  // byte for byte: case counts
  EXPECT_TRUE(t.changed);

  Title empty;
  empty.set("");  // an empty title is still a title
  EXPECT_EQ(empty.title, "");
  EXPECT_TRUE(empty.changed);
  empty.start("Late");
  EXPECT_EQ(empty.title, "");
}

TEST(TitlebarPress, DoublePressTable) {
  struct Step {
    bool region;  // a drag region, else empty title-bar space
    double time;
    float x, y;
    std::optional<bool> outcome;  // after the press
    bool kept;                    // a last press is held after it
    std::optional<bool> returned = std::nullopt;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const double interval = 0.5;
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

}  // namespace
