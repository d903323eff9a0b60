// Apps on the real hub: stand-in apps connect over /v2/app, a control client watches, and curl and
// `oculet-mcp status` look at the registry from outside.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/e2e.h"

namespace {

using namespace oculet_test;
namespace process = oculet::process;

// The hello carries the stand-in's own pid, as the hub requires on hub.sock.
json::Value notes_model() {
  // The hooks list mixes a string with the number 3 on purpose: the hub keeps the string alone, so
  // the summary later shows ["reset"]. The tree under the empty key is the one served when no
  // window is named.
  return json::Object{
      {"hello", json::Object{{"appId", "com.example.Notes"},
                             {"name", "Notes"},
                             {"platform", "macos"},
                             {"hooks", json::Array{"reset", 3}}}},
      {"ownPid", true},
      {"trees",
       json::Object{{"", json::Object{{"window", "w1"},
                                      {"root", json::Object{{"id", "1"}, {"role", "window"}}}}}}},
  };
}

// Gives the response body alone: without -i the status line and headers are not in it, so an error
// answer comes back as text like any other. A curl that can't be run gives an empty string.
std::string curl_body(const fs::path& socket, std::string_view path) {
  auto out =
      process::Command("curl")
          .args({"-s", "--unix-socket", socket.string(), "http://localhost" + std::string(path)})
          .output();
  return out ? out->out : "";
}

// OCULET_MCP_DIR points the command at this test's hub, not at one the user may have running. Only
// its standard output is returned; the exit code is not looked at.
std::string status(const Hub& hub) {
  auto out = process::Command(kOculetMcp.string())
                 .arg("status")
                 .env("OCULET_MCP_DIR", hub.dir().string())
                 .output();
  return out ? out->out : "";
}

TEST(AppLink, HelloRegistryEventsAndRoutes) {
  Hub hub;
  ControlClient control(hub.socket());
  // Waiting for this answer before the app starts matters: the subscription then stands when the
  // app links, and appConnected can't be missed.
  EXPECT_EQ(json::dump(control.ask(json::Object{{"id", 1}, {"method", "subscribe"}})),
            R"({"id":1,"jsonrpc":"2.0","result":{}})");

  FakeApp app(hub.socket(), notes_model());
  const std::string target = fmt::format("com.example.Notes-{}", app.peer().child().pid());
  json::Value hello = app.wait_for("hello");
  EXPECT_EQ(
      json::dump(hello["reply"]),
      R"({"id":0,"jsonrpc":"2.0","result":{"hub":"oculet-mcp 0.1.7","protocol":2,"target":")" +
          target + R"("}})");

  json::Value connected = control.event();
  EXPECT_EQ(connected["method"], json::Value("appConnected"));
  const json::Value& summary = connected["params"];
  EXPECT_EQ(summary["target"], json::Value(target));
  // The 3 in the model's hooks is no string and has been left out.
  EXPECT_EQ(json::dump(summary["hooks"]), R"(["reset"])");
  EXPECT_TRUE(summary["connectedAt"].as_int());
  EXPECT_EQ(summary["name"], json::Value("Notes"));

  // The same summary from outside.
  auto apps = json::parse(curl_body(hub.socket(), "/v2/apps"));
  // These two stop the test rather than go on, since the lines after them read through the parsed
  // value and its first element.
  ASSERT_TRUE(apps);
  ASSERT_EQ(apps->size(), 1u);
  // The whole summary is compared, connectedAt included, so the route must report the time of
  // linking and not the time it was asked.
  EXPECT_EQ(apps->at(0), summary);
  // A part of the output is searched for, as status prints other lines too. The line feed at the
  // end pins the platform as the last thing on the app's line.
  EXPECT_NE(status(hub).find("  " + target + "  \"Notes\"  macos\n"), std::string::npos)
      << status(hub);
  EXPECT_EQ(curl_body(hub.socket(), "/v2/apps/" + target + "/tree"),
            R"({"root":{"id":"1","role":"window"},"window":"w1"})");

  // Events reach the subscriber in order, with the app's target id.
  app.command(json::Object{{"do", "log"}, {"stream", "stderr"}, {"text", "first"}});
  // Placed between two log lines so that order is checked across kinds of event, not only among
  // logs.
  app.command(json::Object{{"do", "uiChanged"}});
  app.command(json::Object{{"do", "log"}, {"text", "second"}});
  // The initialisers of one declaration run from left to right, so e1 is the oldest event. As
  // arguments of one call they would have no such order.
  json::Value e1 = control.event(), e2 = control.event(), e3 = control.event();
  EXPECT_EQ(e1["method"], json::Value("log"));
  EXPECT_EQ(e1["params"]["target"], json::Value(target));
  EXPECT_EQ(e1["params"]["line"]["stream"], json::Value("stderr"));
  EXPECT_EQ(e1["params"]["line"]["text"], json::Value("first"));
  EXPECT_TRUE(e1["params"]["line"]["t"].is_float());
  EXPECT_EQ(json::dump(e2),
            R"({"jsonrpc":"2.0","method":"uiChanged","params":{"target":")" + target + R"("}})");
  EXPECT_EQ(e3["params"]["line"]["text"], json::Value("second"));

  // Two lines were logged and the limit is 1: the newest is returned, not the first. The id is a
  // string here and a number elsewhere; both are accepted.
  json::Value logs = control.ask(json::Object{
      {"id", "l"}, {"method", "logs"}, {"params", json::Object{{"target", target}, {"limit", 1}}}});
  ASSERT_EQ(logs["result"]["lines"].size(), 1u);
  EXPECT_EQ(logs["result"]["lines"].at(0)["text"], json::Value("second"));
  // Without params the target counts as empty, and the refusal quotes it as such. An error answer
  // does not end the control link, which is used again below.
  EXPECT_EQ(
      json::dump(control.ask(json::Object{{"id", 2}, {"method", "logs"}})),
      R"({"error":{"code":-32601,"message":"no app \"\" is connected"},"id":2,"jsonrpc":"2.0"})");
  EXPECT_EQ(json::dump(control.ask(json::Object{{"id", 3}, {"method", "frob"}})),
            R"({"error":{"code":-32601,"message":"unknown method frob"},"id":3,"jsonrpc":"2.0"})");

  // The app's link ends: the subscriber hears why.
  app.command(json::Object{{"do", "close"}});
  json::Value gone = control.event();
  EXPECT_EQ(gone["method"], json::Value("appDisconnected"));
  EXPECT_EQ(gone["params"]["target"], json::Value(target));
  EXPECT_TRUE(gone["params"]["reason"].is_string());
  // Asked once, without retrying: the app must be out of the registry by the time the subscriber
  // hears of its end.
  EXPECT_EQ(curl_body(hub.socket(), "/v2/apps"), "[]");
  EXPECT_NE(status(hub).find("apps: none connected"), std::string::npos);
}

