/*
 * Drives synthetic touches through UIKit: one touch object is kept for a whole press, changed in
 * place and sent to the application at each step. initWithWindow checks that the private functions
 * and selectors are present, sends the began phase and returns the sequence. moveTo and end then
 * update the touch and go through deliver, which builds a matching HID event from it. The HID
 * function pointers sit in one table, filled once per process. Keyboard input takes a separate
 * path at the end.
 */
#include "touch/touch_sequence.h"

#include <mutex>

#include "platform/dyld/images.h"
#include "platform/foundation/classes.h"
#include "platform/foundation/date.h"
#include "platform/foundation/objects.h"
#include "platform/foundation/process_info.h"
#include "platform/iokit/hid_event.h"
#include "platform/uikit/touch.h"
#include "platform/uikit/window.h"

namespace {

namespace foundation = platform::foundation;
namespace uikit = platform::uikit;
namespace cg = platform::cg;
using foundation::Id;

using CreateDigitizer = decltype(&IOHIDEventCreateDigitizerEvent);
using CreateFinger = decltype(&IOHIDEventCreateDigitizerFingerEventWithQuality);
using SetInteger = decltype(&IOHIDEventSetIntegerValue);
using Append = decltype(&IOHIDEventAppendEvent);

// makeHIDEvent calls these pointers without a null check, so available has to be true before any
// event is built.
struct IOKit {
  CreateDigitizer createDigitizer = nullptr;
  CreateFinger createFinger = nullptr;
  SetInteger setInteger = nullptr;
  Append append = nullptr;
  bool available = false;
};

IOKit& iokit() {
  static IOKit table;
  return table;
}

bool loadIOKit() {
  // The lookups run once and a failure sticks: a single missing symbol leaves available false for
  // the rest of the process.
  static std::once_flag once;
  std::call_once(once, [] {
    platform::dyld::open("/System/Library/Frameworks/IOKit.framework/IOKit");
    IOKit& t = iokit();
    t.createDigitizer = reinterpret_cast<CreateDigitizer>(
        platform::dyld::lookupSymbol("IOHIDEventCreateDigitizerEvent"));
    t.createFinger = reinterpret_cast<CreateFinger>(
        platform::dyld::lookupSymbol("IOHIDEventCreateDigitizerFingerEventWithQuality"));
    t.setInteger =
        reinterpret_cast<SetInteger>(platform::dyld::lookupSymbol("IOHIDEventSetIntegerValue"));
    t.append = reinterpret_cast<Append>(platform::dyld::lookupSymbol("IOHIDEventAppendEvent"));
    t.available = t.createDigitizer && t.createFinger && t.setInteger && t.append;
  });
  return iokit().available;
}

constexpr const char* kTouchSelectors[] = {
    "setWindow:",    "setView:",     "setPhase:",     "_setLocationInWindow:resetPrevious:",
    "setTimestamp:", "setTapCount:", "_setHidEvent:",
};
constexpr const char* kEventSelectors[] = {"_clearTouches",
                                           "_setHIDEvent:", "_addTouch:forDelayedDelivery:"};

Id touchesEvent() {
  auto& app = uikit::Application::shared();
  if (!app.respondsToSelector("_touchesEvent")) return nullptr;
  return foundation::objectOf(app.performSelector("_touchesEvent"));
}

// Seconds since boot, the clock that UITouch timestamps use; the HID event takes mach absolute
// time instead.
double uptime() { return foundation::ProcessInfo::processInfo().systemUptime(); }

// The hand event with its finger for the touch's current phase and place; one reference, which
// the caller gives back.
IOHIDEventRef makeHIDEvent(const uikit::Touch& touch) {
  const IOKit& t = iokit();
  const std::uint64_t time = foundation::machAbsoluteTime();
  IOHIDEventRef hand =
      t.createDigitizer(nullptr, time, kIOHIDDigitizerTransducerTypeHand, 0, 0,
                        kIOHIDDigitizerEventTouch, 0, 0, 0, 0, 0, 0, false, false, 0);
  t.setInteger(hand, kIOHIDEventFieldDigitizerIsDisplayIntegrated, 1);
  const auto phase = touch.phase();
  // Began and ended share the range and touch mask and differ in touching: true for began, false
  // for ended. Moved and stationary use the position mask with touching still true.
  const bool moving = phase == uikit::TouchPhase::moved || phase == uikit::TouchPhase::stationary;
  const bool touching = phase != uikit::TouchPhase::ended && phase != uikit::TouchPhase::cancelled;
  const std::uint32_t mask =
      moving ? kIOHIDDigitizerEventPosition : kIOHIDDigitizerEventRange | kIOHIDDigitizerEventTouch;
  const cg::Point at = touch.locationInWindow();
  IOHIDEventRef finger = t.createFinger(nullptr, time, 1, 2, mask, at.x, at.y, 0, touching ? 1 : 0,
                                        0, 5, 5, 1, 1, 1, touching, touching, 0);
  t.setInteger(finger, kIOHIDEventFieldDigitizerIsDisplayIntegrated, 1);
  t.append(hand, finger, 0);
  foundation::release(finger);
  return hand;
}

}  // namespace

