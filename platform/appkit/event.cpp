/*
 * Makes events, matches key presses against shortcuts and runs the handlers that may replace or
 * drop an event. The mouse and key factories return null for types outside their group, then fill
 * in fields that the constructor leaves at zero or empty. Handlers live in one process-wide list:
 * adding returns the list entry itself as the token, removal finds it by identity, and
 * runLocalMonitors passes an event along the list in the order of adding. The list has no lock, so
 * adding and removing check for the main thread first.
 */
#include "platform/appkit/event.h"

#include <chrono>
#include <vector>

#include "common/text.h"
#include "platform/appkit/application.h"
#include "platform/foundation/failures.h"
#include "platform/foundation/thread.h"

namespace platform::appkit {
namespace {

class Monitor : public foundation::Object {
 public:
  Monitor(EventMask events, Event::MonitorHandler call) : mask(events), handler(std::move(call)) {}
  std::string_view className() const override { return "_NSLocalEventObserver"; }
  EventMask mask;
  Event::MonitorHandler handler;
};

// Touched on the main thread only.
std::vector<std::shared_ptr<Monitor>>& monitors() {
  // Allocated once and not destroyed at exit, so the handlers and whatever they captured are not
  // torn down during static destruction.
  static auto* list = new std::vector<std::shared_ptr<Monitor>>;
  return *list;
}

}  // namespace

std::shared_ptr<Event> Event::otherEvent(EventType type, cg::Point location,
                                         std::uint64_t modifierFlags, double timestamp,
                                         std::int64_t windowNumber, std::int16_t subtype,
                                         std::int64_t data1, std::int64_t data2) {
  // The type is not checked here: a mouse type would give an event whose click count, event number
  // and pressure stay at zero.
  return std::make_shared<Event>(type, location, modifierFlags, timestamp, windowNumber, subtype,
                                 data1, data2);
}

std::shared_ptr<Event> Event::mouseEvent(EventType type, cg::Point location,
                                         std::uint64_t modifierFlags, double timestamp,
                                         std::int64_t windowNumber,
                                         const std::shared_ptr<foundation::Object>& /*context*/,
                                         std::int64_t eventNumber, std::int64_t clickCount,
                                         float pressure) {
  switch (type) {
    case EventType::leftMouseDown:
    case EventType::leftMouseUp:
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
    case EventType::otherMouseDown:
    case EventType::otherMouseUp:
    case EventType::mouseMoved:
    case EventType::leftMouseDragged:
    case EventType::rightMouseDragged:
    case EventType::otherMouseDragged:
    case EventType::mouseEntered:
    case EventType::mouseExited:
      break;
    default:
      // Scroll-wheel events also end here; they have their own factory because they carry deltas
      // instead of clicks.
      return nullptr;
  }
  // Tested after the type, though both cases look the same to the caller: a null event. Callers
  // must therefore be ready for null even with a valid mouse type.
  if (switches::failing(switches::Failure::mouseEvent)) return nullptr;
  auto event =
      std::make_shared<Event>(type, location, modifierFlags, timestamp, windowNumber, 0, 0, 0);
  event->eventNumber_ = eventNumber;
  event->clickCount_ = clickCount;
  event->pressure_ = pressure;
  return event;
}

std::shared_ptr<Event> Event::keyEvent(EventType type, cg::Point location,
                                       std::uint64_t modifierFlags, double timestamp,
                                       std::int64_t windowNumber,
                                       const std::shared_ptr<foundation::Object>& /*context*/,
                                       std::string characters,
                                       std::string charactersIgnoringModifiers, bool isARepeat,
                                       std::uint16_t keyCode) {
  // flagsChanged counts as a key event although it reports a change of modifiers and not typed
  // text.
  if (type != EventType::keyDown && type != EventType::keyUp && type != EventType::flagsChanged) {
    return nullptr;
  }
  if (switches::failing(switches::Failure::keyEvent)) return nullptr;
  auto event =
      std::make_shared<Event>(type, location, modifierFlags, timestamp, windowNumber, 0, 0, 0);
  event->characters_ = std::move(characters);
  event->charactersIgnoringModifiers_ = std::move(charactersIgnoringModifiers);
  event->isARepeat_ = isARepeat;
  event->keyCode_ = keyCode;
  return event;
}

std::shared_ptr<Event> Event::scrollWheelEvent(cg::Point location, std::uint64_t modifierFlags,
                                               double timestamp, std::int64_t windowNumber,
                                               double deltaX, double deltaY, bool precise) {
  auto event = std::make_shared<Event>(EventType::scrollWheel, location, modifierFlags, timestamp,
                                       windowNumber, 0, 0, 0);
  event->scrollingDeltaX_ = deltaX;
  event->scrollingDeltaY_ = deltaY;
  event->precise_ = precise;
  return event;
}

std::string_view eventTypeName(EventType type) {
  switch (type) {
    case EventType::leftMouseDown:
      return "leftMouseDown";
    case EventType::leftMouseUp:
      return "leftMouseUp";
    case EventType::rightMouseDown:
      return "rightMouseDown";
    case EventType::rightMouseUp:
      return "rightMouseUp";
    case EventType::mouseMoved:
      return "mouseMoved";
    case EventType::leftMouseDragged:
      return "leftMouseDragged";
    case EventType::rightMouseDragged:
      return "rightMouseDragged";
    case EventType::mouseEntered:
      return "mouseEntered";
    case EventType::mouseExited:
      return "mouseExited";
    case EventType::keyDown:
      return "keyDown";
    case EventType::keyUp:
      return "keyUp";
    case EventType::flagsChanged:
      return "flagsChanged";
    case EventType::scrollWheel:
      return "scrollWheel";
    case EventType::otherMouseDown:
      return "otherMouseDown";
    case EventType::otherMouseUp:
      return "otherMouseUp";
    case EventType::otherMouseDragged:
      return "otherMouseDragged";
    // Types such as periodic, cursorUpdate and applicationDefined share this name, so a record
    // does not tell them apart.
    default:
      return "other";
  }
}

bool matchesKeyEquivalent(const Event& event, std::string_view keyEquivalent, std::uint64_t mask) {
  if (event.type() != EventType::keyDown || keyEquivalent.empty()) return false;
  // Caps lock, numeric pad, help and function are left out on both sides of the comparison, so
  // having one of them on does not stop a match.
  constexpr std::uint64_t relevant = eventModifierFlagCommand | eventModifierFlagShift |
                                     eventModifierFlagOption | eventModifierFlagControl;
  std::uint64_t expected = mask & relevant;
  std::string key(keyEquivalent);
  // Key equivalent "S" with a command mask becomes "s" with command and shift expected. Only a
  // single ASCII letter is treated so; longer strings keep their case and add no shift.
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') {
    expected |= eventModifierFlagShift;
    key[0] = oculet::text::ascii_lower(key[0]);
  }
  std::string typed = event.charactersIgnoringModifiers();
  // Shift or caps lock can make the typed letter upper-case, so case is removed here and shift is
  // judged by the flags alone. Typing "S" with command and shift thus matches "S" but not "s",
  // whose expected flags lack shift.
  if (typed.size() == 1) typed[0] = oculet::text::ascii_lower(typed[0]);
  return (event.modifierFlags() & relevant) == expected && typed == key;
}

