// The UI tools end to end: an agent on oculet-mcp's standard streams, the real hub, and the
// stand-in app on the hub's app channel.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "b64.h"
#include "support/e2e.h"
#include "support/png_check.h"
#include "support/test_png.h"

namespace {

using namespace oculet_test;

// A leaf gets no `children` member at all, rather than an empty array.
json::Value wire(std::string id, std::string role, std::string name, json::Array children = {}) {
  json::Value n = json::Object{{"id", std::move(id)}, {"role", std::move(role)}, {"name", name}};
  if (!children.empty()) n["children"] = std::move(children);
  return n;
}

// The same tree is stored under the empty id and under "w1", so a request with or without the
// window's id gets the same answer. `done` adds the label #d1 that WaitForWakesOnAChange waits
// for.
json::Value window_tree(bool done) {
  json::Array children = {wire("b1", "button", "Save")};
  if (done) children.push_back(wire("d1", "label", "Done"));
  json::Value tree =
      json::Object{{"window", "w1"}, {"root", wire("w1", "window", "Notes", std::move(children))}};
  return json::Object{{"", tree}, {"w1", tree}};
}

// The hub, the app and the agent are members, so a test starts with all three running. tool()
// drives the agent's side and request() looks at what reached the app, which lets a test check
// both ends of one call.
class E2eTools : public ::testing::Test {
 protected:
  // The "act" entry is the app's canned answer to a press, and its detail comes back in the text
  // of a click. The app registers the single hook "reset".
  E2eTools()
      : app_(
            hub_.socket(),
            json::Object{{"hello", json::Object{{"appId", "com.example.Notes"},
                                                {"name", "Notes"},
                                                {"platform", "macos"},
                                                {"capabilities", json::Array{"tree", "screenshot"}},
                                                {"hooks", json::Array{"reset"}}}},
                         {"windows", json::Array{json::Object{{"id", "w1"}, {"key", true}}}},
                         {"ownPid", true},
                         {"trees", window_tree(false)},
                         {"png", oculet_mcp::b64::encode(png_)},
                         {"act", json::Object{{"press", json::Object{{"detail", "pressed Save"}}}}},
                         {"hooks", json::Array{"reset"}}}),
        agent_({"/usr/bin/env", "OCULET_MCP_DIR=" + hub_.dir().string(), kOculetMcp.string()}) {}

  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running. hello() gives the target id,
    // which must match the one built from the child's pid, since the expected texts use it.
    ASSERT_EQ(app_.hello(), target_);
    ASSERT_FALSE(ask("initialize", json::Object{{"protocolVersion", "2025-03-26"}}).is_null());
  }

