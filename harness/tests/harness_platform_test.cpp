/*
 * Covers the shared plumbing of the harness: error kinds, readers for request parameters, platform
 * defaults, hops to the main thread and the log line. The readers take parsed JSON and treat a
 * value of the wrong type as absent; an error arises only for a required string or an unknown
 * modifier. The thread tests rely on the test body running on the main thread, whose queue must be
 * served while another thread waits on it.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "common/json.h"
#include "core/error.h"
#include "core/log.h"
#include "core/main_thread.h"
#include "core/params.h"
#include "core/platform.h"
#include "main_loop.h"
#include "platform/switches.h"
#include "stub_platform.h"

namespace {

namespace json = oculet::json;
using Oculet::HarnessError;
using Oculet::Modifiers;

// Both results are dereferenced unchecked, so the text has to be valid JSON with an object at the
// top. Returning by value keeps the object alive after the parsed temporary is gone.
json::Object parse(std::string_view text) { return *json::parse(text)->as_object(); }

TEST(HarnessError, KindsAndCodes) {
  struct Case {
    HarnessError error;
    std::string kind;
    std::int64_t code;
  };
  const std::vector<Case> cases = {
      {HarnessError::notFound("m"), "not_found", -32001},
      {HarnessError::invalid("m"), "invalid_request", -32602},
      {HarnessError::unsupported("m"), "unsupported", -32003},
      {HarnessError::failed("m"), "failed", -32004},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind, c.kind);
    EXPECT_EQ(c.error.code, c.code);
    EXPECT_EQ(c.error.message, "m");
  }
  // The four factories fix kind and code together; direct initialisation still allows any other
  // combination.
  EXPECT_EQ((HarnessError{"custom", 7, "text"}).kind, "custom");
}

TEST(HarnessParams, Readers) {
  const json::Object p = parse(
      R"({"s":"text","empty":"","digits":"12","n":2.5,"i":3,"b":true,"null":null,"list":[1]})");
  EXPECT_EQ(Oculet::Params::string(p, "s"), "text");
  EXPECT_EQ(Oculet::Params::string(p, "empty"), "");
  // Readers never convert: 2.5 is not read as text, "12" not as a number, and 3 not as a boolean.
  EXPECT_EQ(Oculet::Params::string(p, "n"), std::nullopt);
  EXPECT_EQ(Oculet::Params::string(p, "absent"), std::nullopt);

  EXPECT_EQ(Oculet::Params::required(p, "s"), "text");
  // Empty, null, absent and wrongly typed values all end in the same message, whereas the optional
  // reader above returns an empty string as it is.
  for (const char* key : {"empty", "n", "null", "absent", "list"}) {
    SCOPED_TRACE(key);
    auto r = Oculet::Params::required(p, key);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), HarnessError::invalid("missing \"" + std::string(key) + "\""));
  }

  EXPECT_EQ(Oculet::Params::number(p, "n"), 2.5);
  EXPECT_EQ(Oculet::Params::number(p, "i"), 3.0);
  EXPECT_EQ(Oculet::Params::number(p, "digits"), std::nullopt);
  EXPECT_EQ(Oculet::Params::number(p, "b"), std::nullopt);
  EXPECT_EQ(Oculet::Params::number(p, "absent"), std::nullopt);

  EXPECT_EQ(Oculet::Params::boolean(p, "b"), true);
  EXPECT_EQ(Oculet::Params::boolean(p, "i"), std::nullopt);
}

TEST(HarnessParams, Modifiers) {
  struct Case {
    const char* params;
    std::int64_t raw;
  };
  // Anything but an array means no modifiers, and array items that aren't strings are skipped.
  // Names match in any case, and synonyms such as command and meta set the same bit, so repeats do
  // no harm.
  const std::vector<Case> cases = {
      {R"({})", 0},
      {R"({"modifiers":null})", 0},
      {R"({"modifiers":"cmd"})", 0},
      {R"({"modifiers":3})", 0},
      {R"({"modifiers":[]})", 0},
      {R"({"modifiers":["CMD","Option",3]})", Modifiers::cmd | Modifiers::alt},
      {R"({"modifiers":["command","meta","shift","alt","ctrl","Control"]})",
       Modifiers::cmd | Modifiers::shift | Modifiers::alt | Modifiers::ctrl},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    const json::Object p = parse(c.params);
    auto it = p.find("modifiers");
    // A null pointer stands for a missing key and gives the empty set.
    auto set = Modifiers::from(it == p.end() ? nullptr : &it->second);
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->rawValue, c.raw);
  }
  // One unknown name rejects the whole list even though cmd is valid, and the message quotes it
  // with its original capitals.
  const json::Object bad = parse(R"({"modifiers":["cmd","HyPer"]})");
  auto set = Modifiers::from(&bad.at("modifiers"));
  ASSERT_FALSE(set.has_value());
  EXPECT_EQ(set.error(),
            HarnessError::invalid("unknown modifier \"HyPer\"; use cmd, shift, alt or ctrl"));
  EXPECT_TRUE((Modifiers{Modifiers::cmd | Modifiers::shift}).contains(Modifiers::shift));
  EXPECT_FALSE((Modifiers{Modifiers::cmd}).contains(Modifiers::shift));
}

TEST(HarnessParams, KeyNames) {
  const std::vector<std::pair<const char*, Oculet::KeyName>> names = {
      {"Enter", Oculet::KeyName::enter},      {"Tab", Oculet::KeyName::tab},
      {"Escape", Oculet::KeyName::escape},    {"Backspace", Oculet::KeyName::backspace},
      {"Delete", Oculet::KeyName::deleteKey}, {"Space", Oculet::KeyName::space},
      {"ArrowUp", Oculet::KeyName::up},       {"ArrowDown", Oculet::KeyName::down},
      {"ArrowLeft", Oculet::KeyName::left},   {"ArrowRight", Oculet::KeyName::right},
      {"Home", Oculet::KeyName::home},        {"End", Oculet::KeyName::end},
      {"PageUp", Oculet::KeyName::pageUp},    {"PageDown", Oculet::KeyName::pageDown},
  };
  // Each name is checked in both directions, so keyName and rawValue must change together.
  for (const auto& [raw, key] : names) {
    EXPECT_EQ(Oculet::keyName(raw), key);
    EXPECT_EQ(Oculet::rawValue(key), raw);
  }
  // Unlike modifiers, key names match exactly: other capitals, synonyms and trailing spaces all
  // fail.
  for (const char* raw : {"enter", "ARROWUP", "", "Return", "Enter "}) {
    EXPECT_EQ(Oculet::keyName(raw), std::nullopt) << raw;
  }
}

// Overrides nothing, so the test sees inherited behaviour; the name passed here reappears in the
// capture error.
class MinimalPlatform : public Oculet::testing::StubPlatform {
 public:
  MinimalPlatform() : StubPlatform("tvos") {}
};

TEST(HarnessPlatform, Defaults) {
  MinimalPlatform platform;
  platform.readyWindows("w1", true);
  EXPECT_TRUE(platform.extraCapabilities().empty());
  auto capture = platform.captureWindow(std::nullopt, std::nullopt, 1, false);
  ASSERT_FALSE(capture.has_value());
  EXPECT_EQ(capture.error(),
            HarnessError::unsupported(
                "tvos has no window capture; leave out source to have the app draw its window"));
}

TEST(HarnessMainThread, HopsAndWaits) {
  ASSERT_TRUE(Oculet::isMainThread());
  // The body runs on another thread, and onMain inside it can return only if the main thread keeps
  // handling its queue meanwhile.
  Oculet::testing::offMain([] {
    EXPECT_FALSE(Oculet::isMainThread());
    EXPECT_EQ(Oculet::onMain([] { return Oculet::isMainThread() ? 42 : 0; }), 42);

    // An expected value is passed back as it is, error included, so the caller checks it like a
    // direct result.
    std::expected<int, HarnessError> failure =
        Oculet::onMain([]() -> std::expected<int, HarnessError> {
          return std::unexpected(HarnessError::notFound("gone"));
        });
    EXPECT_EQ(failure.error(), HarnessError::notFound("gone"));

    // An exception thrown on the main thread is carried over and rethrown in the waiting caller.
    EXPECT_THROW(Oculet::onMain([] { throw std::runtime_error("thrown on main"); }),
                 std::runtime_error);

    // Already there, it runs at once: a main-queue block never waits for another one.
    bool ranInline = false;
    // The inner call already runs on the main thread. If it queued its block and waited, the
    // thread would wait for itself forever.
    Oculet::onMain([&] { Oculet::onMain([&] { ranInline = Oculet::isMainThread(); }); });
    EXPECT_TRUE(ranInline);

    // Atomic because the main thread writes it and this one reads it.
    std::atomic<bool> ran = false;
    Oculet::asyncOnMain([&] { ran = Oculet::isMainThread(); });
    Oculet::onMain([] {});  // queued after it, so it has run by now
    EXPECT_TRUE(ran);
  });
}

// Even when called on the main thread the block is put off, so "a" is appended first. Both appends
// happen on that one thread, and the string needs no lock.
TEST(HarnessMainThread, AsyncNeverRunsInline) {
  std::string order;
  Oculet::asyncOnMain([&] { order += "b"; });
  order += "a";
  // The queued block gets its turn only while the loop runs, so the test has to spin before it
  // looks at the order.
  EXPECT_TRUE(platform::switches::spinUntil([&] { return order.size() == 2; }, 60));
  EXPECT_EQ(order, "ab");
}

TEST(HarnessLog, OneLineOnStandardError) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Keeps the real standard error so that it can be put back before any check prints.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(fds[1], STDERR_FILENO);
  Oculet::log("waiting for the hub");
  Oculet::log("");
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(fds[1]);
  std::string got;
  char buffer[256];
  // Reading ends only when no write end is left open. Restoring standard error and closing fds[1]
  // come first for that reason; otherwise this loop would block after the last line.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  ::close(fds[0]);
  EXPECT_EQ(got, "[Oculet] waiting for the hub\n[Oculet] \n");
}

}  // namespace
