// IOKit's HID event functions that make digitizer (touch) events, as the Simulator's IOKit
// exports them. They live in a stand-in image of their own, libOculetIOKit.so, which
// `dyld::open` loads for "/System/Library/Frameworks/IOKit.framework/IOKit"; only then does
// the default symbol scope find them. Each call is recorded with every argument it was given.
// Events are platform objects: the caller owns the one reference a Create function returns and
// gives it back with `foundation::release` (CFRelease).
#pragma once

#include <cstdint>

extern "C" {

typedef struct __IOHIDEvent* IOHIDEventRef;
typedef const void* CFAllocatorRef;
typedef double IOHIDFloat;
typedef unsigned char Boolean;
typedef std::uint32_t IOOptionBits;
typedef std::uint32_t IOHIDEventField;

// kIOHIDDigitizerTransducerTypeHand, the digitizer event masks and the display-integrated field.
enum : std::uint32_t {
  kIOHIDDigitizerTransducerTypeHand = 3,
  kIOHIDDigitizerEventRange = 1,
  kIOHIDDigitizerEventTouch = 2,
  kIOHIDDigitizerEventPosition = 4,
  kIOHIDEventFieldDigitizerIsDisplayIntegrated = 0xB0019,
};

IOHIDEventRef IOHIDEventCreateDigitizerEvent(CFAllocatorRef allocator, std::uint64_t timeStamp,
                                             std::uint32_t type, std::uint32_t index,
                                             std::uint32_t identity, std::uint32_t eventMask,
                                             std::uint32_t buttonMask, IOHIDFloat x, IOHIDFloat y,
                                             IOHIDFloat z, IOHIDFloat tipPressure,
                                             IOHIDFloat barrelPressure, Boolean range,
                                             Boolean touch, IOOptionBits options);
IOHIDEventRef IOHIDEventCreateDigitizerFingerEventWithQuality(
    CFAllocatorRef allocator, std::uint64_t timeStamp, std::uint32_t index, std::uint32_t identity,
    std::uint32_t eventMask, IOHIDFloat x, IOHIDFloat y, IOHIDFloat z, IOHIDFloat tipPressure,
    IOHIDFloat twist, IOHIDFloat minorRadius, IOHIDFloat majorRadius, IOHIDFloat quality,
    IOHIDFloat density, IOHIDFloat irregularity, Boolean range, Boolean touch,
    IOOptionBits options);
void IOHIDEventSetIntegerValue(IOHIDEventRef event, IOHIDEventField field, int value);
void IOHIDEventAppendEvent(IOHIDEventRef parent, IOHIDEventRef child, IOOptionBits options);

}  // extern "C"
