// Events as the application's event queue holds them, and local event monitors.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/cg/geometry.h"
#include "platform/foundation/object.h"

namespace platform::appkit {

class Window;

enum class EventType : int {
  leftMouseDown = 1,
  leftMouseUp = 2,
  rightMouseDown = 3,
  rightMouseUp = 4,
  mouseMoved = 5,
  leftMouseDragged = 6,
  rightMouseDragged = 7,
  mouseEntered = 8,
  mouseExited = 9,
  keyDown = 10,
  keyUp = 11,
  flagsChanged = 12,
  appKitDefined = 13,
  systemDefined = 14,
  applicationDefined = 15,
  periodic = 16,
  cursorUpdate = 17,
  scrollWheel = 22,
  otherMouseDown = 25,
  otherMouseUp = 26,
  otherMouseDragged = 27,
};

using EventMask = std::uint64_t;
inline constexpr EventMask eventMaskAny = ~0ull;
constexpr EventMask eventMaskFromType(EventType type) { return 1ull << static_cast<int>(type); }

enum EventModifierFlags : std::uint64_t {
  eventModifierFlagCapsLock = 1ull << 16,
  eventModifierFlagShift = 1ull << 17,
  eventModifierFlagControl = 1ull << 18,
  eventModifierFlagOption = 1ull << 19,
  eventModifierFlagCommand = 1ull << 20,
  eventModifierFlagNumericPad = 1ull << 21,
  eventModifierFlagHelp = 1ull << 22,
  eventModifierFlagFunction = 1ull << 23,
};

class Event : public foundation::Object {
 public:
  // A mouse event (the mouse-down, -up, -dragged, -moved, -entered and -exited types); null for
  // another type. `context` is ignored, as it is on the platform.
  static std::shared_ptr<Event> mouseEvent(EventType type, cg::Point location,
                                           std::uint64_t modifierFlags, double timestamp,
                                           std::int64_t windowNumber,
                                           const std::shared_ptr<foundation::Object>& context,
                                           std::int64_t eventNumber, std::int64_t clickCount,
                                           float pressure);
  // A key-down, key-up or flags-changed event; null for another type.
  static std::shared_ptr<Event> keyEvent(EventType type, cg::Point location,
                                         std::uint64_t modifierFlags, double timestamp,
                                         std::int64_t windowNumber,
                                         const std::shared_ptr<foundation::Object>& context,
                                         std::string characters,
                                         std::string charactersIgnoringModifiers, bool isARepeat,
                                         std::uint16_t keyCode);
  // A scroll-wheel event, as the event services make it: deltas in points when `precise`, else
  // in lines; positive y scrolls towards the top of the document.
  static std::shared_ptr<Event> scrollWheelEvent(cg::Point location, std::uint64_t modifierFlags,
                                                 double timestamp, std::int64_t windowNumber,
                                                 double deltaX, double deltaY, bool precise);

  // An event of a kind other than mouse and key (application-defined, periodic, ...).
  static std::shared_ptr<Event> otherEvent(EventType type, cg::Point location,
                                           std::uint64_t modifierFlags, double timestamp,
                                           std::int64_t windowNumber, std::int16_t subtype,
                                           std::int64_t data1, std::int64_t data2);

  EventType type() const { return type_; }
  // In the base coordinates of the event's window (origin at its bottom-left corner).
  cg::Point locationInWindow() const { return location_; }
  std::uint64_t modifierFlags() const { return modifierFlags_; }
  // Seconds since the system started.
  double timestamp() const { return timestamp_; }
  std::int64_t windowNumber() const { return windowNumber_; }
  // The window of the application with the event's window number, if any.
  std::shared_ptr<Window> window() const;
  std::int16_t subtype() const { return subtype_; }
  std::int64_t eventNumber() const { return eventNumber_; }
  std::int64_t clickCount() const { return clickCount_; }
  float pressure() const { return pressure_; }
  // Key events: the text the key typed with and without the modifiers, the virtual key code.
  const std::string& characters() const { return characters_; }
  const std::string& charactersIgnoringModifiers() const { return charactersIgnoringModifiers_; }
  bool isARepeat() const { return isARepeat_; }
  std::uint16_t keyCode() const { return keyCode_; }
  // Scroll-wheel events.
  double scrollingDeltaX() const { return scrollingDeltaX_; }
  double scrollingDeltaY() const { return scrollingDeltaY_; }
  bool hasPreciseScrollingDeltas() const { return precise_; }
  std::int64_t data1() const { return data1_; }
  std::int64_t data2() const { return data2_; }
  std::string_view className() const override { return "NSEvent"; }

  // Seconds since the system started, the clock of event timestamps.
  static double systemUptime();

  // Calls `handler` on the main thread for every event of `mask` the application is about to
  // dispatch; the handler returns the event to dispatch, or nullptr to drop it. The result is
  // the token for `removeMonitor`.
  using MonitorHandler = std::function<std::shared_ptr<Event>(std::shared_ptr<Event>)>;
  static std::shared_ptr<foundation::Object> addLocalMonitorForEvents(EventMask mask,
                                                                      MonitorHandler handler);
  static void removeMonitor(const std::shared_ptr<foundation::Object>& monitor);

  Event(EventType type, cg::Point location, std::uint64_t modifierFlags, double timestamp,
        std::int64_t windowNumber, std::int16_t subtype, std::int64_t data1, std::int64_t data2)
      : type_(type),
        location_(location),
        modifierFlags_(modifierFlags),
        timestamp_(timestamp),
        windowNumber_(windowNumber),
        subtype_(subtype),
        data1_(data1),
        data2_(data2) {}

 private:
  EventType type_;
  cg::Point location_;
  std::uint64_t modifierFlags_;
  double timestamp_;
  std::int64_t windowNumber_;
  std::int16_t subtype_;
  std::int64_t data1_;
  std::int64_t data2_;
  std::int64_t eventNumber_ = 0;
  std::int64_t clickCount_ = 0;
  float pressure_ = 0;
  std::string characters_;
  std::string charactersIgnoringModifiers_;
  bool isARepeat_ = false;
  std::uint16_t keyCode_ = 0;
  double scrollingDeltaX_ = 0;
  double scrollingDeltaY_ = 0;
  bool precise_ = false;
};

// The names of event types, for records ("leftMouseDown").
std::string_view eventTypeName(EventType type);

// Whether a key-down matches a key equivalent (a button's or a menu item's): the same characters
// ignoring modifiers and exactly the modifiers of `mask` among command, shift, option and
// control; an upper-case letter as the key equivalent asks for shift as well.
bool matchesKeyEquivalent(const Event& event, std::string_view keyEquivalent, std::uint64_t mask);

namespace detail {
// Runs the local monitors over `event`; nullptr when one of them dropped it.
std::shared_ptr<Event> runLocalMonitors(std::shared_ptr<Event> event);
void removeAllMonitors();
}  // namespace detail

}  // namespace platform::appkit
