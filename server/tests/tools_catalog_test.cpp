#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools.h"

namespace oculet_mcp::tools {
namespace {

// The shared descriptions, as the agent reads them inside JSON strings.
#define APP_TEXT                                                                             \
  "Target app id from the apps tool. Optional when only one app is running or one was just " \
  "launched."
#define WINDOW_TEXT "Window id from inspect. Defaults to the key window."
#define SELECTOR_TEXT                                                                        \
  "Element selector: #id, role:button, \\\"Exact name\\\", ~\\\"contains\\\", nth:2. Terms " \
  "combine, e.g. role:button \\\"Save\\\"."
#define APP_PROP R"({"description":")" APP_TEXT R"(","type":"string"})"
#define WINDOW_PROP R"({"description":")" WINDOW_TEXT R"(","type":"string"})"
#define SELECTOR_PROP R"({"description":")" SELECTOR_TEXT R"(","type":"string"})"

struct Expected {
  const char* name;
  const char* json;
};

// Members in byte order of their names, compact, as the writer puts them.
const Expected kCatalogue[] = {
    {"apps",
     R"({"description":"List the apps you can drive: id, name, platform, how each is reached, )"
     R"(its hooks, and which one is active.","inputSchema":{"additionalProperties":false,)"
     R"("properties":{},"type":"object"},"name":"apps"})"},

