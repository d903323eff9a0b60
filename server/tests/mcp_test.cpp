/*
 * Runs whole MCP sessions in memory: Session feeds JSON lines to serve_session on a thread of its
 * own, and Recorder collects the texts that come out. Tool calls go through run_tool, which looks
 * for a replacement handler in one table shared by the process before it turns to the real tool,
 * so a test can make a tool block, throw or report its arguments. Answers are compared as exact
 * text, with object keys in sorted order. Overrides and gates must be declared before the sessions
 * that use them, so that the sessions end first. The last tests call handle and the answer
 * builders directly, without a session.
 */
#include "mcp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/names.h"
#include "tools.h"

namespace oculet_mcp::mcp {
namespace {

// While alive, calls of the tool `name` in sessions started here run `handler` instead of the
// tool; the sessions' tool runner looks here first.
using ToolHandler = std::function<tools::Result(targets::Targets&, const json::Value& arguments)>;

// The mutex guards the map, because tests change it on their own thread while sessions read it on
// others. std::less<> lets run_tool look a name up by string_view without building a string.
struct ToolOverrides {
  std::mutex mutex;
  std::map<std::string, ToolHandler, std::less<>> handlers;
};

// The table is a function-local static, so it is built on first use, even if several threads
// arrive at once, and every session sees the same one.
ToolOverrides& tool_overrides() {
  static ToolOverrides overrides;
  return overrides;
}

// Installs a handler for as long as the object lives. Keep one override per name alive at a time:
// a second one replaces the first, and whichever ends first erases the name without bringing the
// other handler back.
class ToolOverride {
 public:
  ToolOverride(std::string name, ToolHandler handler) : name_(std::move(name)) {
    std::lock_guard lock(tool_overrides().mutex);
    tool_overrides().handlers.insert_or_assign(name_, std::move(handler));
  }
  ~ToolOverride() {
    std::lock_guard lock(tool_overrides().mutex);
    tool_overrides().handlers.erase(name_);
  }
  // A copy would erase the handler when it died, while the original still counted on it.
  ToolOverride(const ToolOverride&) = delete;
  ToolOverride& operator=(const ToolOverride&) = delete;

 private:
  std::string name_;
};

// Matches the runner that serve_session takes. Names without an override go to the real tools,
// which is how the cases with unknown tools and bad arguments get their failure texts.
tools::Result run_tool(targets::Targets& targets, std::string_view name,
                       const json::Value& arguments) {
  std::optional<ToolHandler> handler;
  {
    std::lock_guard lock(tool_overrides().mutex);
    auto it = tool_overrides().handlers.find(name);
    // The handler is copied out so that it runs after the lock is released. Were the lock held
    // during the call, a handler blocked on a Gate would stop tool calls in other sessions and
    // keep overrides from being added or removed.
    if (it != tool_overrides().handlers.end()) handler = it->second;
  }
  return handler ? (*handler)(targets, arguments) : tools::call(targets, name, arguments);
}

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Generous: the machine may be loaded.
constexpr auto kWait = 30s;

// Collects what the session writes, in order, and lets a test wait for it.
class Recorder {
 public:
  // The returned function keeps a pointer to this recorder, so the recorder must outlive whatever
  // holds the sink. It may be called from several threads at once.
  Sink sink() {
    return [this](std::string text) {
      {
        // The inner block releases the lock before the notification, so a woken waiter doesn't run
        // straight into a held mutex.
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(text));
      }
      changed_.notify_all();
    };
  }
  // The first `n` messages, once they have arrived (fewer if they never do).
  Lines wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    // The predicate covers messages that came before the wait began as well as stray wakeups.
    // After the time limit the lines so far are returned, so the test fails on its comparison
    // instead of hanging. If more than `n` have arrived, all of them are returned.
    changed_.wait_for(lock, kWait, [&] { return lines_.size() >= n; });
    return lines_;
  }
  Lines lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Lines lines_;
};

