/*
 * Plays the app's side of a hub link in memory: what the hub writes is read from the outbox, and
 * replies and notifications are fed in as text through read_app_messages. A request blocks until
 * it is answered, times out or the link closes. A test that answers one therefore runs it on a
 * second thread, reads its id from the outbox, replies under that id and joins before it looks at
 * the result. Other tests check what the link keeps from notifications, such as hooks and log
 * lines, and the bounds on it.
 */
#include "link.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace hub = oculet_mcp::hub;
namespace json = oculet::json;
using namespace std::chrono_literals;

namespace {

struct Fixture {
  oculet::chan::Receiver<std::string> outbox;
  hub::LinkHandle link;

  // The default hooks hold a number between two strings; entries that aren't strings are skipped,
  // so the link starts with "a" and "b".
  explicit Fixture(json::Value info = json::Object{{"hooks", json::Array{"a", 1, "b"}}})
      : outbox(nullptr) {
    auto [tx, rx] = oculet::chan::channel<std::string>();
    outbox = std::move(rx);
    link = hub::Link::create("app-1", std::move(info), std::move(tx));
  }

  // The next request the hub wrote to the app.
  json::Value sent() {
    // A timeout fails the test and gives a null value. ASSERT_TRUE would not compile here, since
    // it returns without a value.
    auto text = outbox.recv_for(5s);
    EXPECT_TRUE(text);
    return text ? *json::parse(*text) : json::Value();
  }

  // Runs `request` on a thread; the reply is set once it returns.
  std::thread ask(hub::Reply& out, std::chrono::milliseconds limit = 5s) {
    // The new thread writes `out`, so `out` must outlive it and be read after the join.
    return std::thread(
        [this, &out, limit] { out = link->request("tree", json::Value::object(), limit); });
  }
};

// A character outside the allowed set becomes one underscore, however many bytes it has: in "My
// App/Ä 1" the slash, the two-byte Ä and the space give three in a row. A byte that isn't UTF-8
// gives one as well.
TEST(Sanitize, Table) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"My App/Ä 1", "My_App___1"},
      {"com.example.App", "com.example.App"},
      {"", "app"},
      {"a-b_c", "a-b_c"},
      {"😀x", "_x"},
      {"\xff", "_"},
  };
  for (const auto& c : cases) EXPECT_EQ(hub::sanitize(c.in), c.out) << c.in;
}

// An error wins over a result in the same reply, as the second case shows. A null error still
// counts as an error, with "failed" in place of the missing kind.
TEST(Link, RequestMatchedByIdAndRepliesInterpreted) {
  struct Case {
    std::string reply;  // with {id} for the request id
    hub::Reply expected;
  } cases[] = {
      {R"({"id":{id},"result":{"x":1}})", json::Value(json::Object{{"x", 1}})},
      {R"({"id":{id},"error":{"message":"gone","data":{"kind":"not_found"}},"result":{}})",
       std::unexpected(hub::ReplyError("not_found: gone", "not_found", std::nullopt))},
      // The app's kind and code travel as values beside the text.
      {R"({"id":{id},"error":{"code":-32003,"message":"no","data":{"kind":"unsupported"}}})",
       std::unexpected(hub::ReplyError("unsupported: no", "unsupported", -32003))},
      {R"({"id":{id},"error":null})",
       std::unexpected(
           hub::ReplyError("failed: the app reported an error", "failed", std::nullopt))},
      {R"({"id":{id}})", std::unexpected(std::string("the app sent an empty reply"))},
  };
  Fixture f;
  for (const auto& c : cases) {
    hub::Reply reply;
    auto t = f.ask(reply);
    json::Value request = f.sent();
    EXPECT_EQ(request["method"], json::Value("tree"));
    EXPECT_EQ(request["jsonrpc"], json::Value("2.0"));
    std::string id = json::dump(request["id"]);
    std::string text = c.reply;
    text.replace(text.find("{id}"), 4, id);
    // Replies under other ids, or ids that aren't integers, are ignored.
    EXPECT_FALSE(hub::read_app_messages(*f.link, R"({"id":999,"result":{}})"));
    // Even the waiting request's own id must not match when it comes as a string; if it did, the
    // request would return {} before the reply under test arrives.
    EXPECT_FALSE(hub::read_app_messages(*f.link, R"({"id":")" + id + R"(","result":{}})"));
    EXPECT_FALSE(hub::read_app_messages(*f.link, text));
    t.join();
    EXPECT_EQ(reply, c.expected) << c.reply;
  }
}

