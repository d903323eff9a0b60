// Start-up and shutdown: a harness of the test's own in this process (log capture off), and the
// process-wide harness in a child that is this program run again, driven line by line.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "core/harness.h"
#include "core/main_thread.h"
#include "core/oculet.h"
#include "hub_peers.h"
#include "platform/switches.h"
#include "stub_platform.h"
#include "support/child.h"

namespace {

using namespace std::chrono_literals;
namespace json = oculet::json;
namespace switches = platform::switches;
using Oculet::HarnessError;
using Oculet::testing::FixtureApp;
using Oculet::testing::Gatherer;
using Oculet::testing::StderrCatcher;
using Oculet::testing::TestHub;
using Oculet::testing::threadsNamed;
using oculet_test::eventually;

// Records which of its operations ran, in order, and whether on the main thread.
class RecordingPlatform : public Oculet::testing::StubPlatform {
 public:
  void prepare() override { record("prepare"); }
  std::optional<std::int64_t> changeSignature() override {
    // The signature never varies, so the tests learn from this method only that it was called and
    // on which thread.
    record("signature");
    return 1;
  }
  // Returns a copy made under the lock, so a test can compare it while other threads go on
  // recording.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void record(std::string call) {
    // The suffix becomes part of the entry, so "prepare" and "prepare@main" are different calls to
    // the comparison below.
    if (Oculet::isMainThread()) call += "@main";
    std::lock_guard lock(mutex_);
    // Only neighbouring repeats are folded: prepare, signature, signature leaves two entries,
    // while prepare, signature, prepare leaves three. The tests can therefore compare a fixed list
    // however often the signature is asked for.
    if (calls_.empty() || calls_.back() != call) calls_.push_back(std::move(call));
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class HarnessStart : public ::testing::Test {
 protected:
  // The harness member is already constructed when this runs. The variables still take effect
  // because they are looked at on each start, which is also why a test may change them between two
  // starts.
  void SetUp() override {
    switches::resetAll();
    ::setenv("OCULET_MCP_HUB", ("unix:" + socket).c_str(), 1);
    ::setenv("OCULET_MCP_CAPTURE_LOGS", "0", 1);
    ::unsetenv("OCULET_MCP_DISABLE");
  }
  void TearDown() override {
    // Stopping comes first: the wait for the hub thread below would run out while a test left its
    // harness started.
    harness->stop();
    ::unsetenv("OCULET_MCP_HUB");
    ::unsetenv("OCULET_MCP_CAPTURE_LOGS");
    ::unsetenv("OCULET_MCP_DISABLE");
    // The count is by thread name, so a thread left over from this test would disturb whichever
    // test runs next in the process.
    EXPECT_TRUE(eventually([] { return threadsNamed("oculet-mcp.hub") == 0; }, 20s));
    // The condition is never true, so the main thread's queue runs for the full time. Work that
    // stop has queued there is done before the switches are reset and the members destroyed.
    switches::spinUntil([] { return false; }, 0.1);
    switches::resetAll();
  }

  // The order of these members matters: the socket path is built from the folder, and the harness
  // is given the hooks, so each must be declared before what uses it.
  oculet_test::TempDir dir;
  std::string socket = (dir / "hub.sock").string();
  std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
  int made = 0;
  // The callback names a member declared further down. That holds as long as no hook is registered
  // before the fixture is fully constructed, since the pointer is read only when the callback
  // runs.
  Oculet::Hooks hooks{[this] { harness->hooksChanged(); }};
  std::shared_ptr<Oculet::Harness> harness = std::make_shared<Oculet::Harness>(
      [this] {
        // Counts calls of the factory, not starts; the same platform object is handed out each
        // time so that the test can read what it recorded.
        ++made;
        return platform;
      },
      [] {
        return Oculet::BundleFacts{"com.example.start", {}};
      },
      hooks);
};

TEST_F(HarnessStart, OffTheMainThreadItReturnsBeforeTheMainThreadPrepares) {
  StderrCatcher errors;
  EXPECT_EQ(harness->endpointDescription(), std::nullopt);
  // The join means start has returned. The test body is the main thread and has not spun since, so
  // anything queued for it is still waiting when the calls are checked.
  std::thread([&] { harness->start({}); }).join();
  // Started, although the hub is not there and the main thread has not run yet.
  EXPECT_EQ(harness->endpointDescription(), "unix:" + socket);
  EXPECT_TRUE(platform->calls().empty());
  // Queued main-thread work runs inside this spin. Two entries are awaited because the signature
  // is asked for only after the preparation.
  ASSERT_TRUE(switches::spinUntil([&] { return platform->calls().size() >= 2; }));
  EXPECT_EQ(platform->calls(), (std::vector<std::string>{"prepare@main", "signature@main"}));
  EXPECT_FALSE(errors.waitFor("[Oculet] waiting for the oculet-mcp hub at " + socket).empty());

  // A second start is silent and changes nothing.
  harness->start({"unix:/elsewhere.sock", std::nullopt});
  EXPECT_EQ(harness->endpointDescription(), "unix:" + socket);
  harness->stop();
  EXPECT_EQ(harness->endpointDescription(), std::nullopt);
  // One waiting line and one line in total: neither the second start nor the stop wrote anything.
  EXPECT_EQ(errors.count("[Oculet] waiting"), 1);
  EXPECT_EQ(errors.count("[Oculet]"), 1);
}

TEST_F(HarnessStart, RestartSaysHelloAgainWithTheSamePlatform) {
  StderrCatcher errors;
  // The hub listens before the first start, so the harness finds it there at once.
  TestHub hub(socket);
  harness->stop();  // before any start: nothing happens
  harness->start({});
  const json::Value first = hub.method("hello", 30s);
  EXPECT_EQ(first["params"]["appId"], json::Value("com.example.start"));
  EXPECT_EQ(first["params"]["platform"], json::Value("test"));
  // Notifications other than log lines go out once the hub has answered.
  ASSERT_FALSE(errors.waitFor("[Oculet] connected").empty());
  hooks.registerHook("reset", [] {});
  // Registering a hook runs the fixture's callback, which calls hooksChanged on the harness; the
  // notice carries the whole list of hooks, not just the new one.
  EXPECT_EQ(json::dump(hub.method("hooksChanged")["params"]), R"({"hooks":["reset"]})");
  // While the link serves, the process holds an activity that keeps it from napping.
  auto activities = switches::activeActivities();
  ASSERT_EQ(activities.size(), 1u);
  EXPECT_EQ(activities[0]->options(), 0xEFFFFFu);
  EXPECT_EQ(activities[0]->reason(), "Oculet: connected to an agent's hub");

  harness->stop();
  // Waits until the hub has seen the link end, so the hook registered next cannot slip out over
  // the old connection.
  EXPECT_FALSE(hub.waitFor([](const json::Value& e) { return e["event"] == json::Value("closed"); })
                   .is_null());
  // Stopped: hook changes go nowhere, and the monitor's stop is queued on the main thread.
  hooks.registerHook("later", [] {});
  switches::spinUntil([] { return false; }, 0.2);
  const std::size_t calls = platform->calls().size();
  switches::spinUntil([] { return false; }, 0.3);
  EXPECT_EQ(platform->calls().size(), calls);

  harness->start({});
  const json::Value second = hub.method("hello", 30s);
  // The hook registered while stopped is not lost: the new hello lists it. The names come in
  // alphabetical order, "later" before "reset", though they were registered the other way round.
  EXPECT_EQ(second["params"]["hooks"], json::Value(json::Array{"later", "reset"}));
  // Two starts, one factory call: the platform is kept across the stop.
  EXPECT_EQ(made, 1);
  int hookNotices = 0;
  // The hub's record covers both connections. The single notice is the one for "reset"; "later"
  // reached the hub by the second hello alone.
  for (const json::Value& e : hub.seen()) {
    hookNotices += e["message"]["method"] == json::Value("hooksChanged") ? 1 : 0;
  }
  EXPECT_EQ(hookNotices, 1);
  harness->stop();
  // A stop that was asked for must not be reported as a lost hub.
  EXPECT_EQ(errors.count("[Oculet] lost"), 0);
}

// Three starts in a row: one disabled by the environment, one with a network address, and one that
// succeeds. The first two must leave no endpoint and nothing that hinders the third.
TEST_F(HarnessStart, RefusedStartsLeaveItStopped) {
  StderrCatcher errors;
  ::setenv("OCULET_MCP_DISABLE", "1", 1);
  harness->start({});
  EXPECT_EQ(harness->endpointDescription(), std::nullopt);
  ::setenv("OCULET_MCP_HUB", "ws://example.com", 1);
  ::setenv("OCULET_MCP_DISABLE", "0", 1);
  harness->start({});
  EXPECT_EQ(harness->endpointDescription(), std::nullopt);
  ::unsetenv("OCULET_MCP_HUB");
  ::setenv("OCULET_MCP_DIR", dir.path().c_str(), 1);
  // Each refused start tries again from the beginning.
  harness->start({});
  ::unsetenv("OCULET_MCP_DIR");
  // With no hub address set, the endpoint is hub.sock inside the folder that OCULET_MCP_DIR names,
  // which is the fixture's own socket path.
  EXPECT_EQ(harness->endpointDescription(), "unix:" + socket);
  EXPECT_FALSE(errors.waitFor("[Oculet] waiting").empty());
  const std::vector<std::string> lines = errors.lines();
  // Asserted first because the next checks index the first two lines.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[Oculet] disabled by OCULET_MCP_DISABLE");
  EXPECT_EQ(lines[1],
            "[Oculet] not started: connecting to a hub over the network (ws://example.com) isn't "
            "supported yet; use unix:/path");
  EXPECT_EQ(platform->calls(), std::vector<std::string>{"prepare@main"});
}

// The process-wide harness in a child: commands on its standard input, one a line.

OCULET_CHILD(harness_start) {
  // Runs until standard input ends, which is how the parent tells the child to finish.
  for (std::string line; std::getline(std::cin, line);) {
    // For "print one" the word is "print" and the rest "one". Without a space, find gives npos and
    // substr takes the whole line.
    const std::string word = line.substr(0, line.find(' '));
    const std::string rest =
        line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
    if (word == "start") {
      Oculet::start();
    } else if (word == "stop") {
      Oculet::stop();
    } else if (word == "print") {
      std::printf("%s\n", rest.c_str());
    } else if (word == "endpoint") {
      std::printf("endpoint %s\n", Oculet::endpoint().value_or("none").c_str());
    }
    // Standard output is a pipe here and so is buffered in blocks; without the flush the parent
    // would wait for a line still held in the child.
    std::fflush(stdout);
  }
  return 0;
}

// The capture variable is removed from the child's environment, so its logs are captured by
// default. What it prints should then arrive twice: at the hub as log messages and at its original
// standard output.
TEST(HarnessStartChildProcess, CapturedLinesReachTheConnectionOfEachStart) {
  oculet_test::TempDir dir;
  const std::string socket = (dir / "hub.sock").string();
  TestHub hub(socket);
  auto child = oculet::process::Command(oculet_test::self_program())
                   .args({oculet_test::kChildFlag, "harness_start"})
                   .env("OCULET_MCP_HUB", "unix:" + socket)
                   .env_remove("OCULET_MCP_DISABLE")
                   .env_remove("OCULET_MCP_CAPTURE_LOGS")
                   .stdin_(oculet::process::Stdio::piped())
                   .stdout_(oculet::process::Stdio::piped())
                   .stderr_(oculet::process::Stdio::piped())
                   .spawn();
  ASSERT_TRUE(child.has_value());
  Gatherer out(child->stdout_fd());
  Gatherer err(child->stderr_fd());
  // The newline is needed because the child acts only on whole lines.
  auto send = [&](const std::string& line) {
    const std::string text = line + "\n";
    (void)!::write(child->stdin_fd(), text.data(), text.size());
  };
  // True once a log message with exactly this text has come over the given connection. The hub
  // numbers connections from 1, so the second start is connection 2.
  auto logIn = [&](int connection, const std::string& text) {
    return !hub.waitFor([&](const json::Value& e) {
                 return e["n"] == json::Value(connection) &&
                        e["message"]["method"] == json::Value("log") &&
                        e["message"]["params"]["text"] == json::Value(text);
               })
                .is_null();
  };
  send("endpoint");
  ASSERT_TRUE(out.waitForText("endpoint none\n"));
  send("start");
  ASSERT_EQ(hub.method("hello", 60s)["method"], json::Value("hello"));
  send("endpoint");
  // The answer to the command is itself a printed line, so it reaches the hub as a log message
  // too.
  EXPECT_TRUE(logIn(1, "endpoint unix:" + socket));
  send("print one");
  EXPECT_TRUE(logIn(1, "one"));
  send("stop");
  EXPECT_FALSE(hub.waitFor([](const json::Value& e) { return e["event"] == json::Value("closed"); })
                   .is_null());
  send("endpoint");
  ASSERT_TRUE(out.waitForText("endpoint none\n"));
  send("start");
  ASSERT_EQ(hub.method("hello", 60s)["method"], json::Value("hello"));
  send("print two");
  EXPECT_TRUE(logIn(2, "two"));
  // End of input ends the child's loop. The complete output is compared only after the child has
  // exited.
  child->close_stdin();
  (void)child->wait();
  // Still the original destination, byte for byte, and no word of a lost hub.
  EXPECT_EQ(out.text(), "endpoint none\nendpoint unix:" + socket + "\none\nendpoint none\ntwo\n");
  EXPECT_EQ(err.text().find("lost the hub"), std::string::npos) << err.text();
}

}  // namespace