// One session on its own thread, fed line by line.
class Session {
 public:
  // The thread starts in the constructor's body, when all members exist. Started from the
  // initializer list, it could use mutex_ and returned_ before they were built, since they are
  // declared after thread_.
  Session() {
    auto [sender, receiver] = oculet::chan::channel<std::string>();
    input_.emplace(std::move(sender));
    thread_ = std::thread([this, receiver = std::move(receiver)]() mutable {
      // Returns once the input has ended and the queued calls are done. The flag is set after
      // that, so returned() tells whether the session is still at work.
      serve_session(std::move(receiver), recorder_.sink(), targets::Targets(), run_tool);
      std::lock_guard lock(mutex_);
      returned_ = true;
    });
  }
  // Joins even when an assertion left the test early; destroying a std::thread that is still
  // joinable would end the process.
  ~Session() { finish(); }

  // Must not be called after close_input or finish, because the sender is gone by then.
  void send(std::string line) { input_->send(std::move(line)); }
  // Dropping the sender is what ends the input: the session's receiver sees the channel close once
  // the lines already sent are read.
  void close_input() { input_.reset(); }
  // Ends the input and waits for the session to return.
  Lines finish() {
    // The input has to end before the join, or the session would wait for more lines and the join
    // would not return. A second call is harmless, since the thread is then no longer joinable, so
    // a test may call finish and still leave the destructor to do the same.
    close_input();
    if (thread_.joinable()) thread_.join();
    return recorder_.lines();
  }
  bool returned() {
    std::lock_guard lock(mutex_);
    return returned_;
  }
  Recorder& recorder() { return recorder_; }

 private:
  Recorder recorder_;
  std::optional<oculet::chan::Sender<std::string>> input_;
  std::thread thread_;
  std::mutex mutex_;
  bool returned_ = false;
};

// Sends the lines without waiting for answers, then returns everything written by the time the
// session ended. Anything a handler recorded can therefore be read without a lock once this
// returns.
Lines run(const Lines& input) {
  Session session;
  for (const std::string& line : input) session.send(line);
  return session.finish();
}

// A one-shot gate a blocked tool waits on, and that tells when the tool has reached it.
class Gate {
 public:
  // Called from the tool's handler. The wait gives up the mutex, so the test can get in to see
  // arrived_ and to open the gate. It ends after kWait even if nobody opens it, so a failed test
  // still finishes.
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    arrived_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, kWait, [&] { return open_; });
  }
  bool wait_arrived() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return arrived_; });
  }
  // The gate stays open, so a tool that arrives after this call goes straight through.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool open_ = false;
};

// wait_for blocks on the gate; apps answers at once.
struct BlockingTools {
  // Declared first and so destroyed last: the handler in `slow` uses the gate through `this`, and
  // the override must be gone before the gate is.
  Gate gate;
  ToolOverride slow{"wait_for", [this](targets::Targets&, const json::Value&) {
                      gate.arrive_and_wait();
                      return tools::Result(tools::Text{"waited"});
                    }};
  ToolOverride fast{"apps", [](targets::Targets&, const json::Value&) {
                      return tools::Result(tools::Text{"listed"});
                    }};
};

// `id` and `result` are pasted in as JSON text, so a string id needs its own quotes: ok("1", "{}")
// gives {"id":1,"jsonrpc":"2.0","result":{}}. The keys are written in sorted order because that is
// how the session's answers are dumped.
std::string ok(std::string_view id, std::string_view result) {
  return std::string(R"({"id":)") + std::string(id) + R"(,"jsonrpc":"2.0","result":)" +
         std::string(result) + "}";
}

// The message goes in without escaping, so a caller must write quotes and backslashes the way they
// look inside JSON.
std::string fault(std::string_view id, int code, std::string_view message) {
  return std::string(R"({"error":{"code":)") + std::to_string(code) + R"(,"message":")" +
         std::string(message) + R"("},"id":)" + std::string(id) + R"(,"jsonrpc":"2.0"})";
}

// Success is shown by leaving isError out, not by false. As in fault, the text must already be
// escaped for JSON.
std::string tool_text(std::string_view id, std::string_view text, bool is_error) {
  return ok(id, std::string(R"({"content":[{"text":")") + std::string(text) +
                    R"(","type":"text"}])" + (is_error ? R"(,"isError":true})" : "}"));
}