    {"launch",
     R"({"description":"Start an app and make it the active target once its harness answers. )"
     R"(Takes a macOS .app bundle, a plain executable, a Simulator .app (simulator), an Android )"
     R"(.apk or installed package (android), or a Quarl app binary (quarl: true).",)"
     R"("inputSchema":{"additionalProperties":false,"properties":{)"
     R"("android":{"description":"Install and launch on an Android emulator or USB device )"
     R"(through adb.","type":"boolean"},)"
     R"("args":{"description":"Command-line arguments.","items":{"type":"string"},)"
     R"("type":"array"},)"
     R"J("device":{"description":"Android only: the adb serial of the device (default: the )J"
     R"J(first adb sees).","type":"string"},)J"
     R"("env":{"additionalProperties":{"type":"string"},"description":"Extra environment )"
     R"(variables.","type":"object"},)"
     R"J("inject":{"description":"Preload the harness (DYLD_INSERT_LIBRARIES) into an app that )J"
     R"(doesn't embed Oculet. Needs a Debug build without Hardened Runtime.","type":"boolean"},)"
     R"("package":{"description":"Android only: an installed package to start, or the APK's )"
     R"(package if it can't be read.","type":"string"},)"
     R"("path":{"description":"Path to the .app bundle, executable or Android .apk.",)"
     R"("type":"string"},)"
     R"("quarl":{"description":"Drive a Quarl app headlessly through its --script/--tree/--snap )"
     R"(CLI.","type":"boolean"},)"
     R"J("simulator":{"description":"Install and launch on a Simulator (iOS, tvOS, watchOS or )J"
     R"J(visionOS, from the app's Info.plist): true for a booted one, or a device name or )J"
     R"(UDID.","type":["boolean","string"]},)"
     R"J("timeout_ms":{"description":"How long to wait for the app to answer (default 30000; )J"
     R"J(60000 on Android).","type":"integer"},)J"
     R"("window":{"description":"Quarl only: window key for multi-window apps.",)"
     R"("type":"string"}},"required":[],"type":"object"},"name":"launch"})"},

    {"attach",
     R"J({"description":"Load the harness into an already-running macOS or Simulator app that )J"
     R"J(doesn't embed Oculet, using lldb, then make it active. Needs a debuggable (Debug) )J"
     R"(build. Simulator apps take about 30 s.","inputSchema":{"additionalProperties":false,)"
     R"("properties":{"app":{"description":"Process name, when you don't know the pid.",)"
     R"("type":"string"},"pid":{"description":"Process id.","type":"integer"},)"
     R"J("timeout_ms":{"description":"How long lldb may take (default 60000, or 120000 for )J"
     R"J(Simulator apps).","type":"integer"}},"type":"object"},"name":"attach"})J"},

    {"inspect",
     R"({"description":"Show the UI tree of the app's window: one line per element with role, )"
     R"(name, value, #id and flags. Use the #id or name to target elements in other tools. Pass )"
     R"(a11y: true for accessibility audits.","inputSchema":{"additionalProperties":false,)"
     R"("properties":{"a11y":{"description":"Add accessibility facts for audits: the label, )"
     R"(hint and traits assistive tech gets, visible text, font size and Dynamic Type, measured )"
     R"(text contrast, and visible text or touch targets assistive tech can't reach. Frames )"
     R"(give target sizes.","type":"boolean"},"app":)" APP_PROP
     R"J(,"format":{"description":"outline (default, compact) or json (full tree with )J"
     R"J(frames).","enum":["outline","json"],"type":"string"},"window":)J" WINDOW_PROP
     R"(},"type":"object"},"name":"inspect"})"},

    {"screenshot",
     R"({"description":"PNG of the screen or one element. On Simulators and Android it's the )"
     R"J(real screen (keyboard, alerts, whatever is on top); on macOS it's the app's window as )J"
     R"(drawn on screen, title bar and toolbar included. Pixels are points unless you pass )"
     R"(scale. The caption says which.","inputSchema":{"additionalProperties":false,)"
     R"("properties":{"app":)" APP_PROP
     R"(,"appearance":{"description":"macOS and Quarl: switch the app to light or dark mode )"
     R"J(before the shot, or back to the system's (Quarl's default is dark). It stays that way )J"
     R"(until changed.","enum":["light","dark","system"],"type":"string"},)"
     R"("scale":{"description":"Pixels per point for the window capture on macOS and for the )"
     R"J(app's drawing (Quarl included): 1 (default) to 3. Pass 2 for Retina images. Device )J"
     R"(screens keep their own resolution.","type":"number"},)"
     R"("shadow":{"description":"macOS window capture: keep the window's shadow, on a )"
     R"(transparent background. Default false: the window alone, with transparent rounded )"
     R"(corners.","type":"boolean"},)"
     R"("size":{"additionalProperties":false,"description":"macOS: resize the window to this )"
     R"(frame size in points, title bar included, before the shot. Quarl: the viewport size in )"
     R"(points. It stays that way. With scale 2, a 1200 )"
     "\xc3\x97"
     R"( 800 window is a 2400 )"
     "\xc3\x97"
     R"( 1600 PNG.","properties":{"height":{"description":"Height in points.",)"
     R"("type":"number"},"width":{"description":"Width in points.","type":"number"}},)"
     R"("required":["width","height"],"type":"object"},)"
     R"J("source":{"description":"screen (default): what the user sees, where it can be )J"
     R"(captured. app: the app draws its own window, which works while it's covered or in the )"
     R"(background but leaves out the keyboard, system UI and other apps. The user can fix )"
     R"(either one per platform or app in Oculet's settings; the caption says when that )"
     R"(applies.","enum":["screen","app"],"type":"string"},)"
     R"("target":{"description":"Optional selector to crop to one element.","type":"string"},)"
     R"("window":)" WINDOW_PROP R"(},"type":"object"},"name":"screenshot"})"},

    {"click",
     R"J({"description":"Press an element (its primary action: press a button, toggle a )J"
     R"J(switch, select a row), or press at x, y in window points. Target rows and controls by )J"
     R"(selector: x, y is a synthetic click that list and sidebar rows often ignore.",)"
     R"("inputSchema":{"additionalProperties":false,"properties":{"app":)" APP_PROP
     R"(,"target":)" SELECTOR_PROP R"(,"window":)" WINDOW_PROP
     R"J(,"x":{"description":"X in window points (use with y instead of target).",)J"
     R"("type":"number"},"y":{"description":"Y in window points.","type":"number"}},)"
     R"("type":"object"},"name":"click"})"},

    {"fill",
     R"({"description":"Replace the text of a field, typing it through the real input path so )"
     R"(change handlers fire.","inputSchema":{"additionalProperties":false,"properties":{)"
     R"("app":)" APP_PROP R"(,"target":)" SELECTOR_PROP
     R"(,"text":{"description":"The new text. An empty string clears the field.",)"
     R"("type":"string"},"window":)" WINDOW_PROP
     R"(},"required":["target","text"],"type":"object"},"name":"fill"})"},

    {"press_key",
     R"J({"description":"Send a key to the focused element (or focus target first): Enter, )J"
     R"(Tab, Escape, Backspace, Delete, Space, ArrowUp/Down/Left/Right, Home, End, PageUp, )"
     R"(PageDown, or one character.","inputSchema":{"additionalProperties":false,)"
     R"("properties":{"app":)" APP_PROP
     R"(,"key":{"description":"Key name or a single character.","type":"string"},)"
     R"("modifiers":{"items":{"enum":["cmd","shift","alt","ctrl"],"type":"string"},)"
     R"("type":"array"},"target":{"description":"Optional selector to focus before the key.",)"
     R"("type":"string"},"window":)" WINDOW_PROP
     R"(},"required":["key"],"type":"object"},"name":"press_key"})"},

    {"scroll",
     R"J({"description":"Scroll a scroll view (or the largest one on screen) in a direction.",)J"
     R"("inputSchema":{"additionalProperties":false,"properties":{)"
     R"J("amount":{"description":"Distance in points (default 300).","type":"number"},)J"
     R"("app":)" APP_PROP R"(,"direction":{"description":"down reveals content below.",)"
     R"("enum":["up","down","left","right"],"type":"string"},)"
     R"("target":{"description":"Optional selector of the scroll view or an element inside )"
     R"(it.","type":"string"},"window":)" WINDOW_PROP
     R"(},"required":["direction"],"type":"object"},"name":"scroll"})"},

    {"wait_for",
     R"J({"description":"Wait until an element appears (visible) or disappears (gone).",)J"
     R"("inputSchema":{"additionalProperties":false,"properties":{"app":)" APP_PROP
     R"(,"state":{"description":"Default visible.","enum":["visible","gone"],"type":"string"},)"
     R"("target":)" SELECTOR_PROP
     R"(,"timeout_ms":{"description":"Default 5000.","type":"integer"},)"
     R"("window":)" WINDOW_PROP
     R"(,"within":{"description":"Optional selector of a container: only look inside it.",)"
     R"("type":"string"}},"required":["target"],"type":"object"},"name":"wait_for"})"},

    {"run_hook",
     R"J({"description":"Run a named hook the app registered (for example reset or seed). )J"
     R"(List hooks with the apps tool.","inputSchema":{"additionalProperties":false,)"
     R"("properties":{"app":)" APP_PROP
     R"(,"name":{"description":"Hook name.","type":"string"}},"required":["name"],)"
     R"("type":"object"},"name":"run_hook"})"},

    {"logs",
     R"J({"description":"Show what the app recently printed to stdout and stderr (print, )J"
     R"J(NSLog), newest last.","inputSchema":{"additionalProperties":false,"properties":{)J"
     R"("app":)" APP_PROP
     R"(,"grep":{"description":"Only lines containing this text (case-insensitive).",)"
     R"J("type":"string"},"limit":{"description":"How many lines (default 100, at most 2000).",)J"
     R"("type":"integer"},"stream":{"description":"Only this stream.",)"
     R"("enum":["stdout","stderr"],"type":"string"}},"type":"object"},"name":"logs"})"},
};

