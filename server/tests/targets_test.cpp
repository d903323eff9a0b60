/*
 * Checks how a session names, lists and chooses its targets, and how a watch on that list wakes.
 * The fixture puts links straight into a hub object, so no socket or app process takes part: what
 * a test passes as the hello is all that is known of an app. Most tests build Targets over that
 * hub after connecting the apps, then compare the chosen id or the whole message. The last one
 * changes the hub while a ListWatch is in use, where the order of change, watch and wait is what
 * is tested.
 */
#include "targets.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "hub.h"

namespace hub = oculet_mcp::hub;
namespace targets = oculet_mcp::targets;
namespace json = oculet::json;

namespace {

class TargetsTest : public ::testing::Test {
 protected:
  std::shared_ptr<hub::Hub> hub_ = std::make_shared<hub::Hub>("/nonexistent");
  // The receiving ends of the links' channels, kept for the life of the test. Nothing reads them,
  // so an app made by connect() never answers a request.
  std::vector<oculet::chan::Receiver<std::string>> outboxes_;

  void connect(std::string target, json::Value hello) {
    auto [tx, rx] = oculet::chan::channel<std::string>();
    outboxes_.push_back(std::move(rx));
    hub::register_link(*hub_,
                       hub::Link::create(std::move(target), std::move(hello), std::move(tx)));
  }

  // Gives the chosen id or the error text as one string, so a table can hold both kinds of
  // outcome.
  std::string choose(const targets::Targets& t, std::optional<std::string_view> app) {
    auto chosen = t.select(app);
    return chosen ? chosen->id : chosen.error();
  }
};

TEST_F(TargetsTest, NoApps) {
  targets::Targets t(hub_);
  EXPECT_EQ(choose(t, std::nullopt), std::string(targets::kNoApps));
  EXPECT_EQ(choose(t, "Safari"), "no app matches \"Safari\": " + std::string(targets::kNoApps));
}

TEST_F(TargetsTest, ListingSummariesAndChoice) {
  connect("com.b-1",
          json::Object{{"appId", "com.b"}, {"name", "Notes"}, {"platform", "macos"}, {"pid", 1}});
  connect("com.a-1", json::Object{{"appId", "com.a"}, {"pid", 4312}});
  connect("Z-9", json::Object{{"appId", "Z"}, {"name", "notes"}, {"pid", 9}, {"simulator", true}});
  targets::Targets t(hub_);
  // The order is by id, not by connection: com.b-1 came first but is listed last, and the capital
  // Z sorts before the lower-case c.
  auto all = t.list();
  ASSERT_EQ(all.size(), 3u);
  // An app without a name is shown by its id, and a platform appears only where the hello gave
  // one.
  EXPECT_EQ(targets::target_lines(all),
            "  Z-9 (notes)\n  com.a-1 (com.a-1)\n  com.b-1 (Notes, macos)");
  EXPECT_EQ(all[0].reach, "connected from a Simulator");
  EXPECT_EQ(all[1].reach, "connected");

  // The request is trimmed, and a blank one counts as none given. Names and app ids match in any
  // case, so "notes" finds both Notes and notes. A pid must be written exactly: 4312 finds
  // com.a-1, 04312 finds nothing.
  struct Case {
    std::optional<std::string_view> app;
    std::string expected;
  } cases[] = {
      {std::nullopt,
       "several apps are connected; pass app to pick one:\n  Z-9 (notes)\n  com.a-1 (com.a-1)\n  "
       "com.b-1 (Notes, macos)"},
      {"  com.a-1 ", "com.a-1"},
      {"4312", "com.a-1"},
      {"04312",
       "no app matches \"04312\". Connected:\n  Z-9 (notes)\n  com.a-1 (com.a-1)\n  com.b-1 "
       "(Notes, macos)\n"
       "Pass one of these ids as app."},
      {"COM.B", "com.b-1"},
      {"  notes  ",
       "\"notes\" matches several targets:\n  Z-9 (notes)\n  com.b-1 (Notes, macos)\nPass the full "
       "id as app."},
      {"   ",
       "several apps are connected; pass app to pick one:\n  Z-9 (notes)\n  com.a-1 (com.a-1)\n  "
       "com.b-1 (Notes, macos)"},
  };
  for (const auto& c : cases) EXPECT_EQ(choose(t, c.app), c.expected) << (c.app ? *c.app : "none");
}

TEST_F(TargetsTest, IdBeatsNameAndPidMatchesCountTogether) {
  connect("x-1", json::Object{{"name", "y-2"}, {"pid", 1}});
  connect("y-2", json::Object{{"name", "Y"}, {"pid", 2}});
  connect("z-3", json::Object{{"name", "2"}, {"pid", 3}});
  targets::Targets t(hub_);
  // The text y-2 is the first app's name and the second app's id; the id settles it, with no
  // ambiguity reported.
  EXPECT_EQ(choose(t, "y-2"), "y-2");
  // Here 2 is the pid of y-2 and the name of z-3. Neither kind of match outranks the other, so the
  // choice is refused.
  EXPECT_EQ(choose(t, "2"),
            "\"2\" matches several targets:\n  y-2 (Y)\n  z-3 (2)\nPass the full id as app.");
}

TEST_F(TargetsTest, ActiveTargetAndFallback) {
  connect("a-1", json::Object{{"name", "A"}});
  connect("b-1", json::Object{{"name", "B"}});
  targets::Targets t(hub_);
  t.set_active("b-1");
  EXPECT_EQ(choose(t, std::nullopt), "b-1");
  // The active app quits: the only remaining app is chosen, and the active id stays recorded.
  auto gone = hub_->app("b-1");
  hub::unregister_link(*hub_, gone);
  EXPECT_EQ(choose(t, std::nullopt), "a-1");
  EXPECT_EQ(t.active(), "b-1");
}

TEST_F(TargetsTest, DescriptionsAndSessions) {
  connect("a-1", json::Object{{"name", "A"}, {"simulator", false}, {"hooks", json::Array{"h"}}});
  connect(
      "b-1",
      json::Object{{"toolkits", json::Array{"appkit"}}, {"simulator", true}, {"platform", "ios"}});
  targets::Targets t(hub_);
  // The session has a null backend, which is enough here: the test lists, describes and selects it
  // but runs no tool on it.
  t.add_session({"quarl-1", "Demo", "headless", nullptr});
  t.set_active("quarl-1");
  auto all = t.list();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].summary(), "quarl-1 (Demo, quarl)");
  // The simulator key appears only when true, so a-1, which sent false, has none. A missing
  // platform is written as null, while missing hooks or toolkits become empty arrays.
  EXPECT_EQ(
      json::dump(t.describe(all[0])),
      R"({"active":false,"hooks":["h"],"id":"a-1","name":"A","platform":null,"reach":"connected","toolkits":[]})");
  EXPECT_EQ(
      json::dump(t.describe(all[1])),
      R"({"active":false,"hooks":[],"id":"b-1","name":"b-1","platform":"ios","reach":"connected from a Simulator","simulator":true,"toolkits":["appkit"]})");
  EXPECT_EQ(
      json::dump(t.describe(all[2])),
      R"({"active":true,"hooks":[],"id":"quarl-1","name":"Demo","platform":"quarl","reach":"headless"})");
  // Three targets are present, yet no app need be named, because the active one is a session and
  // still listed.
  EXPECT_EQ(choose(t, std::nullopt), "quarl-1");
}