// The instructions are spelled out here instead of taken from the code under test, so a change to
// them has to be made in both places.
std::string initialized(std::string_view id, std::string_view version) {
  return ok(
      id, std::string(R"({"capabilities":{"tools":{"listChanged":false}},"instructions":)"
                      R"("Drive the UI of an app under development. Start with apps (or )"
                      R"(launch), then inspect to see the UI tree, and act with click, fill, )"
                      R"(press_key, scroll. Target elements with selectors: #id, role:button, )"
                      R"(\"Exact name\", ~\"contains\", nth:2. Use wait_for after actions )"
                      R"(that animate or load, and screenshot to see the result.",)"
                      R"("protocolVersion":")") +
              std::string(version) + R"(","serverInfo":{"name":"oculet-mcp","version":"0.1.7"}})");
}

struct Case {
  const char* what;
  Lines input;
  Lines output;
};

// nested(2) gives [[]]. The parser takes 127 levels and refuses the 128th, so the table below
// tests both sides of that limit.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

const std::string kPing1 = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

class Messages : public testing::TestWithParam<Case> {};

// The whole output is compared, so an answer too many or in the wrong order fails as much as a
// missing one.
TEST_P(Messages, AnswersAsTheProtocolSays) { EXPECT_EQ(run(GetParam().input), GetParam().output); }

