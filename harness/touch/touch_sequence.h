// One synthesized finger: the UITouch and the IOKit digitizer event UIKit makes for a hardware
// touch, handed to the application's own event dispatch for each phase (down, moves, up); and
// typing through the system keyboard's implementation object. The private machinery is looked
// up by name; what is missing is said in words. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/cg/geometry.h"
#include "platform/foundation/object.h"

namespace platform::uikit {
class Touch;
class Window;
}  // namespace platform::uikit

class __attribute__((visibility("default"))) OculetTouchSequence
    : public platform::foundation::Object {
 public:
  // None when touches can be synthesized, else what is missing.
  static std::optional<std::string> unavailableReason();
  // Delivers the touch-down at `point` (window coordinates); null when touches can't be made.
  static std::shared_ptr<OculetTouchSequence> initWithWindow(
      const std::shared_ptr<platform::uikit::Window>& window, platform::cg::Point point);
  void moveTo(platform::cg::Point point);
  void end();

  std::string_view className() const override { return "OculetTouchSequence"; }

 private:
  void deliver();
  std::shared_ptr<platform::uikit::Touch> _touch;
};

// Types `text` (UTF-8) through the active keyboard; false when no keyboard took it.
extern "C" __attribute__((visibility("default"))) bool OculetKeyboardType(const char* text);