TEST(ToolsCatalogue, TwelveToolsInOrder) {
  json::Value tools = definitions();
  ASSERT_TRUE(tools.is_array());
  ASSERT_EQ(tools.size(), 12u);
  std::vector<std::string> names;
  for (const json::Value& t : *tools.as_array()) names.emplace_back(t["name"].string_or("?"));
  EXPECT_EQ(names, (std::vector<std::string>{"apps", "launch", "attach", "inspect", "screenshot",
                                             "click", "fill", "press_key", "scroll", "wait_for",
                                             "run_hook", "logs"}));
}

TEST(ToolsCatalogue, EachToolByteForByte) {
  json::Value tools = definitions();
  ASSERT_EQ(tools.size(), std::size(kCatalogue));
  for (std::size_t i = 0; i < std::size(kCatalogue); ++i) {
    SCOPED_TRACE(kCatalogue[i].name);
    EXPECT_EQ(json::dump(tools.at(i)), kCatalogue[i].json);
  }
}

TEST(ToolsCatalogue, SchemaShapes) {
  json::Value tools = definitions();
  auto schema = [&](std::size_t i) -> const json::Value& { return tools.at(i)["inputSchema"]; };
  // apps has no properties and no required; launch has an empty required list.
  EXPECT_EQ(schema(0)["properties"].size(), 0u);
  EXPECT_FALSE(schema(0).contains("required"));
  ASSERT_TRUE(schema(1).contains("required"));
  EXPECT_EQ(schema(1)["required"], json::Value::array());
  for (std::size_t i : {2, 3, 4, 5, 11}) EXPECT_FALSE(schema(i).contains("required")) << i;
  EXPECT_FALSE(schema(7)["properties"]["modifiers"].contains("description"));
  // Defaults live only in the descriptions.
  EXPECT_EQ(json::dump(tools).find("\"default\""), std::string::npos);
}