std::optional<std::string> OculetTouchSequence::unavailableReason() {
  if (!loadIOKit()) return "IOKit HID event functions are not available";
  // A throwaway touch, used only to ask which selectors exist; nothing is delivered with it.
  const auto probe = std::make_shared<uikit::Touch>();
  for (const char* selector : kTouchSelectors) {
    if (!probe->respondsToSelector(selector)) return std::string("UITouch lacks ") + selector;
  }
  if (!uikit::Application::shared().respondsToSelector("_touchesEvent")) {
    return "UIApplication lacks _touchesEvent";
  }
  const Id event = touchesEvent();
  for (const char* selector : kEventSelectors) {
    // A null event fails on the first pass, so the reason then names _clearTouches.
    if (!event || !event->respondsToSelector(selector)) {
      return std::string("UITouchesEvent lacks ") + selector;
    }
  }
  return std::nullopt;
}

std::shared_ptr<OculetTouchSequence> OculetTouchSequence::initWithWindow(
    const std::shared_ptr<uikit::Window>& window, cg::Point point) {
  if (unavailableReason()) return nullptr;
  auto sequence = std::make_shared<OculetTouchSequence>();
  auto touch = std::make_shared<uikit::Touch>();
  std::shared_ptr<uikit::View> view = window->hitTest(point);
  // A window is itself a view, so a point that hits nothing still gets a target.
  if (!view) view = window;
  touch->performSelector("setWindow:", {Id(window)});
  touch->performSelector("setTapCount:", {std::int64_t{1}});
  // True because a new touch has no earlier place; moveTo passes false so that the previous
  // location survives and movement can be measured.
  touch->performSelector("_setLocationInWindow:resetPrevious:", {point, true});
  touch->performSelector("setView:", {Id(view)});
  touch->performSelector("setPhase:", {static_cast<std::int64_t>(uikit::TouchPhase::began)});
  if (touch->respondsToSelector("_setIsTapToClick:")) {
    touch->performSelector("_setIsTapToClick:", {false});
  }
  if (touch->respondsToSelector("_setIsFirstTouchForView:")) {
    touch->performSelector("_setIsFirstTouchForView:", {true});
  }
  if (touch->respondsToSelector("setIsTap:")) touch->performSelector("setIsTap:", {true});
  if (touch->respondsToSelector("setGestureView:")) {
    touch->performSelector("setGestureView:", {Id(view)});
  }
  touch->performSelector("setTimestamp:", {uptime()});
  // Stored before deliver, which reads _touch. The began event has therefore been sent by the time
  // the caller gets the sequence.
  sequence->_touch = std::move(touch);
  sequence->deliver();
  return sequence;
}

void OculetTouchSequence::moveTo(cg::Point point) {
  // A press that moves stops counting as a tap. This selector is optional, not in kTouchSelectors,
  // so it is tested at each use.
  if (_touch->respondsToSelector("setIsTap:")) _touch->performSelector("setIsTap:", {false});
  _touch->performSelector("setPhase:", {static_cast<std::int64_t>(uikit::TouchPhase::moved)});
  _touch->performSelector("_setLocationInWindow:resetPrevious:", {point, false});
  _touch->performSelector("setTimestamp:", {uptime()});
  deliver();
}

// Sets no location, so the lift happens at the last one: began at (10, 10), moved to (10, 50), it
// ends at (10, 50).
void OculetTouchSequence::end() {
  _touch->performSelector("setPhase:", {static_cast<std::int64_t>(uikit::TouchPhase::ended)});
  _touch->performSelector("setTimestamp:", {uptime()});
  deliver();
}

// Phase and location must be set on the touch first, since makeHIDEvent derives the mask, flags
// and coordinates from them.
void OculetTouchSequence::deliver() {
  IOHIDEventRef hid = makeHIDEvent(*_touch);
  const Id event = foundation::bridge(hid);
  _touch->performSelector("_setHidEvent:", {event});
  const Id touches = touchesEvent();
  // The event comes from the application rather than being made here, so touches left from an
  // earlier delivery are cleared before this one is added.
  touches->performSelector("_clearTouches");
  touches->performSelector("_setHIDEvent:", {event});
  touches->performSelector("_addTouch:forDelayedDelivery:", {Id(_touch), false});
  uikit::Application::shared().performSelector("sendEvent:", {touches});
  // Given back only after sendEvent: returns, because the touch and the event were both handed
  // this object.
  foundation::release(hid);
}

// True means addInputString: was sent, not that a field took the text. Null text is sent as an
// empty string.
extern "C" bool OculetKeyboardType(const char* text) {
  const Id keyboardClass = foundation::classObjectNamed("UIKeyboardImpl");
  if (!keyboardClass) return false;
  Id keyboard;
  if (keyboardClass->respondsToSelector("activeInstance")) {
    keyboard = foundation::objectOf(keyboardClass->performSelector("activeInstance"));
  }
  // The shared keyboard is asked for only when there is no active one.
  if (!keyboard && keyboardClass->respondsToSelector("sharedInstance")) {
    keyboard = foundation::objectOf(keyboardClass->performSelector("sharedInstance"));
  }
  if (!keyboard || !keyboard->respondsToSelector("addInputString:")) return false;
  keyboard->performSelector("addInputString:",
                            {Id(foundation::StringObject::make(text ? text : ""))});
  // Waits for the keyboard's queued tasks where it can, so that the input is handled before the
  // caller goes on; without a queue the result is still true.
  if (keyboard->respondsToSelector("taskQueue")) {
    const Id queue = foundation::objectOf(keyboard->performSelector("taskQueue"));
    if (queue && queue->respondsToSelector("waitUntilAllTasksAreFinished")) {
      queue->performSelector("waitUntilAllTasksAreFinished");
    }
  }
  return true;
}
