// inspect and screenshot: the outline and JSON of a window, argument checks, the screenshot
// policy in a temporary HOME, every source branch with its caption, and device screens.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/e2e.h"
#include "support/fake_backend.h"
#include "support/test_png.h"
#include "support/tools_fixture.h"

namespace {

using namespace oculet_test;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Cuts the first two characters and the last one: substr starts at index 2 and takes size minus 3,
// so a 10-character text yields the 7 at indexes 2 to 8. The constant must hold at least three
// characters.
std::string notes_summary() {
  return std::string(kNotesSummary.substr(2, kNotesSummary.size() - 3));
}

// Connects the notes app before each test. app_ only borrows what notes() refers to, so nothing
// here frees it, and tests use it to change the app's replies and to read the requests it
// received.
class Inspect : public ToolsFixture {
 protected:
  void SetUp() override { app_ = &notes(); }
  UiApp* app_ = nullptr;
};

// Must match the tree that notes() serves, line for line. Each level adds two spaces, and every
// line ends in a line feed, including the last.
constexpr std::string_view kOutline =
    "window \"Notes\" #w1\n"
    "  button \"Save\" #b1\n"
    "  textfield \"Title\" #f1\n"
    "  list #l1\n"
    "    row \"First\" #r1\n";

TEST_F(Inspect, Outline) {
  EXPECT_EQ(outcome("inspect"),
            notes_summary() + " \u2014 window \"w1\"\n" + std::string(kOutline));
  // The second and third windows are malformed on purpose. The number 7 is shown as an id, the
  // title 5 becomes an empty text, and "yes" is not a boolean, so no "(key)" follows. Without an
  // id nothing is printed before the title, which explains the two spaces after the last comma.
  app_->ui.set_windows({json::Object{{"id", "w1"}, {"title", "Notes"}, {"key", true}},
                        json::Object{{"id", 7}, {"title", 5}, {"key", "yes"}},
                        json::Object{{"title", "No \"id\""}}});
  EXPECT_EQ(outcome("inspect", json::Object{{"format", "outline"}}),
            notes_summary() + " \u2014 window \"w1\"\nwindows: w1 \"Notes\" (key), 7 \"\",  \"No " +
                "\\\"id\\\"\"\n" + std::string(kOutline));
  // The window list is an extra: when asking for it fails, the tool drops the "windows:" line and
  // still returns the outline.
  app_->ui.set_reply("windows", error("failed", "no windows today"));
  EXPECT_EQ(outcome("inspect"),
            notes_summary() + " \u2014 window \"w1\"\n" + std::string(kOutline));
}

TEST_F(Inspect, Json) {
  json::Value root = node("w2", "window", "Prefs", {node("c1", "checkbox", "Sync")});
  // Frame numbers are rounded to one decimal and whole results lose the fraction: 10.04 becomes
  // 10, 99.95 becomes 100 and -0.04 becomes 0 without a minus sign.
  root["frame"] = json::Object{{"x", 10.04}, {"y", -0.04}, {"w", 99.95}, {"h", 20}};
  // Edits the child in place, so node() must already have put it in an array under "children".
  root["children"].as_array()->at(0)["states"] = json::Object{{"selected", true}};
  app_->ui.set_tree("w2", root);
  EXPECT_EQ(
      outcome("inspect", json::Object{{"format", "json"}, {"window", "w2"}}),
      R"({"root":{"children":[{"frame":{"h":0,"w":0,"x":0,"y":0},"id":"c1","name":"Sync",)"
      R"("role":"checkbox","states":{"selected":true}}],"frame":{"h":20,"w":100,"x":10,"y":0},)"
      R"("id":"w2","name":"Prefs","role":"window"},"window":"w2"})");
}

// Pins the order of the checks. A wrong format is noticed only once the tree has arrived, so an
// unknown window is reported in preference to a wrong format.
TEST_F(Inspect, FormatIsJudgedAfterTheTree) {
  EXPECT_EQ(outcome("inspect", json::Object{{"format", "JSON"}}),
            "error: format must be outline or json, not \"JSON\"");
  // One tree request was sent although the call failed, which shows that the format had not been
  // judged before asking.
  EXPECT_EQ(app_->app.params_of("tree").size(), 1u);
  EXPECT_EQ(outcome("inspect", json::Object{{"format", "JSON"}, {"window", "zz"}}),
            "error: not_found: no window zz");
  (void)outcome("inspect", json::Object{{"a11y", true}});
  (void)outcome("inspect", json::Object{{"a11y", "yes"}});
  // The list covers the whole test: entries 0 and 1 belong to the two calls with a wrong format, 2
  // and 3 to the a11y calls. Only a JSON true is passed on, so "yes" leaves the parameters empty.
  auto asked = app_->app.params_of("tree");
  EXPECT_EQ(json::dump(asked.at(2)), R"({"a11y":true})");
  EXPECT_EQ(json::dump(asked.at(3)), "{}");
}

// A HOME of its own, with or without a screenshot policy.
class HomeDir {
 public:
  // Copies the old value before replacing it, because the pointer from getenv may not survive
  // setenv. HOME belongs to the whole process, so two of these must not overlap unless they are
  // nested.
  HomeDir() {
    if (const char* home = std::getenv("HOME")) saved_ = home;
    ::setenv("HOME", dir_.path().c_str(), 1);
  }
  // Runs before the members are destroyed, so HOME points elsewhere by the time dir_ goes away.
  ~HomeDir() {
    if (saved_) {
      ::setenv("HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  // Replaces any earlier policy, since opening an ofstream truncates the file. The stream is a
  // temporary that closes at the end of its statement, so the text is on disk before the next
  // screenshot call reads it.
  void write_policy(std::string_view text) {
    fs::path folder = dir_ / "Library/Application Support/oculet-mcp";
    fs::create_directories(folder);
    std::ofstream(folder / "screenshots.json") << text;
  }

 private:
  TempDir dir_;
  // No value means HOME was not set at all, which the destructor restores with unsetenv; an empty
  // text is a different case and is set again.
  std::optional<std::string> saved_;
};

// The device screens a test sets up, and what the screenshot tool asked of them.
class FakeScreens final : public tools::DeviceScreens {
 public:
  // Holds one of three answers: an error text, no device (nullopt) or a device. Tests overwrite it
  // to choose the branch, and the default is a Simulator.
  std::expected<std::optional<Device>, std::string> found =
      std::optional<Device>(Device{"iOS Simulator", json::Value()});
  bool front = true;
  // The 3 by 2 picture differs in size from the fixture's two pictures, so comparing bytes tells
  // which source was used.
  std::expected<Shot, std::string> shot = Shot{make_png(3, 2), "1 pixel = 1 point"};
  // One log for in_front and capture, so that their relative order can be checked.
  Strings captures;

  // Leaves no entry in captures, so an empty log does not show that no device was looked up.
  std::expected<std::optional<Device>, std::string> device(const targets::Target&) override {
    return found;
  }
  bool in_front(const std::vector<json::Value>& windows) override {
    captures.push_back("in_front " + std::to_string(windows.size()));
    return front;
  }
  // Logs the call even when shot holds an error. An absent window or element is written as a dash:
  // a shot of one window without a target gives "capture iOS Simulator 1 - -".
  std::expected<Shot, std::string> capture(
      const Device& device, const std::vector<json::Value>& windows,
      const oculet_mcp::backend::Window& window,
      const std::optional<oculet_mcp::tree::Frame>& element) override {
    captures.push_back(fmt::format("capture {} {} {} {}", device.description, windows.size(),
                                   window.value_or("-"),
                                   element ? json::dump(element->to_value()) : "-"));
    return shot;
  }
};

// Gives each test a HOME without a policy file, so the settings of whoever runs the tests can't
// change the outcome, along with apps whose pictures and failures can be set.
class Screenshot : public ToolsFixture {
 protected:
  // Answers screenshots with one picture for window captures and another for the app's drawing;
  // either may be made to fail.
  void pictures(UiApp& app) {
    // Reads the pictures and failures when a request arrives, not when the answer is installed, so
    // a test can change them between calls. A request without a source counts as the app's
    // drawing, which is how the tool asks for one.
    app.ui.set_answer("screenshot", [this](const json::Value& params) {
      bool window = params["source"].string_or("") == "window";
      const json::Value& failure = window ? capture_failure_ : drawing_failure_;
      if (!failure.is_null()) return failure;
      return result(json::Object{{"png", oculet_mcp::b64::encode(window ? captured_ : drawn_)}});
    });
  }
  // Connects an app with a single key window holding one button, so that both #b1 and "Save" can
  // serve as targets.
  UiApp& app_with(std::string target, json::Value hello) {
    UiApp& app = connect(std::move(target), std::move(hello));
    app.ui.set_windows({json::Object{{"id", "w1"}, {"key", true}}});
    app.ui.set_tree("w1", node("w1", "window", "", {node("b1", "button", "Save")}));
    pictures(app);
    return app;
  }
  // The app id doubles as the name, and the target id gets "-1": "com.a" is listed as "com.a-1
  // (com.a, ios)". The hello carries no pid, which the policy test relies on for its failure text.
  UiApp& ios(std::string app_id, json::Array caps = {"tree"}) {
    return app_with(app_id + "-1", json::Object{{"appId", app_id},
                                                {"name", app_id},
                                                {"platform", "ios"},
                                                {"simulator", true},
                                                {"capabilities", std::move(caps)}});
  }
  // Check the result before calling: it is dereferenced here, and std::get throws when it holds
  // something other than an image.
  std::vector<std::uint8_t> png_of(tools::Result& result) {
    return std::get<tools::Image>(*result).png.bytes();
  }
  // Lists the requests since the test began, not since the last call, so expected counts add up
  // over a test.
  Strings shots(UiApp& app) {
    Strings out;
    for (const auto& p : app.app.params_of("screenshot")) out.push_back(json::dump(p));
    return out;
  }
  Strings acts(UiApp& app) {
    Strings out;
    for (const auto& p : app.app.params_of("act")) out.push_back(json::dump(p));
    return out;
  }

  HomeDir home_;
  // The two pictures have different sizes, 4 by 4 and 5 by 3, so their bytes show whether the
  // window was captured or the app drew it.
  std::vector<std::uint8_t> captured_ = make_png(4, 4);
  std::vector<std::uint8_t> drawn_ = make_png(5, 3);
  // Null means the picture is returned; any other value is sent as the answer instead.
  json::Value capture_failure_;
  json::Value drawing_failure_;
};

constexpr std::string_view kDrawn =
    ": its own window only, without the keyboard, system UI or anything on top";
constexpr std::string_view kAlternative = "(source: \"app\" has the app draw it instead)";

TEST_F(Screenshot, ArgumentChecks) {
  UiApp& app = notes();
  pictures(app);
  // The bounds for scale are above 0 and up to 3 inclusive: 3 passes, 0 and 3.5 don't. The last
  // two rows show that a null scale or size and a blank source count as not given.
  struct Case {
    json::Value arguments;
    std::string expected;  // a failure, or "ok"
  } cases[] = {
      {json::Object{{"source", "Screen"}}, "error: source must be screen or app, not \"Screen\""},
      {json::Object{{"scale", 0}}, "error: scale must be a number above 0 and at most 3, not 0"},
      {json::Object{{"scale", -1}}, "error: scale must be a number above 0 and at most 3, not -1"},
      {json::Object{{"scale", 3.5}},
       "error: scale must be a number above 0 and at most 3, not 3.5"},
      {json::Object{{"scale", "2"}},
       "error: scale must be a number above 0 and at most 3, not \"2\""},
      {json::Object{{"appearance", "dim"}},
       "error: appearance must be light, dark or system, not \"dim\""},
      {json::Object{{"size", json::Object{{"width", 800}}}},
       "error: size needs width and height in points, each at least 1"},
      {json::Object{{"size", json::Object{{"width", 0.5}, {"height", 10}}}},
       "error: size needs width and height in points, each at least 1"},
      {json::Object{{"size", "big"}},
       "error: size needs width and height in points, each at least 1"},
      {json::Object{{"scale", 3}, {"size", json::Value()}, {"source", "  "}}, "ok"},
      {json::Object{{"scale", json::Value()}}, "ok"},
  };
  for (const auto& c : cases) {
    std::string got = outcome("screenshot", c.arguments);
    // A caption is reduced to "ok", because this table is about which arguments are accepted, not
    // about the wording of a successful shot.
    EXPECT_EQ(got.starts_with("error: ") ? got : "ok", c.expected) << json::dump(c.arguments);
  }
  // Only the two accepted rows reached the app. The null scale went out as the default 1.0.
  EXPECT_EQ(shots(app),
            (Strings{R"({"scale":3.0,"source":"window"})", R"({"scale":1.0,"source":"window"})"}));
  EXPECT_TRUE(acts(app).empty());

  // Every argument is judged before anything changes: a bad size leaves the appearance alone.
  EXPECT_EQ(outcome("screenshot",
                    json::Object{{"appearance", "dark"}, {"size", json::Object{{"width", 800}}}}),
            "error: size needs width and height in points, each at least 1");
  // Both sides pass the lower bound of 1 but exceed 10000. The appearance is valid here, so only
  // checking ahead of time keeps it from being switched.
  EXPECT_EQ(
      outcome("screenshot", json::Object{{"appearance", "dark"},
                                         {"size", json::Object{{"width", 1e9}, {"height", 1e9}}}}),
      "error: size 1000000000 x 1000000000 is larger than a window can be (at most 10000 x "
      "10000 points)");
  // The reverse case: the size is fine and the appearance is not, so the resize must be held back.
  EXPECT_EQ(
      outcome("screenshot", json::Object{{"appearance", "dim"},
                                         {"size", json::Object{{"width", 800}, {"height", 600}}}}),
      "error: appearance must be light, dark or system, not \"dim\"");
  // Covers the table and the three calls after it, since the list of acts is never reset.
  EXPECT_TRUE(acts(app).empty());
}

TEST_F(Screenshot, WindowCaptureOnMacos) {
  UiApp& app = notes();
  pictures(app);
  std::string tail = " " + std::string(kAlternative) + " [" + notes_summary() + "]";
  // Without arguments the tool asks for the window at scale 1.
  auto plain = call("screenshot");
  ASSERT_TRUE(plain);
  EXPECT_EQ(png_of(plain), captured_);
  EXPECT_EQ(std::get<tools::Image>(*plain).caption,
            "screenshot of window (key) as the window server draws it, with its title bar and "
            "toolbar, no shadow, without anything covering it, at 1\u00d7" +
                tail);
  EXPECT_EQ(
      outcome("screenshot", json::Object{{"shadow", true}, {"scale", 2}, {"window", "w1"}}),
      "screenshot of window w1 as the window server draws it, with its title bar, toolbar and "
      "shadow on a transparent background, without anything covering it, at 2\u00d7" +
          tail);
  // The target is sent as a node together with the window it was found in. The shadow "yes" is not
  // a boolean, so neither the request nor the caption mentions it.
  EXPECT_EQ(
      outcome("screenshot", json::Object{{"target", "#b1"}, {"scale", 1.5}, {"shadow", "yes"}}),
      "screenshot of button \"Save\" #b1 as the window server draws it, cropped to it, without "
      "anything covering it, at 1.5\u00d7" +
          tail);
  // The first request names no window because the call didn't; the tool leaves that choice to the
  // app.
  EXPECT_EQ(shots(app), (Strings{R"({"scale":1.0,"source":"window"})",
                                 R"({"scale":2.0,"shadow":true,"source":"window","window":"w1"})",
                                 R"({"node":"b1","scale":1.5,"source":"window","window":"w1"})"}));

  // The expected requests show 800 and 600 sent as 800.0 and 600.0, and the window passed with the
  // resize but not with the appearance.
  EXPECT_EQ(
      outcome("screenshot", json::Object{{"appearance", "light"},
                                         {"size", json::Object{{"width", 800}, {"height", 600}}},
                                         {"window", "w1"}}),
      "screenshot of window w1 as the window server draws it, with its title bar and toolbar, "
      "no shadow, without anything covering it, at 1\u00d7 " +
          std::string(kAlternative) + "; appearance done; resize done [" + notes_summary() + "]");
  // The resize, which the window may refuse, goes first; the notes keep their order.
  EXPECT_EQ(acts(app), (Strings{R"({"action":"resize","height":600.0,"width":800.0,"window":"w1"})",
                                R"({"action":"appearance","appearance":"light"})"}));
}

TEST_F(Screenshot, AppDrawingAndFallbacksOnMacos) {
  UiApp& app = notes();
  pictures(app);
  std::string end = " [" + notes_summary() + "]";
  auto drawn = call("screenshot", json::Object{{"source", "app"}});
  ASSERT_TRUE(drawn);
  EXPECT_EQ(png_of(drawn), drawn_);
  EXPECT_EQ(std::get<tools::Image>(*drawn).caption,
            "screenshot of window (key), drawn by the app at 1\u00d7" + std::string(kDrawn) + end);

  // A failed window capture is not an error by itself: the tool falls back to the app's drawing
  // and puts the reason in the caption.
  capture_failure_ = error("failed", "boom");
  EXPECT_EQ(outcome("screenshot"), "screenshot of window (key), drawn by the app at 1\u00d7" +
                                       std::string(kDrawn) +
                                       "; the window couldn't be captured (failed: boom)" + end);
  // With both sources failing, the drawing's error is the one returned, and the capture failure is
  // not mentioned.
  drawing_failure_ = error("failed", "no drawing");
  EXPECT_EQ(outcome("screenshot"), "error: failed: no drawing");
  // A drawing is requested by leaving "source" out, not by sending "app".
  EXPECT_EQ(shots(app).back(), R"({"scale":1.0})");

  // Older harnesses: without window capture, and without anything beyond the basics.
  capture_failure_ = json::Value();
  drawing_failure_ = json::Value();
  // The capabilities decide the explanation. This app has appearance and resize but no window
  // capture, which is put down to the macOS version; the next one has only the tree, which is put
  // down to an old harness.
  UiApp& older = app_with("old.a-1", mac_hello({"tree", "appearance", "resize"}));
  UiApp& oldest = app_with("old.b-1", mac_hello({"tree"}));
  std::string harness =
      "the app's Oculet harness is older than this server; update the package or rebuild the app";
  EXPECT_EQ(outcome("screenshot", json::Object{{"app", "old.a-1"}}),
            "screenshot of window (key), drawn by the app at 1\u00d7" + std::string(kDrawn) +
                "; capturing the window needs macOS 14.4 or later [old.a-1 (Notes, macos)]");
  EXPECT_EQ(outcome("screenshot", json::Object{{"app", "old.b-1"}}),
            "screenshot of window (key), drawn by the app at 1\u00d7" + std::string(kDrawn) +
                "; the window couldn't be captured: " + harness + " [old.b-1 (Notes, macos)]");
  // Refused from the capabilities alone, so no screenshot follows; the counts at the end would
  // otherwise be higher.
  EXPECT_EQ(outcome("screenshot", json::Object{{"app", "old.b-1"}, {"appearance", "dark"}}),
            "error: this app can't switch appearance: " + harness);
  EXPECT_EQ(
      outcome("screenshot", json::Object{{"app", "old.b-1"},
                                         {"size", json::Object{{"width", 9}, {"height", 9}}}}),
      "error: this app's windows can't be resized: " + harness);
  // One drawing request each: a window capture that the app doesn't offer is never attempted.
  EXPECT_EQ(shots(older), Strings{R"({"scale":1.0})"});
  EXPECT_EQ(shots(oldest), Strings{R"({"scale":1.0})"});
}

// The reason given here is the platform, not the age of the harness, although these apps lack the
// same capabilities as the oldest macOS one.
TEST_F(Screenshot, OtherPlatformsCannotSwitchOrResize) {
  ios("com.a");
  EXPECT_EQ(outcome("screenshot", json::Object{{"appearance", "dark"}}),
            "error: this app can't switch appearance: only macOS and Quarl apps can");
  EXPECT_EQ(
      outcome("screenshot", json::Object{{"size", json::Object{{"width", 9}, {"height", 9}}}}),
      "error: this app's windows can't be resized: only macOS and Quarl windows can");
}

TEST_F(Screenshot, PolicyPrecedence) {
  UiApp& mac = notes();
  pictures(mac);
  ios("com.a");
  ios("com.b");
  ios("com.c");
  std::string drawn = ", drawn by the app at 1\u00d7" + std::string(kDrawn);
  // The standard device screens: these Simulator apps never said their pid.
  std::string unavailable = "the screen couldn't be captured (the app didn't report its pid)";
  // Adds the app to the arguments, which is needed because several apps are connected at once.
  auto shot = [&](std::string app, json::Object more = {}) {
    more["app"] = std::move(app);
    return outcome("screenshot", std::move(more));
  };

  // No file: the platforms' defaults.
  EXPECT_EQ(shot("com.a"),
            "screenshot of window (key)" + drawn + "; " + unavailable + " [com.a-1 (com.a, ios)]");

  // Sets up each level of precedence: a rule per app, a rule that defers ("default") and a rule
  // per platform. The display name for com.b doesn't show up in the messages, which go on using
  // its id.
  home_.write_policy(
      R"({"platforms":{"ios":"app","android-device":"screen"},)"
      R"("apps":{"com.example.notes":"app","com.b":"screen","com.c":"default","com.d":"Screen"},)"
      R"("names":{"com.b":"Bee"}})");
  // The rule for the app beats the source the caller asked for, and the caption says why.
  EXPECT_EQ(shot("com.example.notes-4312", {{"source", "screen"}}),
            "screenshot of window (key)" + drawn +
                "; Oculet's settings allow only the app's drawing for com.example.notes [" +
                notes_summary() + "]");
  EXPECT_EQ(shot("com.a"),
            "screenshot of window (key)" + drawn +
                "; Oculet's settings allow only the app's drawing for iOS Simulators "
                "[com.a-1 (com.a, ios)]");
  // "default" hands the decision to the platform's rule, which also beats the requested source.
  EXPECT_EQ(shot("com.c", {{"source", "screen"}}),
            "screenshot of window (key)" + drawn +
                "; Oculet's settings allow only the app's drawing for iOS Simulators [com.c-1 "
                "(com.c, ios)]");
  // The app's "screen" beats both the platform's "app" and the requested "app". As drawing is
  // ruled out, a failed capture ends in an error instead of a fallback.
  EXPECT_EQ(shot("com.b", {{"source", "app"}}),
            "error: Oculet's settings allow only device screenshots for com.b, and " + unavailable +
                ". Change it in Oculet \u203a Settings \u203a Screenshots.");

  // The file is read again for every shot.
  home_.write_policy(R"({"apps":{"com.example.notes":"screen"}})");
  // On macOS a window capture satisfies "screen". The hint about source: "app" gives way to the
  // settings' reason, as that choice isn't open.
  EXPECT_EQ(shot("com.example.notes-4312", {{"source", "app"}}),
            "screenshot of window (key) as the window server draws it, with its title bar and "
            "toolbar, no shadow, without anything covering it, at 1\u00d7 (Oculet's settings allow "
            "only device screenshots for com.example.notes) [" +
                notes_summary() + "]");
  capture_failure_ = error("failed", "boom");
  EXPECT_EQ(
      shot("com.example.notes-4312"),
      "error: Oculet's settings allow only device screenshots for com.example.notes, and the "
      "window couldn't be captured (failed: boom). Change it in Oculet \u203a Settings \u203a "
      "Screenshots.");

  // A policy that can't be parsed acts like no policy: com.a is back to trying the screen first
  // and then drawing.
  home_.write_policy("[not json");
  EXPECT_EQ(shot("com.a"),
            "screenshot of window (key)" + drawn + "; " + unavailable + " [com.a-1 (com.a, ios)]");
}

TEST_F(Screenshot, DeviceScreens) {
  UiApp& app = ios("com.a");
  FakeScreens screens;
  // The fixture gets a pointer to a local object, so screenshots may be taken only while it is in
  // scope.
  screens_ = &screens;
  std::string end = " [com.a-1 (com.a, ios)]";
  std::string screen = "(1 pixel = 1 point); source: \"app\" has the app draw it instead" + end;

  auto whole = call("screenshot");
  ASSERT_TRUE(whole);
  EXPECT_EQ(png_of(whole), make_png(3, 2));
  EXPECT_EQ(
      std::get<tools::Image>(*whole).caption,
      "screenshot of window (key) from the iOS Simulator screen, as the user sees it " + screen);
  // The requested scale of 2 doesn't alter the caption, since a screen shot comes with its own
  // note on pixels and points.
  EXPECT_EQ(
      outcome("screenshot", json::Object{{"target", "\"Save\""}, {"scale", 2}}),
      "screenshot of button \"Save\" #b1 from the iOS Simulator screen, as the user sees it " +
          screen);
  // in_front is asked before each capture. Without a target neither window nor element is passed;
  // with one, the capture gets w1 and the button's frame.
  EXPECT_EQ(screens.captures, (Strings{"in_front 1", "capture iOS Simulator 1 - -", "in_front 1",
                                       R"(capture iOS Simulator 1 w1 {"h":0,"w":0,"x":0,"y":0})"}));
  EXPECT_TRUE(shots(app).empty());

  std::string drawn =
      "screenshot of window (key), drawn by the app at 1\u00d7" + std::string(kDrawn);
  // From here each step breaks an earlier check while the later ones stay broken, so each message
  // also shows which check comes first: device lookup, then in front, then the capture.
  screens.shot = std::unexpected(std::string("simctl io screenshot failed: no output"));
  EXPECT_EQ(
      outcome("screenshot"),
      drawn + "; the screen couldn't be captured (simctl io screenshot failed: no output)" + end);
  screens.front = false;
  EXPECT_EQ(outcome("screenshot"),
            drawn + "; the app isn't in front, so the screen would show something else" + end);
  screens.found = std::unexpected(std::string("can't run ps: denied"));
  EXPECT_EQ(outcome("screenshot"),
            drawn + "; the screen couldn't be captured (can't run ps: denied)" + end);
  screens.found = std::nullopt;
  EXPECT_EQ(outcome("screenshot"), drawn + "; this platform has no device screen to capture" + end);
  // One drawing for each of the four fallbacks above.
  EXPECT_EQ(shots(app).size(), 4u);
}

TEST_F(Screenshot, PhysicalPhones) {
  // The text "no" is not a JSON true, so this app counts as running on a physical phone.
  UiApp& phone = app_with(
      "com.droid-5",
      json::Object{
          {"appId", "com.droid"}, {"name", "Droid"}, {"platform", "android"}, {"simulator", "no"}});
  FakeScreens screens;
  screens.found = std::optional(tools::DeviceScreens::Device{"Android device R5", json::Value()});
  screens_ = &screens;
  EXPECT_EQ(outcome("screenshot"),
            "screenshot of window (key), drawn by the app at 1\u00d7" + std::string(kDrawn) +
                "; on a physical phone the screen can show notifications and other apps, so pass "
                "source: \"screen\" to capture it [com.droid-5 (Droid, android)]");
  // The default avoids the phone's screen altogether: not even in_front was asked.
  EXPECT_TRUE(screens.captures.empty());
  EXPECT_EQ(outcome("screenshot", json::Object{{"source", "screen"}}),
            "screenshot of window (key) from the Android device R5 screen, as the user sees it (1 "
            "pixel = 1 point); source: \"app\" has the app draw it instead [com.droid-5 (Droid, "
            "android)]");
  // Only the first call made the app draw; the second was served by the screen.
  EXPECT_EQ(shots(phone).size(), 1u);
}

TEST_F(Screenshot, HeadlessSessions) {
  auto backend = std::make_unique<FakeBackend>();
  // Taken before the pointer is moved away. It stays valid as long as the session keeps the
  // backend alive.
  FakeBackend& session = *backend;
  targets_.add_session({"quarl:demo", "Demo", "quarl headless /bin/demo", std::move(backend)});
  EXPECT_EQ(
      outcome("screenshot", json::Object{{"appearance", "light"},
                                         {"size", json::Object{{"width", 640}, {"height", 480}}}}),
      "screenshot of window (key), drawn by the app at 1\u00d7" + std::string(kDrawn) +
          "; this platform has no device screen to capture; appearance done; resize done "
          "[quarl:demo (Demo, quarl)]");
  // The backend sees the changes before the picture, so the shot shows their result. No request
  // names a window because the call didn't.
  EXPECT_EQ(session.calls, (Strings{R"(act {"action":"resize","height":480.0,"width":640.0})",
                                    R"(act {"action":"appearance","appearance":"light"})",
                                    R"(screenshot {"scale":1.0})"}));
}

}  // namespace
