// Reading and seeing the fixture's "read" scene (see platform/fixture/scenes.cpp) through the MCP
// tools, end to end: agent, oculet-mcp, the real hub, and the harness preloaded into the fixture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_harness_agent.h"

namespace {

using Oculet::testing::AgentOnFixture;
using Oculet::testing::decodePicture;
using Oculet::testing::Picture;
namespace json = oculet::json;

json::Value frame(double x, double y, double w, double h) {
  auto number = [](double v) -> json::Value {
    if (v == static_cast<double>(static_cast<long long>(v))) return static_cast<long long>(v);
    return v;
  };
  return json::Object{{"x", number(x)}, {"y", number(y)}, {"w", number(w)}, {"h", number(h)}};
}

// A node of the wire form, with the members the rules write for it.
json::Value node(std::string id, std::string role, json::Value at, const json::Object& more = {},
                 json::Array children = {}) {
  json::Object n{{"id", std::move(id)}, {"role", std::move(role)}, {"frame", std::move(at)}};
  for (auto& [key, value] : more) n.emplace(key, value);
  if (!children.empty()) n.emplace("children", std::move(children));
  return n;
}

// A table row of the "fruits" table: row, cell and the cell's label, named by the label's text.
json::Value fruitRow(int index, const std::string& name, std::string labelId) {
  const double y = 240 + 24.0 * index;
  const std::string row = "_8.r" + std::to_string(index + 1);
  return node(
      row, "row", frame(20, y, 285, 24), {{"name", name}},
      {node(row + ".c1", "cell", frame(20, y, 285, 24), {{"name", name}},
            {node(std::move(labelId), "text", frame(24, y + 4, 277, 16), {{"name", name}})})});
}

// The tree of the "read" scene as the walk's rules give it: the hidden and the transparent views
// and their buttons are left out, the scroll bar and the table column are skipped, rows below the
// clip (Fig and after) are pruned while Elderberry, partly visible, keeps its whole frame, the
// banner covers "Sign In", duplicate identifiers get @2, the secure field's value is empty, and
// the toolbar lies above the content at negative y.
json::Value readTree() {
  json::Array rows;
  const char* fruits[] = {"Apple", "Banana", "Cherry", "Date", "Elderberry"};
  const char* labels[] = {"_9", "_a", "_b", "_c", "_d"};
  for (int i = 0; i < 5; ++i) rows.push_back(fruitRow(i, fruits[i], labels[i]));
  json::Value credentials = node(
      "credentials", "group", frame(30, 60, 280, 150), {{"name", "Credentials"}},
      {node("name", "textfield", frame(40, 70, 160, 22), {{"name", "Your name"}, {"value", ""}}),
       node("password", "securefield", frame(40, 100, 160, 22),
            {{"name", "Password"}, {"value", ""}}),
       node(
           "_2", "checkbox", frame(40, 132, 120, 18),
           {{"name", "Remember me"}, {"value", true}, {"states", json::Object{{"checked", true}}}}),
       node("_3", "button", frame(40, 160, 80, 24),
            {{"name", "Delete"}, {"states", json::Object{{"enabled", false}}}}),
       node("_4", "button", frame(150, 160, 80, 24), {{"name", "Sign In"}, {"covered", true}}),
       node("_5", "text", frame(140, 156, 100, 32), {{"name", "Banner"}})});
  json::Value root =
      node("w1", "window", frame(0, 0, 600, 440), {{"name", "Reading"}},
           {node("account", "group", frame(20, 20, 300, 200), {{"name", "Account"}},
                 {node("_1", "text", frame(30, 30, 60, 16), {{"name", "Name"}}), credentials}),
            node("dup", "button", frame(340, 110, 70, 24), {{"name", "Copy"}}),
            node("dup@2", "button", frame(420, 110, 70, 24), {{"name", "Paste"}}),
            node("_6", "text", frame(340, 160, 80, 20), {{"name", "Muted"}}),
            node("_7", "text", frame(340, 190, 80, 20), {{"name", "Plain"}}),
            node("fruits", "scrollview", frame(20, 240, 300, 110), {},
                 {node("_8", "list", frame(20, 240, 285, 240), {}, rows)}),
            node("_e", "text", frame(350, 264, 80, 16), {{"name", "Frosted"}}),
            node("_f", "group", frame(0, -38, 600, 38), {},
                 {node("_g", "button", frame(8, -31, 60, 24), {{"name", "Back"}}),
                  node("_h", "button", frame(76, -31, 63, 24), {{"name", "Share"}})})});
  return json::Object{{"root", root}, {"window", "w1"}};
}

// The outline of the same tree: nameless groups with identifier-table ids fold away.
std::string readOutline(const std::string& target) {
  std::string rows;
  const char* fruits[] = {"Apple", "Banana", "Cherry", "Date", "Elderberry"};
  const char* labels[] = {"_9", "_a", "_b", "_c", "_d"};
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i + 1);
    const std::string name = std::string("\"") + fruits[i] + "\"";
    rows += "      row " + name + " #_8.r" + n + "\n";
    rows += "        cell " + name + " #_8.r" + n + ".c1\n";
    rows += "          text " + name + " #" + labels[i] + "\n";
  }
  return target +
         " (oculet-fixture, macos) \u2014 window \"w1\"\n"
         "window \"Reading\" #w1\n"
         "  group \"Account\" #account\n"
         "    text \"Name\" #_1\n"
         "    group \"Credentials\" #credentials\n"
         "      textfield \"Your name\" = \"\" #name\n"
         "      securefield \"Password\" = \"\" #password\n"
         "      checkbox \"Remember me\" = true #_2 [checked]\n"
         "      button \"Delete\" #_3 [disabled]\n"
         "      button \"Sign In\" #_4 (covered)\n"
         "      text \"Banner\" #_5\n"
         "  button \"Copy\" #dup\n"
         "  button \"Paste\" #dup@2\n"
         "  text \"Muted\" #_6\n"
         "  text \"Plain\" #_7\n"
         "  scrollview #fruits\n"
         "    list #_8\n" +
         rows +
         "  text \"Frosted\" #_e\n"
         "  button \"Back\" #_g\n"
         "  button \"Share\" #_h\n";
}