TEST(Link, RequestTimesOutAndDropsLateReply) {
  Fixture f;
  hub::Reply reply;
  auto t = f.ask(reply, 1000ms);
  auto id = f.sent()["id"].as_uint();
  t.join();
  EXPECT_EQ(reply.error().text,
            "app-1 didn't answer tree within 1 s. It may be busy, or paused in a debugger.");
  // False means that no request waits under this id any more, so a late reply has nowhere to go.
  EXPECT_FALSE(f.link->complete(*id, json::Value::object()));
}

TEST(Link, CloseFailsWaitingAndLaterRequests) {
  Fixture f;
  hub::Reply reply;
  auto t = f.ask(reply);
  // Taking the request from the outbox first makes sure it was sent before the link closes;
  // otherwise it could fail with the text for later requests.
  f.sent();
  f.link->close("the app reconnected");
  t.join();
  EXPECT_EQ(
      reply.error().text,
      "app-1 disconnected (the app reconnected). It may have quit or crashed; launch it again.");
  EXPECT_EQ(
      f.link->request("tree", {}, 1s).error().text,
      "app-1 disconnected from the hub. It may have quit or crashed; run the apps tool to see "
      "what's connected, or launch it again.");
  EXPECT_FALSE(f.link->wait_change(10s));  // at once on a closed link
}

TEST(Link, OutboxGoneFailsTheRequest) {
  Fixture f;
  f.outbox.close();
  EXPECT_EQ(f.link->request("tree", {}, 1s).error().text, "app-1 disconnected from the hub");
}

TEST(Link, WaitChange) {
  Fixture f;
  hub::read_app_messages(*f.link, R"({"jsonrpc":"2.0","method":"uiChanged"})");
  // With a limit of 0 ms, true could come from nothing but the change before the call.
  EXPECT_FALSE(f.link->wait_change(0ms));  // an earlier change does not count
  // Changes keep coming until the waiter has seen one, so one comes while it waits.
  std::atomic<bool> seen = false;
  std::thread later([&] {
    while (!seen) {
      auto event = hub::read_app_messages(*f.link, R"({"method":"uiChanged"})");
      ASSERT_TRUE(event);
      EXPECT_EQ(event->method, "uiChanged");
      EXPECT_EQ(json::dump(event->params), R"({"target":"app-1"})");
    }
  });
  EXPECT_TRUE(f.link->wait_change(10s));
  seen = true;
  later.join();
}

TEST(Link, LogRingAndDefaults) {
  Fixture f;
  auto event = hub::read_app_messages(*f.link, R"({"method":"log"})");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->method, "log");
  EXPECT_EQ(event->params["line"]["stream"], json::Value("stdout"));
  EXPECT_EQ(event->params["line"]["text"], json::Value(""));
  EXPECT_TRUE(event->params["line"]["t"].is_float());
  // With the empty line above that makes 2001, one more than the ring keeps, so the empty line
  // drops out and "1" is the oldest.
  for (int i = 1; i <= 2000; ++i) {
    hub::read_app_messages(
        *f.link,
        fmt::format(R"({{"method":"log","params":{{"stream":"stderr","text":"{}"}}}})", i));
  }
  auto all = f.link->log_lines(5000);
  ASSERT_EQ(all.size(), 2000u);
  EXPECT_EQ(all.front()["text"], json::Value("1"));
  auto last = f.link->log_lines(5);
  ASSERT_EQ(last.size(), 5u);
  EXPECT_EQ(last[0]["text"], json::Value("1996"));
  EXPECT_EQ(last[4]["text"], json::Value("2000"));
  EXPECT_TRUE(f.link->log_lines(0).empty());
}

// What an app sends is kept in bounds: a text past 64 KiB is cut at a character's start with a
// marker, and the ring drops its oldest lines past 4 MiB.
TEST(Link, TextsAndTheLogRingAreBoundedInBytes) {
  const std::string limit(hub::kMaxTextBytes, 'a');
  EXPECT_EQ(hub::cut_text(limit), limit);
  EXPECT_EQ(hub::cut_text(limit + "b"), limit + " [cut: 65537 bytes in all]");
  // The last character would straddle the cut: it goes whole.
  const std::string straddling = std::string(hub::kMaxTextBytes - 1, 'a') + "\u00e9";
  // 65,535 bytes of a, two of é and one of z make 65,538. A cut at 65,536 would split the é, so
  // 65,535 bytes stay; the marker gives the full size, not the kept one.
  EXPECT_EQ(hub::cut_text(straddling + "z"),
            std::string(hub::kMaxTextBytes - 1, 'a') + " [cut: 65538 bytes in all]");

  Fixture f;
  // Past the cut, and enough of them to pass the ring's bytes.
  const std::string big(hub::kMaxTextBytes + 1000, 'x');
  for (int i = 0; i < 100; ++i) {
    hub::read_app_messages(
        *f.link,
        json::dump(json::Object{{"method", "log"}, {"params", json::Object{{"text", big}}}}));
  }
  // 64 cut texts would take 64 × 65,536 = 4,194,304 bytes, the whole 4 MiB, before their markers
  // are counted, so at most 63 fit.
  auto lines = f.link->log_lines(1000);
  std::size_t bytes = 0;
  for (const auto& line : lines) bytes += line["text"].string_or("").size();
  EXPECT_LE(bytes, hub::kLogRingBytes);
  // Each line keeps 65,570 bytes: its cut text and its stream.
  EXPECT_EQ(lines.size(), 63u);

  hub::read_app_messages(
      *f.link,
      json::dump(json::Object{{"method", "hooksChanged"},
                              {"params", json::Object{{"hooks", json::Array{"a", limit, "b"}}}}}));
  // The over-long name is left out and so is the "b" after it: the list stops there instead of
  // skipping on.
  EXPECT_EQ(f.link->hooks(), std::vector<std::string>{"a"});
}

