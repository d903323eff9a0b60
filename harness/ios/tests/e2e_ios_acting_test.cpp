// Acting on oculet-fixture-ios's "act" scene (see the top of platform/fixture/ios_main.cpp)
// through the MCP tools, end to end: agent, oculet-mcp, the real hub, and
// OculetInject.framework/OculetInject preloaded into the fixture. "Bare" runs hide IOKit's HID
// functions, so that no touch can be synthesized.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>
#include <string>
#include <tuple>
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
  // Handled before the reply: the app prints a line asked for afterwards only after them.
  a.agent.app().command("print stdout replied\n");
  EXPECT_TRUE(a.printed("greet touch-up-inside\ngreet primary action\nreplied"));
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
  EXPECT_EQ(a.count("behind touched"), 0) << "the finger lands on what covers it";
  // A button that slides for a second is touched where it comes to rest.
  a.agent.app().command("slide\n");
  ASSERT_TRUE(a.printed("slide started"));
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
            "clicked cell \"Tile 3\" #tiles.c3 \u2014 tapped cell at (270, 745)");
  EXPECT_TRUE(a.printed("selected item 2"));
  EXPECT_EQ(a.count("greet touch-up-inside"), 1);
}

TEST(IOSActing, BareFallsBackToActionsWithoutTouches) {
  Acting a({kBare});
  EXPECT_EQ(a.act("click", json::Object{{"target", "#greet"}}),
            "clicked button \"Greet\" #greet \u2014 sent the UIButton's primary action");
  EXPECT_TRUE(a.printed("greet primary action"));
  EXPECT_EQ(a.act("click", json::Object{{"target", "#star"}}),
            "clicked button \"Star\" #star \u2014 activated button via accessibility");
  EXPECT_EQ(a.act("click", json::Object{{"target", "\"Row 3\""}}),
            "clicked row \"Row 3\" #rows.r3 \u2014 selected table row 2");
  EXPECT_TRUE(a.printed("selected row 2"));
  EXPECT_EQ(a.act("click", json::Object{{"target", "#tiles.c2"}}),
            "clicked cell \"Tile 2\" #tiles.c2 \u2014 selected collection item 1");
  EXPECT_TRUE(a.printed("selected item 1"));
  json::Value point = a.agent.tool("click", json::Object{{"x", 100}, {"y", 200}});
  EXPECT_TRUE(AgentOnFixture::isError(point));
  EXPECT_EQ(point["content"].at(0)["text"],
            json::Value("unsupported: can't synthesize touches here: IOKit HID event functions "
                        "are not available. Target an element instead of a point."));
  json::Value pad = a.agent.tool("click", json::Object{{"target", "#pad"}});
  EXPECT_EQ(pad["content"].at(0)["text"].string_or(""),
            std::string("unsupported: can't press text \"Pad\": IOKit HID event functions are "
                        "not available, and it has no activate action, control action or cell "
                        "to select"));
  // Scrolling sets the offset, clamped to the content (20 rows of 44 in 300 points).
  EXPECT_EQ(
      a.act("scroll", json::Object{{"direction", "down"}, {"amount", 1000}, {"target", "#rows"}}),
      "scrolled list #rows down by 1000 \u2014 scrolled by (0, 580) without touches");
  // Without a target, the scroll view with the largest visible area moves.
  EXPECT_EQ(a.act("scroll", json::Object{{"direction", "up"}, {"amount", 100}}),
            "scrolled the main scroll view up by 100 \u2014 scrolled by (0, -100) without touches");
  // Focus comes from the first-responder request alone.
  EXPECT_EQ(a.act("fill", json::Object{{"target", "#name"}, {"text", "Bo"}}),
            "filled textfield \"Your name\" #name with \"Bo\" \u2014 typed 2 characters into "
            "UITextField");
}

