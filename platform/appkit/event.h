// Events as the application's event queue holds them, and local event monitors.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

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
constexpr EventMask eventMaskFromType(EventType type) {
  return 1ull << static_cast<int>(type);
}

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
};

namespace detail {
// Runs the local monitors over `event`; nullptr when one of them dropped it.
std::shared_ptr<Event> runLocalMonitors(std::shared_ptr<Event> event);
void removeAllMonitors();
}  // namespace detail

}  // namespace platform::appkit
