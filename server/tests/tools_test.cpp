// Tool dispatch, target choice, the apps and logs tools, result content, and calls through an
// agent session.
#include "tools.h"

#include <gtest/gtest.h>

#include <chrono>

#include "mcp.h"
#include "support/e2e.h"
#include "support/fake_backend.h"
#include "support/png_check.h"
#include "support/test_png.h"
#include "support/tools_fixture.h"

namespace {

namespace hub = oculet_mcp::hub;
using namespace oculet_test;

class Tools : public ToolsFixture {};

TEST_F(Tools, Dispatch) {
  struct Case {
    std::string tool;
    json::Value arguments;
    std::string expected;
  } cases[] = {
      {"apps", json::Array{"x"}, "error: arguments must be an object"},
      {"apps", "x", "error: arguments must be an object"},
      {"Click", json::Value(), "error: unknown tool \"Click\""},
      {"no\"pe\n", json::Value(), "error: unknown tool \"no\\\"pe\\n\""},
      {"launch", json::Value(), "error: launch needs a path"},
      {"attach", json::Value(), "error: attach needs pid or app (a process name)"},
      {"click", json::Value(), "error: " + std::string(targets::kNoApps)},
      {"logs", json::Value(), "error: " + std::string(targets::kNoApps)},
      {"inspect", json::Object{{"app", "Safari"}},
       "error: no app matches \"Safari\": " + std::string(targets::kNoApps)},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.tool, c.arguments), c.expected) << c.tool;
}

TEST_F(Tools, AppsWithNothingConnectedIsNoFailure) {
  auto result = call("apps", json::Value());
  ASSERT_TRUE(result);
  EXPECT_EQ(
      std::get<tools::Text>(*result).text,
      "No apps are connected to the hub (/nonexistent/oculet-hub/hub.sock). Run a Debug build "
      "that calls Oculet.start(), or use launch or attach.");
}

TEST_F(Tools, AppsListsEveryTarget) {
  connect("com.example.notes-4312", mac_hello());
  connect("com.b-2", json::Object{{"appId", "com.b"},
                                  {"name", "Bee \"B\""},
                                  {"platform", "ios"},
                                  {"simulator", true},
                                  {"toolkits", json::Array{"uikit", 3, "swiftui"}},
                                  {"hooks", json::Array{}}});
  connect("plain-3", json::Object{{"toolkits", "odd"}, {"simulator", "yes"}});
  EXPECT_EQ(outcome("apps"),
            "  com.b-2  \"Bee \\\"B\\\"\"  ios (simulator)  [uikit, swiftui]\n"
            "    via connected from a Simulator\n"
            "  com.example.notes-4312  \"Notes\"  macos  [appkit]\n"
            "    via connected\n"
            "    hooks: reset, seed\n"
            "  plain-3  \"plain-3\"\n"
            "    via connected\n"
            "(* = used when app is omitted)");
  targets_.set_active("com.b-2");
  EXPECT_EQ(outcome("apps").substr(0, 12), "* com.b-2  \"");
}

TEST_F(Tools, AppsMarksTheOnlyTarget) {
  connect("solo-1", json::Object{{"name", "Solo"}});
  EXPECT_EQ(outcome("apps"),
            "* solo-1  \"Solo\"\n    via connected\n(* = used when app is omitted)");
  // The recorded active target has gone; calls without app use the one left.
  targets_.set_active("gone-9");
  EXPECT_EQ(outcome("apps").substr(0, 2), "* ");
}

class Logs : public ToolsFixture {
 protected:
  void SetUp() override {
    app_ = &connect("com.example.notes-4312", mac_hello());
    now_ = hub::epoch_seconds(std::chrono::system_clock::now());
  }
  void add(double age, json::Value stream, json::Value text) {
    json::Value line = json::Object{{"stream", std::move(stream)}, {"text", std::move(text)}};
    if (age >= 0) line["t"] = *now_ - age;
    app_->app.link->add_log(std::move(line));
  }
  UiApp* app_ = nullptr;
};

TEST_F(Logs, RendersFiltersAndLimits) {
  add(12.5, "stdout", "hello");
  add(3, "stderr", "error: disk full");
  add(-1, 7, json::Value());  // no time, no stream text, no text
  add(-20, "stdout", "from the future");
  std::string head = "4 line(s) from com.example.notes-4312 (Notes, macos), oldest first:\n";
  EXPECT_EQ(outcome("logs"), head +
                                 "   12.5s ago  stdout  hello\n"
                                 "    3.0s ago  stderr  error: disk full\n"
                                 "    0.0s ago  ?  \n"
                                 "    0.0s ago  stdout  from the future");
  EXPECT_EQ(outcome("logs", json::Object{{"grep", "ERROR"}}),
            "1 line(s) from com.example.notes-4312 (Notes, macos), oldest first:\n"
            "    3.0s ago  stderr  error: disk full");
  EXPECT_EQ(outcome("logs", json::Object{{"stream", "stdout"}, {"limit", 1}}),
            "1 line(s) from com.example.notes-4312 (Notes, macos), oldest first:\n"
            "    0.0s ago  stdout  from the future");
  EXPECT_EQ(
      outcome("logs", json::Object{{"stream", "STDOUT"}}),
      "no matching output from com.example.notes-4312 (Notes, macos) yet. Apps send what they "
      "print to stdout and stderr once connected.");
}

