// What an agent meets on a real Quarl application: oculet-mcp and the real hub drive quarl-testapp
// headless. Chords are key presses that reach the focused field (and a registered global
// shortcut), a failed key takes its focusing back, a wait that looks in other windows leaves the
// session on its own, and a key typed into a secure field is not repeated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e.h"

namespace e2e_quarl_agent_test {

using namespace oculet_test;

// The line of the outline that names the element with this id.
std::string line_of(const std::string& outline, const std::string& id) {
  const std::size_t at = outline.find("#" + id + " ");
  const std::size_t end_at = outline.find("#" + id + "\n");
  const std::size_t found = std::min(at, end_at);
  if (found == std::string::npos) return "<no #" + id + ">";
  const std::size_t start = outline.rfind('\n', found);
  const std::size_t end = outline.find('\n', found);
  return outline.substr(start == std::string::npos ? 0 : start + 1,
                        end == std::string::npos ? std::string::npos : end - start - 1);
}

class QuarlAgentE2e : public ::testing::Test {
 protected:
  QuarlAgentE2e() { fs::create_directories(tmp_ / "tmp"); }

  // Each tool call runs the application, a GPU start, once or twice.
  void launch(std::vector<std::string> args) {
    session_.emplace(tmp_ / "tmp", std::chrono::seconds(240));
    json::Array list(args.begin(), args.end());
    const std::string started =
        tool("launch", json::Object{{"path", QUARL_TESTAPP}, {"quarl", true}, {"args", list}});
    ASSERT_TRUE(started.starts_with("started a Quarl headless session")) << started;
  }
  std::string tool(std::string name, json::Value arguments = json::Object{}) {
    return session_->tool(std::move(name), std::move(arguments));
  }
  // The tool's text without the target summary line that follows it.
  std::string said(std::string name, json::Value arguments) {
    std::string text = tool(std::move(name), std::move(arguments));
    return text.substr(0, text.find("\n["));
  }

  TempDir tmp_;
  std::optional<AgentSession> session_;
};

TEST_F(QuarlAgentE2e, ChordsReachTheFocusedFieldAndRegisteredShortcuts) {
  // Tall enough that the shortcut label below the list shows.
  launch({"--scene", "full", "chords", "--size", "320x400"});
  ASSERT_FALSE(
      tool("fill", json::Object{{"target", "#field"}, {"text", "hello"}}).starts_with("error"));
  struct Step {
    const char* key;
    std::vector<std::string> modifiers;
    const char* pressed;   // the answer, without the target summary
    const char* field;     // the field's line once the key is in
    const char* shortcut;  // the shortcut label's line
  };
  const std::vector<Step> steps = {
      // Select all in the field, then typing replaces its text.
      {"a",
       {"cmd"},
       "pressed cmd+a \u2014 sent cmd+a at t=1.275",
       "textfield = \"hello\" #field [focused]",
       "text \"shortcut 0\" #shortcut"},
      {"x",
       {},
       "pressed x \u2014 sent x at t=1.625",
       "textfield = \"x\" #field [focused]",
       "text \"shortcut 0\" #shortcut"},
      // Undo and redo go to the field too.
      {"z",
       {"cmd"},
       "pressed cmd+z \u2014 sent cmd+z at t=1.975",
       "textfield = \"hello\" #field [focused]",
       "text \"shortcut 0\" #shortcut"},
      {"Z",
       {"cmd", "shift"},
       "pressed cmd+shift+Z \u2014 sent cmd+shift+z at t=2.325",
       "textfield = \"x\" #field [focused]",
       "text \"shortcut 0\" #shortcut"},
      // A chord that the app registered as a global shortcut runs it, and the field keeps its text.
      {"k",
       {"cmd", "shift"},
       "pressed cmd+shift+k \u2014 sent cmd+shift+k at t=2.675",
       "textfield = \"x\" #field [focused]",
       "text \"shortcut 1\" #shortcut"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.pressed);
    json::Array modifiers(step.modifiers.begin(), step.modifiers.end());
    EXPECT_EQ(said("press_key", json::Object{{"key", step.key}, {"modifiers", modifiers}}),
              step.pressed);
    const std::string outline = tool("inspect");
    const std::string field = line_of(outline, "field");
    EXPECT_EQ(field.substr(std::min(field.find("textfield"), field.size())), step.field) << outline;
    EXPECT_NE(outline.find(step.shortcut), std::string::npos) << outline;
  }
}

TEST_F(QuarlAgentE2e, AFailedKeyTakesItsFocusingBack) {
  launch({"--scene", "full"});
  EXPECT_EQ(
      said("press_key", json::Object{{"key", "Bogus"}, {"target", "#field"}}),
      "error: Quarl rejected the action: Quarl exited with exit status: 2: unknown key Bogus");
  // Nothing of the call stayed: the field has no focus, and the clock stands where it stood.
  EXPECT_EQ(line_of(tool("inspect"), "field").find("[focused]"), std::string::npos);
  EXPECT_EQ(said("click", json::Object{{"target", "#button"}}),
            "clicked button #button \u2014 tapped key button at t=0.500");
}

TEST_F(QuarlAgentE2e, AKeyTypedIntoASecureFieldIsNotRepeated) {
  launch({"--scene", "full"});
  ASSERT_FALSE(tool("click", json::Object{{"target", "#secret"}}).starts_with("error"));
  EXPECT_EQ(said("press_key", json::Object{{"key", "z"}}),
            "pressed a character \u2014 sent a character at t=0.930");
  EXPECT_EQ(said("press_key", json::Object{{"key", "q"}, {"target", "#secret"}}),
            "pressed a character to securefield #secret \u2014 sent a character at t=1.710");
  // A named key is no secret.
  EXPECT_EQ(said("press_key", json::Object{{"key", "Enter"}}),
            "pressed Enter \u2014 sent Enter at t=2.060");
}

TEST_F(QuarlAgentE2e, AWaitThatLooksInOtherWindowsKeepsTheSessionsWindow) {
  launch({"--scene", "full"});
  EXPECT_EQ(said("wait_for", json::Object{{"target", "\"Never\""}, {"timeout_ms", 0}}),
            "error: timed out after 0 ms waiting for \"\\\"Never\\\"\" to appear. Run inspect to "
            "see what is on screen, or raise timeout_ms.");
  // The session still shows its own window, and clicks still go there.
  const std::string outline = tool("inspect");
  EXPECT_NE(outline.find("\nwindow \"main\" #main\n"), std::string::npos) << outline;
  EXPECT_EQ(said("click", json::Object{{"target", "#button"}}),
            "clicked button #button \u2014 tapped key button at t=0.500");
}

}  // namespace e2e_quarl_agent_test