// A message without an id gets no answer, but a null id counts as an id: {"method":12} is silent
// while {"id":null,"method":null} is answered. A batch inside a batch is not opened; it is one
// member that isn't an object. Ids keep their type and value, though an object's keys come back
// sorted. Parse columns count from 1: the first ping takes 24 characters and the space is the
// 25th, so the second object is reported at column 26.
INSTANTIATE_TEST_SUITE_P(
    Session, Messages,
    testing::Values(
        Case{"blank lines get nothing", {"", "   ", "\t\r\n", "\u00a0\u3000\u2028"}, {}},
        Case{"white space around a message is ignored",
             {"  \t" + kPing1 + "\u00a0\n"},
             {ok("1", "{}")}},
        Case{"an empty batch is one invalid request",
             {"[]", " [ ] "},
             {fault("null", -32600, "invalid request: empty batch"),
              fault("null", -32600, "invalid request: empty batch")}},
        Case{
            "a batch is answered member by member, never as an array",
            {R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","id":2,"method":"ping"}])"},
            {ok("1", "{}"), ok("2", "{}")}},
        Case{"messages and batch members that are not objects are invalid requests",
             {R"([3,"x",[{"id":9,"method":"ping"}],null,{"id":4,"method":"ping"},{"id":5}])", "5",
              "null", R"("x")"},
             {fault("null", -32600, "invalid request: not an object"),
              fault("null", -32600, "invalid request: not an object"),
              fault("null", -32600, "invalid request: not an object"),
              fault("null", -32600, "invalid request: not an object"), ok("4", "{}"),
              fault("5", -32600, "invalid request: missing method"),
              fault("null", -32600, "invalid request: not an object"),
              fault("null", -32600, "invalid request: not an object"),
              fault("null", -32600, "invalid request: not an object")}},
        Case{"notifications get nothing, whatever the method",
             {R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
              R"({"jsonrpc":"2.0","method":"ping"})", R"({"method":"no/such","params":[1]})"},
             {}},
        Case{"an object with only an id is an invalid request",
             {R"({"id":7})"},
             {fault("7", -32600, "invalid request: missing method")}},
        Case{"answers from the agent get nothing",
             {R"({"id":7,"result":{}})", R"({"id":7,"error":{"code":1}})",
              R"({"id":7,"result":null})"},
             {}},
        Case{"a method that is not a string is missing",
             {R"({"id":"a","method":12})", R"({"method":12})", R"({"id":null,"method":null})"},
             {fault(R"("a")", -32600, "invalid request: missing method"),
              fault("null", -32600, "invalid request: missing method")}},
        Case{"the initialized notification sent as a request is not a method",
             {R"({"jsonrpc":"2.0","id":8,"method":"notifications/initialized"})"},
             {fault("8", -32601, "method not found: notifications/initialized")}},
        Case{"methods match exactly",
             {R"({"id":1,"method":"Ping"})", R"({"id":2,"method":"tools/list "})",
              R"({"id":3,"method":"h\u00e9llo"})"},
             {fault("1", -32601, "method not found: Ping"),
              fault("2", -32601, "method not found: tools/list "),
              fault("3", -32601, "method not found: h\u00e9llo")}},
        Case{
            "ids come back as they were read",
            {R"({"id":null,"method":"ping"})", R"({"id":"x","method":"ping"})",
             R"({"id":-1.5,"method":"ping"})", R"({"id":{"b":1,"a":[2]},"method":"ping"})",
             R"({"id":[1,"2"],"method":"ping"})", R"({"id":18446744073709551615,"method":"ping"})"},
            {ok("null", "{}"), ok(R"("x")", "{}"), ok("-1.5", "{}"), ok(R"({"a":[2],"b":1})", "{}"),
             ok(R"([1,"2"])", "{}"), ok("18446744073709551615", "{}")}},
        Case{"the jsonrpc member is not checked",
             {R"({"jsonrpc":"1.0","id":1,"method":"ping"})"},
             {ok("1", "{}")}},
        Case{"empty prompt and resource lists",
             {R"({"id":1,"method":"prompts/list"})",
              R"({"id":2,"method":"resources/list","params":{"cursor":"x"}})"},
             {ok("1", R"({"prompts":[]})"), ok("2", R"({"resources":[]})")}},
        Case{"initialize keeps a known version",
             {R"({"id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})",
              R"({"id":2,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})",
              R"({"id":3,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
              R"({"id":4,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})"},
             {initialized("1", "2024-11-05"), initialized("2", "2025-03-26"),
              initialized("3", "2025-06-18"), initialized("4", "2025-11-25")}},
        Case{"initialize answers anything else with the newest version",
             {R"({"id":1,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})",
              R"({"id":2,"method":"initialize","params":{"protocolVersion":20241105}})",
              R"({"id":3,"method":"initialize"})", R"({"id":4,"method":"initialize","params":[]})",
              R"({"id":5,"method":"initialize","params":{"protocolVersion":" 2024-11-05"}})"},
             {initialized("1", "2025-11-25"), initialized("2", "2025-11-25"),
              initialized("3", "2025-11-25"), initialized("4", "2025-11-25"),
              initialized("5", "2025-11-25")}},
        Case{"tools/call without a string name",
             {R"({"id":1,"method":"tools/call","params":{"name":5}})",
              R"({"id":2,"method":"tools/call"})",
              R"({"id":3,"method":"tools/call","params":["apps"]})",
              R"({"id":4,"method":"tools/call","params":{"arguments":{}}})"},
             {fault("1", -32602, "tools/call needs a tool name"),
              fault("2", -32602, "tools/call needs a tool name"),
              fault("3", -32602, "tools/call needs a tool name"),
              fault("4", -32602, "tools/call needs a tool name")}},
        Case{"a tools/call notification runs nothing",
             {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"Nope"}})"},
             {}},
        Case{"unknown tools and bad arguments are tool failures, not protocol errors",
             {R"({"id":1,"method":"tools/call","params":{"name":"Click"}})",
              R"({"id":2,"method":"tools/call","params":{"name":"apps","arguments":["x"]}})",
              R"({"id":3,"method":"tools/call","params":{"name":"a\"b\n"}})"},
             {tool_text("1", R"(unknown tool \"Click\")", true),
              tool_text("2", "arguments must be an object", true),
              tool_text("3", R"(unknown tool \"a\\\"b\\n\")", true)}},
        Case{"parse faults carry the reader's description and a null id",
             {R"({"id":1,"method":"ping"} {"id":2,"method":"ping"})", R"({"id":1)", "@",
              "{\"a\":1,\n}", nested(127), std::string(128, '[')},
             {fault("null", -32700, "parse error: trailing characters at line 1 column 26"),
              fault("null", -32700, "parse error: EOF while parsing an object at line 1 column 7"),
              fault("null", -32700, "parse error: expected value at line 1 column 1"),
              fault("null", -32700, "parse error: trailing comma at line 2 column 1"),
              // 127 levels parse: a batch whose one member is no request.
              fault("null", -32600, "invalid request: not an object"),
              fault("null", -32700, "parse error: recursion limit exceeded at line 1 column 128")}},
        Case{"a parse fault does not end the session",
             {"{", kPing1},
             {fault("null", -32700, "parse error: EOF while parsing an object at line 1 column 1"),
              ok("1", "{}")}}),
    oculet_test::named([](const Case& c) { return std::string(c.what); }));