TEST(IOSActing, FillReplacesTheWholeText) {
  Acting a;
  // e and a combining acute accent, then a family joined from four people: two characters.
  const std::string text = "e\u0301\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
  EXPECT_EQ(a.act("fill", json::Object{{"target", "#name"}, {"text", text}}),
            "filled textfield \"Your name\" #name with \"" + text +
                "\" \u2014 typed 2 characters into UITextField");
  EXPECT_TRUE(a.printed("name began editing"));
  EXPECT_TRUE(a.printed("name changed \"" + text + "\""));
  // Aimed at the label beside the field, the field is filled; the old text goes first.
  EXPECT_EQ(a.act("fill", json::Object{{"target", "#nameLabel"}, {"text", "Ann"}}),
            "filled text \"Name\" #nameLabel with \"Ann\" \u2014 typed 3 characters into "
            "UITextField");
  EXPECT_TRUE(a.printed("name changed \"\"\nname changed \"Ann\""));
  EXPECT_NE(a.outline().find("= \"Ann\" #name [focused]"), std::string::npos) << a.outline();
  EXPECT_EQ(a.act("fill", json::Object{{"target", "#name"}, {"text", ""}}),
            "filled textfield \"Your name\" #name with \"\" \u2014 typed 0 characters into "
            "UITextField");
  EXPECT_NE(a.outline().find("textfield \"Your name\" = \"\" #name [focused]"), std::string::npos)
      << a.outline();
  EXPECT_EQ(
      a.act("fill", json::Object{{"target", "#notes"}, {"text", "two\nlines"}}),
      "filled textarea #notes with \"two\\nlines\" \u2014 typed 9 characters into UITextView");
  EXPECT_TRUE(a.printed("notes changed \"two\nlines\""));
  // A secure field's characters are never repeated, by the server nor by the app.
  EXPECT_EQ(a.act("fill", json::Object{{"target", "#pin"}, {"text", "1234"}}),
            "filled securefield \"PIN\" #pin \u2014 typed 4 characters into UITextField");
  EXPECT_EQ(a.act("press_key", json::Object{{"key", "5"}}),
            "pressed a character \u2014 typed a character into UITextField");
  EXPECT_EQ(a.outline().find("1234"), std::string::npos);
  // A row's own cell holds no text input, and the walk up from it stops at the cell.
  json::Value row = a.agent.tool("fill", json::Object{{"target", "\"Row 1\""}, {"text", "x"}});
  EXPECT_EQ(row["content"].at(0)["text"].string_or(""),
            "unsupported: row \"Row 1\" is not a text field");
}

// A field under another view is asked to become first responder and is not tapped: the tap
// would land on what lies over it.
TEST(IOSActing, AFieldUnderAnotherViewIsFocusedWithoutATap) {
  Acting a;
  EXPECT_TRUE(a.act("fill", json::Object{{"target", "#memo"}, {"text", "x"}})
                  .starts_with("filled textfield \"Memo\" #memo with \"x\" \u2014 typed 1 "
                               "characters into UITextField"));
  EXPECT_TRUE(a.printed("memo changed \"x\""));
  EXPECT_EQ(a.count("shield tapped"), 0);
  EXPECT_EQ(a.act("press_key", json::Object{{"key", "y"}}),
            "pressed y \u2014 typed y into UITextField");
  EXPECT_TRUE(a.printed("memo changed \"xy\""));
  // A touch at the field's centre is the covering view's.
  EXPECT_EQ(a.act("click", json::Object{{"x", 305}, {"y", 160}}),
            "clicked at (305, 160) \u2014 tapped at (305.0, 160.0)");
  EXPECT_TRUE(a.printed("shield tapped"));
}

// The views a node lookup captured are let go on the main thread, also when the action took the
// last of them out of the app (UIKit's views may only be freed there). Without touches, as no
// touch event keeps the button either.
TEST(IOSActing, AViewTheActionRemovedIsFreedOnTheMainThread) {
  Acting a({kBare});
  EXPECT_EQ(a.act("click", json::Object{{"target", "#vanish"}}),
            "clicked button \"Vanish\" #vanish \u2014 sent the UIButton's primary action");
  EXPECT_TRUE(a.printed("vanish gone"));
  EXPECT_EQ(a.outline().find("Vanish"), std::string::npos);
  EXPECT_EQ(a.agent.app().err().text().find("Main Thread Checker"), std::string::npos)
      << a.agent.app().err().text();
}