// The node with `id` in a tree's JSON, or null.
json::Value find(const json::Value& n, const std::string& id) {
  if (n["id"] == json::Value(id)) return n;
  for (std::size_t i = 0; i < n["children"].size(); ++i) {
    json::Value found = find(n["children"].at(i), id);
    if (!found.is_null()) return found;
  }
  return {};
}

class HarnessReading : public ::testing::Test {
 protected:
  AgentOnFixture agent{{"--scene", "read"}};
};

TEST_F(HarnessReading, InspectGivesTheTreeTheRulesGive) {
  // The first tree of the process: ids from the identifier table follow walk order.
  EXPECT_EQ(agent.text("inspect"), readOutline(agent.target()));
  const std::string text = agent.text("inspect", json::Object{{"format", "json"}});
  auto tree = json::parse(text);
  ASSERT_TRUE(tree) << text;
  EXPECT_EQ(json::dump(*tree), json::dump(readTree()));
  // Ids stay with their elements from one tree to the next.
  EXPECT_EQ(agent.text("inspect"), readOutline(agent.target()));
}

TEST_F(HarnessReading, AccessibilityFactsAndContrast) {
  const std::string text = agent.text("inspect", json::Object{{"format", "json"}, {"a11y", true}});
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << "a secure field's contents never leave";
  auto tree = json::parse(text);
  ASSERT_TRUE(tree) << text;
  const json::Value& root = (*tree)["root"];
  // WCAG's published ratios: #767676 on white is 4.54, black on white 21.
  EXPECT_EQ(
      json::dump(find(root, "_6")["a11y"]),
      R"({"contrast":{"bg":"#FFFFFF","fg":"#767676","ratio":4.54},"element":true,)"
      R"("font":{"size":13.0},"role":"AXStaticText","roleDescription":"text","text":"Muted"})");
  EXPECT_EQ(json::dump(find(root, "_7")["a11y"]["contrast"]),
            R"({"bg":"#FFFFFF","fg":"#000000","ratio":21.0})");
  // The secure field: its value is empty and it has no text fact.
  const json::Value password = find(root, "password");
  EXPECT_EQ(password["value"], json::Value(""));
  EXPECT_FALSE(password["a11y"].contains("text"));
  EXPECT_EQ(password["a11y"]["role"], json::Value("AXTextField"));
  EXPECT_EQ(password["a11y"]["roleDescription"], json::Value("secure text field"));
  // Covered nodes and nodes outside the content (the toolbar's) are not measured.
  EXPECT_FALSE(find(root, "_4")["a11y"].contains("contrast"));
  EXPECT_EQ(json::dump(find(root, "_g")["a11y"]),
            R"({"element":true,"font":{"size":13.0},"label":"Back","role":"AXButton",)"
            R"("roleDescription":"button","text":"Back","title":"Back"})");
  // A button's title is its text; an editable field's text never is.
  EXPECT_EQ(find(root, "dup")["a11y"]["text"], json::Value("Copy"));
  EXPECT_FALSE(find(root, "name")["a11y"].contains("text"));
  // Every described node carries at least the element and role facts; the root is not described.
  EXPECT_FALSE(root.contains("a11y"));
  EXPECT_EQ(json::dump(find(root, "account")["a11y"]),
            R"({"element":true,"label":"Account","role":"AXGroup","roleDescription":"group"})");

  // Also not what was typed into it, in the field or in its field editor.
  agent.tool("fill", json::Object{{"target", "#password"}, {"text", "s3cret"}});
  const std::string typed = agent.text("inspect", json::Object{{"format", "json"}, {"a11y", true}});
  EXPECT_EQ(typed.find("s3cret"), std::string::npos) << typed;
  auto afterFill = json::parse(typed);
  ASSERT_TRUE(afterFill);
  EXPECT_EQ(json::dump(find((*afterFill)["root"], "password")["value"]), R"("")");
  EXPECT_EQ(json::dump(find((*afterFill)["root"], "password")["states"]), R"({"focused":true})");

  const std::string outline = agent.text("inspect", json::Object{{"a11y", true}});
  EXPECT_EQ(outline.find("hunter2"), std::string::npos);
  EXPECT_NE(
      outline.find("  text \"Muted\" #_6 a11y[font=13pt; contrast=4.54:1 #767676 on #FFFFFF]\n"),
      std::string::npos)
      << outline;
  EXPECT_NE(
      outline.find("  text \"Plain\" #_7 a11y[font=13pt; contrast=21.00:1 #000000 on #FFFFFF]\n"),
      std::string::npos)
      << outline;
  EXPECT_NE(outline.find("      button \"Sign In\" #_4 (covered) a11y[font=13pt]\n"),
            std::string::npos)
      << outline;
}

TEST_F(HarnessReading, ScreenshotsDrawnByTheApp) {
  const std::string suffix = " [" + agent.target() + " (oculet-fixture, macos)]";
  // The content view only (600 x 440 points), at the asked scale, over the window's background.
  json::Value shot = agent.tool("screenshot", json::Object{{"source", "app"}});
  EXPECT_EQ(shot["content"].at(1)["text"],
            json::Value("screenshot of window (key), drawn by the app at 1\u00d7: its own window "
                        "only, without the keyboard, system UI or anything on top" +
                        suffix));
  Picture one = decodePicture(shot, {"5,5", "345,195"});
  EXPECT_EQ(one.width, 600);
  EXPECT_EQ(one.height, 440);
  // The light window background, and the white background of the "Plain" label.
  EXPECT_EQ(one.pixels, (std::vector<std::string>{"#ECECECFF", "#FFFFFFFF"}));

  Picture two =
      decodePicture(agent.tool("screenshot", json::Object{{"source", "app"}, {"scale", 2}}),
                    {"10,10", "690,390"});
  EXPECT_EQ(two.width, 1200);
  EXPECT_EQ(two.height, 880);
  EXPECT_EQ(two.pixels, (std::vector<std::string>{"#ECECECFF", "#FFFFFFFF"}));

  // Cropped to one element: its frame times the scale.
  Picture paste = decodePicture(agent.tool(
      "screenshot", json::Object{{"source", "app"}, {"target", "#dup@2"}, {"scale", 2}}));
  EXPECT_EQ(paste.width, 140);
  EXPECT_EQ(paste.height, 48);
  Picture plain = decodePicture(
      agent.tool("screenshot", json::Object{{"source", "app"}, {"target", "#_7"}}), {"2,2"});
  EXPECT_EQ(plain.width, 80);
  EXPECT_EQ(plain.height, 20);
  EXPECT_EQ(plain.pixels, std::vector<std::string>{"#FFFFFFFF"});

  // The toolbar lies outside the content view: the app's drawing has no part of it.
  json::Value back = agent.tool("screenshot", json::Object{{"source", "app"}, {"target", "#_g"}});
  EXPECT_TRUE(AgentOnFixture::isError(back));
  EXPECT_EQ(back["content"].at(0)["text"], json::Value("failed: element _g has no visible area"));
}

TEST_F(HarnessReading, WindowCapture) {
  const std::string suffix = " [" + agent.target() + " (oculet-fixture, macos)]";
  // The whole window: a 28-point title bar and a 38-point toolbar above the 440-point content.
  json::Value shot = agent.tool("screenshot");
  EXPECT_EQ(shot["content"].at(1)["text"],
            json::Value("screenshot of window (key) as the window server draws it, with its title "
                        "bar and toolbar, no shadow, without anything covering it, at 1\u00d7 "
                        "(source: \"app\" has the app draw it instead)" +
                        suffix));
  Picture window = decodePicture(shot);
  EXPECT_EQ(window.width, 600);
  EXPECT_EQ(window.height, 506);
  Picture doubled = decodePicture(agent.tool("screenshot", json::Object{{"scale", 2}}));
  EXPECT_EQ(doubled.width, 1200);
  EXPECT_EQ(doubled.height, 1012);
  // With its shadow: the shadow's margins around the frame.
  Picture shadow = decodePicture(agent.tool("screenshot", json::Object{{"shadow", true}}));
  EXPECT_EQ(shadow.width, 640);
  EXPECT_EQ(shadow.height, 546);
  // An element in the toolbar can be captured; the crop ignores the shadow flag.
  json::Value back = agent.tool("screenshot", json::Object{{"target", "#_g"}, {"shadow", true}});
  EXPECT_EQ(back["content"].at(1)["text"],
            json::Value("screenshot of button \"Back\" #_g as the window server draws it, cropped "
                        "to it, without anything covering it, at 1\u00d7 (source: \"app\" has the "
                        "app draw it instead)" +
                        suffix));
  Picture item = decodePicture(back);
  EXPECT_EQ(item.width, 60);
  EXPECT_EQ(item.height, 24);
  // All of it asked the user interface only on the main thread.
  EXPECT_EQ(agent.app().err().text().find("Main Thread Checker"), std::string::npos)
      << agent.app().err().text();
}

// Where the system has no window capture, hello leaves it out and the tool falls back to the
// app's drawing, saying why; where the service fails, its text reaches the caption.
TEST(HarnessReadingWithoutCapture, OlderSystem) {
  AgentOnFixture agent({"--scene", "read"}, {{"OCULET_PLATFORM_OS_VERSION", "14.3"}});
  json::Value shot = agent.tool("screenshot");
  EXPECT_EQ(shot["content"].at(1)["text"],
            json::Value("screenshot of window (key), drawn by the app at 1\u00d7: its own window "
                        "only, without the keyboard, system UI or anything on top; capturing the "
                        "window needs macOS 14.4 or later [" +
                        agent.target() + " (oculet-fixture, macos)]"));
  Picture picture = decodePicture(shot);
  EXPECT_EQ(picture.width, 600);
  EXPECT_EQ(picture.height, 440);
}

TEST(HarnessReadingWithoutCapture, ServiceFailures) {
  struct Case {
    const char* mode;
    std::string reason;
  };
  for (const Case& c :
       {Case{"unlisted",
             "failed: ScreenCaptureKit doesn't list window w1 for this "
             "process"},
        Case{"capture-error", "failed: ScreenCaptureKit couldn't capture the window: "},
        Case{"empty",
             "failed: ScreenCaptureKit couldn't capture the window: it "
             "answered with no image)"}}) {
    AgentOnFixture agent({"--scene", "read"}, {{"OCULET_PLATFORM_SCREEN_CAPTURE", c.mode}});
    json::Value shot = agent.tool("screenshot");
    const std::string caption(shot["content"].at(1)["text"].string_or(""));
    EXPECT_NE(caption.find("; the window couldn't be captured (" + c.reason), std::string::npos)
        << c.mode << ": " << caption;
    EXPECT_EQ(decodePicture(shot).width, 600) << c.mode;
  }
}

// A service that never answers: the request gives up after 10 s and the next one is served.
TEST(HarnessReadingWithoutCapture, TimeLimit) {
  AgentOnFixture agent({"--scene", "read"}, {{"OCULET_PLATFORM_SCREEN_CAPTURE", "hang"}});
  json::Value shot = agent.tool("screenshot");
  const std::string caption(shot["content"].at(1)["text"].string_or(""));
  EXPECT_NE(caption.find("; the window couldn't be captured (failed: ScreenCaptureKit didn't "
                         "answer within 10 s)"),
            std::string::npos)
      << caption;
  EXPECT_EQ(decodePicture(agent.tool("screenshot", json::Object{{"source", "app"}})).width, 600);
}

// A tree over the hub's frame limit reaches the agent in fragments; one over its message limit is
// refused by the app with the reason, and the link stays up for what comes next.
TEST(HarnessLargeTrees, SentInFragmentsOrRefusedWithTheLinkKept) {
  using namespace std::chrono_literals;
  AgentOnFixture agent{{}};
  constexpr auto kSlow = std::chrono::milliseconds(120s);
  auto labels = [](const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find("\n  text \"x", at)) != std::string::npos; ++at) {
      ++count;
    }
    return count;
  };
  // The app runs its commands in order: once it prints, the labels are there.
  auto run = [&](const std::string& command) {
    agent.app().command(command + "\nprint stdout done " + command + "\n");
    return agent.app().out().waitForText("done " + command + "\n", 60s);
  };
  ASSERT_TRUE(run("labels 1000 20000"));
  const std::string tree = agent.text("inspect", json::Object{}, kSlow);
  ASSERT_EQ(labels(tree), 1000) << tree.substr(0, 300);
  // The names whole, as the app sent them: more than the hub takes in one frame.
  EXPECT_GT(agent.text("inspect", json::Object{{"format", "json"}}, kSlow).size(),
            std::size_t{16} << 20);

  ASSERT_TRUE(run("labels 2500 20000"));
  const std::string refused = agent.text("inspect", json::Object{}, kSlow);
  ASSERT_TRUE(refused.starts_with("failed: the reply is too large to send ("))
      << refused.substr(0, 300);
  EXPECT_TRUE(
      refused.ends_with(" bytes; the hub takes at most 67108864); for a tree, name a window "
                        "or inspect a part of it"))
      << refused;

  ASSERT_TRUE(run("unlabel"));
  EXPECT_EQ(labels(agent.text("inspect", json::Object{}, kSlow)), 0);
  EXPECT_EQ(agent.app().errorLines("[Oculet] lost the hub"), 0);
}

}  // namespace
