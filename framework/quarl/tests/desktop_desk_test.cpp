// The desk: stacking, the key window, hit testing on snapped origins, and the route each script
// event takes, over members that record what reaches them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "headless/desktop/desk.h"
#include "headless/desktop/displays.h"

namespace desktop_desk_test {

namespace dw = quarl::desktop::window;
namespace ev = quarl::desktop::event;
using quarl::desktop::Desk;
using quarl::desktop::Point;
using quarl::desktop::Routed;

// A member that logs what reaches it as "key:call".
struct Fake final : dw::Member {
  // The log is held by reference and shared by the members of a desk, so the order of calls across
  // members can be checked; it must outlive them.
  Fake(std::string k, dw::Frame f, std::vector<std::string>& l)
      : name(std::move(k)), at(f), log(l) {}
  std::string name;
  dw::Frame at;
  std::vector<std::string>& log;
  bool shown = true, through = false, top = false;
  // The point is in the member's own coordinates; the desk adds the member's origin to it.
  std::optional<std::array<float, 2>> element;  // where find answers
  std::optional<std::array<float, 2>> last_pointer;
  // What each drain answers, in turn; then nothing.
  std::vector<dw::Answer> answers;
  int pending_drains = 0;  // drains that still report pending afterwards
  bool popup = false, dialog = false;
  std::optional<std::string> shortcut_error;
  std::optional<std::string> menu_error;
  bool hook_handles = false;
  quarl::platform::reopen::Candidate candidate;

