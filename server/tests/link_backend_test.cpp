/*
 * Drives a LinkBackend against a ScriptedApp, whose callback plays the app. A backend call becomes
 * a request on the link, the callback returns the reply, and the test checks both what the backend
 * made of it and which parameters were sent. Requests are looked up by index, so an extra backend
 * call in the middle of a test shifts the later indexes. Parameters are compared as dumped text,
 * with object keys in sorted order.
 */
#include "link_backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "b64.h"
#include "support/scripted_app.h"

namespace hub = oculet_mcp::hub;
namespace json = oculet::json;
using namespace std::chrono_literals;

namespace {

using oculet_test::result;
using oculet_test::ScriptedApp;

// The four bytes \x89PNG are enough to pass as an image of size 4, while three of them fail. Text
// that isn't base64, a value that isn't a string and an error from the app each have their own
// failure text.
TEST(LinkBackend, Screenshot) {
  struct Case {
    json::Value reply;
    std::string expected;  // byte count or the failure text
  } cases[] = {
      {result(json::Object{{"png", oculet_mcp::b64::encode(std::string_view("\x89PNG", 4))}}), "4"},
      {result(json::Object{{"png", oculet_mcp::b64::encode(std::string_view("\x89PN", 3))}}),
       "the app sent 3 bytes that aren't a PNG"},
      {result(json::Object{{"png", oculet_mcp::b64::encode(std::string_view("GIF89a", 6))}}),
       "the app sent 6 bytes that aren't a PNG"},
      {result(json::Object{{"png", "***"}}), "the app sent bad base64"},
      {result(json::Object{{"png", 5}}), "the app sent no PNG"},
      {json::Object{{"error", json::Object{{"message", "no such window"},
                                           {"data", json::Object{{"kind", "not_found"}}}}}},
       "not_found: no such window"},
  };
  for (const auto& c : cases) {
    ScriptedApp app([&](const json::Value&) { return c.reply; });
    hub::LinkBackend backend(app.link);
    // Arguments must win over the options: "other" gives way to "w1", while "scale" has no
    // argument of its own and passes through.
    auto png = backend.screenshot_with("w1", "n2", json::Object{{"window", "other"}, {"scale", 2}});
    EXPECT_EQ(png ? std::to_string(png->size()) : png.error(), c.expected);
    ASSERT_EQ(app.requests().size(), 1u);
    EXPECT_EQ(json::dump(app.requests()[0]["params"]), R"({"node":"n2","scale":2,"window":"w1"})");
  }
}

// The app's base64 reaches the agent as the app wrote it when it is what an encoder writes;
// other text the decoder takes (here with line breaks) is decoded and written afresh.
TEST(LinkBackend, ScreenshotTextPassesThroughWhenCanonical) {
  // These 108 bytes encode to 144 characters without padding, so the line break put in below is
  // the one difference between the two texts.
  const std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\xff');
  const std::string canonical = oculet_mcp::b64::encode(bytes);
  std::string broken = canonical;
  broken.insert(20, "\n");
  for (const std::string& sent : {canonical, broken}) {
    ScriptedApp app([&](const json::Value&) { return result(json::Object{{"png", sent}}); });
    hub::LinkBackend backend(app.link);
    auto png = backend.screenshot(std::nullopt, std::nullopt);
    ASSERT_TRUE(png) << png.error();
    EXPECT_EQ(png->size(), bytes.size());
    EXPECT_EQ(png->base64(), canonical);
    EXPECT_EQ(png->bytes(), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }
}

// Options that aren't an object count as none, so the second request carries {}.
TEST(LinkBackend, OptionsKeepTheirWindowWhenNoneIsGiven) {
  ScriptedApp app([](const json::Value&) { return result(json::Object{}); });
  hub::LinkBackend backend(app.link);
  (void)backend.screenshot_with(std::nullopt, std::nullopt, json::Object{{"window", "own"}});
  (void)backend.screenshot_with(std::nullopt, std::nullopt, json::Value("not an object"));
  EXPECT_EQ(json::dump(app.requests()[0]["params"]), R"({"window":"own"})");
  EXPECT_EQ(json::dump(app.requests()[1]["params"]), "{}");
}

TEST(LinkBackend, ActWindowsHooks) {
  ScriptedApp app([](const json::Value& request) {
    if (request["method"] == json::Value("act")) {
      if (request["params"]["action"] == json::Value("press"))
        return result(json::Object{{"detail", "pressed"}});
      return result(json::Object{});
    }
    if (request["method"] == json::Value("runHook")) {
      return json::Value(json::Object{
          {"error", json::Object{{"message", "no hook named \"x\"; the app registered none"},
                                 {"data", json::Object{{"kind", "not_found"}}}}}});
    }
    return result(json::Object{});
  });
  hub::LinkBackend backend(app.link);
  EXPECT_EQ(backend.act("w", json::Object{{"action", "press"}, {"node", "3"}}).value(), "pressed");
  // A reply without "detail" is still a success, and the text falls back to "ok".
  EXPECT_EQ(backend.act(std::nullopt, json::Object{{"action", "key"}}).value(), "ok");
  EXPECT_EQ(backend.act("w", json::Value("raw")).value(), "ok");
  EXPECT_EQ(json::dump(app.requests()[0]["params"]),
            R"({"action":"press","node":"3","window":"w"})");
  EXPECT_EQ(json::dump(app.requests()[1]["params"]), R"({"action":"key"})");
  // The window "w" given for this call is not sent: an action that isn't an object has no place
  // for it and goes out unchanged.
  EXPECT_EQ(json::dump(app.requests()[2]["params"]), R"("raw")");
  EXPECT_TRUE(backend.windows().value().empty());
  EXPECT_EQ(json::dump(app.requests()[3]["params"]), "{}");
  EXPECT_EQ(backend.run_hook("x").error(),
            "not_found: no hook named \"x\"; the app registered none");
  EXPECT_EQ(json::dump(app.requests()[4]["params"]), R"({"name":"x"})");
  EXPECT_EQ(backend.hooks(), std::vector<std::string>{"reset"});
  EXPECT_FALSE(backend.virtual_time());
  EXPECT_EQ(backend.poll_interval(), 250u);
}

TEST(LinkBackend, WaitReturnsOnChange) {
  ScriptedApp app([](const json::Value&) { return result(json::Object{}); });
  hub::LinkBackend backend(app.link);
  // Changes keep coming until the wait has returned, so one comes while it waits.
  std::atomic<bool> returned = false;
  // The wait blocks the test's own thread, so the changes have to come from another one.
  std::thread later([&] {
    while (!returned) hub::read_app_messages(*app.link, R"({"method":"uiChanged"})");
  });
  auto start = std::chrono::steady_clock::now();
  backend.wait(10'000);
  // Must be set before the join, because the thread loops until it sees the flag.
  returned = true;
  // Half of the 10 s limit, so a wait that ran to its end would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  later.join();
}

}  // namespace
