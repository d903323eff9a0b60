/*
 * Checks the path from a JSON-RPC message to the platform and back as text. The fixture parses a
 * message, lets the harness handle it off the main thread, and returns the reply, while
 * TestPlatform logs its main calls and marks those made on the main thread. A table of cases thus
 * fixes the reply, the order of the calls and their threads together. The other tests cover hooks,
 * the notifications sent when hooks change, and the hello message with its app id and name.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>

#include "common/json.h"
#include "core/harness.h"
#include "core/main_thread.h"
#include "core/protocol.h"
#include "main_loop.h"

namespace {

namespace json = oculet::json;
using Oculet::HarnessError;
using Oculet::NodeId;
using Oculet::WindowId;

// Writes an absent window or node as "-", so the log tells it from an empty string.
std::string show(const std::optional<std::string>& s) { return s ? *s : "-"; }

// Answers from fixed data and records each call with the thread it ran on.
class TestPlatform : public Oculet::Platform {
 public:
  std::string platformName() const override { return "test"; }
  bool isSimulator() const override { return true; }
  std::vector<std::string> toolkits() override { return {"testkit", "other"}; }
  // hello() lists these after the built-in capabilities, in the order given here.
  std::vector<std::string> extraCapabilities() const override { return extra; }

  std::vector<json::Object> windows() override {
    record("windows");
    return {json::Object{{"id", "w1"}, {"title", "One"}}};
  }
  std::expected<Oculet::Tree, HarnessError> tree(const WindowId& window, bool a11y) override {
    // Logged before the outcome is decided, so a failed lookup leaves its call in the log too.
    record("tree(" + show(window) + (a11y ? ",a11y)" : ",plain)"));
    if (window == "missing") {
      return std::unexpected(HarnessError::notFound("no window \"missing\"; windows: w1 \"One\""));
    }
    auto root = Oculet::Node::make("window", Oculet::CGRect(0, 0, 100, 50));
    auto button = Oculet::Node::make("button", Oculet::CGRect(1, 2, 3, 4));
    button->identifier = "ok";
    root->append(button);
    // With no window asked for, the tree is that of "w1", the one window this platform lists.
    return Oculet::Tree(window.value_or("w1"), root);
  }
  std::expected<Oculet::Bytes, HarnessError> screenshot(const WindowId& window, const NodeId& node,
                                                        double scale) override {
    record("screenshot(" + show(window) + "," + show(node) + "," + json::float_text(scale) + ")");
    // These four bytes are "iVBORw==" in base64, the "png" value the screenshot cases expect.
    return Oculet::Bytes{0x89, 'P', 'N', 'G'};
  }
  std::expected<std::string, HarnessError> act(const json::Object& params) override {
    record("act");
    const json::Value value{params};
    const std::string action{value["action"].string_or("")};
    // An exception, unlike a returned error, has no kind of its own; the case that uses it expects
    // kind "failed" with the exception's text as message.
    if (action == "explode") throw std::runtime_error("boom");
    if (action == "missing") return std::unexpected(HarnessError::notFound("no element"));
    return "did " + json::dump(params);
  }
  void prepare() override { record("prepare"); }
  std::optional<std::int64_t> changeSignature() override { return 1; }
  // The second part of the entry shows which methods ask for windows to be restored: screenshot
  // and act do, windows and tree don't.
  void readyWindows(const WindowId& window, bool restore) override {
    record("ready(" + show(window) + (restore ? ",restore)" : ",keep)"));
  }
  std::expected<Oculet::Bytes, HarnessError> captureWindow(const WindowId& window,
                                                           const NodeId& node, double scale,
                                                           bool shadow) override {
    // Uses the base class's answer and logs nothing, so the unsupported case expects only the
    // "ready" entry.
    if (!canCapture) return Platform::captureWindow(window, node, scale, shadow);
    record("capture(" + show(window) + "," + show(node) + "," + json::float_text(scale) +
           (shadow ? ",shadow)" : ",flat)"));
    // "cap" is "Y2Fw" in base64, which tells a window capture from an image drawn by the app.
    return Oculet::Bytes{'c', 'a', 'p'};
  }

  // Takes the log and leaves it empty, so each case compares only the calls it caused.
  std::vector<std::string> takeCalls() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
  }

  bool canCapture = false;
  std::vector<std::string> extra;

 private:
  void record(std::string call) {
    // The mark is set on the thread that makes the call, so the lists of expected calls check the
    // thread as well. In the table windows, tree and screenshot carry it; ready, act and capture
    // don't.
    if (Oculet::isMainThread()) call += "@main";
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  // Guards `calls`, which is written from the main thread and from the one that handles requests.
  std::mutex mutex;
  std::vector<std::string> calls;
};

// Keeps each notification as the full JSON text, so that tests compare what would go over the
// wire.
class RecordingNotifier : public Oculet::Notifier {
 public:
  void notify(std::string_view method, const json::Object& params) override {
    sent.push_back(Oculet::Protocol::notification(method, params));
  }
  std::string socketPath() const override { return "/tmp/recording.sock"; }
  void stop() override {}
  std::vector<std::string> sent;
};

class HarnessDispatch : public ::testing::Test {
 protected:
  // What the hub gets back for `message`, run off the main thread as the request queue would.
  std::optional<std::string> exchange(std::string_view message) {
    // A message that doesn't parse as a request ends here, without a reply and before the platform
    // is touched.
    auto request = Oculet::Protocol::request(message);
    if (!request) return std::nullopt;
    // Hands back the reply itself, so the work is over when this returns, and the lambdas may hold
    // `request` and `message` by reference.
    return Oculet::testing::offMain([&] {
      return Oculet::Protocol::reply(*request,
                                     [&](const std::string& method, const json::Object& p) {
                                       return harness.handle(method, p);
                                     });
    });
  }

  std::shared_ptr<TestPlatform> platform = std::make_shared<TestPlatform>();
  // The harness gets a function that returns this, not the value, so a test can change the facts
  // after the harness is built.
  Oculet::BundleFacts bundle;
  RecordingNotifier* notifier = nullptr;
  // The callback uses `harness`, which is declared after `hooks` and built later. It must not run
  // before the fixture is complete; the tests register hooks only in their bodies.
  Oculet::Hooks hooks{[this] { harness.hooksChanged(); }};
  Oculet::Harness harness{[this] { return platform; }, [this] { return bundle; }, hooks};
};

// One message with everything it should cause; `calls` must match in order and in full, so an
// extra platform call fails the case.
struct DispatchCase {
  const char* request;
  std::string reply;  // "" when there is none, "*" when not compared
  std::vector<std::string> calls;
  // Whether the platform can capture windows in this case; set anew for each one, so it doesn't
  // carry over.
  bool capture = false;
};

// The reply for a tree without a window. Keys are in alphabetical order, and the button, which has
// no children, has no "children" key. The root carries the id "w1", although TestPlatform sets
// none on the node.
const char* const kTree =
    R"({"root":{"children":[{"frame":{"h":4,"w":3,"x":1,"y":2},"id":"ok","role":"button"}],)"
    R"("frame":{"h":50,"w":100,"x":0,"y":0},"id":"w1","role":"window"},"window":"w1"})";

TEST_F(HarnessDispatch, RequestsAndReplies) {
  // In windows, tree, screenshot and act requests, "ready" comes first, even when a bad scale or
  // source is then refused. Unknown methods and runHook don't touch the platform. Scale 3 is
  // allowed, while 3.01, 0 and -1 are not; the string "2" counts as absent and gives 1.0. The
  // request with scale 3.01 and source "Window" has two mistakes and gets the message about scale.
  // A shadow is passed on only for a window capture, and only when it is a real boolean.
  const std::vector<DispatchCase> cases = {
      // Ids of every type come back unchanged.
      {R"({"jsonrpc":"2.0","id":1,"method":"windows","params":{}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"windows":[{"id":"w1","title":"One"}]}})",
       {"ready(-,keep)", "windows@main"}},
      {R"({"jsonrpc":"2.0","id":"abc","method":"windows"})",
       R"({"id":"abc","jsonrpc":"2.0","result":{"windows":[{"id":"w1","title":"One"}]}})",
       {"ready(-,keep)", "windows@main"}},
      {R"({"jsonrpc":"2.0","id":null,"method":"windows","params":{"window":"w3"}})",
       R"({"id":null,"jsonrpc":"2.0","result":{"windows":[{"id":"w1","title":"One"}]}})",
       {"ready(w3,keep)", "windows@main"}},
      {R"({"id":2.5,"method":"windows"})",
       R"({"id":2.5,"jsonrpc":"2.0","result":{"windows":[{"id":"w1","title":"One"}]}})",
       {"ready(-,keep)", "windows@main"}},
      {R"({"id":{"n":[1]},"method":"nope"})",
       R"({"error":{"code":-32602,"data":{"kind":"invalid_request"},"message":"unknown method nope"},"id":{"n":[1]},"jsonrpc":"2.0"})",
       {}},

      // Params missing or of another type count as empty; optional params of another type as
      // absent.
      {R"({"id":3,"method":"tree"})",
       std::string(R"({"id":3,"jsonrpc":"2.0","result":)") + kTree + "}",
       {"ready(-,keep)", "tree(-,plain)@main"}},
      {R"({"id":4,"method":"tree","params":[{"window":"w2"}]})",
       "*",
       {"ready(-,keep)", "tree(-,plain)@main"}},
      {R"({"id":5,"method":"tree","params":{"window":"w2","a11y":true}})",
       "*",
       {"ready(w2,keep)", "tree(w2,a11y)@main"}},
      {R"({"id":6,"method":"tree","params":{"window":7,"a11y":"yes"}})",
       "*",
       {"ready(-,keep)", "tree(-,plain)@main"}},
      {R"({"id":7,"method":"tree","params":{"window":"missing"}})",
       R"({"error":{"code":-32001,"data":{"kind":"not_found"},"message":"no window \"missing\"; windows: w1 \"One\""},"id":7,"jsonrpc":"2.0"})",
       {"ready(missing,keep)", "tree(missing,plain)@main"}},

      // Screenshots: scale, then source.
      {R"({"id":8,"method":"screenshot","params":{"scale":3}})",
       R"({"id":8,"jsonrpc":"2.0","result":{"png":"iVBORw=="}})",
       {"ready(-,restore)", "screenshot(-,-,3.0)@main"}},
      {R"({"id":9,"method":"screenshot","params":{"scale":"2","source":"app","node":"n1","shadow":true}})",
       R"({"id":9,"jsonrpc":"2.0","result":{"png":"iVBORw=="}})",
       {"ready(-,restore)", "screenshot(-,n1,1.0)@main"}},
      {R"({"id":10,"method":"screenshot","params":{"scale":0}})",
       R"({"error":{"code":-32602,"data":{"kind":"invalid_request"},"message":"scale must be a number in (0, 3]"},"id":10,"jsonrpc":"2.0"})",
       {"ready(-,restore)"}},
      {R"({"id":11,"method":"screenshot","params":{"scale":-1}})",
       R"({"error":{"code":-32602,"data":{"kind":"invalid_request"},"message":"scale must be a number in (0, 3]"},"id":11,"jsonrpc":"2.0"})",
       {"ready(-,restore)"}},
      {R"({"id":12,"method":"screenshot","params":{"scale":3.01,"source":"Window"}})",
       R"({"error":{"code":-32602,"data":{"kind":"invalid_request"},"message":"scale must be a number in (0, 3]"},"id":12,"jsonrpc":"2.0"})",
       {"ready(-,restore)"}},
      {R"({"id":13,"method":"screenshot","params":{"source":"Window"}})",
       R"({"error":{"code":-32602,"data":{"kind":"invalid_request"},"message":"source must be app or window, not \"Window\""},"id":13,"jsonrpc":"2.0"})",
       {"ready(-,restore)"}},
      {R"({"id":14,"method":"screenshot","params":{"source":""}})",
       R"({"error":{"code":-32602,"data":{"kind":"invalid_request"},"message":"source must be app or window, not \"\""},"id":14,"jsonrpc":"2.0"})",
       {"ready(-,restore)"}},
      {R"({"id":15,"method":"screenshot","params":{"source":"window","window":"w2"}})",
       R"({"error":{"code":-32003,"data":{"kind":"unsupported"},"message":"test has no window capture; leave out source to have the app draw its window"},"id":15,"jsonrpc":"2.0"})",
       {"ready(w2,restore)"}},
      {R"({"id":16,"method":"screenshot","params":{"source":"window","node":"n2","scale":2,"shadow":true}})",
       R"({"id":16,"jsonrpc":"2.0","result":{"png":"Y2Fw"}})",
       {"ready(-,restore)", "capture(-,n2,2.0,shadow)"},
       true},
      {R"({"id":17,"method":"screenshot","params":{"source":"window","shadow":"yes"}})",
       R"({"id":17,"jsonrpc":"2.0","result":{"png":"Y2Fw"}})",
       {"ready(-,restore)", "capture(-,-,1.0,flat)"},
       true},

      // Actions get the params as sent, on the request queue.
      {R"({"id":18,"method":"act","params":{"action":"press","id":"ok","window":"w2"}})",
       R"({"id":18,"jsonrpc":"2.0","result":{"detail":"did {\"action\":\"press\",\"id\":\"ok\",\"window\":\"w2\"}"}})",
       {"ready(w2,restore)", "act"}},
      {R"({"id":19,"method":"act","params":{"action":"missing"}})",
       R"({"error":{"code":-32001,"data":{"kind":"not_found"},"message":"no element"},"id":19,"jsonrpc":"2.0"})",
       {"ready(-,restore)", "act"}},
      {R"({"id":20,"method":"act","params":{"action":"explode"}})",
       R"({"error":{"code":-32004,"data":{"kind":"failed"},"message":"boom"},"id":20,"jsonrpc":"2.0"})",
       {"ready(-,restore)", "act"}},

      // Hooks, with none registered.
      {R"({"id":21,"method":"runHook"})",
       R"({"error":{"code":-32602,"data":{"kind":"invalid_request"},"message":"runHook needs a name"},"id":21,"jsonrpc":"2.0"})",
       {}},
      {R"({"id":22,"method":"runHook","params":{"name":""}})",
       R"({"error":{"code":-32602,"data":{"kind":"invalid_request"},"message":"runHook needs a name"},"id":22,"jsonrpc":"2.0"})",
       {}},
      {R"({"id":23,"method":"runHook","params":{"name":5}})",
       R"({"error":{"code":-32602,"data":{"kind":"invalid_request"},"message":"runHook needs a name"},"id":23,"jsonrpc":"2.0"})",
       {}},
      {R"({"id":24,"method":"runHook","params":{"name":"reset"}})",
       R"({"error":{"code":-32001,"data":{"kind":"not_found"},"message":"no hook named \"reset\"; the app registered none"},"id":24,"jsonrpc":"2.0"})",
       {}},

      {R"({"jsonrpc":"2.0","id":25,"method":"ping","params":{}})",
       R"({"error":{"code":-32602,"data":{"kind":"invalid_request"},"message":"unknown method ping"},"id":25,"jsonrpc":"2.0"})",
       {}},

      // Not requests: no reply.
      {R"({"jsonrpc":"2.0","id":1,"result":{}})", "", {}},
      {R"({"jsonrpc":"2.0","method":"windows","params":{}})", "", {}},
      {R"({"jsonrpc":"2.0","id":1,"method":5})", "", {}},
      {R"([{"jsonrpc":"2.0","id":1,"method":"windows"}])", "", {}},
      {R"(not json)", "", {}},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.request);
    // No request is running at this point, so the flag needs no lock.
    platform->canCapture = c.capture;
    std::optional<std::string> reply = exchange(c.request);
    if (c.reply.empty()) {
      EXPECT_FALSE(reply.has_value());
    } else {
      ASSERT_TRUE(reply.has_value());
      // A case marked "*" still needs a reply and the right calls; only its text is left open.
      if (c.reply != "*") {
        EXPECT_EQ(*reply, c.reply);
      }
    }
    EXPECT_EQ(platform->takeCalls(), c.calls);
  }
}

TEST_F(HarnessDispatch, HooksRunOnTheMainThread) {
  bool ranOnMain = false;
  int second = 0;
  hooks.registerHook("b", [] {});
  // The reply comes after the hook has run, so the flag can be read as soon as exchange() returns.
  hooks.registerHook("a", [&] { ranOnMain = Oculet::isMainThread(); });
  EXPECT_EQ(exchange(R"({"id":1,"method":"runHook","params":{"name":"a"}})"),
            R"({"id":1,"jsonrpc":"2.0","result":{}})");
  EXPECT_TRUE(ranOnMain);
  EXPECT_EQ(
      exchange(R"({"id":2,"method":"runHook","params":{"name":"c"}})"),
      R"({"error":{"code":-32001,"data":{"kind":"not_found"},"message":"no hook named \"c\"; registered: a, b"},"id":2,"jsonrpc":"2.0"})");

  // A second registration under the same name replaces the first: the new function runs, and
  // names() still lists "b" once. Names come back sorted, though "b" was registered before "a".
  hooks.registerHook("b", [&] { ++second; });
  EXPECT_EQ(exchange(R"({"id":3,"method":"runHook","params":{"name":"b"}})"),
            R"({"id":3,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(second, 1);
  EXPECT_EQ(hooks.names(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(HarnessDispatch, HookChangesReachTheHubOnlyWhileStarted) {
  // No client is set yet, so this sends nothing, but the name appears in the later messages, since
  // each carries the whole list.
  hooks.registerHook("before", [] {});
  auto recorder = std::make_shared<RecordingNotifier>();
  harness.setClient(recorder);
  hooks.registerHook("x", [] {});
  // Registering a known name again sends another message, with the same list.
  hooks.registerHook("x", [] {});
  // An empty name is accepted and sorts first, although runHook refuses to run a hook by that
  // name.
  hooks.registerHook("", [] {});
  // From here on nothing is sent, so "after" appears in no message; the test's own pointer keeps
  // the recorder readable.
  harness.setClient(nullptr);
  hooks.registerHook("after", [] {});
  EXPECT_EQ(recorder->sent,
            (std::vector<std::string>{
                R"({"jsonrpc":"2.0","method":"hooksChanged","params":{"hooks":["before","x"]}})",
                R"({"jsonrpc":"2.0","method":"hooksChanged","params":{"hooks":["before","x"]}})",
                R"({"jsonrpc":"2.0","method":"hooksChanged","params":{"hooks":["","before","x"]}})",
            }));
}

TEST_F(HarnessDispatch, Hello) {
  platform->extra = {"windowCapture", "resize"};
  // Registered in reverse order to show that hello() sorts the hooks; the extra capabilities above
  // keep their order.
  hooks.registerHook("zeta", [] {});
  hooks.registerHook("alpha", [] {});
  bundle.identifier = "com.example.app";
  // With both names present, CFBundleDisplayName wins.
  bundle.info = {{"CFBundleDisplayName", "Example"}, {"CFBundleName", "Ex"}};
  // The process id differs from run to run, so it is spliced into the expected text.
  const std::string pid = std::to_string(::getpid());
  EXPECT_EQ(
      Oculet::Protocol::helloRequest(harness.hello()),
      R"({"id":0,"jsonrpc":"2.0","method":"hello","params":{"appId":"com.example.app",)"
      R"("capabilities":["tree","screenshot","press","pressAt","fill","key","focus","scroll",)"
      R"("hooks","windowCapture","resize"],"hooks":["alpha","zeta"],"name":"Example","pid":)" +
          pid +
          R"(,"platform":"test","protocol":2,"simulator":true,"toolkits":["testkit","other"]}})");
}

TEST_F(HarnessDispatch, AppIdAndName) {
  const std::string process = Oculet::processName();
  // The process name is the fallback for both id and name; were it empty, the fallback cases
  // couldn't be told from an empty name.
  ASSERT_FALSE(process.empty());
  struct NameCase {
    std::optional<std::string> identifier;
    json::Object info;
    std::string appId;
    std::string name;
  };
  // An empty display name is still a string and is used as it is. A number is passed over in
  // favour of CFBundleName, and when that is null the process name takes its place.
  const std::vector<NameCase> cases = {
      {std::nullopt, {}, process, process},
      {"id", {{"CFBundleName", "Plain"}}, "id", "Plain"},
      {"id", {{"CFBundleDisplayName", ""}, {"CFBundleName", "Plain"}}, "id", ""},
      {"id", {{"CFBundleDisplayName", 3}, {"CFBundleName", "Plain"}}, "id", "Plain"},
      {"id", {{"CFBundleName", json::Value()}}, "id", process},
  };
  for (const auto& c : cases) {
    // Replaces the facts under the same harness, which must therefore read them afresh and not
    // keep those of the case before.
    bundle = {c.identifier, c.info};
    EXPECT_EQ(harness.appId(), c.appId);
    EXPECT_EQ(harness.appName(), c.name);
    json::Object hello = harness.hello();
    EXPECT_EQ(hello["appId"], json::Value(c.appId));
    EXPECT_EQ(hello["name"], json::Value(c.name));
  }
}

TEST_F(HarnessDispatch, PlatformIsMadeOnce) {
  int made = 0;
  // Counts how often the factory runs. The bundle argument is left empty, so hello() must also
  // manage without bundle facts.
  Oculet::Harness local(
      [&] {
        ++made;
        return platform;
      },
      {}, hooks);
  // Both calls must return the same object; hello() needs the platform as well and must reuse it,
  // which leaves the count at 1.
  EXPECT_EQ(local.platform(), local.platform());
  (void)local.hello();
  EXPECT_EQ(made, 1);
}

}  // namespace