TEST_F(Logs, Limits) {
  for (int i = 0; i < 2000; ++i) add(1, "stdout", json::Value(std::to_string(i)));
  auto count = [&](json::Value limit) {
    std::string text = outcome("logs", json::Object{{"limit", std::move(limit)}});
    return text.substr(0, text.find(' '));
  };
  EXPECT_EQ(count(0), "1");
  EXPECT_EQ(count(5000), "2000");
  EXPECT_EQ(count(-3), "100");
  EXPECT_EQ(count(2.5), "100");
  EXPECT_EQ(count(20.0), "100");
  EXPECT_EQ(count("7"), "100");
  EXPECT_EQ(count(7), "7");
  // The newest lines are kept.
  EXPECT_TRUE(outcome("logs", json::Object{{"limit", 1}}).ends_with("stdout  1999"));
}

TEST_F(Tools, TargetChoiceFailuresPassThrough) {
  connect("a-1", json::Object{{"name", "A"}});
  connect("b-2", json::Object{{"name", "B"}});
  EXPECT_EQ(outcome("click", json::Object{{"x", 1}, {"y", 2}}),
            "error: several apps are connected; pass app to pick one:\n  a-1 (A)\n  b-2 (B)");
  // A window of spaces counts as no window; app picks by name.
  auto& c = connect("c-3", json::Object{{"name", "C"}});
  c.ui.set_tree("w1", node("w1", "window"));
  EXPECT_EQ(outcome("inspect", json::Object{{"app", " c "}, {"window", "   "}}),
            "c-3 (C) \u2014 window \"w1\"\nwindow #w1\n");
  EXPECT_EQ(json::dump(c.app.params_of("tree").at(0)), "{}");
}

TEST(ToolsContent, TextAndImage) {
  EXPECT_EQ(json::dump(tools::content(tools::Text{"hi"})), R"([{"text":"hi","type":"text"}])");
  EXPECT_EQ(json::dump(tools::content(tools::Image{{0x89, 'P', 'N', 'G', 0, 255}, "cap"})),
            R"([{"data":"iVBORwD/","mimeType":"image/png","type":"image"},)"
            R"({"text":"cap","type":"text"}])");
}

TEST_F(Tools, SessionsHaveNoLogsAndEndedSessionsSayHow) {
  targets_.add_session(
      {"quarl:demo", "Demo", "quarl headless /bin/demo", std::make_unique<FakeBackend>()});
  EXPECT_EQ(outcome("logs"),
            "error: Quarl sessions don't capture logs; the app's output goes to the replay");
  EXPECT_EQ(outcome("run_hook", json::Object{{"name", "x"}}), "error: no hook named x");

  targets::Target gone;
  gone.id = "quarl:old";
  gone.session = 5;
  gone.platform = "quarl";
  auto ended = tools::with_backend(targets_, {gone, "inspect", std::nullopt, json::Object{}});
  EXPECT_EQ(ended.error(), "that session has ended; run apps to list targets");
}

// Feeds lines to a whole agent session over this registry and gives what it wrote back.
std::vector<json::Value> session(targets::Targets registry, std::vector<std::string> lines) {
  auto [sender, receiver] = oculet::chan::channel<std::string>();
  for (auto& line : lines) sender.send(std::move(line));
  { auto drop = std::move(sender); }
  std::mutex mutex;
  std::vector<json::Value> out;
  oculet_mcp::mcp::serve_session(
      std::move(receiver),
      [&](const std::string& text) {
        std::lock_guard lock(mutex);
        out.push_back(*json::parse(text));
      },
      std::move(registry));
  return out;
}

TEST_F(Tools, ThroughAnAgentSession) {
  UiApp& app = notes();
  std::vector<std::uint8_t> png = make_png(70, 40);
  app.ui.set_reply("screenshot", result(json::Object{{"png", oculet_mcp::b64::encode(png)}}));
  auto replies = session(
      std::move(targets_),
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"click","arguments":{"app":"nobody"}}})",
       R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"screenshot","arguments":{"source":"app"}}})",
       R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"click","arguments":{"target":"\"Save\""}}})"});
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(
      json::dump(replies[0]["result"]),
      R"({"content":[{"text":"no app matches \"nobody\". Connected:\n  )"
      R"(com.example.notes-4312 (Notes, macos)\nPass one of these ids as app.","type":"text"}],)"
      R"("isError":true})");
  EXPECT_EQ(json::dump(replies[2]["result"]),
            R"({"content":[{"text":"clicked button \"Save\" #b1 )"
            "\u2014"
            R"( press done\n)"
            R"([com.example.notes-4312 (Notes, macos)]","type":"text"}]})");

  // The picture reaches the agent byte for byte: decoded by python3's base64 and checked by
  // pngcheck.
  const json::Value& content = replies[1]["result"]["content"];
  EXPECT_EQ(content.at(0)["mimeType"], json::Value("image/png"));
  EXPECT_FALSE(replies[1]["result"].contains("isError"));
  std::string report = expect_png(std::string(content.at(0)["data"].string_or("")), png);
  EXPECT_NE(report.find("(70x40, 32-bit RGB+alpha"), std::string::npos) << report;
}

}  // namespace