// The cursor is ignored and the whole catalogue comes in one answer, with no cursor for a next
// page.
TEST(Session, ToolsListGivesTheCatalogue) {
  Lines out = run({R"({"id":1,"method":"tools/list","params":{"cursor":"x"}})"});
  EXPECT_EQ(out, Lines{ok("1", R"({"tools":)" + json::dump(tools::definitions()) + "}")});
}

TEST(Session, ServesRequestsWithoutInitialize) {
  ToolOverride apps("apps", [](targets::Targets&, const json::Value&) -> tools::Result {
    return tools::Text{"no apps"};
  });
  Lines out = run({R"({"id":1,"method":"tools/call","params":{"name":"apps"}})"});
  EXPECT_EQ(out, Lines{tool_text("1", "no apps", false)});
}

TEST(Session, ArgumentsReachTheToolAsSentOrNull) {
  // The handler runs on a thread other than the test's, so it needs the lock; the check at the end
  // doesn't, because run has joined the session by then.
  std::mutex mutex;
  Lines seen;
  ToolOverride apps("apps", [&](targets::Targets&, const json::Value& arguments) {
    std::lock_guard lock(mutex);
    seen.push_back(json::dump(arguments));
    return tools::Result(tools::Text{"ok"});
  });
  run({R"({"id":1,"method":"tools/call","params":{"name":"apps"}})",
       R"({"id":2,"method":"tools/call","params":{"name":"apps","arguments":null}})",
       R"({"id":3,"method":"tools/call","params":{"name":"apps","arguments":{"b":[1],"a":"x"}}})",
       R"({"method":"tools/call","params":{"name":"apps","arguments":{"never":true}}})"});
  // Four messages but three calls: missing and null arguments both arrive as null, and the last
  // message has no id, so it is a notification and its tool is not run.
  EXPECT_EQ(seen, (Lines{"null", "null", R"({"a":"x","b":[1]})"}));
}

TEST(Session, ImageContent) {
  ToolOverride shot("screenshot", [](targets::Targets&, const json::Value&) {
    return tools::Result(tools::Image{{0x89, 'P', 'N', 'G'}, "Window 1 \u00d7 2"});
  });
  Lines out = run({R"({"id":"s","method":"tools/call","params":{"name":"screenshot"}})"});
  EXPECT_EQ(
      out,
      Lines{ok(R"("s")", R"({"content":[{"data":"iVBORw==","mimeType":"image/png","type":"image"},)"
                         R"({"text":"Window 1 )"
                         "\u00d7"
                         R"( 2","type":"text"}]})")});
}

TEST(Session, PanickingToolIsReportedAndTheSessionGoesOn) {
  struct Thrower {
    std::function<void()> thrower;
    const char* message;
  };
  // A std::exception gives its what(), a std::string or a literal gives its text, and any other
  // type, such as the int 42, becomes "unknown panic".
  const Thrower cases[] = {
      {[] { throw std::runtime_error("boom"); }, "boom"},
      {[] { throw std::string("text payload"); }, "text payload"},
      {[] { throw "literal payload"; }, "literal payload"},
      {[] { throw 42; }, "unknown panic"},
  };
  for (const Thrower& c : cases) {
    SCOPED_TRACE(c.message);
    ToolOverride click("click", [&](targets::Targets&, const json::Value&) {
      c.thrower();
      return tools::Result(tools::Text{"unreachable"});
    });
    ToolOverride apps("apps", [](targets::Targets&, const json::Value&) {
      return tools::Result(tools::Text{"still here"});
    });
    // The capture has to surround the whole run. As run returns after the session has ended, the
    // tool's message is already written when the captured text is fetched.
    testing::internal::CaptureStderr();
    Lines out = run({R"({"id":1,"method":"tools/call","params":{"name":"click"}})",
                     R"({"id":2,"method":"tools/call","params":{"name":"apps"}})"});
    std::string err = testing::internal::GetCapturedStderr();
    // The failed call is answered as a tool failure, not a protocol error, and the second call
    // shows that the session still runs tools after the throw.
    EXPECT_EQ(out,
              (Lines{tool_text("1", std::string("internal error in click: ") + c.message, true),
                     tool_text("2", "still here", false)}));
    EXPECT_EQ(err, std::string("oculet-mcp: tool click panicked: ") + c.message + "\n");
  }
}

