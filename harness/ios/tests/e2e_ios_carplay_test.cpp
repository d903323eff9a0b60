// The CarPlay window of oculet-fixture-ios (see its `carplay` commands at the top of
// platform/fixture/ios_main.cpp): registered from the app, listed, inspected and pressed through
// the MCP tools, and announced in hello when the app connected it before the hub was there.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "../../tests/e2e_harness_agent.h"

namespace {

using namespace std::chrono_literals;
using Oculet::testing::AgentOnFixture;
using Oculet::testing::FixtureApp;
using Oculet::testing::TestHub;
namespace json = oculet::json;

// Ids drawn from the process-wide counter ("#_7") depend on what was listed before.
std::string withoutCounterMarks(const std::string& text) {
  static const std::regex marked("#_[0-9a-z]+'*");
  return std::regex_replace(text, marked, "#_");
}

const std::string kNotConnected =
    "CarPlay isn't connected. Connect it (Simulator: I/O > External Displays > CarPlay) and call "
    "Oculet.registerCarPlay(_:) from your CarPlay scene delegate";

TEST(IOSCarPlay, HelloAndWindowsOnTheAppLink) {
  oculet_test::TempDir tmp;
  FixtureApp app({{"OCULET_MCP_DIR", tmp.path().string()}}, {"--scene", "act"});
  app.command("carplay connect\n");
  ASSERT_TRUE(app.out().waitForText("carplay connected\n", 20s)) << app.out().text();
  // The hub comes after: the first hello already names CarPlay, last.
  TestHub hub((tmp / "hub.sock").string());
  const json::Value hello = hub.method("hello", 60s);
  EXPECT_EQ(json::dump(hello["params"]["toolkits"]), R"(["uikit","carplay"])") << json::dump(hello);
  hub.send(json::Object{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "windows"}});
  const json::Value windows = hub.response(1)["result"]["windows"];
  ASSERT_EQ(windows.size(), 2u) << json::dump(windows);
  EXPECT_EQ(json::dump(windows.at(1)),
            R"({"frame":{"h":480,"w":800,"x":0,"y":0},"id":"carplay","key":false,)"
            R"("title":"CarPlay: Music"})");
  app.command("carplay push grid\n");
  ASSERT_TRUE(app.out().waitForText("carplay pushed grid\n", 10s));
  hub.send(json::Object{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "windows"}});
  EXPECT_EQ(hub.response(2)["result"]["windows"].at(1)["title"], json::Value("CarPlay: Grid"));
  // A navigation app's map window is one more ordinary window, listed before CarPlay's entry.
  app.command("carplay connect map\n");
  ASSERT_TRUE(app.out().waitForText("carplay connected with a map window\n", 10s));
  hub.send(json::Object{{"jsonrpc", "2.0"}, {"id", 4}, {"method", "windows"}});
  const json::Value withMap = hub.response(4)["result"]["windows"];
  ASSERT_EQ(withMap.size(), 3u) << json::dump(withMap);
  EXPECT_EQ(json::dump(withMap.at(1)["frame"]), R"({"h":480,"w":800,"x":0,"y":0})");
  EXPECT_EQ(withMap.at(1)["foreground"], json::Value(true));
  EXPECT_EQ(withMap.at(2)["id"], json::Value("carplay"));
  hub.send(json::Object{{"jsonrpc", "2.0"},
                        {"id", 5},
                        {"method", "tree"},
                        {"params", json::Object{{"window", withMap.at(1)["id"]}}}});
  EXPECT_NE(json::dump(hub.response(5)["result"]).find(R"("id":"map")"), std::string::npos);
  // Unregistered, the entries are gone.
  app.command("carplay disconnect\n");
  ASSERT_TRUE(app.out().waitForText("carplay disconnected\n", 10s));
  hub.send(json::Object{{"jsonrpc", "2.0"}, {"id", 3}, {"method", "windows"}});
  EXPECT_EQ(hub.response(3)["result"]["windows"].size(), 1u);
  // So is it once the app lets its interface controller go: the bridge holds it weakly.
  app.command("carplay connect\n");
  app.command("carplay release\n");
  ASSERT_TRUE(app.out().waitForText("carplay released\n", 10s));
  hub.send(json::Object{{"jsonrpc", "2.0"}, {"id", 6}, {"method", "windows"}});
  EXPECT_EQ(hub.response(6)["result"]["windows"].size(), 1u);
}

class CarPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    agent.app().command("carplay connect\n");
    ASSERT_TRUE(agent.app().out().waitForText("carplay connected\n", 20s));
  }
  void command(const std::string& line, const std::string& answer) {
    agent.app().command(line + "\n");
    ASSERT_TRUE(agent.app().out().waitForText(answer + "\n", 10s)) << agent.app().out().text();
  }
  std::string act(const std::string& tool, json::Object arguments) {
    arguments.emplace("window", "carplay");
    std::string text(agent.tool(tool, arguments)["content"].at(0)["text"].string_or(""));
    if (auto at = text.rfind("\n["); at != std::string::npos && text.ends_with(")]")) {
      text.resize(at);
    }
    return withoutCounterMarks(text);
  }
  std::string inspect() {
    std::string text = agent.text("inspect", json::Object{{"window", "carplay"}});
    // The outline follows the target's line and the window list.
    text = text.substr(text.find('\n') + 1);
    if (text.starts_with("windows: ")) text = text.substr(text.find('\n') + 1);
    return withoutCounterMarks(text);
  }
  bool printed(const std::string& line) { return agent.app().out().waitForText(line + "\n", 10s); }

  AgentOnFixture agent{{"--scene", "act"}};
};

TEST_F(CarPlay, TheTreeAndItsPresses) {
  // The root template's group, its bar button and rows; ids from userInfo, repeated with @2; the
  // header, which has no element, by its place in the group.
  const std::string outline = inspect();
  EXPECT_EQ(outline,
            "window \"CarPlay\" #carplay\n"
            "  list \"Music\" #music\n"
            "    button \"Edit\" #_\n"
            "    text \"Recent\" #music._2\n"
            "    row \"Song A\" = \"Artist\" #song\n"
            "    row \"Song B\" #song@2\n"
            "    row \"Off\" #music.r3 [disabled]\n"
            "    row #music.r4\n"
            "    row \"Silent\" #music.r5\n");
  // Every capture builds new nodes; the text row keeps its id, so a press reaches it.
  EXPECT_EQ(inspect(), outline);
  EXPECT_EQ(act("click", {{"target", "\"Recent\""}}),
            "unsupported: text \"Recent\" can't be pressed");
  EXPECT_EQ(act("click", {{"target", "#music._2"}}),
            "unsupported: text \"Recent\" can't be pressed");
  EXPECT_EQ(act("click", {{"target", "#song@2"}}),
            "clicked row \"Song B\" #song@2 \u2014 selected list item Song B");
  EXPECT_TRUE(printed("carplay selected Song B"));
  EXPECT_EQ(act("click", {{"target", "\"Edit\""}}),
            "clicked button \"Edit\" #_ \u2014 pressed button \"Edit\"");
  EXPECT_TRUE(printed("carplay pressed Edit"));
  EXPECT_EQ(act("click", {{"target", "#music.r3"}}), "failed: Off is disabled");
  EXPECT_EQ(act("click", {{"target", "#music.r5"}}), "unsupported: this list item has no handler");
  EXPECT_EQ(act("click", {{"target", "#music"}}), "unsupported: list \"Music\" can't be pressed");

  // Pushed: the list is covered and a back button appears.
  command("carplay push grid", "carplay pushed grid");
  const std::string grid = inspect();
  EXPECT_NE(grid.find("  list \"Music\" #music (covered)\n"), std::string::npos) << grid;
  EXPECT_NE(grid.find("  group \"Grid\" #_"), std::string::npos) << grid;
  EXPECT_NE(grid.find("    button \"Gone\" #_"), std::string::npos) << grid;
  EXPECT_NE(grid.find("  button \"Back\" #carplay-back\n"), std::string::npos) << grid;
  EXPECT_EQ(act("click", {{"target", "\"Song A\""}}),
            "failed: Song A is under another template or an alert; dismiss that first");
  EXPECT_EQ(act("click", {{"target", "\"Gone\""}}), "failed: Gone is disabled");
  EXPECT_EQ(act("click", {{"target", "\"Star\""}}),
            "clicked button \"Star\" #_ \u2014 pressed button \"Star\"");
  EXPECT_TRUE(printed("carplay pressed Star"));

  // An alert covers everything below it, the back button too.
  command("carplay alert", "carplay alerted");
  EXPECT_EQ(act("click", {{"target", "#carplay-back"}}),
            "failed: Back is under another template or an alert; dismiss that first");
  EXPECT_EQ(act("click", {{"target", "\"OK\""}}),
            "clicked button \"OK\" #_ \u2014 pressed button \"OK\"");
  EXPECT_TRUE(printed("carplay pressed OK"));
  command("carplay dismiss", "carplay dismissed");
  EXPECT_EQ(act("click", {{"target", "#carplay-back"}}),
            "clicked button \"Back\" #carplay-back \u2014 went back");
  EXPECT_EQ(inspect().find("Back"), std::string::npos);

  // Search takes text through its delegate; scrolling needs a real window.
  command("carplay push search", "carplay pushed search");
  EXPECT_EQ(act("fill", {{"target", "role:textfield"}, {"text", "jazz"}}),
            "filled textfield \"Search\" #_ with \"jazz\" \u2014 searched for \"jazz\"");
  EXPECT_TRUE(printed("carplay searched \"jazz\""));
  EXPECT_EQ(act("scroll", {{"direction", "down"}}),
            "unsupported: CarPlay templates support press and fill (search); scroll needs a real "
            "window (pass the CPWindow to registerCarPlay)");
  EXPECT_EQ(act("fill", {{"target", "#music"}, {"text", "x"}}),
            "unsupported: only a CarPlay search field takes text");

  // After disconnecting: gone from the list, and inspect says how to connect.
  command("carplay disconnect", "carplay disconnected");
  json::Value gone = agent.tool("inspect", json::Object{{"window", "carplay"}});
  EXPECT_TRUE(AgentOnFixture::isError(gone));
  EXPECT_EQ(gone["content"].at(0)["text"].string_or(""), "not_found: " + kNotConnected);
}

