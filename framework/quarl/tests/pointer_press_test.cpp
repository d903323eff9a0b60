// The primary press's bookkeeping that stands without hit testing: the click counter, input time,
// the press repeat, the release of a capture and cancelling the pointer.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "el/el.h"
#include "el/tx.h"
#include "input/time.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "runtime/input/drop.h"
#include "runtime/input/press.h"
#include "runtime/state/action.h"
#include "runtime/state/press.h"
#include "runtime/state/window.h"

namespace drive = quarl_test::drive;

namespace pointer_press_test {

using quarl::el::El;
using quarl::runtime::WindowState;
namespace kind = quarl::runtime::action::kind;
using quarl_test::App;
using quarl_test::Driver;

// The counter compares a press with the one just before it, not with the first of its run: in the
// first row the fourth press comes 0.6 s after the first, beyond the 0.5 s limit, and still counts
// 4.
TEST(PressClicks, CountsPressesOnOneElementWithoutCap) {
  struct Press {
    const char* key;
    double time;
    float x, y;
  };
  struct Case {
    const char* name;
    std::vector<Press> presses;
    std::vector<std::uint32_t> counts;
  };
  // Key, gap and distance must all match for a count to go on. In the fourth row the gaps are 0.49
  // s, which gives 2, and 1.0 - 0.49 = 0.51 s, which goes back to 1. Distance is taken per axis,
  // so a move of 4 right and 4 up still counts, though it is about 5.7 points in a straight line.
  // A NaN position fails even against an equal NaN, because comparisons with NaN are false.
  const Case cases[] = {
      {"four quick presses keep counting",
       {{"a", 0, 0, 0}, {"a", 0.2, 0, 0}, {"a", 0.4, 0, 0}, {"a", 0.6, 0, 0}},
       {1, 2, 3, 4}},
      {"4 points on each axis still count", {{"a", 0, 10, 10}, {"a", 0.1, 14, 6}}, {1, 2}},
      {"4.5 points starts again", {{"a", 0, 10, 10}, {"a", 0.1, 14.5f, 10}}, {1, 1}},
      {"0.49 s counts, 0.51 s starts again",
       {{"a", 0, 0, 0}, {"a", 0.49, 0, 0}, {"a", 1.0, 0, 0}},
       {1, 2, 1}},
      {"another element starts again",
       {{"a", 0, 0, 0}, {"b", 0.1, 0, 0}, {"b", 0.2, 0, 0}},
       {1, 1, 2}},
      {"NaN never counts on", {{"a", 0, NAN, 0}, {"a", 0.1, NAN, 0}}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh counter per row keeps the last press of one row from counting into the next, as most
    // rows start with key "a" at time 0.
    quarl::runtime::press_clicks::PressClicks clicks;
    std::vector<std::uint32_t> counts;
    for (const Press& p : c.presses) counts.push_back(clicks.press(p.key, p.time, p.x, p.y, 0.5));
    EXPECT_EQ(counts, c.counts);
  }
  quarl::runtime::press_clicks::PressClicks clicks;
  clicks.press("a", 0, 0, 0, 0.5);
  // Without the clear, the press 0.1 s later on the same spot would count 2.
  clicks.clear();
  EXPECT_EQ(clicks.press("a", 0.1, 0, 0, 0.5), 1u);
}

TEST(InputTime, ArrivedStampsMatchingEventsByTheirAge) {
  using quarl::input::time::PlatformEvent;
  using quarl::input::time::WindowEvent;
  using K = PlatformEvent::Kind;
  // Fixed instants make the expected ages exact. The 7 s distance of `before` matches no age in
  // the table, so a `current` left alone can't be mistaken for a stamped one.
  const auto now = std::chrono::steady_clock::time_point(std::chrono::seconds(1000));
  const auto before = now - std::chrono::seconds(7);
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    WindowEvent event;
    std::optional<PlatformEvent> platform;
    double uptime;
    std::optional<std::chrono::milliseconds> age;  // none: `current` stays as it was
  };
  // The age is the uptime minus the event's stamp: 100 - 99.75 s gives 250 ms. A negative, NaN,
  // infinite or unrepresentable age becomes 0, and so does a missing platform event or one of
  // another kind. The last two rows differ from that: their window events leave `current` alone,
  // even where a platform event with a usable stamp is at hand.
  const Case cases[] = {
      {"an older pointer press", WindowEvent::Pointer, PlatformEvent{K::ButtonDown, 99.75}, 100,
       std::chrono::milliseconds(250)},
      {"a key release", WindowEvent::Keyboard, PlatformEvent{K::KeyUp, 99.5}, 100,
       std::chrono::milliseconds(500)},
      {"a wheel", WindowEvent::Wheel, PlatformEvent{K::ScrollWheel, 99}, 100,
       std::chrono::milliseconds(1000)},
      {"a stamp from the future is now", WindowEvent::Pointer, PlatformEvent{K::MouseMoved, 101},
       100, std::chrono::milliseconds(0)},
      {"the same instant is now", WindowEvent::Pinch, PlatformEvent{K::Magnify, 100}, 100,
       std::chrono::milliseconds(0)},
      {"a NaN stamp is now", WindowEvent::Rotation, PlatformEvent{K::Rotate, NAN}, 100,
       std::chrono::milliseconds(0)},
      {"an infinite uptime is now", WindowEvent::DoubleTap, PlatformEvent{K::SmartMagnify, 1}, inf,
       std::chrono::milliseconds(0)},
      {"an age beyond the clock's range is now", WindowEvent::Pointer,
       PlatformEvent{K::ButtonUp, -1e300}, 100, std::chrono::milliseconds(0)},
      {"no platform event is now", WindowEvent::Keyboard, std::nullopt, 100,
       std::chrono::milliseconds(0)},
      {"another kind of platform event is now", WindowEvent::Wheel, PlatformEvent{K::KeyDown, 99},
       100, std::chrono::milliseconds(0)},
      {"entering is not stamped", WindowEvent::PointerEntered, PlatformEvent{K::MouseMoved, 99},
       100, std::nullopt},
      {"a pan is not stamped", WindowEvent::Pan, std::nullopt, 100, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets `current` to `before` anew for the row, since the row before may have moved it.
    const auto outer = quarl::input::time::scope(before);
    // The call hands back the `current` it found, whether or not it replaces it, and `last`
    // becomes `now` even for the rows that are not stamped.
    EXPECT_EQ(quarl::input::time::arrived(c.event, c.platform, c.uptime, now), before);
    EXPECT_EQ(quarl::input::time::last(), now);
    EXPECT_EQ(quarl::input::time::current(), c.age ? std::optional(now - *c.age) : before);
  }
}

// The frame tests' application with an element "drag" whose drag handler records each phase and
// asks for a repeat after 0.1 s on every phase but the last.
struct Dragged {
  // Must stay declared before `d`: members are initialized in declaration order, and building `d`
  // already passes this pointer to the handler. It is shared because the handler keeps its own
  // copy.
  std::shared_ptr<std::vector<std::string>> heard = std::make_shared<std::vector<std::string>>();
  Driver d;
  std::string path;

  // The frame has to run first, as the element's path is looked up in what that frame built.
  Dragged() : d(app(heard)) {
    d.frame();
    path = d.find("drag")->path;
  }
  // Static because it runs while `d` is still being constructed, so it gets the list as an
  // argument rather than through the object.
  static App app(std::shared_ptr<std::vector<std::string>> heard) {
    App a;
    a.extra = [heard](El& column, std::uint64_t) {
      column = std::move(column).child(El().key("drag").size(40, 40).on_drag(
          [heard](App&, quarl::el::Drag& drag, quarl::el::tx::Tx& tx) {
            heard->push_back(std::string(quarl::el::debug_name(drag.phase)));
            // Not asking again on Up is what ends the chain of repeats; the other phases ask for
            // 100,000,000 ns, which is 0.1 s.
            if (drag.phase != quarl::el::Phase::Up)
              tx.repeat = quarl::el::tx::Duration{0, 100'000'000};
          }));
    };
    return a;
  }
  // Puts a capture in place directly, without a pointer event or hit test. The position {5, 5} is
  // the origin from which the tests below expect their drag deltas.
  void capture(const std::string& key) {
    quarl::runtime::InputState::Pressed c;
    c.key = key;
    c.position = {5, 5};
    c.time = drive::clock(d.rt);
    drive::press(d.rt, c);
  }
  // Compares doubles exactly, so `t` must be computed the same way as the wake's own time.
  std::size_t wakes_at(double t) const {
    std::size_t n = 0;
    for (double w : drive::wakes(d.rt)) n += w == t;
    return n;
  }
};

TEST(PressRepeat, ArmedForTheCapturedKeyOnlyAndOneWakeEach) {
  Dragged t;
  WindowState& rt = t.d.rt;
  // Arming needs a capture, and the key must be the captured one. The first two calls fail one
  // condition each and must leave no repeat behind.
  quarl::runtime::arm_press_repeat(drive::of(rt).input(), drive::of(rt).motion(),
                                   drive::of(rt).requests(), t.path, {1, 0});
  EXPECT_FALSE(drive::input(rt).press_repeat) << "nothing captured";
  t.capture(t.path);
  quarl::runtime::arm_press_repeat(drive::of(rt).input(), drive::of(rt).motion(),
                                   drive::of(rt).requests(), "column/other", {1, 0});
  EXPECT_FALSE(drive::input(rt).press_repeat) << "another key";
  // {1, 250'000'000} is seconds and nanoseconds, so the repeat is due 1.25 s from the clock's
  // present reading.
  const double due = drive::clock(rt) + 1.25;
  quarl::runtime::arm_press_repeat(drive::of(rt).input(), drive::of(rt).motion(),
                                   drive::of(rt).requests(), t.path, {1, 250'000'000});
  // Arming again for the same instant must not add a second wake; the count below would be 2 if it
  // did.
  quarl::runtime::arm_press_repeat(drive::of(rt).input(), drive::of(rt).motion(),
                                   drive::of(rt).requests(), t.path, {1, 250'000'000});
  ASSERT_TRUE(drive::input(rt).press_repeat);
  EXPECT_EQ(drive::input(rt).press_repeat->second, due);
  EXPECT_EQ(t.wakes_at(due), 1u);
}

TEST(PressRepeat, FiresOnceDueAndStopsAtRelease) {
  Dragged t;
  WindowState& rt = t.d.rt;
  t.capture(t.path);
  drive::point_at(rt, std::array<float, 2>{9, 8});
  drive::press_repeat(rt, t.path, drive::clock(rt) + 0.5);
  // Stops 2 microseconds short of the due time, where nothing may fire. The next step of 1.5
  // leaves 0.5 microseconds to go, and there the repeat does fire: a tolerance between the two
  // absorbs rounding in the clock.
  drive::advance_clock(rt, 0.5 - 2e-6);
  quarl::runtime::fire_press_repeat(rt);
  EXPECT_EQ(drive::queued_actions(rt).size(), 0u) << "2 microseconds early";
  drive::advance_clock(rt, 1.5e-6);
  quarl::runtime::fire_press_repeat(rt);
  // Firing uses up the armed repeat. Another one exists only if the handler asks for it when the
  // queued action runs.
  EXPECT_FALSE(drive::input(rt).press_repeat);
  ASSERT_EQ(drive::queued_actions(rt).size(), 1u);
  const auto* repeat = std::get_if<kind::PressRepeat>(&drive::queued_actions(rt)[0].action);
  ASSERT_NE(repeat, nullptr);
  // A repeat reaches the handler as an ordinary Move at the present pointer position. The delta
  // runs from the capture at {5, 5} to {9, 8}, which gives 4 and 3.
  EXPECT_EQ(repeat->drag.phase, quarl::el::Phase::Move);
  EXPECT_EQ(repeat->drag.window.x, 9);
  EXPECT_EQ(repeat->drag.delta.x, 4);
  EXPECT_EQ(repeat->drag.delta.y, 3);

  // The handler re-arms on each Move; frames keep repeating until the release.
  t.d.frame(0);
  EXPECT_EQ(*t.heard, (std::vector<std::string>{"Move"}));
  ASSERT_TRUE(drive::input(rt).press_repeat);
  // Three frames of 0.1 s add one Move each to the first, which makes 4.
  for (int i = 0; i < 3; ++i) t.d.frame(0.1);
  EXPECT_EQ(t.heard->size(), 4u);
  // The release disarms the repeat at once, while the handler hears Up when a later frame runs the
  // queued action.
  quarl::runtime::pointer_up(rt, 9, 8);
  EXPECT_FALSE(drive::input(rt).press_repeat);
  // Two further frames leave time for a stray repeat to show: the total of 5 is four Moves and one
  // Up.
  t.d.frame(0.1);
  t.d.frame(0.1);
  EXPECT_EQ(t.heard->back(), "Up");
  EXPECT_EQ(t.heard->size(), 5u);

  // A repeat armed for a key that is no longer captured is dropped when due.
  drive::press_repeat(rt, t.path, drive::clock(rt));
  quarl::runtime::fire_press_repeat(rt);
  EXPECT_FALSE(drive::input(rt).press_repeat);
  EXPECT_EQ(drive::queued_actions(rt).size(), 0u);
}

// The negative x lies outside the window, so the release must also end the hover and forget the
// pointer, not just drop the capture.
TEST(Release, AReleaseOutsideTheWindowLeavesAndNoPress) {
  Driver d;
  d.frame();
  const std::string k = d.find("k")->path;
  quarl::runtime::InputState::Pressed c;
  c.key = k;
  drive::press(d.rt, c);
  drive::press_over(d.rt, true);
  drive::hover(d.rt, k, {1, 1});
  drive::within(d.rt, {k});
  quarl::runtime::pointer_up(d.rt, -3, 5);
  EXPECT_FALSE(drive::pressing(d.rt));
  EXPECT_FALSE(drive::pointer(d.rt)) << "the pointer left";
  // Exactly one action, the hover's end, shows that no press was queued, although the press was
  // marked as over its element until the release.
  ASSERT_EQ(drive::queued_actions(d.rt).size(), 1u);
  const auto* off = std::get_if<kind::HoverChange>(&drive::queued_actions(d.rt)[0].action);
  ASSERT_NE(off, nullptr);
  EXPECT_FALSE(off->hovered);
}

TEST(CancelPointer, EndsEveryPointerInteractionInOrder) {
  Dragged t;
  WindowState& rt = t.d.rt;
  quarl::runtime::drag_files(rt, {"/tmp/a"}, std::array<float, 2>{3, 4});
  // Throws away what the file drag has queued so far, so that the order checked below holds just
  // what the cancel queues.
  drive::drop_actions(rt);
  t.capture(t.path);
  drive::point_at(rt, std::array<float, 2>{8, 9});
  drive::hover(rt, t.path, {8, 9});
  drive::within(rt, {t.path});
  // Due a second later, so it can't fire by itself in this test; if it is gone afterwards, the
  // cancel removed it.
  drive::press_repeat(rt, t.path, drive::clock(rt) + 1);
  drive::pending_drag_out(rt, quarl::drag_out::Pending{{"column/source", {}, {}, {}, {}}});
  drive::press_over(rt, true);
  quarl::runtime::cancel_pointer(rt);
  std::vector<std::string> order;
  for (const auto& q : drive::queued_actions(rt)) {
    if (const auto* drag = std::get_if<kind::Drag>(&q.action)) {
      EXPECT_TRUE(drag->drag.cancelled);
      EXPECT_EQ(drag->drag.phase, quarl::el::Phase::Up);
      // The cancelled drag still carries its last movement: 8 - 5 = 3 from the captured position.
      EXPECT_EQ(drag->drag.delta.x, 3);
      order.push_back("drag up");
    } else if (std::holds_alternative<kind::DragEnd>(q.action)) {
      order.push_back("drag-out cancelled");
    } else if (std::holds_alternative<kind::HoverChange>(q.action)) {
      order.push_back("hover off");
    } else if (std::holds_alternative<kind::FileDrag>(q.action)) {
      order.push_back("file leave");
    }
  }
  // The captured drag ends first and the file drag last. Handlers see the endings in this queue
  // order, so a change to it changes what they observe.
  EXPECT_EQ(order,
            (std::vector<std::string>{"drag up", "drag-out cancelled", "hover off", "file leave"}));
  // No frame runs between the cancel and these checks, so the state must be cleared by the call
  // itself and not by the queued actions.
  EXPECT_FALSE(drive::pressing(rt));
  EXPECT_FALSE(drive::input(rt).press_repeat);
  EXPECT_FALSE(drive::pointer(rt));
  EXPECT_FALSE(drive::input(rt).press_flags.over);
  EXPECT_TRUE(drive::input(rt).file_drag.paths.empty());
  EXPECT_FALSE(drive::input(rt).file_drag.active);
}

}  // namespace pointer_press_test
