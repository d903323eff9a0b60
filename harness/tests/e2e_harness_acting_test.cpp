// Acting on the fixture's "act" scene (see platform/fixture/scenes.cpp) end to end: through the MCP
// tools (agent, oculet-mcp, the real hub, the harness preloaded into the fixture), and the
// harness's own refusals on its app link, where the tools' checks would stop them first.
#include <gtest/gtest.h>

#include <string>

#include "e2e_harness_agent.h"

namespace {

using namespace std::chrono_literals;
using Oculet::testing::AgentOnFixture;
using Oculet::testing::decodePicture;
using Oculet::testing::FixtureApp;
using Oculet::testing::TestHub;
namespace json = oculet::json;

class HarnessActing : public ::testing::Test {
 protected:
  // The tool's text without the target summary line that follows it.
  std::string act(const std::string& tool, json::Value arguments) {
    json::Value result = agent.tool(tool, std::move(arguments));
    std::string text(result["content"].at(0)["text"].string_or(""));
    const std::string summary = "\n[" + agent.target() + " (oculet-fixture, macos)]";
    if (text.ends_with(summary)) text.resize(text.size() - summary.size());
    return text;
  }
  // True once the app has printed `line` on its standard output.
  bool printed(const std::string& line) { return agent.app().out().waitForText(line + "\n", 10s); }