TEST(Session, CallsRunInOrderOnOneRegistryAndQuickAnswersOvertakeThem) {
  Gate gate;
  std::mutex mutex;
  std::vector<std::string> order;
  std::vector<const targets::Targets*> registries;
  // Notes each call with the address of the registry it was given, so the end of the test can tell
  // whether all the calls shared one.
  auto record = [&](std::string what, targets::Targets& t) {
    std::lock_guard lock(mutex);
    order.push_back(std::move(what));
    registries.push_back(&t);
  };
  ToolOverride slow("wait_for", [&](targets::Targets& t, const json::Value&) {
    record("wait_for", t);
    gate.arrive_and_wait();
    return tools::Result(tools::Text{"waited"});
  });
  ToolOverride fast("apps", [&](targets::Targets& t, const json::Value& args) {
    record("apps " + json::dump(args), t);
    return tools::Result(tools::Text{"listed"});
  });

  Session session;
  session.send(R"({"id":1,"method":"tools/call","params":{"name":"wait_for"}})");
  // The two members of this batch become separate calls behind the blocked one, and each gets an
  // answer of its own.
  session.send(R"([{"id":2,"method":"tools/call","params":{"name":"apps","arguments":{"n":2}}},)"
               R"({"id":3,"method":"tools/call","params":{"name":"apps","arguments":{"n":3}}}])");
  session.send(R"({"id":4,"method":"ping"})");
  // Makes sure the first call is running and held at the gate, so what is written next can't come
  // from it or from the calls queued behind it.
  ASSERT_TRUE(gate.wait_arrived());
  // The ping is answered while the first call still blocks the worker.
  EXPECT_EQ(session.recorder().wait_for(1), Lines{ok("4", "{}")});
  gate.open();
  // The ping was sent last and is answered first; the three calls keep the order they were sent
  // in.
  EXPECT_EQ(session.finish(),
            (Lines{ok("4", "{}"), tool_text("1", "waited", false), tool_text("2", "listed", false),
                   tool_text("3", "listed", false)}));
  EXPECT_EQ(order, (std::vector<std::string>{"wait_for", R"(apps {"n":2})", R"(apps {"n":3})"}));
  // Stops the test here if a call is missing, since the indexes below would then run past the end.
  ASSERT_EQ(registries.size(), 3u);
  EXPECT_EQ(registries[0], registries[1]);
  EXPECT_EQ(registries[1], registries[2]);
}

TEST(Session, EndOfInputWaitsForQueuedCalls) {
  // Must come before the session: locals are destroyed in reverse order, so the session has ended
  // when the overrides and the gate go away.
  BlockingTools blocking;
  Gate& gate = blocking.gate;
  Session session;
  session.send(R"({"id":1,"method":"tools/call","params":{"name":"wait_for"}})");
  session.send(R"({"id":2,"method":"tools/call","params":{"name":"apps"}})");
  // Both calls are already sent, so the session must still finish them although no more input can
  // come.
  session.close_input();
  ASSERT_TRUE(gate.wait_arrived());
  // The input has ended but the worker is held inside the first call: no return yet.
  EXPECT_FALSE(session.returned());
  EXPECT_TRUE(session.recorder().lines().empty());
  gate.open();
  EXPECT_EQ(session.finish(),
            (Lines{tool_text("1", "waited", false), tool_text("2", "listed", false)}));
  EXPECT_TRUE(session.returned());
}