// A wait for a new target misses no app: a change made after the watch but before the wait ends
// the wait, as does one made during it; a change from before the watch does not, and a change is
// counted once. A readable descriptor beside it wins.
TEST_F(TargetsTest, AListWatchWakesForEachChangeSinceItWasMade) {
  using Woke = targets::ListWatch::Woke;
  using namespace std::chrono_literals;
  connect("before-1", json::Object{});
  targets::Targets t(hub_);
  targets::ListWatch watch(t);
  ASSERT_TRUE(watch.watching());
  EXPECT_EQ(watch.wait(0ms), Woke::time);

  connect("between-1", json::Object{});
  EXPECT_EQ(watch.wait(1h), Woke::change);
  EXPECT_EQ(watch.wait(0ms), Woke::time);

  // The removal may land before or during the wait; either must end it. The hour's limit means a
  // missed change cannot pass as a quick timeout.
  std::jthread leaving([&] { hub::unregister_link(*hub_, hub_->app("before-1")); });
  EXPECT_EQ(watch.wait(1h), Woke::change);
  leaving.join();
  // Removing a link the registry no longer holds changes nothing.
  hub::unregister_link(*hub_, hub::Link::create("before-1", json::Object{},
                                                oculet::chan::channel<std::string>().first));
  EXPECT_EQ(watch.wait(0ms), Woke::time);

  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  ASSERT_EQ(::write(pipe[1], "x", 1), 1);
  connect("during-1", json::Object{});
  // Both the new app and the unread byte are pending here. The descriptor is what gets reported,
  // and the change is used up by the same wait, as the next one shows by running out of time.
  EXPECT_EQ(watch.wait(1h, pipe[0]), Woke::also);
  EXPECT_EQ(watch.wait(0ms), Woke::time);
  ::close(pipe[0]);
  ::close(pipe[1]);

  // Without a hub there is no list to watch, but wait() can still be called and simply times out.
  targets::Targets alone;
  targets::ListWatch unwatched(alone);
  EXPECT_FALSE(unwatched.watching());
  EXPECT_EQ(unwatched.wait(0ms), Woke::time);
}

}  // namespace