// Keys go to the first responder one after another: each row's key, modifiers, the detail or
// error the agent reads, and the field's text afterwards (typed letters show where the caret is).
TEST(IOSActing, KeysThroughTheTextInputPath) {
  Acting a;
  struct Case {
    std::string key;
    json::Array modifiers;
    std::string answer;
    std::string text;
  };
  const std::string sent = " \u2014 sent ";
  // Nothing can be undone yet: cmd+z falls through to the modifiers refusal.
  a.act("click", json::Object{{"target", "#name"}});
  const std::string modifiersOnly =
      "unsupported: on iOS, keys go through the text-input path; only cmd+a/c/x/v/z are "
      "supported with modifiers";
  const Case cases[] = {
      {"z", {"cmd"}, modifiersOnly, ""},
      {"a", {}, "pressed a \u2014 typed a into UITextField", "a"},
      {"b", {"shift"}, "pressed shift+b \u2014 typed b into UITextField", "aB"},
      {"left", {}, "pressed ArrowLeft" + sent + "ArrowLeft to UITextField", "aB"},
      {"c", {}, "pressed c \u2014 typed c into UITextField", "acB"},
      {"home", {}, "pressed Home" + sent + "Home to UITextField", "acB"},
      {"left", {}, "pressed ArrowLeft" + sent + "ArrowLeft to UITextField", "acB"},
      {"d", {}, "pressed d \u2014 typed d into UITextField", "dacB"},
      {"end", {}, "pressed End" + sent + "End to UITextField", "dacB"},
      {"up", {}, "pressed ArrowUp" + sent + "ArrowUp to UITextField", "dacB"},
      {"e", {}, "pressed e \u2014 typed e into UITextField", "edacB"},
      {"right", {}, "pressed ArrowRight" + sent + "ArrowRight to UITextField", "edacB"},
      {"delete", {}, "pressed Delete" + sent + "Delete to UITextField", "edcB"},
      {"end", {}, "pressed End" + sent + "End to UITextField", "edcB"},
      {"delete", {}, "pressed Delete" + sent + "Delete to UITextField", "edcB"},
      {"backspace", {}, "pressed Backspace" + sent + "Backspace to UITextField", "edc"},
      {"tab", {"shift"}, "pressed shift+Tab" + sent + "Tab to UITextField", "edc\t"},
      {"space", {}, "pressed Space" + sent + "Space to UITextField", "edc\t "},
      {"A", {"cmd"}, "pressed cmd+A \u2014 performed cmd+a", "edc\t "},
      {"c", {"cmd", "alt"}, "pressed cmd+alt+c \u2014 performed cmd+c", "edc\t "},
      {"delete", {}, "pressed Delete" + sent + "Delete to UITextField", ""},
      {"v", {"cmd"}, "pressed cmd+v \u2014 performed cmd+v", "edc\t "},
      {"v", {"cmd"}, "pressed cmd+v \u2014 performed cmd+v", "edc\t edc\t "},
      {"z", {"cmd", "shift"}, "pressed cmd+shift+z \u2014 undo", "edc\t "},
      {"a", {"cmd"}, "pressed cmd+a \u2014 performed cmd+a", "edc\t "},
      {"x", {"cmd"}, "pressed cmd+x \u2014 performed cmd+x", ""},
      {"z", {"cmd"}, "pressed cmd+z \u2014 undo", "edc\t "},
      {"a", {"alt"}, modifiersOnly, "edc\t "},
      {"a", {"ctrl"}, modifiersOnly, "edc\t "},
      {"enter", {"cmd"}, modifiersOnly, "edc\t "},
      {"ab",
       {},
       "invalid_request: unknown key \"ab\"; use Enter, Tab, Escape, Backspace, Delete, Space, "
       "arrows, Home, End, PageUp, PageDown, or one character",
       "edc\t "},
      {"enter", {}, "pressed Enter \u2014 pressed return via the keyboard", "edc\t "},
      {"escape", {}, "pressed Escape \u2014 dismissed the keyboard", "edc\t "},
      {"escape", {}, "failed: nothing has keyboard focus; fill or focus a field first", "edc\t "},
      {"q", {}, "failed: nothing has keyboard focus; fill or focus a field first", "edc\t "},
  };
  for (const Case& c : cases) {
    json::Object args{{"key", c.key}};
    if (!c.modifiers.empty()) args.emplace("modifiers", c.modifiers);
    json::Value result = a.agent.tool("press_key", args);
    std::string text(result["content"].at(0)["text"].string_or(""));
    if (auto at = text.rfind("\n["); at != std::string::npos) text.resize(at);
    EXPECT_EQ(text, c.answer) << c.key;
    const json::Value tree =
        *json::parse(a.agent.text("inspect", json::Object{{"format", "json"}}));
    std::string value;
    std::function<void(const json::Value&)> find = [&](const json::Value& n) {
      if (n["id"] == json::Value("name")) value = std::string(n["value"].string_or(""));
      for (std::size_t i = 0; i < n["children"].size(); ++i) find(n["children"].at(i));
    };
    find(tree["root"]);
    EXPECT_EQ(value, c.text) << c.key;
  }
  EXPECT_TRUE(a.printed("name should return\nname did end on exit\nname primary action"));
  // A responder that takes key input only: characters, but no named keys.
  a.act("click", json::Object{{"target", "#keys"}});
  EXPECT_EQ(a.act("press_key", json::Object{{"key", "q"}}),
            "pressed q \u2014 typed q into KeyCatcher");
  EXPECT_TRUE(a.printed("keys got \"q\""));
  json::Value back = a.agent.tool("press_key", json::Object{{"key", "backspace"}});
  EXPECT_EQ(back["content"].at(0)["text"],
            json::Value("unsupported: KeyCatcher does not accept text input"));
  // Return in a text view goes through the keyboard as a line feed.
  a.act("fill", json::Object{{"target", "#notes"}, {"text", "one"}});
  EXPECT_EQ(a.act("press_key", json::Object{{"key", "enter"}}),
            "pressed Enter \u2014 pressed return via the keyboard");
  EXPECT_TRUE(a.printed("notes changed \"one\n\""));
}