// Two processes on a device may say the same appId and pid (the device's own); the later link
// takes the target.
TEST(AppLink, ReconnectReplacesWithoutDisconnect) {
  Hub hub;
  ControlClient control(hub.socket());
  // The answer is not compared, but waiting for it puts the subscription in place before the first
  // device links.
  control.ask(json::Object{{"id", 1}, {"method", "subscribe"}});
  const json::Value device = json::Object{
      {"hello", json::Object{{"appId", "com.example.Notes"}, {"name", "Notes"}, {"pid", 4312}}}};
  FakeApp first(hub.dir() / "android.sock", device);
  ASSERT_EQ(first.hello(), "device:com.example.Notes-4312");
  EXPECT_EQ(control.event()["method"], json::Value("appConnected"));

  FakeApp second(hub.dir() / "android.sock", device);
  ASSERT_EQ(second.hello(), "device:com.example.Notes-4312");
  // Events are taken in order, so a disconnect announced for the first link ahead of this one
  // would show up here and fail the test.
  EXPECT_EQ(control.event()["method"], json::Value("appConnected"));
  // The first link is closed by the hub; its end is not announced.
  EXPECT_FALSE(first.wait_for("closed").is_null());
  // This event serves as a marker. The first link has already closed, so a disconnect announced
  // for it by then would come out of the queue before uiChanged.
  second.command(json::Object{{"do", "uiChanged"}});
  json::Value next = control.event();
  EXPECT_EQ(next["method"], json::Value("uiChanged"));
  auto apps = json::parse(curl_body(hub.socket(), "/v2/apps"));
  ASSERT_TRUE(apps);
  EXPECT_EQ(apps->size(), 1u);
}