  void add(std::string s) { log.push_back(name + ":" + s); }
  std::string_view key() const override { return name; }
  dw::Frame frame() const override { return at; }
  bool visible() const override { return shown; }
  bool click_through() const override { return through; }
  bool on_top() const override { return top; }
  float radius() const override { return 10; }
  bool shadow() const override { return true; }
  std::array<std::uint64_t, 2> features() const override { return {}; }
  void start(const quarl::desktop::displays::VirtualDesktop&) override {}
  void trace_on() override {}
  void trace(quarl::tooling::trace::Trace&, double, double) override {}
  // Each call uses up one pending count and takes one queued answer from the front. With the queue
  // empty it returns a default Answer, which asks for nothing.
  dw::Answer drain(const quarl::desktop::displays::VirtualDesktop&, double) override {
    if (pending_drains > 0) --pending_drains;
    if (answers.empty()) return {};
    const dw::Answer a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  bool pending() override { return pending_drains > 0; }
  bool stale() const override { return false; }
  bool advance(double) override { return false; }
  void focus(bool f) override { add(f ? "focus" : "blur"); }
  void input(std::array<float, 2> p, const ev::Event& e) override {
    // Indexed by the position of the alternative held in ev::Event, so the order here must match
    // the variant's. An alternative inserted in the middle would shift the names after it, and one
    // added without a name would read past the array.
    static const char* names[] = {"app_focus", "physical", "move",   "press",  "release",
                                  "key",       "key_up",   "paste",  "scroll", "fling",
                                  "file_drag", "mark",     "reopen", "menu",   "popup",
                                  "file",      "shortcut", "canvas"};
    std::string s = names[e.index()];
    // The phase goes into the log because a leave reaches the member as a file drag of its own,
    // not through leave().
    if (const auto* d = std::get_if<ev::FileDrag>(&e))
      s += d->phase == ev::DragPhase::Over   ? "(over)"
           : d->phase == ev::DragPhase::Drop ? "(drop)"
                                             : "(leave)";
    char xy[64];
    // %g drops trailing zeros, so 60.0f is logged as "60" and the expected strings stay short.
    std::snprintf(xy, sizeof xy, "@%g,%g", p[0], p[1]);
    add(s + xy);
    // Kept after leave() too. The desk reads it back through pointer() to place events that carry
    // no target, such as a wheel.
    last_pointer = p;
  }
  void leave() override { add("leave"); }
  // The key is ignored: whatever is asked for, the answer is `element`, or nothing while it is
  // unset.
  std::optional<std::array<float, 2>> find(std::string_view) const override { return element; }
  std::optional<std::array<float, 2>> pointer() const override { return last_pointer; }
  // An error returns before anything is logged, so a refused shortcut leaves no trace and the log
  // shows just the member that took it. menu() works the same way.
  std::expected<void, std::string> shortcut(std::string_view chord) override {
    if (shortcut_error) return std::unexpected(*shortcut_error);
    add("shortcut(" + std::string(chord) + ")");
    return {};
  }
  quarl::platform::reopen::Candidate reopen_candidate() const override { return candidate; }
  // Logs whether the desk counted a visible window. The default answer, false, leaves the reopen
  // unhandled, so the desk goes on to choose a window.
  bool reopen_hook(bool has_visible) override {
    add(has_visible ? "hook(visible)" : "hook(none)");
    return hook_handles;
  }
  // Shows itself before answering, since a hidden member could not take the focus it asks for with
  // the second flag.
  dw::Answer reopen() override {
    add("reopen");
    shown = true;
    return {true, true};
  }
  std::expected<void, std::string> menu(std::string_view item) override {
    if (menu_error) return std::unexpected(*menu_error);
    add("menu(" + std::string(item) + ")");
    return {};
  }
  bool popup_open() const override { return popup; }
  std::expected<void, std::string> resolve_popup(std::optional<std::string> item) override {
    if (!popup) return std::unexpected(std::string("no pop-up menu is open"));
    add("popup(" + item.value_or("cancel") + ")");
    return {};
  }
  bool file_dialog_open() const override { return dialog; }
  std::expected<void, quarl::file_dialog::FileDialogError> resolve_file_dialog(
      std::optional<std::string> path) override {
    if (!dialog)
      return std::unexpected(quarl::file_dialog::FileDialogError{"no file dialog is open"});
    add("file(" + path.value_or("cancel") + ")");
    return {};
  }
  void render(dw::FrameTime, const quarl::render::Gpu&, const quarl::desktop::composite::Slot&,
              std::uint32_t, std::uint32_t) override {}
  std::optional<bool> backdrop_dark() const override { return std::nullopt; }
  bool key_secret() override { return false; }
  std::string tree(double, const oculet::json::Object&) const override { return {}; }
  std::optional<std::string> summary() const override { return std::nullopt; }
};

struct DeskTest : testing::Test {
  std::vector<std::string> log;
  // With no script and no fallback size this is one display of 960 x 540 points at scale 2.
  // googletest builds a new fixture for each test, so neither this nor the log carries over.
  quarl::desktop::displays::VirtualDesktop desktop =
      *quarl::desktop::displays::VirtualDesktop::from_script_sized(nullptr, std::nullopt, 2);

