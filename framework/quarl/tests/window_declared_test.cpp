/*
 * Checks how declared windows are flattened, validated and turned into platform attributes, and
 * how start arguments decide the way a window runs. A small stub stands in for a declared window,
 * and most tests walk a table of inputs with their expected results. The functions under test are
 * called directly with plain values, and only the pointer test uses a fake window layer. No window
 * is started.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "headless/desktop/member.h"
#include "quarl_test/window/fake_window_layer.h"
#include "window/any_host.h"
#include "window/start_args.h"
#include "windows/erased.h"
#include "windows/options.h"

namespace {

using namespace quarl::windows;

// A declared window that only has a key and children.
class KeyedSpec final : public ErasedWindow {
 public:
  KeyedSpec(std::string key, std::vector<AnyWindowSpec> children = {})
      : key_(std::move(key)), children_(std::move(children)) {}
  std::string_view key() const override { return key_; }
  // Hands the children over and leaves the list empty, so a second call returns nothing. Ownership
  // passes to the caller, which lets a nested declaration be taken apart without copying.
  std::vector<AnyWindowSpec> take_windows() override { return std::exchange(children_, {}); }
  quarl::tooling::args::Args resolve_args(quarl::tooling::args::Args a) override { return a; }
  void headless(quarl::tooling::args::Args, float) override {}
  // This and start return null because the tests here only look at keys and children.
  std::unique_ptr<quarl::desktop::window::Member> desktop(quarl::tooling::args::Args, bool,
                                                          float) override {
    return nullptr;
  }
  std::unique_ptr<quarl::window::AnyHost> start(quarl::tooling::args::Args,
                                                quarl::window::StartContext&) override {
    return nullptr;
  }

 private:
  std::string key_;
  std::vector<AnyWindowSpec> children_;
};

template <class... C>
AnyWindowSpec declare(std::string key, C... children) {
  // The children are moved in one at a time by the fold below, since an initializer list could
  // only copy them and a spec has a single owner.
  std::vector<AnyWindowSpec> list;
  (list.push_back(std::move(children)), ...);
  return std::make_unique<KeyedSpec>(std::move(key), std::move(list));
}

std::vector<std::string> keys(const std::vector<AnyWindowSpec>& declared) {
  std::vector<std::string> out;
  // Copies each key into a string of its own, because the views point into specs that may be
  // temporaries of the caller.
  for (const auto& s : declared) out.emplace_back(s->key());
  return out;
}

TEST(WindowSpecs, FlattenIsDepthFirstParentsFirst) {
  std::vector<AnyWindowSpec> list;
  // The grandchild has to come out before second: a window's whole subtree is listed before its
  // next sibling.
  list.push_back(declare("parent", declare("first", declare("grandchild")), declare("second")));
  list.push_back(declare("next"));
  EXPECT_EQ(keys(flatten(std::move(list))),
            (std::vector<std::string>{"parent", "first", "grandchild", "second", "next"}));
}

TEST(WindowSpecs, FlattenOfDeepNestingDoesNotRecurse) {
  AnyWindowSpec deep = declare("leaf");
  // Builds from the inside out, so the leaf ends up innermost, beneath 100000 parents. A flatten
  // that called itself for each level would risk running out of stack here.
  for (int i = 0; i < 100000; ++i) deep = declare("k" + std::to_string(i), std::move(deep));
  std::vector<AnyWindowSpec> list;
  list.push_back(std::move(deep));
  const auto flat = flatten(std::move(list));
  // 100000 wrappers and the leaf. Their children have been taken out by now, so destroying the
  // flat list doesn't descend through the nesting either.
  ASSERT_EQ(flat.size(), 100001u);
  EXPECT_EQ(flat.back()->key(), "leaf");
}

TEST(WindowSpecs, ValidateNamesTheFirstBadKey) {
  struct Case {
    std::vector<std::string> keys;
    std::optional<std::string> error;
  };
  // Keys are checked in order and the first bad one is named: in x, empty, x the empty key comes
  // up before the repeated x. An empty key is bad even when it occurs once, while an empty list is
  // fine. Quotes and backslashes are escaped in the message, so the key stays readable between its
  // own quotes.
  const Case cases[] = {
      {{"a", "b"}, std::nullopt},
      {{}, std::nullopt},
      {{"a", "b", "a"}, R"(empty or duplicate window key: "a")"},
      {{""}, R"(empty or duplicate window key: "")"},
      {{"ok", "a\"b", "a\"b"}, R"(empty or duplicate window key: "a\"b")"},
      {{"x", "", "x"}, R"(empty or duplicate window key: "")"},
      {{"back\\slash", "back\\slash"}, R"(empty or duplicate window key: "back\\slash")"},
  };
  for (const Case& c : cases) {
    std::vector<AnyWindowSpec> list;
    for (const auto& k : c.keys) list.push_back(declare(k));
    const auto result = validate(list);
    if (c.error) {
      // Stops the test here on a wrong success, because reading the error of a result that holds
      // none is undefined.
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error);
    } else {
      EXPECT_TRUE(result.has_value());
    }
  }
}

// The minimum size is taken from the options, else from the fallback, else from the default of 420
// by 400, and is then lowered on each side to the maximum.
TEST(WindowSpecs, AttributesFromOptions) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    WindowOptions options;
    std::optional<std::array<float, 2>> fallback;
    std::array<double, 2> min;
  };
  const auto with = [](std::optional<std::array<float, 2>> min,
                       std::optional<std::array<float, 2>> max) {
    WindowOptions o;
    o.min_size = min;
    o.max_size = max;
    return o;
  };
  using Side = std::array<float, 2>;
  // With a minimum of 500 by 300 and a maximum of 400 by 600 only the width is lowered, giving 400
  // by 300. A NaN side sets no limit, so 500 stays while the height still drops from 300 to 100.
  const Case cases[] = {
      {"default minimum", {}, std::nullopt, {420, 400}},
      {"fallback minimum", {}, Side{100, 90}, {100, 90}},
      {"own minimum over fallback", with(Side{300, 200}, {}), Side{100, 90}, {300, 200}},
      {"minimum lowered to maximum",
       with(Side{500, 300}, Side{400, 600}),
       std::nullopt,
       {400, 300}},
      {"default minimum lowered", with({}, Side{200, 1000}), std::nullopt, {200, 400}},
      {"NaN maximum side keeps the minimum",
       with(Side{500, 300}, Side{nan, 100}),
       std::nullopt,
       {500, 100}},
  };
  for (const Case& c : cases) {
    const Attributes a = attributes(c.options, "T", c.fallback, true, 640, 480);
    // A minimum is present in all rows, even with empty options, and the test must stop before
    // reading a missing one.
    ASSERT_TRUE(a.min_size) << c.name;
    EXPECT_EQ(*a.min_size, c.min) << c.name;
  }
}

TEST(WindowSpecs, AttributesFlagsAndSizes) {
  // Empty options take the size from the last two arguments, and that size is not marked as
  // pixels. A size set in the options, as further down, replaces it and is marked.
  const Attributes plain = attributes({}, "Title", std::nullopt, false, 640, 480);
  EXPECT_EQ(plain.title, "Title");
  EXPECT_EQ(plain.size, (std::array<double, 2>{640, 480}));
  EXPECT_FALSE(plain.size_pixels);
  EXPECT_FALSE(plain.visible);
  EXPECT_TRUE(plain.resizable && plain.zoom_button && plain.close_button && plain.minimize_button);
  EXPECT_TRUE(plain.decorations);
  EXPECT_EQ(plain.level, Level::Normal);
  EXPECT_FALSE(plain.max_size);
  EXPECT_FALSE(plain.position);

  WindowOptions options;
  options.position = std::array<std::int32_t, 2>{-5, 7};
  options.size = std::array<std::uint32_t, 2>{1000, 700};
  options.transparent = true;
  options.borderless = true;
  options.always_on_top = true;
  // Switching off resizing must also disable the zoom button, while closing and minimizing stay
  // available.
  options.resizable = false;
  const Attributes fixed = attributes(options, "", std::nullopt, true, 640, 480);
  EXPECT_EQ(fixed.size, (std::array<double, 2>{1000, 700}));
  EXPECT_TRUE(fixed.size_pixels);
  EXPECT_EQ(fixed.position, (std::array<std::int32_t, 2>{-5, 7}));
  EXPECT_FALSE(fixed.resizable);
  EXPECT_FALSE(fixed.zoom_button);
  EXPECT_TRUE(fixed.close_button && fixed.minimize_button);
  EXPECT_TRUE(fixed.transparent);
  EXPECT_FALSE(fixed.decorations);
  EXPECT_EQ(fixed.level, Level::Floating);
}

TEST(WindowSpecs, DisplayPositionsRoundHalvesAwayAndClamp) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double points, scale;
    std::int32_t pixels;
  };
  // The product is rounded with halves away from zero and then held to the 32-bit range: -0.25 at
  // scale 2 is -0.5 and gives -1. A NaN on either side gives 0, and 1e308 times 1e10 overflows to
  // infinity, which must still end at the largest value. Converting such numbers directly to an
  // integer would be undefined.
  const Case cases[] = {
      {10, 2, 20}, {0.25, 2, 1},  {-0.25, 2, -1},           {1.25, 1, 1},
      {2.5, 1, 3}, {-2.5, 1, -3}, {1e12, 1, INT32_MAX},     {-1e12, 2, INT32_MIN},
      {nan, 1, 0}, {1, nan, 0},   {1e308, 1e10, INT32_MAX},
  };
  for (const Case& c : cases)
    EXPECT_EQ(origin_pixels(c.points, c.scale), c.pixels) << c.points << " x " << c.scale;

  const std::vector<Monitor> monitors{
      {.handle = 7, .name = "Left", .origin = {-640.5, 0}, .size = {1280, 800}, .scale = 1},
      {.handle = 9, .name = std::nullopt, .origin = {0, 0}, .size = {2880, 1800}, .scale = 2},
  };
  // The primary display is found by its handle, here 9. The origin of -640.5 becomes -641 by the
  // same rounding, and the size is carried over without applying the scale.
  const auto list = displays(monitors, 9);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (Display{"Left", 7, {-641, 0}, {1280, 800}, 1, false}));
  EXPECT_EQ(list[1], (Display{std::nullopt, 9, {0, 0}, {2880, 1800}, 2, true}));
  // If no primary handle is known, no display may claim to be it.
  EXPECT_FALSE(displays(monitors, std::nullopt)[1].primary);
}

// The pointer's display is looked up when the request is made, so later mouse moves don't change
// where the window goes. What the caller asked for is kept beside the resolved screen.
TEST(WindowSpecs, PointerIsResolvedAtOnce) {
  quarl_test::FakeWindowLayer layer;
  layer.display_rects = {{1, {0, 0, 1280, 800}}, {2, {1280, 0, 1920, 1080}}};
  const quarl::windows::Anchor top = anchor::TopCentre{};

  layer.mouse = std::array<double, 2>{1500, 20};
  // The second display spans x from 1280 to 3200, so a pointer at 1500, 20 resolves to id 2.
  PlaceRequest on_second = PlaceRequest::make(screen::Pointer{}, top, &layer);
  EXPECT_EQ(on_second.screen, Screen(screen::Id{2}));
  EXPECT_EQ(on_second.requested, Screen(screen::Pointer{}));
  EXPECT_EQ(on_second.anchor, top);

  layer.mouse = std::array<double, 2>{-50, -50};  // under no display
  EXPECT_EQ(PlaceRequest::make(screen::Pointer{}, top, &layer).screen, Screen(screen::Main{}));
  layer.mouse.reset();  // the location cannot be read
  EXPECT_EQ(PlaceRequest::make(screen::Pointer{}, top, &layer).screen, Screen(screen::Main{}));
  // Even without a layer to ask, a pointer request must fall back to the main screen.
  EXPECT_EQ(PlaceRequest::make(screen::Pointer{}, top, nullptr).screen, Screen(screen::Main{}));

  // The layer lists only displays 1 and 2, yet id 5 comes through unchanged: an explicit id is not
  // checked at this point.
  const PlaceRequest by_id = PlaceRequest::make(screen::Id{5}, anchor::Fill{}, &layer);
  EXPECT_EQ(by_id.screen, Screen(screen::Id{5}));
  EXPECT_EQ(by_id.requested, Screen(screen::Id{5}));
}

TEST(WindowSpecsDeathTest, NullMonitorIsFatal) {
  // A zero monitor handle is refused while the request is being made, before any layer is needed,
  // which is why a null layer will do.
  EXPECT_DEATH((void)PlaceRequest::make(screen::Monitor{0}, anchor::Fill{}, nullptr),
               "null monitor");
}

TEST(WindowStart, HeadlessDecision) {
  using quarl::tooling::args::Args;
  using Set = void (*)(Args&);
  // Each of these runs the window headless, with or without --native.
  const Set always[] = {
      [](Args& a) { a.snap = "s.png"; },      [](Args& a) { a.tree = "t.json"; },
      [](Args& a) { a.html = "p.html"; },     [](Args& a) { a.video = "v.mp4"; },
      [](Args& a) { a.strip = "s.png"; },     [](Args& a) { a.list_scenes = true; },
      [](Args& a) { a.first_pixels = true; }, [](Args& a) { a.list_windows = true; },
      [](Args& a) { a.desktop = "b.png"; },
  };
  // These only without --native.
  const Set unless_native[] = {
      [](Args& a) { a.script = "s.json"; },
      [](Args& a) { a.trace = "t.jsonl"; },
      [](Args& a) { a.frames = 0; },
      [](Args& a) { a.duration = quarl::tooling::args::DurationAuto{}; },
      [](Args& a) { a.out = "dir"; },
  };
  // Each setter is applied to a fresh copy of the plain arguments, so a single option must be
  // enough to decide. Setting frames to 0 counts as well, because what matters is that the value
  // is present.
  for (const bool native : {false, true}) {
    Args plain;
    plain.native = native;
    EXPECT_FALSE(quarl::window::start_args::runs_headless(plain));
    for (const Set set : always) {
      Args a = plain;
      set(a);
      EXPECT_TRUE(quarl::window::start_args::runs_headless(a));
    }
    for (const Set set : unless_native) {
      Args a = plain;
      set(a);
      EXPECT_EQ(quarl::window::start_args::runs_headless(a), !native);
    }
  }
}

TEST(WindowStart, NativeTracesOnlyTheSelectedWindow) {
  quarl::tooling::args::Args a;
  a.trace = "t.jsonl";
  a.frames = 30;
  a.script = "s.json";
  // Trace and frames are kept unless the run is native and the window is not the selected one. The
  // script survives in all three rows, as it is not part of the trace.
  for (const auto& [native, selected, kept] :
       {std::tuple{true, false, false}, {true, true, true}, {false, false, true}}) {
    quarl::tooling::args::Args b = a;
    b.native = native;
    quarl::window::start_args::keep_native_trace_for_selected(b, selected);
    EXPECT_EQ(b.trace.has_value(), kept);
    EXPECT_EQ(b.frames.has_value(), kept);
    EXPECT_EQ(b.script, "s.json");
  }
}

TEST(WindowStart, DarkUnlessExactlyLight) {
  // Only the exact text light turns dark off. A capital letter or a leading space is not forgiven,
  // and an unset theme means dark.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, true}, {"dark", true}, {"light", false}, {"Light", true}, {" light", true}};
  for (const auto& [theme, dark] : cases) {
    quarl::tooling::args::Args a;
    a.theme = theme;
    EXPECT_EQ(quarl::window::start_args::dark(a), dark) << theme.value_or("none");
  }
}

TEST(WindowStart, PlaygroundViewportBetweenTheLimits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::array<float, 2> content;
    std::optional<std::array<float, 2>> min, max, fallback;
    std::array<float, 2> want;
  };
  // The content size is raised to the minimum and cut to the maximum, side by side. In the sixth
  // row the maximum of 380 by 300 first lowers the default minimum of 420 by 400, so content of
  // 300 by 200 grows to 380 by 300. In the last row the NaN width sets no limit, so 900 stays
  // while the height is cut to 600.
  const Case cases[] = {
      {{300, 200}, {}, {}, {}, {420, 400}},
      {{900, 700}, {}, {}, {}, {900, 700}},
      {{300, 200}, {{100, 100}}, {}, {}, {300, 200}},
      {{300, 200}, {}, {}, {{350, 250}}, {350, 250}},
      {{900, 900}, {}, {{800, 600}}, {}, {800, 600}},
      {{300, 200}, {}, {{380, 300}}, {}, {380, 300}},  // a smaller maximum lowers the minimum
      {{900, 900}, {}, {{nan, 600}}, {}, {900, 600}},
  };
  for (const Case& c : cases) {
    quarl::windows::WindowOptions o;
    o.min_size = c.min;
    o.max_size = c.max;
    EXPECT_EQ(quarl::window::start_args::playground_viewport(c.content, o, c.fallback), c.want);
  }
}

}  // namespace