std::shared_ptr<Window> Event::window() const {
  auto* app = Application::shared();
  // Numbers of zero or below stand for no window and are not looked up; an event can also exist
  // before there is an application.
  if (app == nullptr || windowNumber_ <= 0) return nullptr;
  return app->windowWithWindowNumber(windowNumber_);
}

double Event::systemUptime() {
  // A steady clock does not jump when the wall clock is set, so differences between timestamps
  // stay meaningful.
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double>(now).count();
}

std::shared_ptr<foundation::Object> Event::addLocalMonitorForEvents(EventMask mask,
                                                                    MonitorHandler handler) {
  foundation::checkMainThread("+[NSEvent addLocalMonitorForEventsMatchingMask:handler:]");
  // Each call makes its own entry, so adding the same handler twice runs it twice and needs two
  // removals, one per token.
  auto monitor = std::make_shared<Monitor>(mask, std::move(handler));
  monitors().push_back(monitor);
  return monitor;
}

void Event::removeMonitor(const std::shared_ptr<foundation::Object>& monitor) {
  foundation::checkMainThread("+[NSEvent removeMonitor:]");
  // Compares pointers, so null, an unknown token or one already removed leaves the list as it is.
  std::erase_if(monitors(), [&](const auto& m) { return m == monitor; });
}

namespace detail {

std::shared_ptr<Event> runLocalMonitors(std::shared_ptr<Event> event) {
  // Iterates over a copy, since a handler may add or remove monitors and would otherwise
  // invalidate the loop. The copy also keeps a handler alive while it removes itself. Changes take
  // effect from the next event: a monitor removed during this pass is still called in it, and a
  // new one is not.
  auto list = monitors();
  for (const auto& monitor : list) {
    if (!event) break;
    // The type is read afresh for each monitor because an earlier one may have substituted another
    // event. A keyDown (10) tests bit 1 << 10, that is 1024.
    if ((monitor->mask & eventMaskFromType(event->type())) == 0) continue;
    // The returned event replaces the current one for the monitors that follow; null ends the loop
    // at its next turn and is returned to the caller.
    event = monitor->handler(event);
  }
  return event;
}

void removeAllMonitors() { monitors().clear(); }

}  // namespace detail
}  // namespace platform::appkit
