// Switches that make one platform operation fail the way the platform documents its failure
// (a nil result): for tests of the callers' failure paths. In-process through `setFailing`, and
// for child processes through OCULET_PLATFORM_FAILURES, a comma-separated list of the names
// below, read on first use.
#pragma once

#include <optional>
#include <string_view>

namespace platform::switches {

enum class Failure {
  bitmapImageRep,       // "bitmap-image-rep": NSBitmapImageRep's initialisers give nil
  bitmapContext,        // "bitmap-context": CGBitmapContextCreate gives NULL
  imageCrop,            // "image-crop": CGImageCreateWithImageInRect gives NULL
  pngEncoding,          // "png-encoding": representationUsingType: gives nil
  keyEvent,             // "key-event": NSEvent's key-event factory gives nil
  mouseEvent,           // "mouse-event": NSEvent's mouse-event factory gives nil
  deviceRGBConversion,  // "device-rgb": colorUsingColorSpace: gives nil
};

bool failing(Failure failure);
void setFailing(Failure failure, bool fails);
// Back to what the environment says.
void resetFailures();
std::optional<Failure> failureNamed(std::string_view name);

}  // namespace platform::switches