// Without the keyboard's implementation class, Return goes to the field's delegate and actions,
// or is inserted as a line feed.
TEST(IOSActing, ReturnWithoutTheKeyboard) {
  const std::pair<std::string, std::string> noKeyboard{"OCULET_PLATFORM_ABSENT_CLASSES",
                                                       "UIKeyboardImpl"};
  Acting a({noKeyboard});
  a.act("fill", json::Object{{"target", "#name"}, {"text", "a"}});
  EXPECT_EQ(a.act("press_key", json::Object{{"key", "enter"}}),
            "pressed Enter \u2014 pressed return on UITextField");
  EXPECT_TRUE(a.printed("name should return\nname did end on exit\nname primary action"));
  // The delegate says no: no actions, and the same answer.
  a.agent.app().command("return-answer no\nprint stdout answer set\n");
  ASSERT_TRUE(a.printed("answer set"));
  EXPECT_EQ(a.act("press_key", json::Object{{"key", "enter"}}),
            "pressed Enter \u2014 pressed return on UITextField");
  a.agent.app().command("print stdout replied\n");
  EXPECT_TRUE(a.printed("answer set\nname should return\nreplied"));
  a.act("fill", json::Object{{"target", "#notes"}, {"text", "one"}});
  EXPECT_EQ(a.act("press_key", json::Object{{"key", "enter"}}),
            "pressed Enter \u2014 inserted a newline");
  EXPECT_TRUE(a.printed("notes changed \"one\n\""));
}

TEST(IOSActing, ScrollDragsWithAFinger) {
  Acting a;
  // One drag of 110 points (the slop is not scrolled) moves the table by 100.
  EXPECT_EQ(
      a.act("scroll", json::Object{{"direction", "down"}, {"amount", 100}, {"target", "#rows"}}),
      "scrolled list #rows down by 100 \u2014 dragged UITableView by (0, 100)");
  EXPECT_TRUE(a.printed("rows dragged from (195, 550) to (195, 440)"))
      << a.agent.app().out().text();
  EXPECT_EQ(a.count("rows dragged from (195, 550) to (195, 440)"), 1);
  // Sideways the finger keeps its height; a table as wide as its content does not follow.
  EXPECT_EQ(
      a.act("scroll", json::Object{{"direction", "right"}, {"amount", 100}, {"target", "#rows"}}),
      "scrolled list #rows right by 100 \u2014 dragged UITableView by (0, 0)");
  EXPECT_TRUE(a.printed("rows dragged from (195, 550) to (85, 550)")) << a.agent.app().out().text();
  // Without a target, the largest visible scroll view is dragged.
  EXPECT_EQ(a.act("scroll", json::Object{{"direction", "up"}, {"amount", 40}}),
            "scrolled the main scroll view up by 40 \u2014 dragged UITableView by (0, -40)");
  EXPECT_EQ(
      a.act("scroll", json::Object{{"direction", "down"}, {"amount", 700}, {"target", "#rows"}}),
      "scrolled list #rows down by 700 \u2014 dragged UITableView by (0, 520)");
  // At the end the content no longer follows the finger.
  EXPECT_EQ(
      a.act("scroll", json::Object{{"direction", "down"}, {"amount", 100}, {"target", "#rows"}}),
      "scrolled list #rows down by 100 \u2014 dragged UITableView by (0, 0)");
  // A row that was scrolled into view is tapped where it now is; its id is still its own.
  EXPECT_EQ(a.act("click", json::Object{{"target", "\"Row 20\""}}),
            "clicked row \"Row 20\" #rows.r20 \u2014 tapped row at (195, 678)");
  EXPECT_TRUE(a.printed("selected row 19"));
}