TEST(Session, SessionsRunTheirCallsIndependently) {
  BlockingTools blocking;
  Gate& gate = blocking.gate;
  Session blocked;
  Session other;
  blocked.send(R"({"id":1,"method":"tools/call","params":{"name":"wait_for"}})");
  // Waits until the first session is held inside its tool, so the answer from the other one proves
  // that neither waits for the other's calls.
  ASSERT_TRUE(gate.wait_arrived());
  other.send(R"({"id":1,"method":"tools/call","params":{"name":"apps"}})");
  EXPECT_EQ(other.recorder().wait_for(1), Lines{tool_text("1", "listed", false)});
  EXPECT_TRUE(blocked.recorder().lines().empty());
  gate.open();
  EXPECT_EQ(blocked.finish(), Lines{tool_text("1", "waited", false)});
}

// With no worker behind the channel, the job stays in the queue for the test to look at. The
// tools/call writes nothing itself, since its answer is due when the job is run, so the sink gets
// just the fault and the ping's answer.
TEST(Handle, OneValue) {
  Recorder recorder;
  auto [jobs, queue] = oculet::chan::channel<ToolJob>();
  handle(recorder.sink(), jobs,
         *json::parse(R"({"id":[1],"method":"tools/call",)"
                      R"("params":{"name":"fill","arguments":{"a":1}}})"));
  handle(recorder.sink(), jobs, json::Value(5));
  handle(recorder.sink(), jobs, *json::parse(R"({"id":2,"method":"ping"})"));
  EXPECT_EQ(recorder.lines(),
            (Lines{fault("null", -32600, "invalid request: not an object"), ok("2", "{}")}));
  auto job = queue.try_recv();
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(job->name, "fill");
  // The id travels with the job in its original form, here an array, because whoever runs the job
  // needs it for the answer.
  EXPECT_EQ(json::dump(job->id), "[1]");
  EXPECT_EQ(json::dump(job->arguments), R"({"a":1})");
  EXPECT_FALSE(queue.try_recv().has_value());
}

// Calls waiting for the worker count against what the hub may hold: past it, a call is answered
// at once with an error and nothing is queued.
TEST(Handle, CallsPastTheHeldBudgetAreRefused) {
  Recorder recorder;
  auto [jobs, queue] = oculet::chan::channel<ToolJob>();
  const std::string call = R"({"id":7,"method":"tools/call","params":{"name":"apps"}})";
  {
    ws::HeldBytes others;
    // Takes up the whole budget through a separate object, which works because the count is shared
    // by all holders. Leaving the block gives the bytes back, and the same call is then accepted.
    others.set(ws::kHeldBudget);
    handle(recorder.sink(), jobs, *json::parse(call));
    EXPECT_FALSE(queue.try_recv().has_value());
  }
  // The refusal is a protocol error under the call's own id, so the agent can match it to the call
  // and try again.
  EXPECT_EQ(recorder.lines(),
            Lines{fault("7", -32603,
                        "the hub holds too much waiting work; retry once earlier calls are "
                        "answered")});
  // Repeating the same message shows that the refusal came from the budget and left nothing behind
  // that blocks later calls.
  handle(recorder.sink(), jobs, *json::parse(call));
  EXPECT_TRUE(queue.try_recv().has_value());
}

TEST(Answers, ShapesAndCompactWriting) {
  EXPECT_EQ(json::dump(result("x", json::Value::object())),
            R"({"id":"x","jsonrpc":"2.0","result":{}})");
  // The code keeps its full 64 bits. Quotes and line breaks in the message are escaped, while é is
  // written as it is in UTF-8.
  EXPECT_EQ(json::dump(error(nullptr, INT64_MIN, "a \"b\"\n\u00e9")),
            R"({"error":{"code":-9223372036854775808,"message":"a \"b\"\n)"
            "\u00e9"
            R"("},"id":null,"jsonrpc":"2.0"})");
  Recorder recorder;
  send(recorder.sink(), result(1, json::Value::array()));
  EXPECT_EQ(recorder.lines(), Lines{ok("1", "[]")});
}

TEST(Answers, InstructionsAre315Characters) {
  // `text` points into this value, so the value has to stay alive until the last check.
  json::Value r = initialize_result(nullptr);
  const std::string* text = r["instructions"].as_string();
  ASSERT_NE(text, nullptr);
  // size() counts bytes, which equals the number of characters as long as the instructions are
  // plain ASCII.
  EXPECT_EQ(text->size(), 315u);
}

}  // namespace
}  // namespace oculet_mcp::mcp
