// Screens in global coordinates: the origin is the bottom-left corner of the primary screen (the
// first of the list, the one with the menu bar), y grows upwards, and other screens sit around it.
// A visible frame leaves out the menu bar and the Dock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/cg/geometry.h"
#include "platform/foundation/object.h"

namespace platform::appkit {

class Screen : public foundation::Object {
 public:
  // The primary screen first; empty when the system has no screen.
  static std::vector<std::shared_ptr<Screen>> screens();
  // The screen of the key window, else the primary screen; none without screens.
  static std::shared_ptr<Screen> mainScreen();

  cg::Rect frame() const { return frame_; }
  cg::Rect visibleFrame() const { return visibleFrame_; }
  double backingScaleFactor() const { return scale_; }
  const std::string& localizedName() const { return name_; }
  std::uint32_t displayID() const { return displayID_; }
  std::string_view className() const override { return "NSScreen"; }

  Screen(cg::Rect frame, cg::Rect visibleFrame, double scale, std::string name,
         std::uint32_t displayID)
      : frame_(frame),
        visibleFrame_(visibleFrame),
        scale_(scale),
        name_(std::move(name)),
        displayID_(displayID) {}

 private:
  cg::Rect frame_;
  cg::Rect visibleFrame_;
  double scale_;
  std::string name_;
  std::uint32_t displayID_;
};

}  // namespace platform::appkit

namespace platform::switches {

struct ScreenSpec {
  cg::Rect frame;
  cg::Rect visibleFrame;
  double backingScaleFactor = 2.0;
  std::string name = "Display";
};

// The default is one 1440 x 900 screen with a 25-point menu bar and the Dock hidden:
// frame (0, 0, 1440, 900), visible frame (0, 0, 1440, 875), scale 2.
void setScreens(std::vector<ScreenSpec> screens);
void resetScreens();

}  // namespace platform::switches