// The harness's own checks of the act request, seen on its app link from the python3-websockets
// hub of test_hub.py: what the server normalises first and the parameter errors in their order,
// each exact, and nothing done by any of them.
// A text view is a scroll view: it is dragged like one and its delegate hears the drag end.
TEST(IOSActing, ATextViewScrollsAndBackspaceRemovesWholeCharacters) {
  Acting a;
  std::string lines = "1";
  for (int i = 2; i <= 12; ++i) lines += "\n" + std::to_string(i);
  a.act("fill", json::Object{{"target", "#notes"}, {"text", lines}});
  EXPECT_EQ(
      a.act("scroll", json::Object{{"direction", "down"}, {"amount", 100}, {"target", "#notes"}}),
      "scrolled textarea #notes down by 100 \u2014 dragged UITextView by (0, 100)");
  EXPECT_TRUE(a.printed("notes offset (0, 100)")) << a.agent.app().out().text();

  // A family joined from four people, and a letter with a combining accent, are one character.
  const std::pair<std::string, std::string> cases[] = {
      {"x\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", "x"},
      {"cafe\u0301", "caf"},
  };
  for (const auto& [typed, left] : cases) {
    a.act("fill", json::Object{{"target", "#notes"}, {"text", typed}});
    a.act("press_key", json::Object{{"key", "backspace"}});
    EXPECT_TRUE(a.printed("notes changed \"" + typed + "\"\nnotes changed \"" + left + "\""))
        << a.agent.app().out().text();
  }
}

// Absurd and ordinary numbers are written in their shortest form, by the server and the harness.
TEST(IOSActing, NumbersInTheirShortestForm) {
  struct Case {
    double value;
    const char* server;
    const char* harness;
  };
  const Case points[] = {{1e23, "1e23", "1e23"},
                         {1e308, "1e308", "1e308"},
                         {0.1, "0.1", "0.1"},
                         {12.75, "12.75", "12.75"},
                         {-50, "-50", "-50.0"}};
  Acting a;
  for (const Case& c : points) {
    EXPECT_EQ(
        a.act("click", json::Object{{"x", c.value}, {"y", c.value}}),
        fmt::format("clicked at ({0}, {0}) \u2014 tapped at ({1}, {1})", c.server, c.harness));
  }
  // Scroll amounts, without touches so that the offset is set at once (0 to 580 and back).
  Acting bare({kBare});
  const std::tuple<const char*, double, const char*> amounts[] = {
      {"down", 1e23, "down by 1e23 \u2014 scrolled by (0, 580)"},
      {"up", 1e308, "up by 1e308 \u2014 scrolled by (0, -580)"},
      {"down", 0.1, "down by 0.1 \u2014 scrolled by (0, 0)"},
      {"down", 12.75, "down by 12.75 \u2014 scrolled by (0, 12)"},
      {"up", 50, "up by 50 \u2014 scrolled by (0, -12)"}};
  for (const auto& [direction, amount, text] : amounts) {
    EXPECT_EQ(
        bare.act("scroll",
                 json::Object{{"direction", direction}, {"amount", amount}, {"target", "#rows"}}),
        std::string("scrolled list #rows ") + text + " without touches");
  }
}

