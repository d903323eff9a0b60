// The macOS change signature: what changes it and what leaves it alone.
#include <gtest/gtest.h>

#include <memory>

#include "mac/mac_platform.h"
#include "platform/appkit/application.h"
#include "platform/appkit/button.h"
#include "platform/appkit/window.h"
#include "platform/switches.h"

namespace {

using namespace platform;
using cg::Rect;

// Shows one window with a checkbox, so that each test changes a single property and compares
// signatures before and after.
class HarnessChangeSignature : public ::testing::Test {
 protected:
  void SetUp() override {
    switches::resetAll();
    appkit::Application::sharedApplication().finishLaunching();
    window = appkit::Window::make(Rect::make(100, 100, 300, 200), appkit::windowStyleMaskTitled);
    box = appkit::Button::checkboxWithTitle("Tick");
    box->setFrame(Rect::make(10, 10, 80, 18));
    window->contentView()->addSubview(box);
    window->makeKeyAndOrderFront();
  }
  void TearDown() override {
    // Released before the switches are reset, not later with the fixture's other members.
    window.reset();
    switches::resetAll();
  }
  // An absent signature throws here, so two missing values can't pass as equal.
  std::int64_t signature() { return mac.changeSignature().value(); }

  Oculet::MacPlatform mac;
  std::shared_ptr<appkit::Window> window;
  std::shared_ptr<appkit::Button> box;
};

TEST_F(HarnessChangeSignature, ButtonStateEnabledAndText) {
  const auto start = signature();
  EXPECT_EQ(signature(), start);
  box->setState(appkit::controlStateValueOn);
  const auto on = signature();
  EXPECT_NE(on, start);
  box->setState(appkit::controlStateValueOff);
  // Back to the first value: the signature follows the present state, not the number of changes.
  EXPECT_EQ(signature(), start);
  box->setEnabled(false);
  EXPECT_NE(signature(), start);
  // Enabled again first, so that only the typed text can account for the last difference.
  box->setEnabled(true);
  box->setStringValue("typed");
  EXPECT_NE(signature(), start);
}

TEST_F(HarnessChangeSignature, MovingAndRetitlingLeaveItAlone) {
  const auto start = signature();
  window->setFrameOrigin({300, 300});
  window->setTitle("Other");
  EXPECT_EQ(signature(), start);
  // Only the width differs, 320 against 300; size counts where position doesn't.
  window->setContentSize({320, 200});
  EXPECT_NE(signature(), start);
}

}  // namespace