  AgentOnFixture agent{{"--scene", "act"}};
};

TEST_F(HarnessActing, ClickPressAndSynthesizedClicks) {
  // A control is clicked directly and runs its action.
  EXPECT_EQ(act("click", json::Object{{"target", "role:button \"Greet\""}}),
            "clicked button \"Greet\" #_1 \u2014 clicked NSButton");
  EXPECT_TRUE(printed("clicked Greet"));
  // An element that answers only accessibility is pressed through it.
  EXPECT_EQ(act("click", json::Object{{"target", "\"Launch\""}}),
            "clicked button \"Launch\" #_2 \u2014 pressed button via accessibility");
  EXPECT_TRUE(printed("pressed Launch"));
  // A plain view gets a click at its centre, delivered before the reply: the canvas (200 x 100)
  // reports it in its own coordinates.
  EXPECT_EQ(act("click", json::Object{{"target", "\"Canvas\""}}),
            "clicked image \"Canvas\" #_5 \u2014 clicked at the center of image");
  EXPECT_TRUE(printed("canvas mouseDown at (100, 50)\ncanvas mouseUp at (100, 50)"))
      << agent.app().out().text();
  // A click at a window point: the canvas lies at (20, 60).
  EXPECT_EQ(act("click", json::Object{{"x", 30}, {"y", 70.5}}),
            "clicked at (30, 70.5) \u2014 clicked at (30.0, 70.5)");
  EXPECT_TRUE(printed("canvas mouseDown at (10, 10.5)\ncanvas mouseUp at (10, 10.5)"));
  // Coordinates far off or tiny: the server writes their shortest digits, the harness plain
  // decimals.
  EXPECT_EQ(act("click", json::Object{{"x", 1e16}, {"y", 1.5e-7}}),
            "clicked at (1e16, 1.5e-7) \u2014 clicked at (10000000000000000.0, 0.00000015)");
  // A checkbox toggles.
  EXPECT_EQ(act("click", json::Object{{"target", "\"Enabled\""}}),
            "clicked checkbox \"Enabled\" #_4 \u2014 clicked NSButton");
  EXPECT_TRUE(printed("checkbox Enabled 1"));
}

TEST_F(HarnessActing, FillCountsUserPerceivedCharacters) {
  // e and a combining acute accent, then a family joined from four people: two characters.
  const std::string text = "e\u0301\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
  EXPECT_EQ(
      act("fill", json::Object{{"target", "#field"}, {"text", text}}),
      "filled textfield \"Type here\" #field with \"" + text + "\" \u2014 typed 2 characters");
  // The field holds the text and keeps the focus.
  EXPECT_NE(
      agent.text("inspect").find("  textfield \"Type here\" = \"" + text + "\" #field [focused]\n"),
      std::string::npos);
  // Filling replaces the whole text; an empty text clears it.
  EXPECT_EQ(act("fill", json::Object{{"target", "#field"}, {"text", "abc"}}),
            "filled textfield \"Type here\" #field with \"abc\" \u2014 typed 3 characters");
  EXPECT_EQ(act("fill", json::Object{{"target", "#field"}, {"text", ""}}),
            "filled textfield \"Type here\" #field with \"\" \u2014 typed 0 characters");
  EXPECT_NE(agent.text("inspect").find("  textfield \"Type here\" = \"\" #field [focused]\n"),
            std::string::npos);
  // A text view takes typing too; a button is no text field.
  EXPECT_EQ(act("fill", json::Object{{"target", "#notes"}, {"text", "two\nlines"}}),
            "filled textarea #notes with \"two\\nlines\" \u2014 typed 9 characters");
  // A label is backed by a text field but takes no editing.
  json::Value label = agent.tool("fill", json::Object{{"target", "\"Line 1\""}, {"text", "x"}});
  EXPECT_TRUE(AgentOnFixture::isError(label));
  EXPECT_EQ(label["content"].at(0)["text"],
            json::Value("unsupported: could not get a text editor for text \"Line 1\""));
  json::Value refused = agent.tool("fill", json::Object{{"target", "\"Greet\""}, {"text", "x"}});
  EXPECT_TRUE(AgentOnFixture::isError(refused));
  EXPECT_EQ(refused["content"].at(0)["text"],
            json::Value("unsupported: button \"Greet\" is not a text field"));
}

TEST_F(HarnessActing, KeysWithModifiersAndKeyEquivalents) {
  // Focus moves to the canvas, which then receives the key with its modifier.
  EXPECT_EQ(act("press_key",
                json::Object{
                    {"key", "a"}, {"modifiers", json::Array{"shift"}}, {"target", "\"Canvas\""}}),
            "pressed shift+a to image \"Canvas\" #_5 \u2014 sent to CanvasView");
  EXPECT_TRUE(
      printed("canvas keyDown code=0 flags=0x20000 chars=A\n"
              "canvas keyUp code=0 flags=0x20000 chars=A"));
  EXPECT_EQ(act("press_key", json::Object{{"key", "left"}, {"modifiers", json::Array{"alt"}}}),
            "pressed alt+ArrowLeft \u2014 sent to CanvasView");
  EXPECT_TRUE(printed("canvas keyDown code=123 flags=0xa80000 chars=U+F702"));
  // A command key equivalent reaches the main menu.
  EXPECT_EQ(act("press_key", json::Object{{"key", "n"}, {"modifiers", json::Array{"cmd"}}}),
            "pressed cmd+n \u2014 handled by the menu");
  EXPECT_TRUE(printed("menu New"));
  // Return is offered as a key equivalent first: the OK button takes it.
  EXPECT_EQ(act("press_key", json::Object{{"key", "enter"}}),
            "pressed Enter \u2014 handled as a key equivalent");
  EXPECT_TRUE(printed("clicked OK"));
  json::Value unknown = agent.tool("press_key", json::Object{{"key", "ab"}});
  EXPECT_TRUE(AgentOnFixture::isError(unknown));
  EXPECT_EQ(unknown["content"].at(0)["text"],
            json::Value("invalid_request: unknown key \"ab\"; use Enter, Tab, Escape, Backspace, "
                        "Delete, Space, arrows, Home, End, PageUp, PageDown, or one character"));
}

TEST_F(HarnessActing, ScrollStopsAtTheEnds) {
  // 20 lines in a 600-point document behind a 150-point clip view: 450 points of range.
  EXPECT_EQ(
      act("scroll", json::Object{{"direction", "down"}, {"amount", 100}, {"target", "#lines"}}),
      "scrolled scrollview #lines down by 100 \u2014 scrolled NSScrollView by (0, 100)");
  EXPECT_NE(agent.text("inspect").find("  scrollview #lines\n    text \"Line 4\""),
            std::string::npos);
  EXPECT_EQ(
      act("scroll", json::Object{{"direction", "down"}, {"amount", 1000}, {"target", "#lines"}}),
      "scrolled scrollview #lines down by 1000 \u2014 scrolled NSScrollView by (0, 350)");
  EXPECT_EQ(act("scroll", json::Object{{"direction", "down"}, {"target", "#lines"}}),
            "scrolled scrollview #lines down by 300 \u2014 scrolled NSScrollView by (0, 0)");
  EXPECT_EQ(
      act("scroll", json::Object{{"direction", "up"}, {"amount", 5000}, {"target", "#lines"}}),
      "scrolled scrollview #lines up by 5000 \u2014 scrolled NSScrollView by (0, -450)");
  EXPECT_EQ(
      act("scroll", json::Object{{"direction", "right"}, {"amount", 50}, {"target", "#lines"}}),
      "scrolled scrollview #lines right by 50 \u2014 scrolled NSScrollView by (0, 0)");
  // Without a target the largest visible scroll view scrolls; both are 200 x 150, so the first.
  EXPECT_EQ(act("scroll", json::Object{{"direction", "down"}, {"amount", 12.7}}),
            "scrolled the main scroll view down by 12.7 \u2014 scrolled NSScrollView by (0, 12)");
}

TEST_F(HarnessActing, RowSelection) {
  // An AppKit table row takes the selection through accessibility, and the click keeps it.
  EXPECT_EQ(act("click", json::Object{{"target", "role:row \"Row 3\""}}),
            "clicked row \"Row 3\" #_b.r3 \u2014 selected row \"Row 3\" via accessibility");
  EXPECT_TRUE(printed("table selection: 2"));
  // Pressing a cell selects its row.
  EXPECT_EQ(act("click", json::Object{{"target", "role:cell \"Row 5\""}}),
            "clicked cell \"Row 5\" #_b.r5.c1 \u2014 selected row \"Row 5\" via accessibility");
  EXPECT_TRUE(printed("table selection: 4"));
  EXPECT_NE(agent.text("inspect").find("      row \"Row 5\" #_b.r5 [selected]\n"),
            std::string::npos);
  // A row that only the click selects is read back after the click was delivered, and the detail
  // says the click did it.
  EXPECT_EQ(act("click", json::Object{{"target", "\"Item B\""}}),
            "clicked row \"Item B\" #_j.r2 \u2014 selected row \"Item B\" with a click");
  EXPECT_TRUE(printed("list selected Item B"));
  // A row that the app refuses gets the advice.
  EXPECT_EQ(act("click", json::Object{{"target", "\"Fixed 1\""}}),
            "clicked row \"Fixed 1\" #_k.r1 \u2014 clicked row \"Fixed 1\", but it isn't "
            "selected; try press_key ArrowDown/ArrowUp on its list");
  EXPECT_TRUE(printed("list refused Fixed 1"));
}

TEST_F(HarnessActing, RowIdsFollowTheirRowsThroughAScroll) {
  EXPECT_NE(agent.text("inspect").find("      row \"Row 3\" #_b.r3\n"), std::string::npos);
  // The table scrolls as far as it can (42 points): Row 1 leaves the screen, Row 2 shows in part.
  EXPECT_EQ(act("scroll", json::Object{{"direction", "down"}, {"amount", 48}, {"target", "#rows"}}),
            "scrolled scrollview #rows down by 48 \u2014 scrolled NSScrollView by (0, 42)");
  // The same id still names the same row.
  EXPECT_EQ(act("click", json::Object{{"target", "#_b.r3"}}),
            "clicked row \"Row 3\" #_b.r3 \u2014 selected row \"Row 3\" via accessibility");
  EXPECT_TRUE(printed("table selection: 2"));
  const std::string tree = agent.text("inspect");
  EXPECT_NE(tree.find("      row \"Row 8\" #_b.r8\n"), std::string::npos) << tree;
  EXPECT_EQ(tree.find("\"Row 1\""), std::string::npos) << tree;
  // The id of a row that is no longer shown names nothing.
  json::Value gone = agent.tool("click", json::Object{{"target", "#_b.r1"}});
  EXPECT_TRUE(AgentOnFixture::isError(gone));
  EXPECT_EQ(gone["content"].at(0)["text"],
            json::Value("no element matches \"#_b.r1\". Run inspect to see what is on screen; "
                        "ids and names must match exactly (use ~\"text\" for a partial match)."));
}

TEST_F(HarnessActing, AppearanceAndResize) {
  const std::string suffix = " [" + agent.target() + " (oculet-fixture, macos)]";
  const std::string drawn =
      "screenshot of window (key), drawn by the app at 1\u00d7: its own window only, without the "
      "keyboard, system UI or anything on top";
  // Dark, and a size below the window's own minimum of 400 x 300: the window keeps its limit.
  json::Value shot = agent.tool(
      "screenshot", json::Object{{"source", "app"},
                                 {"appearance", "dark"},
                                 {"size", json::Object{{"width", 300}, {"height", 200}}}});
  EXPECT_EQ(shot["content"].at(1)["text"],
            json::Value(drawn +
                        "; the app is in dark mode; window w1 is 400 \u00d7 300 points (the "
                        "window limits its own size)" +
                        suffix));
  // The content under the 28-point title bar, on the dark window background.
  auto dark = decodePicture(shot, {"5,5"});
  EXPECT_EQ(dark.width, 400);
  EXPECT_EQ(dark.height, 272);
  ASSERT_EQ(dark.pixels.size(), 1u);
  EXPECT_NE(dark.pixels[0], "#ECECECFF");

  // A size the window takes, to the nearest point in the text only; back to the system's look.
  shot = agent.tool("screenshot",
                    json::Object{{"source", "app"},
                                 {"appearance", "system"},
                                 {"size", json::Object{{"width", 640.3}, {"height", 480}}}});
  EXPECT_EQ(shot["content"].at(1)["text"],
            json::Value(drawn +
                        "; the app follows the system appearance; window w1 is 640 \u00d7 "
                        "480 points" +
                        suffix));
  auto light = decodePicture(shot, {"5,5"});
  EXPECT_EQ(light.height, 452);
  EXPECT_EQ(light.pixels, std::vector<std::string>{"#ECECECFF"});

  // A size past any window's is refused before anything changes, and later shots still work.
  EXPECT_EQ(agent.text("screenshot",
                       json::Object{{"source", "app"},
                                    {"appearance", "dark"},
                                    {"size", json::Object{{"width", 1e9}, {"height", 1e9}}}}),
            "size 1000000000 x 1000000000 is larger than a window can be (at most 10000 x 10000 "
            "points)");
  shot = agent.tool("screenshot", json::Object{{"source", "app"}});
  EXPECT_EQ(decodePicture(shot, {"5,5"}).pixels, std::vector<std::string>{"#ECECECFF"});

  // A window in full screen is not resized.
  // The window goes full screen in its own time, which nothing tells the test: it asks again.
  agent.app().command("fullscreen 1\n");
  ASSERT_TRUE(oculet_test::eventually([&] {
    return agent.text("screenshot",
                      json::Object{{"source", "app"},
                                   {"size", json::Object{{"width", 500}, {"height", 400}}}}) ==
           "unsupported: window w1 is full screen and can't be resized";
  }));
}

// A secret typed into a secure field is never repeated to the agent: the fill names how many
// characters went in, and a character key pressed into it is not named.
TEST(HarnessSecureField, RepliesNameNoSecret) {
  AgentOnFixture agent{{"--scene", "read"}};
  const std::string summary = "\n[" + agent.target() + " (oculet-fixture, macos)]";
  std::string filled =
      agent.text("fill", json::Object{{"target", "#password"}, {"text", "S3cret"}});
  EXPECT_EQ(filled,
            "filled securefield \"Password\" #password \u2014 typed 6 characters" + summary);
  std::string pressed = agent.text(
      "press_key",
      json::Object{{"target", "#password"}, {"key", "x"}, {"modifiers", json::Array{"shift"}}});
  EXPECT_TRUE(pressed.starts_with(
      "pressed shift+a character to securefield \"Password\" #password \u2014 "))
      << pressed;
  // Nor is a character sent to the focused secure field without a target.
  std::string focused = agent.text("press_key", json::Object{{"key", "z"}});
  EXPECT_TRUE(focused.starts_with("pressed a character \u2014 ")) << focused;
  // Named keys are no part of the secret.
  EXPECT_TRUE(agent.text("press_key", json::Object{{"target", "#password"}, {"key", "Tab"}})
                  .starts_with("pressed Tab to securefield"));
  // Away from the secure field, characters are named again.
  EXPECT_TRUE(agent.text("press_key", json::Object{{"key", "z"}}).starts_with("pressed z \u2014 "));
}

// The harness's own checks of the act request, seen on its app link from the python3-websockets
// hub of test_hub.py: the tools refuse these before they reach the app.
TEST(HarnessActRefusals, ExactTexts) {
  oculet_test::TempDir tmp;
  TestHub hub((tmp / "hub.sock").string());
  FixtureApp app({{"OCULET_MCP_DIR", tmp.path().string()}}, {"--scene", "act"});
  ASSERT_FALSE(hub.method("hello", 60s).is_null());
  struct Case {
    json::Object params;
    std::string error;
  };
  const Case cases[] = {
      {{{"action", "Press"}},
       R"({"code":-32602,"data":{"kind":"invalid_request"},"message":"unknown action \"Press\"; )"
       R"(use press, pressAt, fill, key, focus, scroll, appearance or resize"})"},
      {{{"action", "appearance"}, {"appearance", "Dark"}},
       R"({"code":-32602,"data":{"kind":"invalid_request"},"message":"appearance must be light, )"
       R"(dark or system, not \"Dark\""})"},
      {{{"action", "resize"}, {"width", 0.5}, {"height", 300}},
       R"({"code":-32602,"data":{"kind":"invalid_request"},"message":"resize needs width and )"
       R"(height in points, each at least 1"})"},
      // Larger than the window may be: refused, and the window keeps its frame.
      {{{"action", "resize"}, {"width", 20000}, {"height", 300}},
       R"({"code":-32602,"data":{"kind":"invalid_request"},"message":"size 20000 x 300 is larger )"
       R"x(than window w1 can be (at most 10000 x 10000 points)"})x"},
      {{{"action", "resize"}, {"width", "800"}, {"height", 600}},
       R"({"code":-32602,"data":{"kind":"invalid_request"},"message":"resize needs width and )"
       R"(height in points, each at least 1"})"},
      {{{"action", "pressAt"}, {"x", 1}},
       R"({"code":-32602,"data":{"kind":"invalid_request"},"message":"pressAt needs numeric x )"
       R"(and y"})"},
      {{{"action", "fill"}, {"node", "field"}},
       R"({"code":-32602,"data":{"kind":"invalid_request"},"message":"fill needs \"text\""})"},
      {{{"action", "fill"}, {"text", "x"}},
       R"({"code":-32602,"data":{"kind":"invalid_request"},"message":"missing \"node\""})"},
      {{{"action", "press"}, {"node", "nope"}},
       R"({"code":-32001,"data":{"kind":"not_found"},"message":"no element with id \"nope\" in )"
       R"(window w1; the UI may have changed, inspect again"})"},
      {{{"action", "key"}, {"key", "a"}, {"modifiers", json::Array{"hyper"}}},
       R"({"code":-32602,"data":{"kind":"invalid_request"},"message":"unknown modifier \"hyper\"; )"
       R"(use cmd, shift, alt or ctrl"})"},
  };
  int id = 1;
  for (const Case& c : cases) {
    hub.send(json::Object{{"jsonrpc", "2.0"}, {"id", id}, {"method", "act"}, {"params", c.params}});
    EXPECT_EQ(json::dump(hub.response(id)["error"]), c.error) << json::dump(c.params);
    ++id;
  }
  // Focus: a text input by its role, a view that accepts first responder by its class.
  hub.send(json::Object{{"jsonrpc", "2.0"}, {"id", ++id}, {"method", "tree"}});
  const json::Value tree = hub.response(id)["result"];
  std::string canvas;
  for (std::size_t i = 0; i < tree["root"]["children"].size(); ++i) {
    const json::Value& child = tree["root"]["children"].at(i);
    if (child["name"] == json::Value("Canvas")) canvas = std::string(child["id"].string_or(""));
  }
  ASSERT_FALSE(canvas.empty()) << json::dump(tree);
  for (auto [node, detail] : {std::pair{std::string("field"), "focused textfield"},
                              std::pair{canvas, "focused CanvasView"}}) {
    hub.send(json::Object{{"jsonrpc", "2.0"},
                          {"id", ++id},
                          {"method", "act"},
                          {"params", json::Object{{"action", "focus"}, {"node", node}}}});
    EXPECT_EQ(hub.response(id)["result"]["detail"], json::Value(detail)) << node;
  }
  // Scrolling without a node or distances moves nothing.
  hub.send(json::Object{{"jsonrpc", "2.0"},
                        {"id", ++id},
                        {"method", "act"},
                        {"params", json::Object{{"action", "scroll"}}}});
  EXPECT_EQ(hub.response(id)["result"]["detail"], json::Value("scrolled NSScrollView by (0, 0)"));
  ++id;
  // Accepted ones answer with their detail.
  hub.send(
      json::Object{{"jsonrpc", "2.0"},
                   {"id", id},
                   {"method", "act"},
                   {"params", json::Object{{"action", "resize"}, {"width", 1}, {"height", 1}}}});
  EXPECT_EQ(json::dump(hub.response(id)["result"]),
            "{\"detail\":\"window w1 is 400 \u00d7 300 points (the window limits its own size)\"}");
}

}  // namespace