TEST(IOSActRefusals, ExactTextsOnTheAppLink) {
  oculet_test::TempDir tmp;
  TestHub hub((tmp / "hub.sock").string());
  FixtureApp app({{"OCULET_MCP_DIR", tmp.path().string()}}, {"--scene", "act"});
  ASSERT_FALSE(hub.method("hello", 60s).is_null());
  int id = 0;
  auto act = [&](json::Object params) {
    hub.send(json::Object{{"jsonrpc", "2.0"}, {"id", ++id}, {"method", "act"}, {"params", params}});
    return hub.response(id);
  };
  EXPECT_EQ(act({{"action", "focus"}, {"node", "name"}})["result"]["detail"],
            json::Value("focused UITextField"));
  app.command("set-text abc\n");
  ASSERT_TRUE(app.out().waitForText("name began editing\n", 10s));
  const std::string invalid = R"({"code":-32602,"data":{"kind":"invalid_request"},"message":)";
  struct Case {
    json::Object params;
    std::string error;
  };
  const Case cases[] = {
      {{}, invalid + R"("missing \"action\""})"},
      {{{"action", ""}}, invalid + R"("missing \"action\""})"},
      {{{"action", "Press"}},
       invalid + R"("unknown action \"Press\"; use press, pressAt, fill, key, focus or scroll"})"},
      {{{"action", "press"}}, invalid + R"("missing \"node\""})"},
      {{{"action", "pressAt"}, {"x", 1}, {"window", "nope"}},
       invalid + R"("pressAt needs numeric x and y"})"},
      {{{"action", "pressAt"}, {"x", "1"}, {"y", 2}},
       invalid + R"("pressAt needs numeric x and y"})"},
      {{{"action", "fill"}}, invalid + R"("fill needs \"text\""})"},
      {{{"action", "fill"}, {"text", 5}, {"node", "name"}}, invalid + R"("fill needs \"text\""})"},
      {{{"action", "fill"}, {"text", "x"}}, invalid + R"("missing \"node\""})"},
      {{{"action", "focus"}}, invalid + R"("missing \"node\""})"},
      {{{"action", "key"}, {"modifiers", json::Array{"hyper"}}}, invalid + R"("missing \"key\""})"},
      {{{"action", "key"}, {"key", "a"}, {"modifiers", json::Array{"hyper"}}},
       invalid + R"("unknown modifier \"hyper\"; use cmd, shift, alt or ctrl"})"},
      {{{"action", "key"}, {"key", "enter"}},
       invalid + R"("unknown key \"enter\"; use Enter, Tab, Escape, Backspace, Delete, Space, )"
                 R"(arrows, Home, End, PageUp, PageDown, or one character"})"},
      {{{"action", "press"}, {"node", "nope"}},
       R"({"code":-32001,"data":{"kind":"not_found"},"message":"no element with id \"nope\" in )"
       R"(window w1; the UI may have changed, inspect again"})"},
      {{{"action", "press"}, {"node", "greet"}, {"window", "w9"}},
       R"({"code":-32001,"data":{"kind":"not_found"},"message":"no visible window \"w9\"; )"
       R"(windows: w1"})"},
      // The CarPlay window takes any action, and answers that it is not connected.
      {{{"action", "bogus"}, {"window", "carplay"}},
       R"({"code":-32001,"data":{"kind":"not_found"},"message":"CarPlay isn't connected. )"
       R"(Connect it (Simulator: I/O > External Displays > CarPlay) and call )"
       R"(Oculet.registerCarPlay(_:) from your CarPlay scene delegate"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::dump(act(c.params)["error"]), c.error) << json::dump(c.params);
  }
  // Scrolls too short to drag: no finger goes down.
  EXPECT_EQ(act({{"action", "scroll"}, {"node", "rows"}})["result"]["detail"],
            json::Value("dragged UITableView by (0, 0)"));
  EXPECT_EQ(act({{"action", "scroll"}, {"dx", 3}, {"dy", -3.5}})["result"]["detail"],
            json::Value("dragged UITableView by (0, 0)"));
  // Nothing was typed or pressed: the field still holds what the app put there.
  hub.send(json::Object{{"jsonrpc", "2.0"}, {"id", ++id}, {"method", "tree"}});
  const std::string tree = json::dump(hub.response(id)["result"]);
  EXPECT_NE(tree.find(R"("id":"name",)"), std::string::npos) << tree;
  EXPECT_NE(tree.find(R"("value":"abc")"), std::string::npos) << tree;
  EXPECT_EQ(app.out().text().find("name changed"), std::string::npos) << app.out().text();
  EXPECT_EQ(app.out().text().find("touch"), std::string::npos) << app.out().text();
  EXPECT_EQ(app.out().text().find("dragged"), std::string::npos) << app.out().text();
}

}  // namespace
