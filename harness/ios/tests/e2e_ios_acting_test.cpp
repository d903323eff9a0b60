// Acting on oculet-fixture-ios's "act" scene (see the top of platform/fixture/ios_main.cpp)
// through the MCP tools, end to end: agent, oculet-mcp, the real hub, and
// OculetInject.framework/OculetInject preloaded into the fixture. "Bare" runs hide IOKit's HID
// functions, so that no touch can be synthesized.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "../../tests/e2e_harness_agent.h"

namespace {

using namespace std::chrono_literals;
using Oculet::testing::AgentOnFixture;
using Oculet::testing::FixtureApp;
using Oculet::testing::TestHub;
namespace json = oculet::json;

const std::pair<std::string, std::string> kBare{
    "OCULET_PLATFORM_HIDDEN_SYMBOLS",
    "IOHIDEventCreateDigitizerEvent,IOHIDEventCreateDigitizerFingerEventWithQuality,"
    "IOHIDEventSetIntegerValue,IOHIDEventAppendEvent"};

class Acting {
 public:
  explicit Acting(std::vector<std::pair<std::string, std::string>> env = {},
                  std::vector<std::string> args = {"--scene", "act"})
      : agent(std::move(args), std::move(env)) {}

  // The tool's text without the target summary line that follows it.
  std::string act(const std::string& tool, json::Value arguments) {
    json::Value result = agent.tool(tool, std::move(arguments));
    std::string text(result["content"].at(0)["text"].string_or(""));
    if (auto at = text.rfind("\n["); at != std::string::npos && text.ends_with(")]")) {
      text.resize(at);
    }
    return text;
  }
  // True once the app has printed `lines` on its standard output.
  bool printed(const std::string& lines) {
    return agent.app().out().waitForText(lines + "\n", 10s);
  }
  int count(const std::string& line) {
    const std::string out = agent.app().out().text();
    int n = 0;
    for (auto at = out.find(line + "\n"); at != std::string::npos;
         at = out.find(line + "\n", at + 1)) {
      ++n;
    }
    return n;
  }
  std::string outline() { return agent.text("inspect"); }

  AgentOnFixture agent;
};

TEST(IOSActing, ClickTouchesAsAFingerWould) {
  Acting a;
  // One touch-up-inside and the primary action, before the reply; the point is truncated.
  EXPECT_EQ(a.act("click", json::Object{{"target", "#greet"}}),
            "clicked button \"Greet\" #greet \u2014 tapped button at (61, 75)");
  EXPECT_TRUE(a.printed("greet touch-up-inside\ngreet primary action"));
  // An element that is no view activates without a touch.
  EXPECT_EQ(a.act("click", json::Object{{"target", "#star"}}),
            "clicked button \"Star\" #star \u2014 activated button via accessibility");
  EXPECT_TRUE(a.printed("star activated"));
  json::Value off = a.agent.tool("click", json::Object{{"target", "#off"}});
  EXPECT_TRUE(AgentOnFixture::isError(off));
  EXPECT_EQ(off["content"].at(0)["text"], json::Value("failed: button \"Off\" is disabled"));
  // A covered button is touched where a finger would touch it; the agent is told it is covered.
  EXPECT_EQ(a.act("click", json::Object{{"target", "#behind"}}),
            "clicked button \"Behind\" #behind \u2014 tapped button at (270, 75)\n"
            "note: this element is covered by something else (a sheet or another screen); the "
            "press may not reach what you expect.");
  // A button that slides for a second is touched where it comes to rest.
  a.agent.app().command("slide\n");
  EXPECT_EQ(a.act("click", json::Object{{"target", "#slide"}}),
            "clicked button \"Slide\" #slide \u2014 tapped button at (200, 115)");
  EXPECT_TRUE(a.printed("slide touched at x 160"));
  // A point goes to whatever view is there: the pad's tap recognizer, in its own points.
  EXPECT_EQ(a.act("click", json::Object{{"x", 100}, {"y", 200}}),
            "clicked at (100, 200) \u2014 tapped at (100.0, 200.0)");
  EXPECT_TRUE(a.printed("pad tapped at (20, 20)"));
  // Rows and items are selected by their lists, which tell their delegates.
  EXPECT_EQ(a.act("click", json::Object{{"target", "\"Row 2\""}}),
            "clicked row \"Row 2\" #rows.r2 \u2014 tapped row at (195, 466)");
  EXPECT_TRUE(a.printed("selected row 1"));
  EXPECT_EQ(a.act("click", json::Object{{"target", "\"Tile 3\""}}),
            "clicked cell \"Tile 3\" #tiles.c3 \u2014 tapped cell at (270, 655)");
  EXPECT_TRUE(a.printed("selected item 2"));
  EXPECT_EQ(a.count("greet touch-up-inside"), 1);
}

}  // namespace
