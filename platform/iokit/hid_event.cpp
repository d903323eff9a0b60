/*
 * Implements a C interface for building touch events as reference-counted objects, leaving a text
 * record of the calls. The create functions format their arguments into one line, which make()
 * both records and stores in the new event. The other two functions turn the opaque reference back
 * into that object and change its fields or children.
 */
#include "platform/iokit/hid_event.h"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/object.h"
#include "platform/foundation/thread.h"

namespace {

using platform::foundation::Id;

// One event as IOKit keeps it: what it was made with, its integer fields and its children.
class HIDEvent : public platform::foundation::Object {
 public:
  explicit HIDEvent(std::string what) : description(std::move(what)) {}
  std::string description;
  // Holds the last value set for each field; setting a field again replaces it.
  std::map<IOHIDEventField, int> fields;
  std::vector<Id> children;
  std::string_view className() const override { return "__IOHIDEvent"; }
};

// The text is recorded first, as a copy, because the next step moves it into the event.
IOHIDEventRef make(std::string description) {
  platform::foundation::record(description);
  auto event = std::make_shared<HIDEvent>(std::move(description));
  // The local shared pointer goes away on return, so the retained reference handed to the caller
  // is what keeps the event alive. The cast drops const because IOHIDEventRef points to a
  // non-const type.
  return static_cast<IOHIDEventRef>(const_cast<void*>(platform::foundation::bridgeRetained(event)));
}

// The reference is read as an Object address and only then cast down to HIDEvent. Neither cast
// checks the type, so the reference must come from make(), and callers test for null beforehand.
HIDEvent* event(IOHIDEventRef ref) {
  return static_cast<HIDEvent*>(reinterpret_cast<platform::foundation::Object*>(ref));
}

}  // namespace

extern "C" {

// Default visibility together with C linkage keeps the plain function name findable by a symbol
// lookup at run time, even in a build that hides symbols by default. The Boolean arguments are
// unsigned char, which fmt prints as numbers, so a touch of 1 reads "touch=1".
__attribute__((visibility("default"))) IOHIDEventRef IOHIDEventCreateDigitizerEvent(
    CFAllocatorRef allocator, std::uint64_t timeStamp, std::uint32_t type, std::uint32_t index,
    std::uint32_t identity, std::uint32_t eventMask, std::uint32_t buttonMask, IOHIDFloat x,
    IOHIDFloat y, IOHIDFloat z, IOHIDFloat tipPressure, IOHIDFloat barrelPressure, Boolean range,
    Boolean touch, IOOptionBits options) {
  return make(fmt::format(
      "IOHIDEventCreateDigitizerEvent allocator={} time={} type={} index={} identity={} mask={} "
      "buttons={} x={} y={} z={} tip={} barrel={} range={} touch={} options={}",
      allocator == nullptr ? "default" : "other", timeStamp, type, index, identity, eventMask,
      buttonMask, x, y, z, tipPressure, barrelPressure, range, touch, options));
}

// Takes no transducer type or button mask, so its line has neither. The line starts with the
// function's own name, which lets a prefix search tell the two kinds of creation apart.
__attribute__((visibility("default"))) IOHIDEventRef
IOHIDEventCreateDigitizerFingerEventWithQuality(
    CFAllocatorRef allocator, std::uint64_t timeStamp, std::uint32_t index, std::uint32_t identity,
    std::uint32_t eventMask, IOHIDFloat x, IOHIDFloat y, IOHIDFloat z, IOHIDFloat tipPressure,
    IOHIDFloat twist, IOHIDFloat minorRadius, IOHIDFloat majorRadius, IOHIDFloat quality,
    IOHIDFloat density, IOHIDFloat irregularity, Boolean range, Boolean touch,
    IOOptionBits options) {
  return make(fmt::format(
      "IOHIDEventCreateDigitizerFingerEventWithQuality allocator={} time={} index={} identity={} "
      "mask={} x={} y={} z={} tip={} twist={} minor={} major={} quality={} density={} "
      "irregularity={} range={} touch={} options={}",
      allocator == nullptr ? "default" : "other", timeStamp, index, identity, eventMask, x, y, z,
      tipPressure, twist, minorRadius, majorRadius, quality, density, irregularity, range, touch,
      options));
}

__attribute__((visibility("default"))) void IOHIDEventSetIntegerValue(IOHIDEventRef ref,
                                                                      IOHIDEventField field,
                                                                      int value) {
  // A null reference is ignored before anything is recorded, so such a call leaves no trace.
  if (ref == nullptr) return;
  // The field is written in hexadecimal with its prefix: 0xB0019 set to 1 reads "field=0xb0019
  // value=1".
  platform::foundation::record(
      fmt::format("IOHIDEventSetIntegerValue field={:#x} value={}", field, value));
  event(ref)->fields[field] = value;
}

__attribute__((visibility("default"))) void IOHIDEventAppendEvent(IOHIDEventRef parent,
                                                                  IOHIDEventRef child,
                                                                  IOOptionBits options) {
  if (parent == nullptr || child == nullptr) return;
  platform::foundation::record(fmt::format("IOHIDEventAppendEvent options={}", options));
  // Children keep the order of the calls, and appending the same child twice lists it twice.
  event(parent)->children.push_back(platform::foundation::bridge(child));
}

}  // extern "C"