TEST(AppLink, RefusedHellos) {
  struct Case {
    json::Value hello;
    std::string message;
  } cases[] = {
      {json::Object{{"protocol", 3}}, "this hub speaks protocol 2; update the harness or the hub"},
      {json::Object{{"protocol", "2"}},
       "this hub speaks protocol 2; update the harness or the hub"},
      {json::Object{{"protocol", 2.0}},
       "this hub speaks protocol 2; update the harness or the hub"},
  };
  // One hub takes all the rows, so a refusal must leave it fit for the next link.
  Hub hub;
  for (const auto& c : cases) {
    FakeApp app(hub.socket(), json::Object{{"hello", c.hello}, {"helloId", "h"}});
    json::Value hello = app.wait_for("hello");
    EXPECT_EQ(json::dump(hello["reply"]),
              R"({"error":{"code":-32602,"data":{"kind":"invalid_request"},"message":")" +
                  c.message + R"("},"id":"h","jsonrpc":"2.0"})");
    EXPECT_FALSE(app.wait_for("closed").is_null());
  }
  // First messages of the wrong shape are refused the same way, and the hub lives on.
  struct Shape {
    json::Value message;
    // The id in the reply is null when the message is no object, and otherwise the message's own.
    // Params that are no object hold no protocol, so they get the protocol refusal.
    std::string reply;
  } shapes[] = {
      {5,
       R"({"error":{"code":-32602,"data":{"kind":"invalid_request"},"message":"the first message on an app link must be hello"},"id":null,"jsonrpc":"2.0"})"},
      {json::Array{1},
       R"({"error":{"code":-32602,"data":{"kind":"invalid_request"},"message":"the first message on an app link must be hello"},"id":null,"jsonrpc":"2.0"})"},
      {json::Object{{"id", 1}, {"method", "hello"}, {"params", "x"}},
       R"({"error":{"code":-32602,"data":{"kind":"invalid_request"},"message":"this hub speaks protocol 2; update the harness or the hub"},"id":1,"jsonrpc":"2.0"})"},
      {json::Object{{"id", 2}, {"method", "hello"}, {"params", json::Array{2}}},
       R"({"error":{"code":-32602,"data":{"kind":"invalid_request"},"message":"this hub speaks protocol 2; update the harness or the hub"},"id":2,"jsonrpc":"2.0"})"},
      {json::Object{{"id", 3},
                    {"method", "hello"},
                    {"params", json::Object{{"protocol", 2}, {"appId", std::string(256, 'a')}}}},
       R"({"error":{"code":-32602,"data":{"kind":"invalid_request"},"message":"the appId must be at most 255 bytes long, not 256"},"id":3,"jsonrpc":"2.0"})"},
  };
  for (const auto& c : shapes) {
    FakeApp app(hub.socket(), json::Object{{"helloMessage", c.message}});
    EXPECT_EQ(json::dump(app.wait_for("hello")["reply"]), c.reply);
  }
  // 255 bytes is the longest appId taken, one less than the refused row above. The limit covers
  // the appId alone: the target adds a dash and the pid to it.
  FakeApp longest(
      hub.socket(),
      json::Object{{"hello", json::Object{{"appId", std::string(255, 'a')}}}, {"ownPid", true}});
  EXPECT_EQ(longest.hello(),
            fmt::format("{}-{}", std::string(255, 'a'), longest.peer().child().pid()));
  // An empty result means that the hub's process has not exited.
  EXPECT_EQ(hub.child().try_wait().value(), std::nullopt);
}

// Over android.sock, where the pid is the device's and taken as it comes.
TEST(AppLink, TargetIdsFromHello) {
  Hub hub;
  struct Case {
    json::Value hello;
    // Characters outside the plain set become one underscore each, not one per byte: the slash,
    // the Ä and the space before the 1 give three. A missing or empty appId becomes "app", and the
    // pid -3 becomes 0.
    std::string target;
  } cases[] = {
      {json::Object{{"appId", "My App/Ä 1"}, {"pid", 42}}, "device:My_App___1-42"},
      {json::Object{{"pid", 7}}, "device:app-7"},
      {json::Object{{"appId", ""}, {"pid", -3}}, "device:app-0"},
  };
  for (const auto& c : cases) {
    FakeApp app(hub.dir() / "android.sock", json::Object{{"hello", c.hello}});
    EXPECT_EQ(app.hello(), c.target);
  }
}

}  // namespace