TEST(ToolsCatalogue, NewValueOnEveryCallWithTheSameContent) {
  json::Value first = definitions();
  first.as_array()->clear();
  EXPECT_EQ(definitions().size(), 12u);
  EXPECT_EQ(json::dump(definitions()), json::dump(definitions()));
}

// An independent reader agrees that the catalogue is compact JSON with sorted keys and raw UTF-8.
TEST(ToolsCatalogue, CanonicalForAnIndependentReader) {
  const char* python = "/usr/bin/python3";
  if (access(python, X_OK) != 0) GTEST_SKIP() << "no " << python;
  char dir_template[] = "/tmp/oculet-catalogue-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::filesystem::path dir = dir_template;
  std::string text = json::dump(definitions());
  std::ofstream(dir / "tools.json", std::ios::binary) << text;
  std::string command = std::string(python) +
                        " -c 'import json,sys; s=open(sys.argv[1],encoding=\"utf-8\").read(); "
                        "t=json.dumps(json.loads(s),sort_keys=True,separators=(\",\",\":\"),"
                        "ensure_ascii=False); sys.exit(0 if s==t else 1)' " +
                        (dir / "tools.json").string();
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::filesystem::remove_all(dir);
}

TEST(ToolsCatalogue, Property) {
  EXPECT_EQ(json::dump(property("integer", "Process id.")),
            R"({"description":"Process id.","type":"integer"})");
}

TEST(ToolsCatalogue, TextArg) {
  struct Case {
    const char* arguments;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {R"({"app":"Notes"})", "Notes"},
      {R"({"app":"  Notes "})", "  Notes "},
      {R"({"app":""})", std::nullopt},
      {R"({"app":"   "})", std::nullopt},
      {R"({"app":"\u00a0\u2003\n"})", std::nullopt},
      {R"({"app":12})", std::nullopt},
      {R"({"app":null})", std::nullopt},
      {R"({"other":"x"})", std::nullopt},
      {R"(null)", std::nullopt},
      {R"(["app"])", std::nullopt},
  };
  for (const Case& c : cases) {
    auto arguments = json::parse(c.arguments);
    ASSERT_TRUE(arguments.has_value()) << c.arguments;
    EXPECT_EQ(text_arg(*arguments, "app"), c.expected) << c.arguments;
  }
}

}  // namespace
}  // namespace oculet_mcp::tools
