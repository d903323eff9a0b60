// Reading and seeing oculet-fixture-ios's "read" scene (see the top of
// platform/fixture/ios_main.cpp) through the MCP tools, end to end: agent, oculet-mcp, the real
// hub, and OculetInject.framework/OculetInject preloaded into the fixture.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "../../tests/e2e_harness_agent.h"

namespace {

using Oculet::testing::AgentOnFixture;
using Oculet::testing::decodePicture;
using Oculet::testing::Picture;
namespace json = oculet::json;

// Every launch starts with "--scene read"; the extra arguments follow in their given order.
// readScene({"--at", "1.5", "rename Ready"}) therefore yields five arguments, the last a single
// one with a space in it.
std::vector<std::string> readScene(std::vector<std::string> more = {}) {
  std::vector<std::string> args{"--scene", "read"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Element ids drawn from the process-wide counter ("_7") depend on what was listed before;
// the rules fix every other id.
std::string withoutCounterIds(const std::string& text) {
  // Covers ids in dumped JSON, where "_7" stands in quotes and becomes "_".
  static const std::regex quoted("\"_[0-9a-z]+\"");
  // Covers ids in the outline, where #_7 becomes a bare _ without its hash. Both patterns take
  // lower-case letters and digits only, so an identifier such as "_UI" would survive the rewrite
  // and show up as a difference.
  static const std::regex marked("#_[0-9a-z]+");
  return std::regex_replace(std::regex_replace(text, quoted, "\"_\""), marked, "_");
}

// The casts make whole numbers, because a double is dumped with its decimal ("ratio":21.0) while
// the tool's frames read "x":20. A fraction would be cut off, so callers pass whole values.
json::Value frame(double x, double y, double w, double h) {
  return json::Object{{"x", static_cast<long long>(x)},
                      {"y", static_cast<long long>(y)},
                      {"w", static_cast<long long>(w)},
                      {"h", static_cast<long long>(h)}};
}

// A node without children gets no "children" key instead of an empty array. Dumps are compared as
// text, so this has to match what the tool sends for a leaf.
json::Value node(std::string id, std::string role, json::Value at, const json::Object& more = {},
                 json::Array children = {}) {
  json::Object n{{"id", std::move(id)}, {"role", std::move(role)}, {"frame", std::move(at)}};
  for (auto& [key, value] : more) n.emplace(key, value);
  if (!children.empty()) n.emplace("children", std::move(children));
  return n;
}

json::Value named(std::string name) { return json::Value(std::move(name)); }

// The read scene as the walk's rules give it: the field whose identifier equals its group's gets
// a counter id, duplicate identifiers take @2, rows below the table's clip (Date, Elderberry) are
// absent and the others are named by their labels, the zero-size view's buttons are lifted, the
// empty "_UI" view and the one at alpha 0.009 are dropped, "merged" takes its label's role, the
// element that is no view is listed, and the buttons beneath the unrelated view and the overlay
// window are covered (so is the "mover", whose centre lies under the overlay).
json::Value readTree() {
  json::Array rows;
  const char* fruits[] = {"Apple", "Banana", "Cherry"};
  for (int i = 0; i < 3; ++i) {
    // The three tops are 280, 324 and 368; the last row ends at 412, exactly where the list's 132
    // points end. A fourth row would start at the clip's edge.
    const double y = 280 + 44.0 * i;
    // Row ids count from 1. The row takes its label's text as its name, yet the label stays as a
    // child: inset 16 points on both sides (20 + 16 = 36, 350 - 32 = 318), with a counter id that
    // withoutCounterIds has cut down to "_".
    rows.push_back(node("fruits.r" + std::to_string(i + 1), "row", frame(20, y, 350, 44),
                        {{"name", named(fruits[i])}},
                        {node("_", "text", frame(36, y, 318, 44), {{"name", named(fruits[i])}})}));
  }
  // Frames are in the window's coordinates, not the group's: the first field is at y 150 because
  // the group starts at 140. A switch that is on shows this twice, as its value and as the
  // "checked" state.
  json::Value account = node(
      "account", "group", frame(20, 140, 350, 120), {},
      {node("_", "textfield", frame(30, 150, 160, 30), {{"name", "Your name"}, {"value", ""}}),
       node("password", "securefield", frame(30, 190, 160, 30),
            {{"name", "Password"}, {"value", ""}}),
       node(
           "remember", "switch", frame(220, 150, 51, 31),
           {{"name", "Remember me"}, {"value", true}, {"states", json::Object{{"checked", true}}}}),
       node("volume", "slider", frame(220, 200, 120, 30), {{"name", "Volume"}, {"value", 0.5}})});
  // The children stand in walk order, and since the comparison is textual, moving one fails the
  // test just as dropping one does. The id "w" is what the inspect test writes in place of the id
  // the running app gave the window.
  json::Value root = node(
      "w", "window", frame(0, 0, 390, 844), {{"name", "Reading"}},
      {node("black", "text", frame(20, 60, 120, 24), {{"name", "Black"}}),
       node("grey", "text", frame(160, 60, 120, 24), {{"name", "Grey"}}),
       node("dup", "button", frame(20, 100, 80, 30), {{"name", "Copy"}}),
       node("dup@2", "button", frame(120, 100, 80, 30), {{"name", "Paste"}}), account,
       node("fruits", "list", frame(20, 280, 350, 132), {}, rows),
       node("one", "button", frame(20, 430, 80, 30), {{"name", "One"}}),
       node("two", "button", frame(120, 430, 80, 30), {{"name", "Two"}}),
       node("merged", "text", frame(200, 430, 150, 30), {{"name", "Merged"}}),
       node("faint", "button", frame(140, 510, 100, 30), {{"name", "Faint"}}),
       node("star", "button", frame(260, 510, 40, 30), {{"name", "Star"}}),
       node("behind", "button", frame(20, 560, 100, 30), {{"name", "Behind"}, {"covered", true}}),
       node("status", "text", frame(200, 560, 150, 24), {{"name", "Idle"}}),
       node("mover", "group", frame(200, 590, 40, 20), {{"covered", true}}),
       node("under", "button", frame(20, 620, 100, 30), {{"name", "Under"}, {"covered", true}})});
  return json::Object{{"root", root}, {"window", "w"}};
}

// Looks at a node before its children, depth first, and returns a null value when the id is
// nowhere. Leaves carry no "children" key, so the loop counts on a missing key having size zero.
json::Value find(const json::Value& n, const std::string& id) {
  if (n["id"] == json::Value(id)) return n;
  for (std::size_t i = 0; i < n["children"].size(); ++i) {
    json::Value found = find(n["children"].at(i), id);
    if (!found.is_null()) return found;
  }
  return {};
}

// For nodes whose id comes from the counter and can't be known beforehand. The outermost match
// wins: "Apple" would give the row, not the label inside it.
json::Value findNamed(const json::Value& n, const std::string& name) {
  if (n["name"] == json::Value(name)) return n;
  for (std::size_t i = 0; i < n["children"].size(); ++i) {
    json::Value found = findNamed(n["children"].at(i), name);
    if (!found.is_null()) return found;
  }
  return {};
}

// Asks for JSON and parses the reply. The a11y argument is left out, not sent as false, when facts
// aren't wanted.
json::Value inspect(AgentOnFixture& agent, bool a11y) {
  json::Object args{{"format", "json"}};
  if (a11y) args.emplace("a11y", true);
  const std::string text = agent.text("inspect", args);
  auto tree = json::parse(text);
  // An unparsable reply is recorded as a failure together with its text, but the test goes on with
  // a null value, so the caller's own expectations fail after it.
  if (!tree) ADD_FAILURE() << text;
  return tree ? *tree : json::Value();
}

// The window ids the windows tool lists, in order.
std::vector<std::string> windowIds(AgentOnFixture& agent) {
  std::vector<std::string> ids;
  const std::string text = agent.text("inspect");
  // The space after the id is part of the pattern. It keeps the word "windows:" itself from
  // matching, since a colon follows it there. From 'windows: w2 "Reading", w1 "Reading" (key)' the
  // result is w2, w1.
  static const std::regex windowId("(w[0-9a-z]+) ");
  // Cuts the outline down to its "windows: " line, so that nothing in the tree below can be taken
  // for a window id. The line must be present: without it substr throws.
  std::string line = text.substr(text.find("windows: "));
  line = line.substr(0, line.find('\n'));
  for (std::sregex_iterator it(line.begin(), line.end(), windowId), end; it != end; ++it) {
    ids.push_back((*it)[1]);
  }
  return ids;
}

TEST(IOSHello, PlatformToolkitsAndTheAccessibilitySwitch) {
  AgentOnFixture agent(readScene());
  const std::string apps = agent.text("apps");
  // The closing bracket and line break are part of the expected text, so a second toolkit behind
  // uikit would fail here.
  EXPECT_NE(apps.find("  ios (simulator)  [uikit]\n"), std::string::npos) << apps;
  // Runs oculet-mcp as a process of its own. The directory in its environment points it at this
  // agent's hub, so it reports on the fixture started above; the deadline bounds the wait to 30
  // seconds.
  auto status = oculet::process::Command(OCULET_MCP_PROGRAM)
                    .arg("status")
                    .env("OCULET_MCP_DIR", agent.hubDir())
                    .output(std::chrono::steady_clock::now() + std::chrono::seconds(30));
  ASSERT_TRUE(status);
  EXPECT_NE(status->out.find("(simulator)"), std::string::npos) << status->out;
  // Counts first, then compares the wording: the switch must be reported once, not again for a
  // later request.
  EXPECT_EQ(agent.app().errorLines("[Oculet] accessibility: "), 1) << agent.app().err().text();
  EXPECT_NE(
      agent.app().err().text().find("[Oculet] accessibility: AccessibilityUtilities, automation\n"),
      std::string::npos);
}

TEST(IOSHello, WithoutTheAccessibilityLibraries) {
  // One value holding two paths separated by a comma; the neighbouring literals join into a single
  // string, the first path being split over two of them.
  AgentOnFixture agent(readScene(), {{"OCULET_PLATFORM_ABSENT_IMAGES",
                                      "/System/Library/PrivateFrameworks/"
                                      "AccessibilityUtilities.framework/AccessibilityUtilities,"
                                      "/usr/lib/libAccessibility.dylib"}});
  agent.text("inspect");
  EXPECT_NE(agent.app().err().text().find(
                "[Oculet] accessibility: nothing (accessibility libraries not found)\n"),
            std::string::npos)
      << agent.app().err().text();
}

TEST(IOSHello, ReactNativeOnlyWithARootClass) {
  // One root class is enough for react-native to be listed. The second app has other classes with
  // the same prefix, which must not count.
  AgentOnFixture root(readScene(), {{"OCULET_PLATFORM_CLASSES", "RCTRootView"}});
  EXPECT_NE(root.text("apps").find("[uikit, react-native]"), std::string::npos)
      << root.text("apps");
  AgentOnFixture view(readScene(), {{"OCULET_PLATFORM_CLASSES", "RCTView,RCTBridgeModule"}});
  // The bracket right after "uikit" is what rules react-native out here.
  EXPECT_NE(view.text("apps").find("[uikit]"), std::string::npos) << view.text("apps");
}

TEST(IOSReading, InspectGivesTheTreeTheRulesGive) {
  AgentOnFixture agent(readScene());
  const json::Value tree = inspect(agent, false);
  // The window's id is taken from the reply itself, as the same id appears both as "window" and as
  // the root's id.
  const std::string window(tree["window"].string_or(""));
  std::string dumped = json::dump(tree);
  // The quotes belong to the search, so "w1" isn't found inside "w10", and they account for the
  // two extra characters replaced. Searching from the start again ends because window ids have at
  // least one character after the w, which the written "w" lacks.
  for (auto at = dumped.find('"' + window + '"'); at != std::string::npos;
       at = dumped.find('"' + window + '"')) {
    dumped.replace(at, window.size() + 2, "\"w\"");
  }
  EXPECT_EQ(withoutCounterIds(dumped), json::dump(readTree()));
  const std::string outline = agent.text("inspect");
  // One unbroken run of lines, so order and indentation are checked along with the wording. The
  // name field shows a bare _ for its counter id, and empty fields still print = "".
  EXPECT_NE(
      withoutCounterIds(outline).find("  group #account\n"
                                      "    textfield \"Your name\" = \"\" _\n"
                                      "    securefield \"Password\" = \"\" #password\n"
                                      "    switch \"Remember me\" = true #remember [checked]\n"
                                      "    slider \"Volume\" = 0.5 #volume\n"
                                      "  list #fruits\n"
                                      "    row \"Apple\" #fruits.r1\n"),
      std::string::npos)
      << outline;
  EXPECT_NE(outline.find("  button \"Behind\" #behind (covered)\n"), std::string::npos);
  EXPECT_NE(outline.find("  button \"Under\" #under (covered)\n"), std::string::npos);
}

TEST(IOSReading, WindowsAndUnknownIds) {
  AgentOnFixture agent(readScene());
  // The overlay (alert level) before the key window; hidden, keyboard and text-effects windows
  // are not listed.
  const std::vector<std::string> ids = windowIds(agent);
  // The ids are indexed below, so the test has to stop here if there aren't exactly two.
  ASSERT_EQ(ids.size(), 2u) << agent.text("inspect");
  const std::string outline = agent.text("inspect");
  // Both windows carry the same title, so only the order and the "(key)" mark tell them apart.
  EXPECT_NE(outline.find("windows: " + ids[0] + " \"Reading\", " + ids[1] + " \"Reading\" (key)\n"),
            std::string::npos)
      << outline;
  const std::string overlay = agent.text("inspect", json::Object{{"window", ids[0]}});
  EXPECT_NE(overlay.find("  text \"Overlay\" #overlay\n"), std::string::npos) << overlay;
  // Uses tool instead of text because the raw result is needed: the error flag is checked as well
  // as the message, which offers the listed ids in their listed order.
  json::Value unknown = agent.tool("inspect", json::Object{{"window", "w999"}});
  EXPECT_TRUE(AgentOnFixture::isError(unknown));
  EXPECT_EQ(
      unknown["content"].at(0)["text"],
      json::Value("not_found: no visible window \"w999\"; windows: " + ids[0] + ", " + ids[1]))
      << json::dump(unknown);
  // "carplay" is accepted as a window name without being a listed id, and when nothing is
  // connected the answer explains how to connect instead of listing windows.
  json::Value carplay = agent.tool("inspect", json::Object{{"window", "carplay"}});
  EXPECT_EQ(carplay["content"].at(0)["text"],
            json::Value("not_found: CarPlay isn't connected. Connect it (Simulator: I/O > "
                        "External Displays > CarPlay) and call Oculet.registerCarPlay(_:) from "
                        "your CarPlay scene delegate"))
      << json::dump(carplay);
}

TEST(IOSReading, FactsContrastAndSynthesisedNodes) {
  AgentOnFixture agent(readScene());
  const json::Value root = inspect(agent, true)["root"];
  // Facts are compared as dumped text, with keys in alphabetical order. Black on white gives the
  // highest contrast: (1 + 0.05) / (0 + 0.05) = 21.
  EXPECT_EQ(json::dump(find(root, "black")["a11y"]),
            R"({"class":"UILabel","contrast":{"bg":"#FFFFFF","fg":"#000000","ratio":21.0},)"
            R"("element":true,"font":{"dynamicType":false,"size":17.0},"label":"Black",)"
            R"("text":"Black","traits":["staticText"]})");
  // The relative luminance of #767676 is about 0.181, so the ratio is 1.05 / 0.231, rounded to
  // 4.54.
  EXPECT_EQ(json::dump(find(root, "grey")["a11y"]["contrast"]),
            R"({"bg":"#FFFFFF","fg":"#767676","ratio":4.54})");
  // The facts give the value as accessibility speaks it, "50%", whereas the node's own value in
  // the plain tree is the number 0.5.
  EXPECT_EQ(json::dump(find(root, "volume")["a11y"]),
            R"({"class":"UISlider","element":true,"label":"Volume","noText":true,)"
            R"("traits":["adjustable"],"value":"50%"})");
  EXPECT_EQ(json::dump(find(root, "account")["a11y"]),
            R"({"class":"UIView","element":false,"noText":true})");
  // Decor is looked up by name because its id isn't known here.
  EXPECT_EQ(json::dump(findNamed(root, "Decor")["a11y"]),
            R"({"contrast":{"bg":"#FFFFFF","fg":"#000000","ratio":21.0},"element":false,)"
            R"("hiddenFromAccessibility":true,"text":"Decor"})");
  // The expectations inside the loop run only if a node with role "other" turns up among the
  // root's direct children; this flag makes its absence a failure too.
  bool touchOnly = false;
  for (std::size_t i = 0; i < root["children"].size(); ++i) {
    const json::Value& n = root["children"].at(i);
    if (n["role"] == json::Value("other")) {
      touchOnly = true;
      EXPECT_EQ(json::dump(n["a11y"]),
                R"({"element":false,"interactive":true,"unreachable":true})");
      EXPECT_EQ(json::dump(n["frame"]), R"({"h":20,"w":40,"x":140,"y":470})");
    }
  }
  EXPECT_TRUE(touchOnly);
  // Without facts neither synthesised node is made.
  const json::Value plain = inspect(agent, false)["root"];
  EXPECT_TRUE(findNamed(plain, "Decor").is_null());
}

TEST(IOSReading, TheSecureFieldsTextIsNeverRead) {
  AgentOnFixture agent(readScene());
  const json::Value facts = inspect(agent, true);
  // Looks for the keys, not their contents: the secure field's facts must hold neither "value" nor
  // "text", not even empty ones.
  EXPECT_EQ(json::dump(find(facts["root"], "password")["a11y"]).find("value"), std::string::npos);
  EXPECT_EQ(json::dump(find(facts["root"], "password")["a11y"]).find("\"text\""),
            std::string::npos);
  // JSON and outline, each with and without facts: the text must be missing from all four forms of
  // the reply.
  for (const std::string& text :
       {json::dump(facts), json::dump(inspect(agent, false)), agent.text("inspect"),
        agent.text("inspect", json::Object{{"a11y", true}})}) {
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  }
}

TEST(IOSReading, AFactsCaptureWaitsForStillness) {
  AgentOnFixture agent(readScene());
  agent.text("inspect");
  agent.app().command("animate-rename Done\n");
  // The fixture confirms that the animation is running before the capture is asked for. Otherwise
  // the capture could come first, find a still scene and read the old name.
  ASSERT_TRUE(agent.app().out().waitForText("rename animating\n", std::chrono::seconds(10)));
  EXPECT_EQ(find(inspect(agent, true)["root"], "status")["name"], json::Value("Done"));

  // A second app is needed, since the first one's status has already been renamed.
  AgentOnFixture quick(readScene());
  quick.text("inspect");
  quick.app().command("animate-rename Done\n");
  ASSERT_TRUE(quick.app().out().waitForText("rename animating\n", std::chrono::seconds(10)));
  // Without facts the capture doesn't wait for the animation, so it still reads the old name.
  EXPECT_EQ(find(inspect(quick, false)["root"], "status")["name"], json::Value("Idle"));

  // An endless spinner holds a capture back only so long.
  quick.app().command("spin\n");
  // The spinner never comes to rest, so a reply at all shows that the wait is bounded. The rename
  // begun earlier has finished by then.
  EXPECT_EQ(find(inspect(quick, true)["root"], "status")["name"], json::Value("Done"));
}

// The rename is scheduled by the fixture's own arguments, so it happens while wait_for is already
// pending or shortly before.
TEST(IOSReading, ARenameWakesWaitFor) {
  AgentOnFixture agent(readScene({"--at", "1.5", "rename Ready"}));
  const auto start = std::chrono::steady_clock::now();
  json::Value waited =
      agent.tool("wait_for", json::Object{{"target", "\"Ready\""}, {"timeout_ms", 60000}});
  EXPECT_FALSE(AgentOnFixture::isError(waited)) << json::dump(waited);
  // The limit lies below the 60-second timeout, so a wait that merely ran its full time can't
  // pass.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(50));
}

TEST(IOSScreenshots, DrawnByTheApp) {
  AgentOnFixture agent(readScene());
  // Empty areas show the system background; the "black" label is drawn where it stands.
  Picture shot =
      decodePicture(agent.tool("screenshot", json::Object{{"source", "app"}, {"scale", 2}}),
                    {"770,1500", "42,122"});
  // The window's 390 by 844 points at scale 2.
  EXPECT_EQ(shot.width, 780);
  EXPECT_EQ(shot.height, 1688);
  ASSERT_EQ(shot.pixels.size(), 2u);
  EXPECT_EQ(shot.pixels[0], "#FFFFFFFF");
  // Pixel (42, 122) is point (21, 61), one point inside the label's corner at (20, 60), where the
  // background still shows.
  EXPECT_EQ(shot.pixels[1], "#FFFFFFFF");
  // With a target the picture covers that element's frame alone: 80 by 30 points become 160 by 60
  // pixels.
  Picture paste = decodePicture(agent.tool(
      "screenshot", json::Object{{"source", "app"}, {"target", "#dup@2"}, {"scale", 2}}));
  EXPECT_EQ(paste.width, 160);
  EXPECT_EQ(paste.height, 60);

  json::Value carplay =
      agent.tool("screenshot", json::Object{{"source", "app"}, {"window", "carplay"}});
  EXPECT_EQ(carplay["content"].at(0)["text"],
            json::Value("unsupported: CarPlay templates are drawn by the system, outside the app, "
                        "so they can't be rendered in-process; inspect window carplay instead (a "
                        "navigation app's map window can be captured)"));
  // Without a source the device's screen is asked first; the app's drawing stands in, saying why.
  json::Value fallback = agent.tool("screenshot");
  ASSERT_GE(fallback["content"].size(), 1u) << json::dump(fallback);
  EXPECT_FALSE(AgentOnFixture::isError(fallback)) << json::dump(fallback);
  // rfind from position 0 returns 0 only if the text starts with this string. The comparison stops
  // at the opening parenthesis because the reason that follows depends on the machine.
  EXPECT_EQ(fallback["content"].at(1)["text"].string_or("").rfind(
                "screenshot of window (key), drawn by the app at 1\u00d7: its own window only, "
                "without the keyboard, system UI or anything on top; the screen couldn't be "
                "captured (",
                0),
            0u)
      << json::dump(fallback["content"].at(1));
}

TEST(IOSScreenshots, DarkAppearance) {
  AgentOnFixture agent(readScene(), {{"OCULET_PLATFORM_APPEARANCE", "dark"}});
  // The same empty spot as (770, 1500) in the test above, here at scale 1. Colours are written
  // with alpha last, so the expected value is opaque black.
  Picture shot =
      decodePicture(agent.tool("screenshot", json::Object{{"source", "app"}}), {"385,750"});
  ASSERT_EQ(shot.pixels.size(), 1u);
  EXPECT_EQ(shot.pixels[0], "#000000FF");
}

}  // namespace