  // Members a, b, c, ... with the given frames, set up by `with` before the desk stacks them.
  Desk make(std::vector<dw::Frame> frames, std::function<void(std::vector<Fake*>&)> with = {}) {
    std::vector<std::unique_ptr<dw::Member>> list;
    std::vector<Fake*> fakes;
    char name = 'a';
    for (const dw::Frame& f : frames) {
      auto m = std::make_unique<Fake>(std::string(1, name++), f, log);
      // The plain pointer stays good after the move below: moving the unique_ptr hands over
      // ownership and leaves the object where it is.
      fakes.push_back(m.get());
      list.push_back(std::move(m));
    }
    // Runs before the desk is built, because flags such as `top` and `through` affect the first
    // stacking and the first focus. Setting them afterwards would not restack the members.
    if (with) with(fakes);
    Desk desk(std::move(list), {0, 0}, 2);
    // Gives the key window its focus, then the log is cleared, so tests start with a focused
    // member and no "focus" entry from the setup.
    desk.refocus();
    log.clear();
    return desk;
  }
  // The index is the member's place in the spec, not in the stack. The cast holds because make()
  // puts nothing but Fakes in the list.
  Fake& fake(Desk& d, std::size_t i) { return static_cast<Fake&>(*d.members[i]); }
  // An empty target stands for an event without a position; a Point is in desktop coordinates, and
  // a string is an element's key to look up.
  void route(Desk& d, quarl::desktop::Target target, ev::Event e, bool accessory = false) {
    d.route(Routed{std::move(target), {}, std::move(e)}, desktop, 1.25, accessory, 0);
  }
  // Empties the log as it returns it, so each expectation covers just the calls since the previous
  // take().
  std::vector<std::string> take() { return std::exchange(log, {}); }
};

TEST_F(DeskTest, OnTopMembersStayAboveAndTakePressesInTheOverlap) {
  // a is always on top and lower in spec order; b overlaps it.
  Desk d = make({{0, 0, 100, 100}, {50, 50, 100, 100}}, [](auto& f) { f[0]->top = true; });
  // The stack holds member indexes from the bottom up. Spec order alone would give {0, 1}; the
  // on-top flag lifts a above b.
  EXPECT_EQ(d.stack, (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(d.focused, 0u);  // the topmost that can be focused
  // (60, 60) lies in both frames, a's 0 to 100 and b's 50 to 150, so the stack decides and a gets
  // it.
  route(d, Point{60, 60}, ev::Press{});
  EXPECT_EQ(take(), (std::vector<std::string>{"a:press@60,60"}));
  // (140, 140) lies in b alone. Taking off b's origin of 50 gives the logged (90, 90).
  route(d, Point{140, 140}, ev::Press{});
  EXPECT_EQ(d.stack, (std::vector<std::size_t>{1, 0}));  // the raise stays below the on-top one
  // The order matters: the old member is left and blurred and the new one focused before the press
  // arrives, so its handler already runs in the key window.
  EXPECT_EQ(take(), (std::vector<std::string>{"a:leave", "a:blur", "b:focus", "b:press@90,90"}));
  EXPECT_EQ(d.focused, 1u);
}

TEST_F(DeskTest, ClickThroughMembersAreNeitherHitNorFocused) {
  // b covers a exactly and is later in the spec, so without the flag it would take both the focus
  // and the press.
  Desk d = make({{0, 0, 100, 100}, {0, 0, 100, 100}}, [](auto& f) { f[1]->through = true; });
  EXPECT_EQ(d.focused, 0u);
  route(d, Point{10, 10}, ev::Press{});
  EXPECT_EQ(take(), (std::vector<std::string>{"a:press@10,10"}));
  // Even an explicit request for focus is refused for a click-through member.
  d.apply(1, {true, true});
  EXPECT_EQ(d.focused, 0u);
}

TEST_F(DeskTest, HitsFromTheSnappedOrigin) {
  Desk d = make({{10.3f, 0, 50, 50}});
  // At scale 2, 10.3 points are 20.6 pixels, which round to 21, and 21 / 2 is 10.5.
  EXPECT_EQ(d.snapped_origin(0), (Point{10.5f, 0}));
  // 10.4 is inside the frame as given, which starts at 10.3, but left of where the window is
  // drawn.
  EXPECT_FALSE(d.hit(10.4f, 1));
  EXPECT_EQ(d.hit(10.5f, 1), 0u);
  // The width of 50 counts from the snapped origin: 60.4 is past the unsnapped edge of 60.3 and
  // still hits, while 60.5 is the right edge itself and is outside.
  EXPECT_EQ(d.hit(60.4f, 1), 0u);
  EXPECT_FALSE(d.hit(60.5f, 1));
}

TEST_F(DeskTest, APressOnTheEmptyDesktopDeactivatesUntilFocusReturns) {
  Desk d = make({{0, 0, 100, 100}});
  route(d, Point{500, 500}, ev::Press{});
  EXPECT_FALSE(d.active);
  EXPECT_FALSE(d.capture);
  EXPECT_EQ(d.focused, 0u);  // keeps its index
  EXPECT_EQ(take(), (std::vector<std::string>{"a:blur"}));
  route(d, {}, ev::Key{});
  route(d, {}, ev::Paste{});
  EXPECT_TRUE(take().empty());  // dropped while inactive
  route(d, {}, ev::AppFocus{true});
  route(d, {}, ev::Key{});
  // The key arrives at the place of the last press, (500, 500), in the coordinates of a, whose
  // origin is (0, 0).
  EXPECT_EQ(take(), (std::vector<std::string>{"a:focus", "a:key@500,500"}));
  route(d, {}, ev::AppFocus{false});
  // The second loss of focus changes nothing, so just one blur is logged.
  route(d, {}, ev::AppFocus{false});
  EXPECT_EQ(take(), (std::vector<std::string>{"a:blur"}));
  // A window asking for focus activates the app.
  d.apply(0, {false, true});
  EXPECT_TRUE(d.active);
  EXPECT_EQ(take(), (std::vector<std::string>{"a:focus"}));
}

TEST_F(DeskTest, CaptureKeepsMovesAndTheReleaseWithThePressedMember) {
  Desk d = make({{0, 0, 100, 100}, {200, 0, 100, 100}});
  // b starts with the focus as the topmost member. This press moves it to a and captures the
  // pointer.
  route(d, Point{10, 10}, ev::Press{});
  route(d, Point{250, 10}, ev::Move{});  // over b, still a's
  EXPECT_EQ(d.hover, 0u);
  // The release still goes to a, although x = 260 is over b, and it ends the capture.
  route(d, Point{260, 10}, ev::Release{});
  route(d, Point{250, 10}, ev::Move{});  // hover follows the pointer again
  // While captured, a's positions may lie outside its 100-point frame. Once the capture ends, the
  // next move gives a its leave and reaches b at 250 - 200 = 50.
  EXPECT_EQ(take(), (std::vector<std::string>{"b:blur", "a:focus", "a:press@10,10", "a:move@250,10",
                                              "a:release@260,10", "a:leave", "b:move@50,10"}));
  EXPECT_FALSE(d.capture);
  EXPECT_EQ(d.hover, 1u);
  // Without a target a release lands at the last press plus its offset.
  d.route(Routed{{}, {5, 5}, ev::Release{}}, desktop, 0, false, 0);
  // The last press was at (10, 10), so the offset (5, 5) gives (15, 15), which is in a. The later
  // move to b at (250, 10) plays no part.
  EXPECT_EQ(take(), (std::vector<std::string>{"a:release@15,15"}));
}

TEST_F(DeskTest, AWheelWithoutTargetGoesToTheHoveredMemberAtItsPointer) {
  Desk d = make({{0, 0, 100, 100}, {200, 0, 100, 100}});
  route(d, {}, ev::Scroll{0, 1});  // nothing hovered: (0, 0) hits a
  route(d, Point{230, 40}, ev::Move{});
  route(d, {}, ev::Scroll{0, 1});
  // The move left b's pointer at 230 - 200 = 30, and the second wheel is delivered at that same
  // point.
  EXPECT_EQ(take(), (std::vector<std::string>{"a:scroll@0,0", "b:move@30,40", "b:scroll@30,40"}));
}

TEST_F(DeskTest, ElementKeysResolveInTheFocusedMemberFirst) {
  Desk d = make({{0, 0, 100, 100}, {200, 0, 100, 100}}, [](auto& f) {
    f[0]->element = std::array<float, 2>{5, 5};
    f[1]->element = std::array<float, 2>{7, 7};
  });
  EXPECT_EQ(d.focused, 1u);
  // b has the focus, so its local (7, 7) plus its origin of 200 wins over a's element.
  EXPECT_EQ(d.find("k"), (Point{207, 7}));
  d.apply(0, {true, true});
  EXPECT_EQ(d.find("k"), (Point{5, 5}));
  // The flag changes without the desk being told, so find() must check visibility at each lookup.
  // It then falls back to b, although a was given the focus.
  fake(d, 0).shown = false;
  EXPECT_EQ(d.find("k"), (Point{207, 7}));
}

TEST_F(DeskTest, FileDragsLeaveTheMemberTheyLeft) {
  Desk d = make({{0, 0, 100, 100}, {200, 0, 100, 100}});
  route(d, Point{10, 10}, ev::FileDrag{ev::DragPhase::Over, {"/f"}});
  // a is told of the leave first, at the new point in its own coordinates, and then b gets the
  // drag at 210 - 200 = 10.
  route(d, Point{210, 10}, ev::FileDrag{ev::DragPhase::Over, {"/f"}});
  // A drop on the empty desktop is not a drop for b: it gets a leave at 500 - 200 = 300, and the
  // drag's hover is cleared.
  route(d, Point{500, 10}, ev::FileDrag{ev::DragPhase::Drop, {"/f"}});
  EXPECT_EQ(take(),
            (std::vector<std::string>{"a:file_drag(over)@10,10", "a:file_drag(leave)@210,10",
                                      "b:file_drag(over)@10,10", "b:file_drag(leave)@300,10"}));
  EXPECT_FALSE(d.drag_hover);
}

TEST_F(DeskTest, AnswersGoToTheWindowWithTheMenuOpen) {
  Desk d = make({{0, 0, 100, 100}, {200, 0, 100, 100}}, [](auto& f) { f[0]->popup = true; });
  EXPECT_EQ(d.focused, 1u);
  route(d, {}, ev::PopupAnswer{"copy"});
  // The key window b is asked first and refuses, so the shortcut passes on to a.
  fake(d, 1).shortcut_error = "nope";
  route(d, {}, ev::Shortcut{"cmd+k"});
  EXPECT_EQ(take(), (std::vector<std::string>{"a:popup(copy)", "a:shortcut(cmd+k)"}));
}

TEST_F(DeskTest, ReopenChoosesTheLastHiddenUnlessAWindowShows) {
  // Just the stamp and whether the window shows vary between candidates; the other flags are the
  // same throughout, so they cannot explain a different choice.
  const auto candidate = [](bool shown, std::optional<std::uint64_t> stamp) {
    return quarl::platform::reopen::Candidate{stamp, true, shown, false, true};
  };
  Desk shown = make({{0, 0, 10, 10}, {0, 0, 10, 10}}, [&](auto& f) {
    f[0]->candidate = candidate(true, std::nullopt);
    f[1]->candidate = candidate(false, 4);
  });
  route(shown, {}, ev::Reopen{});
  // Both hooks run even though a shows, and b stays hidden to the choice because one showing
  // window is enough to end the reopen.
  EXPECT_EQ(take(), (std::vector<std::string>{"a:hook(visible)", "b:hook(visible)"}));

  Desk hidden = make({{0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0, 10, 10}}, [&](auto& f) {
    for (Fake* m : f) m->shown = false;
    // The stamps are 7, 9 and 9. The highest wins, and of the two that tie the later member, c, is
    // chosen.
    f[0]->candidate = candidate(false, 7);
    f[1]->candidate = candidate(false, 9);
    f[2]->candidate = candidate(false, 9);
  });
  route(hidden, {}, ev::Reopen{});
  // All the hooks run before a window is chosen, since one of them may handle the reopen itself.
  EXPECT_EQ(take(), (std::vector<std::string>{"a:hook(none)", "b:hook(none)", "c:hook(none)",
                                              "c:reopen", "c:focus"}));
  EXPECT_EQ(hidden.focused, 2u);

  Desk accessory = make({{0, 0, 10, 10}}, [&](auto& f) {
    f[0]->shown = false;
    f[0]->candidate = candidate(false, 1);
  });
  // For an accessory app the hooks still run, but a hidden window is not brought back.
  route(accessory, {}, ev::Reopen{}, true);
  EXPECT_EQ(take(), (std::vector<std::string>{"a:hook(none)"}));
}

TEST_F(DeskTest, MutualRequestsStopAfterEightPassesWithAWarning) {
  Desk d = make({{0, 0, 10, 10}, {0, 0, 10, 10}}, [](auto& f) {
    // Far more than the eight passes allowed, so the limit ends the loop and not the members
    // running out.
    f[0]->pending_drains = 100;
    f[1]->pending_drains = 100;
  });
  testing::internal::CaptureStderr();
  d.drain(desktop, 0.5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quarl: windows still made requests of each other after 8 passes at t = 0.500; the "
            "rest wait a frame\n");
  // Each of the eight passes drained the member once: 100 - 8 = 92. The remainder stays pending.
  EXPECT_EQ(fake(d, 0).pending_drains, 92);
}

TEST_F(DeskTest, SnapshotsAreRelativeToTheOrigin) {
  // Built by hand because make() puts the desk's origin at (0, 0), where relative and absolute
  // positions would look the same.
  std::vector<std::unique_ptr<dw::Member>> list;
  list.push_back(std::make_unique<Fake>("w", dw::Frame{110.5f, 60, 30, 20}, log));
  Desk d(std::move(list), {100, 50}, 2);
  d.refocus();
  // 110.5 - 100 = 10.5 and 60 - 50 = 10; the size is left as it is.
  EXPECT_EQ(d.snapshot(0), (quarl::desktop::Snapshot{"w", {10.5f, 10, 30, 20}, true, true}));
  d.active = false;
  // The focused index is still set, but no window counts as focused while the app is inactive.
  EXPECT_FALSE(d.snapshot(0).focused);
}

TEST_F(DeskTest, DeskFaultsEndTheRunWithTheirTexts) {
  Desk d = make({{0, 0, 10, 10}}, [](auto& f) { f[0]->shortcut_error = "unknown shortcut"; });
  // EXPECT_EXIT runs its statement in a child process, so the exit does not touch this desk and
  // the next cases can use it. The quote in the key is printed with a backslash, which the pattern
  // has to escape again; ^ and $ hold the whole of stderr to this one line.
  EXPECT_EXIT(route(d, std::string("no\"pe"), ev::Press{}), testing::ExitedWithCode(2),
              "^script: no element with key \"no\\\\\"pe\" in a visible window\n$");
  EXPECT_EXIT(route(d, {}, ev::PopupAnswer{}), testing::ExitedWithCode(2),
              "^script pop-up menu: no pop-up menu is open\n$");
  EXPECT_EXIT(route(d, {}, ev::FileAnswer{}), testing::ExitedWithCode(2),
              "^script file dialog: no file dialog is open\n$");
  EXPECT_EXIT(route(d, {}, ev::Shortcut{"cmd+k"}), testing::ExitedWithCode(2),
              "^script shortcut: unknown shortcut\n$");
  // Set after the other cases; a lone member that refuses leaves the desk nobody else to ask.
  fake(d, 0).menu_error = "unknown menu item: Nope";
  EXPECT_EXIT(route(d, {}, ev::Menu{"Nope"}), testing::ExitedWithCode(2),
              "^script menu: unknown menu item: Nope\n$");
}

TEST_F(DeskTest, MenuCommandsGoToTheKeyWindowFirstThenDownTheStack) {
  Desk d = make({{0, 0, 10, 10}, {20, 0, 10, 10}, {40, 0, 10, 10}});
  ASSERT_EQ(d.focused, 2u);
  route(d, {}, ev::Menu{"Open"});
  EXPECT_EQ(take(), std::vector<std::string>{"c:menu(Open)"});
  // With c and b refusing, the command gets to a, the bottom of the stack. The different texts
  // show later whose error is reported.
  fake(d, 2).menu_error = "unknown menu item: Open";
  fake(d, 1).menu_error = "unknown menu item: Open (b)";
  route(d, {}, ev::Menu{"Open"});
  EXPECT_EQ(take(), std::vector<std::string>{"a:menu(Open)"});
  fake(d, 0).menu_error = "unknown menu item: Open (a)";
  // The key window's error is the one told.
  EXPECT_EXIT(route(d, {}, ev::Menu{"Open"}), testing::ExitedWithCode(2),
              "^script menu: unknown menu item: Open\n$");
}

}  // namespace desktop_desk_test