  json::Value ask(std::string method, json::Value params) {
    json::Value id = ++next_id_;
    agent_.send(
        json::Object{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    // Picks the answer by its id, so other messages from the agent don't end the wait.
    return agent_.wait_until([&](const json::Value& m) { return m["id"] == id; }, 30s);
  }
  // The tool's result: {content, isError?}.
  json::Value tool(std::string name, json::Value arguments) {
    return ask("tools/call", json::Object{{"name", name}, {"arguments", arguments}})["result"];
  }
  // Reads the first part of the content. A successful screenshot has its image there and the
  // caption second, so that test reads the parts itself.
  static std::string text(const json::Value& result) {
    return std::string(result["content"].at(0)["text"].string_or(""));
  }
  // The next request the app received for `method`.
  json::Value request(std::string_view method) {
    return app_.peer().wait_until([&](const json::Value& e) {
      return e["event"] == json::Value("request") && e["request"]["method"] == json::Value(method);
    })["request"];
  }

  // The order of the members matters: app_ is built from png_ and hub_, target_ needs the pid of
  // app_, and agent_ needs the hub's folder.
  std::vector<std::uint8_t> png_ = make_png(33, 17);
  Hub hub_;
  FakeApp app_;
  const std::string target_ = fmt::format("com.example.Notes-{}", app_.peer().child().pid());
  Peer agent_;
  std::int64_t next_id_ = 0;
};

TEST_F(E2eTools, InspectClickAndHooks) {
  EXPECT_EQ(text(tool("inspect", json::Object{})), target_ +
                                                       " (Notes, macos) \u2014 window \"w1\"\n"
                                                       "window \"Notes\" #w1\n"
                                                       "  button \"Save\" #b1\n");

  json::Value click = tool("click", json::Object{{"target", "role:button"}});
  EXPECT_FALSE(click.contains("isError"));
  EXPECT_EQ(text(click), "clicked button \"Save\" #b1 \u2014 pressed Save\n[" + target_ +
                             " "
                             "(Notes, macos)]");
  // The selector is resolved before the app is asked: role:button arrives as the node id b1 with
  // its window, and click as the action "press".
  EXPECT_EQ(json::dump(request("act")["params"]),
            R"({"action":"press","node":"b1","window":"w1"})");

  // #d1 exists just in the tree with `done` set, so here the selector finds nothing and the click
  // ends in an error.
  json::Value gone = tool("click", json::Object{{"target", "#d1"}});
  EXPECT_EQ(gone["isError"], json::Value(true));
  EXPECT_EQ(text(gone),
            "no element matches \"#d1\". Run inspect to see what is on screen; ids and names must "
            "match exactly (use ~\"text\" for a partial match).");

  json::Value hook = tool("run_hook", json::Object{{"name", "seed"}});
  EXPECT_EQ(hook["isError"], json::Value(true));
  EXPECT_EQ(
      text(hook),
      "not_found: no hook named \"seed\"; registered: reset. Hooks this app registered: reset");
}

TEST_F(E2eTools, WaitForWakesOnAChange) {
  // Sent by hand because tool() would block until the answer, and the label has to appear while
  // the wait is still open.
  json::Value id = ++next_id_;
  agent_.send(json::Object{
      {"jsonrpc", "2.0"},
      {"id", id},
      {"method", "tools/call"},
      {"params",
       json::Object{{"name", "wait_for"},
                    {"arguments", json::Object{{"target", "\"Done\""}, {"timeout_ms", 20000}}}}}});
  // The first probe has its tree once the app is asked for its other windows.
  ASSERT_FALSE(request("windows").is_null());
  // The tree has to change before uiChanged is sent. The other way round, the woken probe could
  // still read the tree without the label.
  app_.command(json::Object{{"do", "set"}, {"key", "trees"}, {"value", window_tree(true)}});
  app_.command(json::Object{{"do", "uiChanged"}});
  // The 30 s here outlast the tool's own 20000 ms, so a missed wake-up shows as the tool's timeout
  // text and not as a missing answer.
  json::Value answer = agent_.wait_until([&](const json::Value& m) { return m["id"] == id; }, 30s);
  std::string said = text(answer["result"]);
  // The milliseconds differ from run to run, so the text is checked around them.
  EXPECT_TRUE(said.starts_with("label \"Done\" #d1 is visible after ")) << said;
  EXPECT_TRUE(said.ends_with(" ms\n[" + target_ + " (Notes, macos)]")) << said;
}

TEST_F(E2eTools, ScreenshotBytesArriveIntact) {
  json::Value shot = tool("screenshot", json::Object{});
  // Fatal, since both parts are read below.
  ASSERT_EQ(shot["content"].size(), 2u);
  // The app is asked for scale 1.0, the "1×" of the caption.
  EXPECT_EQ(json::dump(request("screenshot")["params"]), R"({"scale":1.0})");
  EXPECT_EQ(shot["content"].at(1)["text"],
            json::Value("screenshot of window (key), drawn by the app at 1\u00d7: its own window "
                        "only, without the keyboard, system UI or anything on top; the window "
                        "couldn't be captured: the app's Oculet harness is older than this server; "
                        "update the package or rebuild the app [" +
                        target_ +
                        " (Notes, "
                        "macos)]"));
  expect_png(std::string(shot["content"].at(0)["data"].string_or("")), png_);
}

// An app whose results are not objects: each counts as a result without the member the tool
// reads (an empty window list, the detail "ok", no PNG), never an internal error.
TEST_F(E2eTools, ResultsOfTheWrongShape) {
  for (json::Value result : {json::Value(5), json::Value("x"), json::Value(json::Array{1})}) {
    SCOPED_TRACE(json::dump(result));
    app_.command(json::Object{
        {"do", "set"},
        {"key", "results"},
        {"value", json::Object{{"windows", result}, {"act", result}, {"screenshot", result}}}});
    // The tree's own result isn't replaced, so inspect can still name the window and print the
    // whole tree although the list of windows is lost.
    EXPECT_EQ(text(tool("inspect", json::Object{})), target_ +
                                                         " (Notes, macos) \u2014 window \"w1\"\n"
                                                         "window \"Notes\" #w1\n"
                                                         "  button \"Save\" #b1\n");
    EXPECT_EQ(text(tool("click", json::Object{{"target", "role:button"}})),
              "clicked button \"Save\" #b1 \u2014 ok\n[" + target_ + " (Notes, macos)]");
    json::Value shot = tool("screenshot", json::Object{});
    EXPECT_EQ(shot["isError"], json::Value(true));
    // The error is the bare sentence, without the footer that names the app.
    EXPECT_EQ(text(shot), "the app sent no PNG");
  }
}

// A selector that matches several elements is present for wait_for, and the answer says so in a
// sentence of its own.
TEST_F(E2eTools, WaitForSeveralMatches) {
  // Both buttons have the role asked for. For a click such a selector would be ambiguous, while
  // wait_for just needs one match.
  json::Value two =
      json::Object{{"window", "w1"},
                   {"root", wire("w1", "window", "Notes",
                                 {wire("b1", "button", "Save"), wire("b2", "button", "Open")})}};
  app_.command(json::Object{{"do", "set"}, {"key", "trees"}, {"value", json::Object{{"", two}}}});
  // The tree was set before the call, so no change is needed and the blocking tool() will do.
  std::string said = text(tool("wait_for", json::Object{{"target", "role:button"}}));
  EXPECT_TRUE(said.starts_with("2 elements match \"role:button\"; they are visible after "))
      << said;
  EXPECT_TRUE(said.ends_with(" ms\n[" + target_ + " (Notes, macos)]")) << said;
}

}  // namespace
