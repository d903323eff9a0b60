// Touch synthesis in process: the HID events a tap and a move record, field by field, and the
// words for each piece of private machinery the switches take away.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/foundation/classes.h"
#include "platform/foundation/thread.h"
#include "platform/switches.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/window.h"
#include "touch/touch_sequence.h"

namespace {

namespace uikit = platform::uikit;
namespace foundation = platform::foundation;
namespace switches = platform::switches;
using R = platform::cg::Rect;

// The journal's HID lines since the last clear, with the one time stamp of each pair replaced.
std::vector<std::string> hidLines() {
  std::vector<std::string> out;
  // The pattern is static, so it is built once for all calls. With the stamp replaced by a fixed
  // letter, the lines can be compared whole with the text that eventOf builds.
  static const std::regex time("time=[0-9]+");
  for (const std::string& line : switches::journal()) {
    // The journal also holds lines such as sendEvent and sendActionsForControlEvents; the prefix
    // keeps those out, so the counts and offsets in the tests refer to HID lines alone.
    if (line.starts_with("IOHIDEvent")) out.push_back(std::regex_replace(line, time, "time=T"));
  }
  return out;
}

// The five journal lines of one touch phase, in the order they are recorded: the digitizer event
// and its integer field, the finger event and its integer field, then the append. `touching` fills
// tip, range and touch together, so "1" describes a finger on the glass and "0" a lifted one.
std::vector<std::string> eventOf(const std::string& mask, const std::string& at,
                                 const std::string& touching) {
  const std::string& on = touching;
  // The long lines are single entries, split in two literals.
  // NOLINTBEGIN(bugprone-suspicious-missing-comma)
  return {
      "IOHIDEventCreateDigitizerEvent allocator=default time=T type=3 index=0 identity=0 mask=2 "
      "buttons=0 x=0 y=0 z=0 tip=0 barrel=0 range=0 touch=0 options=0",
      "IOHIDEventSetIntegerValue field=0xb0019 value=1",
      "IOHIDEventCreateDigitizerFingerEventWithQuality allocator=default time=T index=1 "
      "identity=2 mask=" +
          mask + " " + at + " z=0 tip=" + on +
          " twist=0 minor=5 major=5 "
          "quality=1 density=1 irregularity=1 range=" +
          on + " touch=" + on + " options=0",
      "IOHIDEventSetIntegerValue field=0xb0019 value=1",
      "IOHIDEventAppendEvent options=0",
  };
  // NOLINTEND(bugprone-suspicious-missing-comma)
}

// Gives each test a window with one button over x 10 to 110 and y 20 to 60. Points such as (12.5,
// 30) and (20, 30) therefore land on the button, while (300, 700) meets no subview.
class Touches : public ::testing::Test {
 protected:
  void SetUp() override {
    scene = uikit::WindowScene::make();
    window = uikit::Window::make(R::make(0, 0, 390, 844), scene);
    button = uikit::makeView<uikit::Button>(R::make(10, 20, 100, 40));
    // Only touch-up-inside raises the count, so `taps` tells a completed tap from a touch that
    // began on the button and ended elsewhere.
    button->addAction(uikit::controlEvent::touchUpInside,
                      [this](uikit::Control&, uikit::ControlEvents) { ++taps; });
    window->addSubview(button);
  }
  // The switches are reached through free functions and outlive the fixture. Resetting them here
  // restores the machinery even when a failed ASSERT leaves a test before its own reset.
  void TearDown() override {
    switches::resetSelectors();
    switches::resetClasses();
  }
  std::shared_ptr<uikit::WindowScene> scene;
  std::shared_ptr<uikit::Window> window;
  std::shared_ptr<uikit::Button> button;
  int taps = 0;
};

TEST_F(Touches, ATapsAndAMovesEventsFieldByField) {
  // Checked first, because with a selector missing initWithWindow returns null and the rest of the
  // test would have nothing to drive.
  ASSERT_EQ(OculetTouchSequence::unavailableReason(), std::nullopt);
  switches::clearJournal();
  auto tap = OculetTouchSequence::initWithWindow(window, {12.5, 30});
  ASSERT_TRUE(tap);
  tap->end();
  // Starting the sequence records five lines and end() five more at the same point, with only the
  // touching flags changed, so ten lines are expected.
  std::vector<std::string> expected = eventOf("3", "x=12.5 y=30", "1");
  const auto up = eventOf("3", "x=12.5 y=30", "0");
  expected.insert(expected.end(), up.begin(), up.end());
  EXPECT_EQ(hidLines(), expected);
  EXPECT_EQ(taps, 1);

  // A move carries the position mask; a finger lifted far away is no touch-up-inside.
  switches::clearJournal();
  // The drag starts inside the button at (50, 40) and lifts at (300, 400), outside it.
  auto drag = OculetTouchSequence::initWithWindow(window, {50, 40});
  drag->moveTo({300, 400});
  drag->end();
  const auto lines = hidLines();
  // Three phases of five lines make fifteen, and entries 5 to 9 belong to the move. This has to be
  // an ASSERT, since the iterators below would run past the end of a shorter vector.
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.begin() + 10),
            eventOf("4", "x=300 y=400", "1"));
  // The count is not reset between the two halves, so 1 here is still the first tap and the drag
  // has added nothing.
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(switches::journalHas("sendActionsForControlEvents: 0x80 UIButton"));
}

