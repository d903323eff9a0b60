// click, fill, press_key, scroll, run_hook and wait_for against an app over its link, and wait_for
// on a virtual clock.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "link_backend.h"
#include "support/fake_backend.h"
#include "support/tools_fixture.h"

namespace {

using namespace oculet_test;
using namespace std::chrono_literals;

// Connects the Notes app before each test. As it is the sole target, the calls need not pass app.
class Act : public ToolsFixture {
 protected:
  void SetUp() override { app_ = &notes(); }

  // The params of every act request so far, as compact JSON.
  std::vector<std::string> acts() const {
    // The app records a request before answering it, so once a tool call has returned, the acts it
    // got replies for are in this list. It covers the whole test, not just the last call.
    std::vector<std::string> out;
    for (const auto& p : app_->app.params_of("act")) out.push_back(json::dump(p));
    return out;
  }

  // Points into the fixture's list of apps, whose elements stay where they are when more are
  // connected.
  UiApp* app_ = nullptr;
};

using Strings = std::vector<std::string>;

TEST_F(Act, Click) {
  EXPECT_EQ(outcome("click", json::Object{{"target", "role:button \"Save\""}}),
            "clicked button \"Save\" #b1 \u2014 press done" + std::string(kNotesSummary));
  // A blank target, or one that is not a string, counts as absent and the coordinates are used.
  // The window is left out unless the caller gave one, and w9 is passed on although the app has no
  // such window: a click by position looks nothing up first.
  EXPECT_EQ(outcome("click", json::Object{{"target", "  "}, {"x", 10}, {"y", 20.5}}),
            "clicked at (10, 20.5) \u2014 pressAt done" + std::string(kNotesSummary));
  EXPECT_EQ(outcome("click", json::Object{{"target", 3}, {"x", -1.25}, {"y", 0}, {"window", "w9"}}),
            "clicked at (-1.25, 0) \u2014 pressAt done" + std::string(kNotesSummary));
  EXPECT_EQ(acts(), (Strings{R"({"action":"press","node":"b1","window":"w1"})",
                             R"({"action":"pressAt","x":10.0,"y":20.5})",
                             R"({"action":"pressAt","window":"w9","x":-1.25,"y":0.0})"}));

  // One coordinate alone is not a position, and the string "20" is not taken as a number. Null
  // arguments are treated like empty ones.
  for (const json::Value& args :
       {json::Value(json::Object{{"x", 10}}), json::Value(json::Object{{"x", 10}, {"y", "20"}}),
        json::Value()}) {
    EXPECT_EQ(outcome("click", args), "error: click needs a target selector, or both x and y");
  }
  // Still the three acts from the successful clicks: the rejected calls sent nothing.
  EXPECT_EQ(acts().size(), 3u);
}

TEST_F(Act, ClickOnACoveredElementWarns) {
  json::Value sheet = node("b2", "button", "Delete");
  sheet["covered"] = true;
  app_->ui.set_tree("w1", node("w1", "window", "Notes", {sheet}));
  // Being covered does not stop the press. The warning goes between the outcome and the summary
  // line.
  EXPECT_EQ(outcome("click", json::Object{{"target", "#b2"}}),
            "clicked button \"Delete\" #b2 \u2014 press done\nnote: this element is covered by "
            "something else (a sheet or another screen); the press may not reach what you "
            "expect." +
                std::string(kNotesSummary));
}

TEST_F(Act, FailuresPassThroughAndNothingElseIsActedOn) {
  // The element the agent saw has gone: the resolver's advice, and no press at all.
  app_->ui.set_tree("w1", node("w1", "window", "Notes", {node("b2", "button", "Save")}));
  EXPECT_EQ(
      outcome("click", json::Object{{"target", "#b1"}}),
      "error: no element matches \"#b1\". Run inspect to see what is on screen; ids and names "
      "must match exactly (use ~\"text\" for a partial match).");
  EXPECT_EQ(
      outcome("click", json::Object{{"target", "nth:0"}}),
      "error: bad selector \"nth:0\": nth must be a number from 1, got 0. Selector terms: "
      "#id, role:button, \"Exact name\", ~\"contains\", nth:2. Example: role:button \"Save\"");
  // Although b2 has the same role and name as the b1 that was asked for, it was not pressed in its
  // place.
  EXPECT_TRUE(acts().empty());

  // It went between the tree and the press: the app's own error, for that element only.
  app_->ui.set_act_reply("press", error("not_found", "no element b2 in window w1"));
  EXPECT_EQ(outcome("click", json::Object{{"target", "#b2"}}),
            "error: not_found: no element b2 in window w1");
  // One act in all: a refused press is neither repeated nor turned into a click by position.
  EXPECT_EQ(acts(), Strings{R"({"action":"press","node":"b2","window":"w1"})"});

  // A tree that cannot be fetched.
  EXPECT_EQ(
      outcome("scroll", json::Object{{"direction", "down"}, {"target", "#b2"}, {"window", "w7"}}),
      "error: not_found: no window w7");
  // With a target, scroll needs the window's tree to find the node. Without that tree it sends no
  // act, so the count stays at the one press above.
  EXPECT_EQ(acts().size(), 1u);
}

TEST_F(Act, Fill) {
  // The target is checked before the text: a call with target 1 and no text complains of the
  // target. A null text is the wrong type rather than missing. A blank target is a bad selector
  // here, unlike in click, which has coordinates to fall back on. Empty text is valid, and the
  // message shows the text quoted and escaped.
  struct Case {
    json::Value arguments;
    std::string expected;
  } cases[] = {
      {json::Object{{"text", "x"}}, "error: missing required argument target"},
      {json::Object{{"target", 1}}, "error: target must be a string"},
      {json::Object{{"target", "#f1"}}, "error: missing required argument text"},
      {json::Object{{"target", "#f1"}, {"text", json::Value()}}, "error: text must be a string"},
      {json::Object{{"target", " "}, {"text", "x"}},
       "error: bad selector \" \": no terms (nth: alone matches everything). Selector terms: #id, "
       "role:button, \"Exact name\", ~\"contains\", nth:2. Example: role:button \"Save\""},
      {json::Object{{"target", "#f1"}, {"text", ""}},
       "filled textfield \"Title\" #f1 with \"\" \u2014 fill done" + std::string(kNotesSummary)},
      {json::Object{{"target", "~\"tit\""}, {"text", "a \"b\"\n"}},
       "filled textfield \"Title\" #f1 with \"a \\\"b\\\"\\n\" \u2014 fill done" +
           std::string(kNotesSummary)},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome("fill", c.arguments), c.expected);
  // Just the last two cases get as far as the app, and the text arrives there as given, with its
  // quotes and newline intact.
  EXPECT_EQ(acts(), (Strings{R"({"action":"fill","node":"f1","text":"","window":"w1"})",
                             R"({"action":"fill","node":"f1","text":"a \"b\"\n","window":"w1"})"}));
}

TEST_F(Act, PressKey) {
  // Key names match in any case and have aliases: RETURN becomes Enter, a single space becomes
  // Space. Modifiers are normalized but keep their order and repeats, so opt, meta, Control, alt
  // gives alt, cmd, ctrl, alt. An empty list is left out of the act. The modifiers are checked
  // from left to right, so the first bad one decides the error: 1 before Hyper complains of the
  // type, Hyper before 1 of the name.
  struct Case {
    json::Value arguments;
    std::string expected;  // the text, or "error: ..."
    std::string act;       // the key act's params, or empty when none is sent
  } cases[] = {
      {json::Object{{"key", "RETURN"}}, "pressed Enter \u2014 key done",
       R"({"action":"key","key":"Enter"})"},
      {json::Object{{"key", "a"}}, "pressed a \u2014 key done", R"({"action":"key","key":"a"})"},
      {json::Object{{"key", "F5"}}, "pressed F5 \u2014 key done", R"({"action":"key","key":"F5"})"},
      {json::Object{{"key", " "}}, "pressed Space \u2014 key done",
       R"({"action":"key","key":"Space"})"},
      {json::Object{{"key", "ForwardDelete"}, {"modifiers", json::Array{}}},
       "pressed Delete \u2014 key done", R"({"action":"key","key":"Delete"})"},
      {json::Object{{"key", "s"}, {"modifiers", json::Array{"Command", "SHIFT"}}},
       "pressed cmd+shift+s \u2014 key done",
       R"({"action":"key","key":"s","modifiers":["cmd","shift"]})"},
      {json::Object{{"key", "PageUp"}, {"modifiers", json::Array{"opt", "meta", "Control", "alt"}}},
       "pressed alt+cmd+ctrl+alt+PageUp \u2014 key done",
       R"({"action":"key","key":"PageUp","modifiers":["alt","cmd","ctrl","alt"]})"},
      {json::Object{{"key", ""}}, "error: key is empty", ""},
      {json::Object{}, "error: missing required argument key", ""},
      {json::Object{{"key", 5}}, "error: key must be a string", ""},
      {json::Object{{"key", "a"}, {"modifiers", json::Value()}},
       "error: modifiers must be an array like [\"cmd\", \"shift\"]", ""},
      {json::Object{{"key", "a"}, {"modifiers", "cmd"}},
       "error: modifiers must be an array like [\"cmd\", \"shift\"]", ""},
      {json::Object{{"key", "a"}, {"modifiers", json::Array{"cmd", 1, "Hyper"}}},
       "error: modifiers must be strings", ""},
      {json::Object{{"key", "a"}, {"modifiers", json::Array{"cmd", "Hyper", 1}}},
       "error: unknown modifier \"hyper\"; use cmd, shift, alt or ctrl", ""},
  };
  for (const auto& c : cases) {
    // The app is shared by all the cases and its record keeps growing, so each case is judged by
    // what it adds.
    std::size_t before = acts().size();
    // Only a success carries the summary line; an error ends with its own text.
    std::string expected =
        c.expected.starts_with("error: ") ? c.expected : c.expected + std::string(kNotesSummary);
    EXPECT_EQ(outcome("press_key", c.arguments), expected);
    Strings sent = acts();
    if (c.act.empty()) {
      EXPECT_EQ(sent.size(), before) << c.expected;
    } else {
      // This must be an ASSERT: back() on the next line is undefined if nothing was sent.
      ASSERT_EQ(sent.size(), before + 1) << c.expected;
      EXPECT_EQ(sent.back(), c.act);
    }
  }
}

TEST_F(Act, PressKeyFocusesTheTargetFirst) {
  EXPECT_EQ(outcome("press_key", json::Object{{"key", "tab"}, {"target", "\"Title\""}}),
            "pressed Tab to textfield \"Title\" #f1 \u2014 key done" + std::string(kNotesSummary));
  // The focus names the node; the key that follows names only the window the node was found in. A
  // key pressed without a target, as in the table of PressKey, carries no window at all.
  EXPECT_EQ(acts(), (Strings{R"({"action":"focus","node":"f1","window":"w1"})",
                             R"({"action":"key","key":"Tab","window":"w1"})"}));

  // A target that resolves to nothing leaves the app alone; a failed focus sends no key.
  EXPECT_EQ(outcome("press_key", json::Object{{"key", "tab"}, {"target", "#nope"}}).substr(0, 32),
            "error: no element matches \"#nope");
  app_->ui.set_act_reply("focus", error("unsupported", "can't focus that"));
  EXPECT_EQ(outcome("press_key", json::Object{{"key", "tab"}, {"target", "#f1"}}),
            "error: unsupported: can't focus that");
  // Two acts from the first call and the refused focus make three. The unresolved target added
  // none, and no key followed the failed focus.
  EXPECT_EQ(acts().size(), 3u);
}

TEST_F(Act, Scroll) {
  // Up and left are negative, so up by the default 300 gives dy -300. An amount that is not a
  // number, such as "200", is ignored in favour of that default, but a number that is zero or less
  // is an error. The amount is checked before the direction, as the sideways cases show, and
  // directions match in lower case only. A target adds its node and window to the act.
  struct Case {
    json::Value arguments;
    std::string expected;
    std::string act;
  } cases[] = {
      {json::Object{{"direction", "up"}},
       "scrolled the main scroll view up by 300 \u2014 scroll done",
       R"({"action":"scroll","dx":0.0,"dy":-300.0})"},
      {json::Object{{"direction", "down"}, {"amount", "200"}},
       "scrolled the main scroll view down by 300 \u2014 scroll done",
       R"({"action":"scroll","dx":0.0,"dy":300.0})"},
      {json::Object{{"direction", "left"}, {"amount", 120.5}, {"window", "w1"}},
       "scrolled the main scroll view left by 120.5 \u2014 scroll done",
       R"({"action":"scroll","dx":-120.5,"dy":0.0,"window":"w1"})"},
      {json::Object{{"direction", "right"}, {"amount", 40}, {"target", "role:list"}},
       "scrolled list #l1 right by 40 \u2014 scroll done",
       R"({"action":"scroll","dx":40.0,"dy":0.0,"node":"l1","window":"w1"})"},
      {json::Object{{"direction", "sideways"}, {"amount", 0}},
       "error: amount must be a positive number of points", ""},
      {json::Object{{"direction", "sideways"}, {"amount", -5}},
       "error: amount must be a positive number of points", ""},
      {json::Object{{"direction", "Up"}},
       "error: direction must be up, down, left or right, not \"Up\"", ""},
      {json::Object{{"amount", 5}}, "error: missing required argument direction", ""},
  };
  for (const auto& c : cases) {
    std::size_t before = acts().size();
    std::string expected =
        c.expected.starts_with("error: ") ? c.expected : c.expected + std::string(kNotesSummary);
    EXPECT_EQ(outcome("scroll", c.arguments), expected);
    Strings sent = acts();
    // Checks both ways at once: a rejected call adds no act, an accepted one exactly one.
    ASSERT_EQ(sent.size(), before + (c.act.empty() ? 0 : 1)) << c.expected;
    if (!c.act.empty()) {
      EXPECT_EQ(sent.back(), c.act);
    }
  }
}

TEST_F(Act, RunHook) {
  EXPECT_EQ(outcome("run_hook", json::Object{{"name", "seed"}}),
            "ran hook \"seed\"" + std::string(kNotesSummary));
  EXPECT_EQ(outcome("run_hook", json::Object{}), "error: missing required argument name");

  // The name x is not among the hooks of the app's hello, and the failure gains the list of those
  // that are. The failure of seed further down, which is registered, gets no such list.
  app_->ui.set_reply("runHook", error("not_found", "no hook named \"x\"; registered: reset, seed"));
  EXPECT_EQ(outcome("run_hook", json::Object{{"name", "x"}}),
            "error: not_found: no hook named \"x\"; registered: reset, seed. Hooks this app "
            "registered: reset, seed");
  app_->ui.set_reply("runHook", error("failed", "seed threw"));
  EXPECT_EQ(outcome("run_hook", json::Object{{"name", "seed"}}), "error: failed: seed threw");
  // Without registered hooks the failure stands alone.
  app_->app.notify("hooksChanged", json::Object{{"hooks", json::Array{}}});
  EXPECT_EQ(outcome("run_hook", json::Object{{"name", "x"}}), "error: failed: seed threw");
  auto names = app_->app.params_of("runHook");
  // The calls for seed, x, seed and x reached the app; the one without a name did not.
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(json::dump(names[1]), R"({"name":"x"})");
}

// Adds what a test of waiting needs: a label that can come and go, a count of the looks taken, and
// a way to change the UI while a call is blocked.
class WaitFor : public Act {
 protected:
  // Whether the "Done" label is on screen in w1.
  void show_done(bool on) {
    json::Array children = {node("b1", "button", "Save")};
    if (on) children.push_back(node("d1", "label", "Done"));
    app_->ui.set_tree("w1", node("w1", "window", "Notes", std::move(children)));
  }
  std::size_t trees() const { return app_->app.params_of("tree").size(); }

  // Changes the UI once the call's first probe has seen it, then reports the change until the
  // call returns. The link counts only a change that comes after its wait began, and nothing
  // tells when that is: the report is repeated every 5 ms, which only the call's end stops.
  std::string run_changing(const std::function<std::string()>& run,
                           const std::function<void()>& change) {
    // Shared by this thread and the helper below: done says that run() has returned, and ended
    // cuts the helper's 5 ms pause short.
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    // The app calls this while holding its own lock. The end of this function therefore lets go of
    // mutex before it calls wake(), which takes the app's lock; holding both there could deadlock.
    auto is_done = [&] {
      std::lock_guard lock(mutex);
      return done;
    };
    std::thread app([&] {
      // The first probe has seen the tree once the other windows are asked for.
      if (!app_->app.wait_request("windows", 60s, is_done)) return;
      change();
      std::unique_lock lock(mutex);
      while (!done) {
        // The lock is dropped while the link handles the message, so that the calling thread can
        // set done without waiting for it.
        lock.unlock();
        app_->app.notify("uiChanged");
        lock.lock();
        ended.wait_for(lock, 5ms, [&] { return done; });
      }
    });
    std::string text = run();
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    ended.notify_all();
    // Needed when run() returns without having asked for windows: the helper is then still in
    // wait_request, on the app's condition variable rather than on ended, and would sit there for
    // up to 60 s.
    app_->app.wake();
    // The thread uses this function's locals by reference, so it must finish before they go out of
    // scope.
    app.join();
    return text;
  }
};

// The hub app's backend, but with a poll interval so long that only a change can end the wait
// inside the test's time.
class LongPoll final : public oculet_mcp::backend::Backend {
 public:
  explicit LongPoll(oculet_mcp::hub::LinkHandle link) : link_(std::move(link)) {}
  // This and the calls down to run_hook() go to the link's own backend unchanged, so a tool sees
  // the same windows, trees and errors as through the hub.
  oculet_mcp::backend::Result<json::Value> info() override { return link_.info(); }
  oculet_mcp::backend::Result<std::vector<json::Value>> windows() override {
    return link_.windows();
  }
  oculet_mcp::backend::Result<oculet_mcp::backend::Tree> tree(
      const oculet_mcp::backend::Window& w) override {
    return link_.tree(w);
  }
  oculet_mcp::backend::Result<oculet_mcp::backend::Tree> tree_a11y(
      const oculet_mcp::backend::Window& w) override {
    return link_.tree_a11y(w);
  }
  oculet_mcp::backend::Result<oculet_mcp::backend::Png> screenshot(
      const oculet_mcp::backend::Window& w, const oculet_mcp::backend::NodeId& n) override {
    return link_.screenshot(w, n);
  }
  oculet_mcp::backend::Result<oculet_mcp::backend::Png> screenshot_with(
      const oculet_mcp::backend::Window& w, const oculet_mcp::backend::NodeId& n,
      const json::Value& o) override {
    return link_.screenshot_with(w, n, o);
  }
  oculet_mcp::backend::Result<std::string> act(const oculet_mcp::backend::Window& w,
                                               json::Value a) override {
    return link_.act(w, std::move(a));
  }
  std::vector<std::string> hooks() override { return link_.hooks(); }
  oculet_mcp::backend::Result<void> run_hook(const std::string& name) override {
    return link_.run_hook(name);
  }
  // Forwarded as well, since it is the link's wait that a reported change can end early.
  void wait(std::uint64_t ms) override { link_.wait(ms); }
  bool virtual_time() override { return false; }
  // As long as the timeout the test passes: a wait that no change ended would use up the whole 60
  // s.
  std::uint64_t poll_interval() override { return 60'000; }

 private:
  oculet_mcp::hub::LinkBackend link_;
};

TEST_F(WaitFor, AChangeEndsTheWaitEarly) {
  show_done(false);
  auto target = *targets_.select(std::nullopt);
  LongPoll backend(app_->app.link);
  std::string text = run_changing(
      [&] {
        // Runs the tool below tools::call, which would pick the backend itself. That also leaves
        // the summary line off the text, so the pattern below ends at the time.
        auto result = tools::run_tool(backend, target, "wait_for", std::nullopt,
                                      json::Object{{"target", "\"Done\""}, {"timeout_ms", 60'000}});
        return result ? std::get<tools::Text>(*result).text : "error: " + result.error();
      },
      [&] { show_done(true); });
  std::smatch m;
  ASSERT_TRUE(
      std::regex_match(text, m, std::regex(R"(label "Done" #d1 is visible after (\d+) ms)")))
      << text;
  // The time is the tool's own count. Reaching 60 000 would mean that the wait ran its full length
  // and the change did not end it.
  EXPECT_LT(std::stoull(m[1]), 60'000u);
}

TEST_F(WaitFor, ThroughTheToolWithItsOwnPollInterval) {
  show_done(false);
  std::string text = run_changing(
      [&] {
        return outcome("wait_for", json::Object{{"target", "\"Done\""}});
      },
      [&] { show_done(true); });
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(label "Done" #d1 is visible after \d+ ms\n\[com.example.notes-4312 .*)")))
      << text;
}

TEST_F(WaitFor, TimesOut) {
  show_done(false);
  EXPECT_EQ(
      outcome("wait_for", json::Object{{"target", "\"Done\""}, {"timeout_ms", 0}}),
      "error: timed out after 0 ms waiting for \"\\\"Done\\\"\" to appear. Run inspect to see "
      "what is on screen, or raise timeout_ms.");
  // A timeout of 0 still looks once. The app has a single window, so that look costs one tree.
  EXPECT_EQ(trees(), 1u);
  EXPECT_EQ(
      outcome("wait_for", json::Object{{"target", "#b1"}, {"state", "gone"}, {"timeout_ms", 0}}),
      "error: timed out after 0 ms; still on screen: button \"Save\" #b1\nScope the wait with "
      "within, check with inspect, or raise timeout_ms.");
  // A short real wait polls until its time is up.
  EXPECT_EQ(outcome("wait_for", json::Object{{"target", "#d1"}, {"timeout_ms", 300}}),
            "error: timed out after 300 ms waiting for \"#d1\" to appear. Run inspect to see what "
            "is on screen, or raise timeout_ms.");
  // The two calls with a zero timeout account for one tree each, which leaves at least two for the
  // 300 ms wait: it looked again before giving up.
  EXPECT_GE(trees(), 4u);
}

TEST_F(WaitFor, ArgumentsAndProbes) {
  show_done(false);
  // Four windows that test how the others are searched: the key one, one with a null id, one whose
  // id is a number, and one with a plain id.
  app_->ui.set_windows({json::Object{{"id", "w1"}, {"key", true}},
                        json::Object{{"id", json::Value()}}, json::Object{{"id", 2}},
                        json::Object{{"id", "w3"}}});
  // A near miss: the exact name "Done" must not match "Done!", so the search has to go on to w3.
  app_->ui.set_tree("2", node("2", "window", "Broken", {node("x", "label", "Done!")}));
  app_->ui.set_tree("w3", node("w3", "window", "Later", {node("d3", "label", "Done")}));
  auto gone = [](const std::string& text) {
    return std::regex_match(text, std::regex(R"(.* is gone after \d+ ms\n\[.*)"));
  };
  // A timeout of 5.0 is taken as a number. The last case asks for b1, which is on screen, but
  // within a scope that matches nothing; a missing scope counts as the target being gone.
  struct Case {
    json::Value arguments;
    std::string expected;  // "gone" for a success whose time may vary
  } cases[] = {
      {json::Object{{"target", "#b1"}, {"state", "shown"}},
       "error: state must be visible or gone, not \"shown\""},
      {json::Object{{"target", "#b1"}, {"within", "\"x"}},
       "error: bad selector \"\\\"x\": unterminated quote. Selector terms: #id, role:button, "
       "\"Exact name\", ~\"contains\", nth:2. Example: role:button \"Save\""},
      {json::Object{{"target", "#zzz"}, {"state", "gone"}, {"timeout_ms", 5.0}}, "gone"},
      {json::Object{{"target", "#b1"}, {"within", "#nothing"}, {"state", "gone"}}, "gone"},
  };
  for (const auto& c : cases) {
    std::string got = outcome("wait_for", c.arguments);
    if (c.expected == "gone") {
      EXPECT_TRUE(gone(got)) << got;
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }

  // Found in another window, which is named; a window id that is a number is asked for as text.
  std::string other = outcome("wait_for", json::Object{{"target", "\"Done\""}, {"timeout_ms", 0}});
  EXPECT_TRUE(std::regex_match(
      other, std::regex(R"(label "Done" #d3 \(in window "w3"\) is visible after \d+ ms\n\[.*)")))
      << other;
  Strings asked;
  for (const auto& p : app_->app.params_of("tree")) asked.push_back(json::dump(p));
  // The earlier cases asked for trees too, so the last three are compared. The front window is
  // asked for without an id and not again as w1, and the window with the null id is skipped.
  EXPECT_EQ(Strings(asked.end() - 3, asked.end()),
            (Strings{"{}", R"({"window":"2"})", R"({"window":"w3"})"}));
}

TEST_F(WaitFor, WithinSeveralFails) {
  app_->ui.set_tree("w1", node("w1", "window", "Notes",
                               {node("l1", "list", "", {node("r1", "row", "A")}),
                                node("l2", "list", "", {node("r2", "row", "A")})}));
  // The scope has to be a single element. Two matches are an error that lists both, whereas a
  // scope that matches none is simply not there yet.
  EXPECT_EQ(
      outcome("wait_for", json::Object{{"target", "\"A\""}, {"within", "role:list"}}),
      "error: within: \"role:list\" matches 2 elements:\n  list #l1 at (0, 0, 0x0)\n  list #l2 "
      "at (0, 0, 0x0)\nAdd nth:N (e.g. role:list nth:1) or target one by #id.");
  // With the second list as the scope, the row r1 of the same name in the first list is not
  // counted.
  EXPECT_TRUE(outcome("wait_for", json::Object{{"target", "\"A\""}, {"within", "role:list nth:2"}})
                  .starts_with("row \"A\" #r2 is visible after "));
  // Several matches count as present, told in a sentence of their own.
  EXPECT_TRUE(outcome("wait_for", json::Object{{"target", "\"A\""}})
                  .starts_with("2 elements match \"\\\"A\\\"\"; they are visible after "));
}

class VirtualWait : public ToolsFixture {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<FakeBackend>();
    // The pointer is taken before the session takes ownership, so that the tests can still script
    // the fake and read its calls.
    backend_ = backend.get();
    targets_.add_session({"quarl:demo", "Demo", "quarl headless /bin/demo", std::move(backend)});
  }
  // A tree that shows the label from virtual time `from` on.
  void label_from(std::uint64_t from) {
    // The function outlives this call, so it holds its own copy of the start time. Before that
    // time the root has no children at all.
    backend_->tree_at =
        [from](std::uint64_t ms) -> oculet_mcp::backend::Result<oculet_mcp::backend::Tree> {
      auto root = node("main", "window", "Demo");
      if (ms >= from) root["children"] = json::Array{node("t1", "label", "Ready")};
      return oculet_mcp::backend::Tree{"main", *oculet_mcp::tree::Node::from_value(root)};
    };
  }
  FakeBackend* backend_ = nullptr;
};

TEST_F(VirtualWait, StepsGrowWithTheTimeWaited) {
  // The largest possible time, which the virtual clock does not reach here, so the wait runs to
  // its end.
  label_from(UINT64_MAX);
  EXPECT_EQ(
      outcome("wait_for", json::Object{{"target", "\"Ready\""}, {"timeout_ms", 2000}}),
      "error: timed out after 2000 ms waiting for \"\\\"Ready\\\"\" to appear. Run inspect to "
      "see what is on screen, or raise timeout_ms.");
  Strings probe = {"tree", "windows"};
  Strings expected;
  // Each step is as long as the time waited so far, but at least 250 ms: 0 gives 250, 250 gives
  // 250, 500 gives 500, 1000 gives 1000. Together they make the 2000 ms of the timeout.
  for (std::string step : {"250", "250", "500", "1000"}) {
    expected.insert(expected.end(), probe.begin(), probe.end());
    expected.push_back("wait " + step);
  }
  // One more look comes after the last wait, so something that appears during that step is still
  // found.
  expected.insert(expected.end(), probe.begin(), probe.end());
  EXPECT_EQ(backend_->calls, expected);
}

TEST_F(VirtualWait, ReportsVirtualTime) {
  label_from(1000);
  // The looks fall at 0, 250, 500 and 1000 ms, and the label is there from 1000 on.
  EXPECT_EQ(outcome("wait_for", json::Object{{"target", "~\"read\""}}),
            "label \"Ready\" #t1 is visible after 1000 ms\n[quarl:demo (Demo, quarl)]");
  backend_->calls.clear();
  // Back to the start: with the clock left where the first call ended, the label would be on
  // screen at once.
  backend_->clock = 0;
  // The last step is cut to what is left.
  EXPECT_EQ(
      outcome("wait_for", json::Object{{"target", "#t1"}, {"timeout_ms", 600}, {"window", "main"}}),
      "error: timed out after 600 ms waiting for \"#t1\" to appear. Run inspect to see what "
      "is on screen, or raise timeout_ms.");
  // After 500 ms the next step would be 500, but 100 of the 600 are left. With the window named,
  // no other window is searched, so no windows call appears.
  EXPECT_EQ(backend_->calls,
            (Strings{"tree", "wait 250", "tree", "wait 250", "tree", "wait 100", "tree"}));
  backend_->clock = 0;
  // The label is not shown at time 0, so the first look already satisfies "gone" and nothing is
  // waited.
  EXPECT_EQ(outcome("wait_for", json::Object{{"target", "#t1"}, {"state", "gone"}}),
            "\"#t1\" is gone after 0 ms\n[quarl:demo (Demo, quarl)]");
}

}  // namespace