// The other templates' rows, each pushed on the list and pressed through its handler or delegate.
TEST_F(CarPlay, PlacesInformationNowPlayingAndMapTemplates) {
  command("carplay push poi", "carplay pushed poi");
  std::string tree = inspect();
  EXPECT_NE(tree.find("  list \"Places\" #_\n    row \"Cafe\" = \"Open\" #_.r1\n"),
            std::string::npos)
      << tree;
  EXPECT_EQ(act("click", {{"target", "\"Cafe\""}}),
            "clicked row \"Cafe\" #_.r1 \u2014 selected Cafe");
  EXPECT_TRUE(printed("carplay point Cafe"));

  command("carplay push info", "carplay pushed info");
  tree = inspect();
  EXPECT_NE(tree.find("  group \"About\" #_\n    text \"Version\" = \"1.0\" #_._1\n"
                      "    button \"More\" #_\n"),
            std::string::npos)
      << tree;
  EXPECT_EQ(act("click", {{"target", "\"More\""}}),
            "clicked button \"More\" #_ \u2014 pressed button \"More\"");
  EXPECT_TRUE(printed("carplay pressed More"));

  command("carplay push playing", "carplay pushed playing");
  tree = inspect();
  EXPECT_NE(tree.find("  group \"Now Playing\" #_\n    button \"Shuffle\" #_\n"
                      "    button \"Repeat\" #_\n    button \"Button 3\" #_\n"),
            std::string::npos)
      << tree;
  EXPECT_EQ(act("click", {{"target", "\"Shuffle\""}}),
            "unsupported: this CPNowPlayingShuffleButton has no handler");

  command("carplay push map", "carplay pushed map");
  tree = inspect();
  EXPECT_NE(tree.find("  group \"Map\" #_\n    button \"Map button 1\" #_\n"), std::string::npos)
      << tree;
  EXPECT_EQ(act("click", {{"target", "\"Map button 1\""}}),
            "clicked button \"Map button 1\" #_ \u2014 pressed button \"Map button 1\"");
  EXPECT_TRUE(printed("carplay pressed Zoom"));
  // The window list that inspect shows names the top template.
  const std::string listed = agent.text("inspect", json::Object{{"window", "carplay"}});
  EXPECT_NE(listed.find("\"CarPlay: Map\""), std::string::npos) << listed;
}

TEST(IOSCarPlayTabs, BelowIOS17NoTabIsSelected) {
  for (const char* version : {"16.4", "17.0"}) {
    AgentOnFixture agent({"--scene", "act"}, {{"OCULET_PLATFORM_IOS_VERSION", version}});
    agent.app().command("carplay connect\ncarplay push tabs\n");
    ASSERT_TRUE(agent.app().out().waitForText("carplay pushed tabs\n", 20s));
    const std::string tree = agent.text("inspect", json::Object{{"window", "carplay"}});
    const json::Value pressed = agent.tool(
        "click", json::Object{{"target", "role:tab \"Up next\""}, {"window", "carplay"}});
    const std::string text(pressed["content"].at(0)["text"].string_or(""));
    if (std::string(version) == "16.4") {
      EXPECT_NE(tree.find("    tab \"Up next\" #queue\n"), std::string::npos) << tree;
      EXPECT_EQ(tree.find("[selected]"), std::string::npos) << tree;
      EXPECT_EQ(text, "unsupported: selecting a CarPlay tab needs iOS 17");
    } else {
      EXPECT_NE(tree.find("    tab \"Up next\" #queue [selected]\n"), std::string::npos) << tree;
      EXPECT_TRUE(text.starts_with("clicked tab \"Up next\" #queue \u2014 selected tab Up next"))
          << text;
    }
  }
}

}  // namespace
