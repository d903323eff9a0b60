/*
 * Drives the window event loop against a fake window layer and checks what the loop does to its
 * hosts. A test builds specs, appends steps to the layer's script and runs the loop; the steps
 * then change recording hosts, send wake events or end the loop. Specs, hosts and overlays write
 * into one shared log, so checks can compare the order of calls across windows, while the layer
 * keeps its own log and the control flows it was given. Tests that need a reopen target or the
 * display list build the handler by hand. The last two tests use no loop fixture.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "headless/desktop/member.h"
#include "input/time.h"
#include "quarl_test/native.h"
#include "quarl_test/window/fake_window_layer.h"
#include "quarl_test/window/recording_host.h"
#include "render/prewarm.h"
#include "window/event_loop.h"

namespace {

using namespace quarl;
using namespace std::chrono_literals;
using window::AnyHost;
using window::layer::ActiveLoop;
using window::layer::ControlFlow;
using window::layer::Instant;

using Recording = quarl_test::RecordingHost;
using quarl_test::RecordingOverlay;

// A spec whose start gives a recording host, set up by `with`.
struct Spec final : windows::ErasedWindow {
  // Holds references to the caller's log and host list, so both must outlive the spec and the host
  // it starts.
  Spec(std::string k, std::vector<std::string>& l, std::vector<Recording*>& made)
      : key_(std::move(k)), log(l), hosts(made) {}
  std::string_view key() const override { return key_; }
  std::vector<windows::AnyWindowSpec> take_windows() override { return {}; }
  tooling::args::Args resolve_args(tooling::args::Args a) override { return a; }
  void headless(tooling::args::Args, float) override {}
  std::unique_ptr<desktop::window::Member> desktop(tooling::args::Args, bool, float) override {
    return nullptr;
  }
  // Logs before anything can return, so a start that yields no host still leaves its entry. The
  // entry is the key, the slot index and then only the flags that are set: index 2, selected and
  // with a tree gives "b.start 2 selected tree".
  std::unique_ptr<AnyHost> start(tooling::args::Args args, window::StartContext& cx) override {
    log.push_back(key_ + ".start " + std::to_string(cx.index) + (cx.selected ? " selected" : "") +
                  (args.tree ? " tree" : ""));
    // Runs ahead of the check for a missing host, so even a spec without a host can hand over
    // overlays.
    if (overlays) overlays(cx);
    if (without_host) return nullptr;
    auto host = std::make_unique<Recording>(key_, log);
    if (with) with(*host);
    // The host is owned by whoever receives the return value; this pointer is borrowed and dangles
    // once the loop drops the host. A start without a host adds nothing here, so positions in the
    // list count the hosts made and can differ from slot numbers.
    hosts.push_back(host.get());
    return host;
  }
  std::string key_;
  std::vector<std::string>& log;
  std::vector<Recording*>& hosts;
  bool without_host = false;
  std::function<void(Recording&)> with;
  std::function<void(window::StartContext&)> overlays;  // what the start hands the loop
};

struct Loop : ::testing::Test {
  quarl_test::FakeWindowLayer layer;
  std::vector<std::string> log;
  std::vector<Recording*> hosts;

  std::unique_ptr<Spec> spec(std::string key, std::function<void(Recording&)> with = {}) {
    auto s = std::make_unique<Spec>(std::move(key), log, hosts);
    s->with = std::move(with);
    return s;
  }
  std::expected<void, std::string> run(std::vector<std::unique_ptr<Spec>> specs,
                                       tooling::args::Args args = {}) {
    // The specs are move-only, so they sit behind a shared pointer, which keeps the lambda
    // copyable. A call moves them out and leaves null pointers behind, so the factory gives usable
    // specs for its first call only.
    auto factory = [s = std::make_shared<std::vector<std::unique_ptr<Spec>>>(std::move(specs))](
                       std::vector<windows::Display>) {
      std::vector<windows::AnyWindowSpec> out;
      for (auto& x : *s) out.push_back(std::move(x));
      return out;
    };
    return window::event_loop::run_configured(layer, factory, std::move(args), false);
  }
  // Matches the text anywhere in an entry, not just at its end, and keeps log order. "reopen"
  // therefore also picks up "reopen_hook", and "terminate" finds the entry of any host.
  std::vector<std::string> only(std::string_view suffix) const {
    std::vector<std::string> out;
    for (const auto& l : log)
      if (l.find(suffix) != std::string::npos) out.push_back(l);
    return out;
  }
};

// An initializer list can only be copied from and unique_ptr cannot be copied, so the specs are
// pushed one at a time. The fold keeps argument order, which becomes the order of the slots.
template <class... T>
std::vector<std::unique_ptr<Spec>> list(T... s) {
  std::vector<std::unique_ptr<Spec>> out;
  (out.push_back(std::move(s)), ...);
  return out;
}

TEST_F(Loop, NoSpecsEndsTheLoopAtOnce) {
  EXPECT_TRUE(run({}));
  EXPECT_EQ(layer.log, (std::vector<std::string>{"exit"}));
  // Nothing may still hold the prewarm once run returns, even when no window was ever started; the
  // tests of a refused loop and a missing session check the same for the error paths.
  EXPECT_FALSE(render::prewarm::held());
}

TEST_F(Loop, EveryHostIsAskedBeforeWaitingAndTheEarliestDeadlineWins) {
  const Instant t0 = Instant{} + 10s;
  layer.script.push_back([&](auto&, auto&) { hosts[1]->deadline = t0; });
  layer.script.push_back([&](auto&, auto&) { hosts[0]->poll = true; });
  layer.script.push_back([&](auto&, auto&) { layer.system_quit(); });
  ASSERT_TRUE(run(list(spec("a",
                            [&](Recording& h) {
                              h.poll = false;
                              h.deadline = t0 + 5s;
                            }),
                       spec("b", [&](Recording& h) { h.deadline = t0 + 2s; }),
                       spec("c", [&](Recording& h) { h.deadline = t0 + 2s; }))));
  // Three steps leave four flows: a plain wait set before any host is asked, then one for each
  // turn. The deadlines 5s, 2s and 2s after t0 give t0 + 2s, the first step pulls the second host
  // forward to t0, and the second step makes the first host poll, which beats every deadline.
  ASSERT_EQ(layer.flows.size(), 4u);
  EXPECT_EQ(layer.flows[0], ControlFlow::wait());
  EXPECT_EQ(layer.flows[1], ControlFlow::wait_until(t0 + 2s));
  EXPECT_EQ(layer.flows[2], ControlFlow::wait_until(t0));
  EXPECT_EQ(layer.flows[3], ControlFlow::poll());
  // Every host is asked even after one asked to poll.
  EXPECT_EQ(only("about_to_wait").size(), 9u);
  // Three hosts over three turns make nine calls. The count would fall short if the loop stopped
  // asking at the first host that wants to poll, and a later host would miss its call for that
  // turn.
  EXPECT_EQ(only(".wake_deadline").size(), 9u);
}

TEST_F(Loop, EqualDeadlinesKeepTheFirst) {
  const Instant at = Instant{} + 1s;
  layer.script.push_back([&](auto&, auto&) { layer.system_quit(); });
  ASSERT_TRUE(run(list(spec("a", [&](Recording& h) { h.deadline = at; }),
                       spec("b", [&](Recording& h) { h.deadline = at; }))));
  EXPECT_EQ(layer.flows.back(), ControlFlow::wait_until(at));
}

TEST_F(Loop, StartsInOrderWithTheSelectedWindowAndResumesEach) {
  layer.script.push_back([&](auto&, auto&) { layer.system_quit(); });
  tooling::args::Args args;
  args.window = "b";
  args.tree = "t.json";
  auto headless = spec("h");
  // The spec without a host still uses up slot 1, so "b" starts with index 2. It is also missing
  // from the resumed entries, since there is nothing to resume.
  headless->without_host = true;
  ASSERT_TRUE(run(list(spec("a"), std::move(headless), spec("b")), args));
  EXPECT_EQ(only(".start"), (std::vector<std::string>{"a.start 0 tree", "h.start 1 tree",
                                                      "b.start 2 selected tree"}));
  EXPECT_EQ(only(".resumed"), (std::vector<std::string>{"a.resumed", "b.resumed"}));
}

TEST_F(Loop, EventsForEmptySlotsAreDroppedAndFinishedHostsGo) {
  std::shared_ptr<window::layer::Proxy> proxy;
  layer.script.push_back([&](auto& l, auto&) {
    proxy = l.proxy();
    proxy->send(window::WakeEvent::app(1));  // the headless window's slot
    proxy->send(window::WakeEvent::app(7));  // no such slot
    proxy->send(window::WakeEvent::frame(0));
  });
  layer.script.push_back([&](auto& l, auto&) {
    hosts[0]->done = true;
    l.proxy()->send(window::WakeEvent::app(0));  // ends the finished host in cleanup
  });
  auto headless = spec("h");
  headless->without_host = true;
  ASSERT_TRUE(run(list(spec("a", [](Recording& h) { h.owned = 11; }), std::move(headless))));
  // Four events were sent and two are heard: the frame and the later app event, both for slot 0.
  // Those for slot 1, which has no host, and slot 7, which does not exist, vanish without an
  // error.
  EXPECT_EQ(only(".user_event"), (std::vector<std::string>{"a.user_event 0", "a.user_event 0"}));
  // The only host finished: its menus were cancelled and the loop ended without a terminate.
  EXPECT_EQ(only("a.cancel_menus").size(), 1u);
  EXPECT_TRUE(only("terminate").empty());
  // The proxy is shared and this test keeps it beyond the run, so a late sender gets false back.
  EXPECT_FALSE(proxy->send(window::WakeEvent::app(0)));  // the loop is gone
}

// The overlays a start hands over join the loop after its window: connected to wakers of their
// own slot and the loop's GPU cell, then resumed; their wake events reach them.
TEST_F(Loop, OverlaysFromAStartAreConnectedInTheNextSlotsAndResumed) {
  std::vector<RecordingOverlay*> made;
  window::GpuSlot slot;
  auto a = spec("a");
  a->overlays = [&](window::StartContext& cx) {
    // Copied out because the context is only at hand during the start; the script compares it
    // later with what each overlay was connected to.
    slot = cx.gpu_slot;
    for (const char* key : {"o1", "o2"}) {
      auto o = std::make_unique<RecordingOverlay>(key, log);
      made.push_back(o.get());
      cx.overlays.push_back(std::move(o));
    }
  };
  bool same_slot = false;
  layer.script.push_back([&](auto&, auto&) {
    // Compared while the loop runs, because the pointers in made are borrowed from overlays that
    // the loop owns.
    same_slot = made[0]->gpu_slot == slot && made[1]->gpu_slot == slot;
    made[1]->app_waker();
    made[0]->frame_waker();
  });
  layer.script.push_back([&](auto&, auto&) { layer.system_quit(); });
  ASSERT_TRUE(run(list(std::move(a))));
  std::vector<std::string> heard;
  // Keeps the overlays' entries by their first letter and drops the two calls that repeat with
  // each turn, so the expected list does not depend on how many turns ran.
  for (const auto& l : log)
    if (l[0] == 'o' && l.find("wake_deadline") == std::string::npos &&
        l.find("about_to_wait") == std::string::npos)
      heard.push_back(l);
  // The window has slot 0, so o1 gets 1 and o2 gets 2, as the numbers in "o2.app 2" and "o1.frame
  // 1" show. Each overlay is connected and resumed before the next one is connected. At the end
  // all are terminated before the first has its menus cancelled.
  EXPECT_EQ(heard,
            (std::vector<std::string>{"o1.connect", "o1.resumed", "o2.connect", "o2.resumed",
                                      "o2.app 2", "o1.frame 1", "o1.terminate", "o2.terminate",
                                      "o1.cancel_menus", "o2.cancel_menus"}));
  EXPECT_TRUE(same_slot);
  EXPECT_EQ(only(".resumed").front(), "a.resumed");
}

TEST_F(Loop, LoopEndsWhenNoHostKeepsItAndTerminatesOnlyWithoutAnExitRequest) {
  // The host stops keeping the loop: the loop terminates it and exits.
  layer.script.push_back([&](auto& l, auto&) {
    hosts[0]->keeps = false;
    // The wake gives the loop a turn in which it can notice that no host keeps it any longer.
    l.proxy()->send(window::WakeEvent::live(0));
  });
  ASSERT_TRUE(run(list(spec("a"))));
  EXPECT_EQ(only("a.terminate").size(), 1u);
  // The loop itself asked the layer to exit, unlike a system quit, and the host was terminated
  // exactly once on the way.
  EXPECT_EQ(layer.log, (std::vector<std::string>{"exit"}));
}

TEST_F(Loop, SystemEndTerminatesEveryHost) {
  layer.script.push_back([&](auto&, auto&) { layer.system_quit(); });
  ASSERT_TRUE(run(list(spec("a"), spec("b"))));
  EXPECT_EQ(only(".terminate"), (std::vector<std::string>{"a.terminate", "b.terminate"}));
  EXPECT_EQ(only(".cancel_menus"), (std::vector<std::string>{"a.cancel_menus", "b.cancel_menus"}));
}

TEST_F(Loop, AnExitTheApplicationAskedForTerminatesNothing) {
  layer.script.push_back([&](auto& l, auto&) {
    // An exit requested through the layer must not look like the system ending the application:
    // the host gets no terminate, even with a wake sent right after the request.
    l.exit();
    l.proxy()->send(window::WakeEvent::app(0));
  });
  ASSERT_TRUE(run(list(spec("a"))));
  EXPECT_TRUE(only("terminate").empty());
}

TEST_F(Loop, WindowsOpenedAtRunTimeTakeNewSlotsAndDuplicatesAreRefused) {
  layer.script.push_back([&](auto& l, auto&) {
    // Key "a" is taken by the window in slot 0, so this one is refused. Of the two "late" specs
    // the first takes slot 1 and thereby makes the second a duplicate. A refusal here costs one
    // line on stderr and the loop goes on, whereas bad keys from the factory are fatal.
    windows::OPENED.push_back(spec("a"));
    windows::OPENED.push_back(spec("late"));
    windows::OPENED.push_back(spec("late"));
    l.proxy()->send(window::WakeEvent::app(0));
  });
  layer.script.push_back([&](auto& l, auto&) {
    hosts[1]->done = true;
    l.proxy()->send(window::WakeEvent::app(0));
  });
  layer.script.push_back([&](auto& l, auto&) {
    windows::OPENED.push_back(spec("again"));
    l.proxy()->send(window::WakeEvent::app(0));
  });
  layer.script.push_back([&](auto&, auto&) { layer.system_quit(); });
  tooling::args::Args args;
  // Only the window from the factory sees the tree and the selection; the start entries of windows
  // opened later carry neither flag.
  args.tree = "t.json";
  testing::internal::CaptureStderr();
  ASSERT_TRUE(run(list(spec("a")), args));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "quarl: a window keyed \"a\" is already open\n"
            "quarl: a window keyed \"late\" is already open\n");
  // Slots are never reused: the third window takes slot 2 after slot 1 finished.
  EXPECT_EQ(only(".start"),
            (std::vector<std::string>{"a.start 0 selected tree", "late.start 1", "again.start 2"}));
}

TEST_F(Loop, WindowEventsReachTheOwnerWithTheirInputTime) {
  const Instant stamp = Instant{} + 123ms;
  std::vector<Instant> stamps;
  layer.script.push_back([&](auto& l, auto&) {
    window::layer::WindowEvent click;
    click.kind = window::layer::WindowEvent::Kind::MouseInput;
    click.stamp = stamp;
    // Three events are pushed and two arrive: window 22 belongs to the second host and nobody owns
    // 99. The resize has no stamp, so its entry lacks "stamped" and nothing is added to stamps.
    l.push_window_event(22, click);
    window::layer::WindowEvent resized;
    resized.kind = window::layer::WindowEvent::Kind::Resized;
    l.push_window_event(22, resized);
    l.push_window_event(99, click);  // nobody owns it
  });
  layer.script.push_back([&](auto&, auto&) { layer.system_quit(); });
  ASSERT_TRUE(run(list(spec("a", [](Recording& h) { h.owned = 21; }), spec("b", [&](Recording& h) {
                         h.owned = 22;
                         h.stamps = &stamps;
                       }))));
  EXPECT_EQ(only(".window_event"),
            (std::vector<std::string>{"b.window_event stamped", "b.window_event"}));
  EXPECT_EQ(stamps, (std::vector<Instant>{stamp}));
  // The input time holds only while an event is being delivered; left set, it would be taken for
  // the time of later, unrelated work.
  EXPECT_FALSE(input::time::current());
}

TEST_F(Loop, ReopenAsksEveryHookThenBringsTheTargetBack) {
  quarl_test::NativeScope native;
  native->delegate = "AppDelegate";
  platform::reopen::mac::reset();
  // The Dock click reaches the method added to the delegate; passed on, it answers whether
  // windows are visible.
  layer.script.push_back([&](auto&, auto&) {
    ASSERT_TRUE(native->method);
    EXPECT_FALSE(native->method(false));
  });
  layer.script.push_back([&](auto&, auto&) { layer.system_quit(); });
  std::vector<platform::reopen::Candidate> seen;
  window::ReopenTarget target = [&](const std::vector<platform::reopen::Candidate>& c) {
    seen = c;
    // Picks the second candidate, so "b" alone is brought back, although both hosts are asked
    // through their hook first and both apply pending work afterwards.
    return std::optional<std::size_t>(1);
  };
  auto factory = [&](std::vector<windows::Display>) {
    std::vector<windows::AnyWindowSpec> out;
    out.push_back(spec("a", [](Recording& h) { h.candidate.regular = true; }));
    out.push_back(spec("b", [](Recording& h) {
      h.candidate.hidden_stamp = 3;
      h.candidate.regular = true;
    }));
    return out;
  };
  // Through the handler directly, to give it the target.
  ASSERT_TRUE(layer.create_loop({}));
  window::Windows handler({}, layer.proxy(), factory);
  handler.reopen_target = target;
  layer.run(handler);
  EXPECT_EQ(only("reopen"),
            (std::vector<std::string>{"a.reopen_hook hidden", "b.reopen_hook hidden", "b.reopen"}));
  EXPECT_EQ(only("apply_pending").size(), 2u);
  EXPECT_EQ(layer.log, (std::vector<std::string>{"unhide"}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].hidden_stamp, 3u);
}

TEST_F(Loop, ReopenOfAnAccessoryOrAHandledReopenStopsAfterTheHooks) {
  for (const bool accessory : {true, false}) {
    // A layer lets one loop run, so each pass needs its own. The specs still write to the
    // fixture's log and hosts, which is why those are cleared.
    quarl_test::FakeWindowLayer l;
    log.clear();
    hosts.clear();
    l.script.push_back([&](auto& fl, auto&) { fl.proxy()->send(window::WakeEvent::reopen()); });
    l.script.push_back([&](auto& fl, auto&) { fl.system_quit(); });
    ASSERT_TRUE(l.create_loop({.accessory = accessory}));
    window::Windows handler({}, l.proxy(), [&](std::vector<windows::Display>) {
      std::vector<windows::AnyWindowSpec> out;
      out.push_back(spec("a", [&](Recording& h) {
        // The accessory pass leaves the reopen unhandled and the other pass handles it, so each
        // pass has exactly one reason to stop after the hook.
        h.handles_reopen = !accessory;
        h.candidate.regular = true;
        h.candidate.shown = true;
      }));
      return out;
    });
    // Would choose the window if it were consulted, and "a.reopen" would then show up in the log.
    handler.reopen_target = [](const auto&) { return std::optional<std::size_t>(0); };
    l.run(handler);
    EXPECT_EQ(only("reopen"), (std::vector<std::string>{"a.reopen_hook visible"})) << accessory;
    EXPECT_TRUE(only("apply_pending").empty());
  }
}

TEST_F(Loop, ASecondResumeDoesNothingAndASecondLoopIsRefused) {
  // Calls resumed on the handler again in the middle of the run; a second start entry would mean
  // the windows were created twice.
  layer.script.push_back([&](auto& l, auto& h) { h.resumed(l); });
  layer.script.push_back([&](auto&, auto&) { layer.system_quit(); });
  ASSERT_TRUE(run(list(spec("a"))));
  EXPECT_EQ(only(".start").size(), 1u);
  const auto again = run({});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "event loop: an event loop already ran in this process");
  EXPECT_FALSE(render::prewarm::held());
}

TEST_F(Loop, WithoutASessionNothingStarts) {
  layer.session = false;
  const auto result = run(list(spec("a")));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "event loop: no window server session (no one is logged in to this Mac)");
  // The session is checked before a loop is created, so the failure leaves neither a loop nor a
  // started window behind.
  EXPECT_EQ(layer.loops_created, 0);
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(render::prewarm::held());
}

TEST_F(Loop, MonitorsBecomeTheFactorysDisplays) {
  layer.monitor_list = {
      {.handle = 3, .name = "A", .origin = {0, 0}, .size = {1280, 800}, .scale = 1},
      {.handle = 4, .name = std::nullopt, .origin = {1280, 0.5}, .size = {800, 600}, .scale = 1}};
  layer.primary = 4;
  std::vector<windows::Display> got;
  ASSERT_TRUE(layer.create_loop({}));
  window::Windows handler({}, layer.proxy(), [&](std::vector<windows::Display> d) {
    got = std::move(d);
    return std::vector<windows::AnyWindowSpec>{};
  });
  layer.run(handler);
  ASSERT_EQ(got.size(), 2u);
  // The primary display is found by its handle, 4, and not by its place in the list.
  EXPECT_FALSE(got[0].primary);
  EXPECT_TRUE(got[1].primary);
  // The origin is rounded to whole numbers: 0.5 becomes 1, where cutting off the fraction would
  // give 0.
  EXPECT_EQ(got[1].position, (std::array<std::int32_t, 2>{1280, 1}));
}

// The death statement runs in a child process, so everything it needs is built inside it. The key
// a"b is quoted twice, once as a key and once as part of the whole message, so its inner quote is
// printed behind three backslashes; the pattern doubles each backslash because it is a regular
// expression.
TEST(LoopDeathTest, InvalidKeysFromTheFactoryAreFatal) {
  EXPECT_DEATH(
      {
        quarl_test::FakeWindowLayer layer;
        std::vector<std::string> log;
        std::vector<Recording*> hosts;
        (void)window::event_loop::run_configured(
            layer,
            [&](std::vector<windows::Display>) {
              std::vector<windows::AnyWindowSpec> out;
              out.push_back(std::make_unique<Spec>("a\"b", log, hosts));
              out.push_back(std::make_unique<Spec>("a\"b", log, hosts));
              return out;
            },
            {}, false);
      },
      R"(window keys: "empty or duplicate window key: \\"a\\\\\\"b\\"")");
}

// Candidates are tried by kind, not by position: a shown window beats a minimized one, that beats
// a hidden one, and a window that merely keeps the loop comes last. Among shown or keeping windows
// the first wins, among hidden ones the highest stamp. A stamp of 0 still counts as hidden.
TEST(ReopenTarget, ChoosesShownThenMinimizedThenLastHiddenThenKeepsLoop) {
  using platform::reopen::Candidate;
  const auto make = [](std::optional<std::uint64_t> stamp, bool regular, bool shown, bool minimized,
                       bool keeps) {
    return Candidate{stamp, regular, shown, minimized, keeps};
  };
  const Candidate hidden5 = make(5, true, false, false, false);
  const Candidate hidden7 = make(7, true, false, false, false);
  const Candidate hidden0 = make(0, true, false, false, false);
  const Candidate minimized = make({}, true, false, true, false);
  const Candidate shown = make({}, true, true, false, false);
  const Candidate keeps = make({}, true, false, false, true);
  const Candidate plain = make({}, true, false, false, false);
  // Panels and finished windows are not regular: never chosen, whatever else they say.
  const Candidate panel = make(9, false, true, true, true);
  struct Case {
    std::vector<Candidate> candidates;
    // An index into the full list, with candidates that cannot be chosen counted too: a panel
    // followed by a hidden window gives 1. Empty means there is nothing to bring back.
    std::optional<std::size_t> want;
  };
  const Case cases[] = {
      {{hidden5, hidden7}, 1},
      {{minimized, hidden5, hidden7}, 0},
      {{hidden7, minimized, shown}, 2},
      {{shown, shown}, 0},
      {{hidden7, hidden7}, 1},  // the later of equal stamps
      {{hidden7, hidden0}, 0},
      {{plain, keeps, keeps}, 1},
      {{plain, plain}, std::nullopt},
      {{panel}, std::nullopt},
      {{panel, hidden5}, 1},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::reopen::target(c.candidates), c.want);
}

}  // namespace