TEST(Link, OtherMessages) {
  Fixture f;
  EXPECT_EQ(f.link->hooks(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(hub::read_app_messages(
      *f.link, R"({"method":"hooksChanged","params":{"hooks":["x",2,"y"]}})"));
  EXPECT_EQ(f.link->hooks(), (std::vector<std::string>{"x", "y"}));
  // A hooks value that isn't an array leaves the earlier list in place instead of emptying it.
  EXPECT_FALSE(
      hub::read_app_messages(*f.link, R"({"method":"hooksChanged","params":{"hooks":"z"}})"));
  EXPECT_EQ(f.link->hooks(), (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(hub::read_app_messages(*f.link, R"({"method":"bye"})"));
  EXPECT_FALSE(hub::read_app_messages(*f.link, "not json"));
  EXPECT_FALSE(hub::read_app_messages(*f.link, R"({"method":7,"id":1})"));
  // An unknown request is refused; the same without an id is ignored.
  EXPECT_FALSE(hub::read_app_messages(*f.link, R"({"method":"frob"})"));
  EXPECT_FALSE(hub::read_app_messages(*f.link, R"({"method":"frob","id":"q"})"));
  // This refusal is the first text in the outbox, so none of the messages before it got an answer,
  // not even the one with id 1, whose method isn't a string.
  EXPECT_EQ(
      *f.outbox.recv_for(1s),
      R"({"error":{"code":-32601,"message":"the hub doesn't handle frob"},"id":"q","jsonrpc":"2.0"})");
  EXPECT_FALSE(f.outbox.try_recv());
}

TEST(Link, Summary) {
  // The link's own name must replace the target the app claims for itself, while other members
  // such as "appId" pass through.
  Fixture f(json::Object{{"appId", "x"}, {"target", "spoof"}, {"hooks", json::Array{"h"}}});
  auto summary = hub::app_summary(*f.link);
  EXPECT_EQ(summary["target"], json::Value("app-1"));
  EXPECT_EQ(json::dump(summary["hooks"]), R"(["h"])");
  EXPECT_TRUE(summary["connectedAt"].as_int());
  EXPECT_EQ(summary["appId"], json::Value("x"));
}

// The window may come as a number and is then turned into text. When it is missing, the root's id
// takes its place, not the "w1" that was asked for.
TEST(Link, FetchTree) {
  struct Case {
    std::string result;
    std::string expected;  // "window|root id" or the failure text
  } cases[] = {
      {R"({"window":"w1","root":{"id":"r","role":"window"}})", "w1|r"},
      {R"({"window":7,"root":{"id":"r"}})", "7|r"},
      {R"({"root":{"id":"r"}})", "r|r"},
      {R"({"window":"w"})", "the app's tree has no root"},
      {R"({"root":[]})", "bad tree from the app: tree node is not an object"},
  };
  Fixture f;
  for (const auto& c : cases) {
    std::expected<hub::FetchedTree, std::string> got = std::unexpected(std::string("not run"));
    std::thread t([&] { got = hub::fetch_tree(*f.link, "w1", true, 5s); });
    auto request = f.sent();
    EXPECT_EQ(json::dump(request["params"]), R"({"a11y":true,"window":"w1"})");
    hub::read_app_messages(
        *f.link, fmt::format(R"({{"id":{},"result":{}}})", json::dump(request["id"]), c.result));
    t.join();
    std::string text = got ? got->window + "|" + got->root.id : got.error();
    EXPECT_EQ(text, c.expected) << c.result;
  }
}

}  // namespace
