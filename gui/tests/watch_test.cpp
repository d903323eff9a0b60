// The watcher's pure parts: a status result read into rows, the event filter, the request text.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "watch/watch.h"

namespace {

using namespace std::chrono_literals;
namespace json = oculet::json;
namespace watch = oculet_mcp_gui::watch;

// A text that does not parse fails the test, yet the reading goes on with a default value, so
// nothing dereferences an empty parse result.
watch::HubStatus read_status(std::string_view text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed) << text;
  return watch::HubStatus::from_status(parsed ? *parsed : json::Value());
}

TEST(WatchStatus, ReadsEveryMember) {
  const watch::HubStatus s = read_status(R"({"hub":"oculet-mcp 0.1.7","pid":42,"sessions":3,
    "apps":[{"target":"com.a-7","appId":"com.a","name":"A","platform":"ios","simulator":true,
             "pid":7,"toolkits":["UIKit"],"hooks":["reset","login"],"connectedAt":1700000000}]})");
  // Aggregate order matters here: a row lists its two string lists before pid, connectedAt and
  // simulator, and the status ends with pid, sessions and connected.
  EXPECT_EQ(
      s,
      (watch::HubStatus{
          "oculet-mcp 0.1.7",
          {watch::AppRow{
              "com.a-7", "com.a", "A", "ios", {"UIKit"}, {"reset", "login"}, 7, 1700000000, true}},
          42,
          3,
          true}));
}

// Each member missing, or of another JSON type, gives its empty value.
TEST(WatchStatus, MembersOfAnotherTypeAreEmpty) {
  struct Case {
    const char* name;
    const char* app;
    watch::AppRow row;
  };
  const Case cases[] = {
      {"empty object", "{}", {}},
      {"negative pid", R"({"pid":-5})", {}},
      {"fractional pid", R"({"pid":1.5})", {}},
      {"pid as text", R"({"pid":"7","connectedAt":"1"})", {}},
      {"largest pid", R"({"pid":18446744073709551615})", {.pid = 18446744073709551615u}},
      {"mixed toolkits",
       R"({"toolkits":["AppKit",3,"SwiftUI",null],"hooks":"h"})",
       {.toolkits = {"AppKit", "SwiftUI"}}},
      {"names of other types", R"({"target":1,"appId":[],"name":{},"platform":true})", {}},
      {"simulator as number", R"({"simulator":1})", {}},
      {"negative connectedAt", R"({"connectedAt":-1})", {}},
  };
  for (const Case& c : cases) {
    const watch::HubStatus s = read_status(std::string(R"({"hub":"h","apps":[)") + c.app + "]}");
    // Stops at a missing row, since the next line indexes it.
    ASSERT_EQ(s.apps.size(), 1u) << c.name;
    EXPECT_EQ(s.apps[0], c.row) << c.name;
  }
  const watch::HubStatus odd =
      read_status(R"({"hub":5,"pid":-1,"sessions":2.5,"apps":{"target":"x"}})");
  // The last member is connected: it is true even when no member could be read, because
  // from_status sets it for whatever it is given.
  EXPECT_EQ(odd, (watch::HubStatus{"", {}, 0, 0, true}));
  // List members that are no objects still count, so 1 and "x" become two empty rows.
  EXPECT_EQ(read_status(R"({"hub":"h","apps":[1,"x"]})").apps,
            (std::vector<watch::AppRow>{{}, {}}));
}

TEST(WatchFilter, OneEventPerTargetAndKindWithinTheGap) {
  watch::Filter filter(250ms);
  const watch::Instant t0{};
  EXPECT_TRUE(filter.pass("a", false, t0));
  EXPECT_TRUE(filter.pass("a", true, t0)) << "logs are filtered apart from UI changes";
  EXPECT_TRUE(filter.pass("b", false, t0)) << "each target apart";
  EXPECT_FALSE(filter.pass("a", false, t0 + 100ms));
  EXPECT_FALSE(filter.pass("a", false, t0 + 249ms)) << "a dropped event moves nothing";
  // Exactly one gap after the pass at 0 ms is enough, as only a shorter distance is dropped. This
  // pass becomes the new start: 300 ms is 50 ms later and dropped, 500 ms is 250 ms later and
  // passes.
  EXPECT_TRUE(filter.pass("a", false, t0 + 250ms));
  EXPECT_FALSE(filter.pass("a", false, t0 + 300ms));
  EXPECT_TRUE(filter.pass("a", false, t0 + 500ms));
  EXPECT_TRUE(filter.pass("", true, t0)) << "an empty target is a target";
}

TEST(WatchRequest, CompactWithSortedMembers) {
  EXPECT_EQ(watch::request_text(1, "subscribe"),
            R"({"id":1,"jsonrpc":"2.0","method":"subscribe"})");
  // The largest 64-bit id must come out digit for digit; a trip through a double would turn it
  // into 18446744073709551616.
  EXPECT_EQ(watch::request_text(18446744073709551615u, "status"),
            R"({"id":18446744073709551615,"jsonrpc":"2.0","method":"status"})");
}

}  // namespace