TEST_F(Touches, AWindowPointNoViewTakesGoesToTheWindow) {
  switches::clearJournal();
  auto tap = OculetTouchSequence::initWithWindow(window, {300, 700});
  ASSERT_TRUE(tap);
  tap->end();
  // With no subview under the point, the window itself is the touch's view for both the start and
  // the lift.
  EXPECT_TRUE(switches::journalHas("sendEvent: phase 0 at (300, 700) to UIWindow"));
  EXPECT_TRUE(switches::journalHas("sendEvent: phase 3 at (300, 700) to UIWindow"));
}

TEST_F(Touches, EachMissingSelectorIsNamed) {
  const std::pair<const char*, const char*> cases[] = {
      {"UITouch", "setWindow:"},
      {"UITouch", "setView:"},
      {"UITouch", "setPhase:"},
      {"UITouch", "_setLocationInWindow:resetPrevious:"},
      {"UITouch", "setTimestamp:"},
      {"UITouch", "setTapCount:"},
      {"UITouch", "_setHidEvent:"},
      {"UIApplication", "_touchesEvent"},
      {"UITouchesEvent", "_clearTouches"},
      {"UITouchesEvent", "_setHIDEvent:"},
      {"UITouchesEvent", "_addTouch:forDelayedDelivery:"},
  };
  // One selector is missing at a time and is restored before the next turn, so the reported reason
  // can only name the current pair. The point (20, 30) is on the button, which lets the later
  // check on `taps` show that no refused sequence reached it.
  for (const auto& [owner, selector] : cases) {
    switches::removeSelector(owner, selector);
    EXPECT_EQ(OculetTouchSequence::unavailableReason(), std::string(owner) + " lacks " + selector)
        << selector;
    EXPECT_EQ(OculetTouchSequence::initWithWindow(window, {20, 30}), nullptr);
    switches::resetSelectors();
  }
  // No touches event at all: it answers to nothing.
  switches::removeClass("UITouchesEvent");
  EXPECT_EQ(OculetTouchSequence::unavailableReason(), "UITouchesEvent lacks _clearTouches");
  EXPECT_EQ(OculetTouchSequence::initWithWindow(window, {20, 30}), nullptr);
  // The class has to be back before the last part, which expects a real tap.
  switches::resetClasses();
  EXPECT_EQ(taps, 0);
  // The optional setters may go: the tap still lands.
  for (const char* optional :
       {"_setIsTapToClick:", "_setIsFirstTouchForView:", "setIsTap:", "setGestureView:"}) {
    // These removals add up with no reset between them, so the tap below runs with all four
    // setters gone at once.
    switches::removeSelector("UITouch", optional);
  }
  auto tap = OculetTouchSequence::initWithWindow(window, {20, 30});
  ASSERT_TRUE(tap);
  tap->end();
  EXPECT_EQ(taps, 1);
}

TEST_F(Touches, KeyboardTypingNeedsTheKeyboardClass) {
  auto field = uikit::makeView<uikit::TextField>(R::make(10, 100, 200, 30));
  window->addSubview(field);
  window->makeKeyAndVisible();
  // The keyboard call takes no target, so the field must hold focus before anything is typed.
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(OculetKeyboardType("hi"));
  EXPECT_EQ(field->text(), "hi");
  for (const char* selector : {"addInputString:"}) {
    switches::removeSelector("UIKeyboardImpl", selector);
    EXPECT_FALSE(OculetKeyboardType("x"));
    switches::resetSelectors();
  }
  // Neither an active nor a shared instance: nothing typed.
  switches::removeSelector("UIKeyboardImpl", "activeInstance");
  switches::removeSelector("UIKeyboardImpl", "sharedInstance");
  EXPECT_FALSE(OculetKeyboardType("x"));
  // Selectors are restored before the class is removed, so the next refusal comes from the missing
  // class alone.
  switches::resetSelectors();
  switches::removeClass("UIKeyboardImpl");
  EXPECT_FALSE(OculetKeyboardType("x"));
  // One check covers every refused call above: had any of them typed its "x", the text would no
  // longer be "hi".
  EXPECT_EQ(field->text(), "hi");
  field->resignFirstResponder();
}

}  // namespace
