// Screenshots drawn by the views, in process: image sizes, crops widened to whole pixels, the
// window's background under transparent views, and the visual-effect repaint.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "mac/mac_platform.h"
#include "mac/screenshots.h"
#include "mac/tree_walk.h"
#include "platform/appkit/appearance.h"
#include "platform/appkit/application.h"
#include "platform/appkit/color.h"
#include "platform/appkit/visual_effect_view.h"
#include "platform/appkit/window.h"
#include "platform/switches.h"
#include "support/flipped_view.h"

namespace {

using namespace platform;
using cg::Rect;
using Oculet::MacPlatform;

using oculet_test::FlippedView;

// Width and height from a PNG's header.
std::pair<std::uint32_t, std::uint32_t> pngSize(const Oculet::Bytes& png) {
  // PNG stores its integers with the highest byte first. The at calls throw on data that is too
  // short instead of reading past it.
  auto be = [&](std::size_t at) {
    return (std::uint32_t{png.at(at)} << 24) | (std::uint32_t{png.at(at + 1)} << 16) |
           (std::uint32_t{png.at(at + 2)} << 8) | png.at(at + 3);
  };
  // Eight signature bytes, then the first chunk's length and type at four bytes each, put the
  // width at 16 and the height at 20.
  return {be(16), be(20)};
}

std::string pixel(const cg::Image& image, std::size_t x, std::size_t y) {
  // Rows are stepped by bytesPerRow because they may be padded beyond four bytes a pixel. The
  // coordinates must lie inside the image; nothing checks them here.
  const std::uint8_t* p = image.data().data() + y * image.bytesPerRow() + x * 4;
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", p[0], p[1], p[2], p[3]);
  return text;
}

// Resets the process-wide switches before and after each test so that no setting leaks into the
// next. A test has to call open before it uses window or content, which are null until then.
class HarnessScreenshots : public ::testing::Test {
 protected:
  void SetUp() override {
    switches::resetAll();
    appkit::Application::sharedApplication().finishLaunching();
  }
  void TearDown() override {
    window.reset();
    switches::resetAll();
  }
  void open(double width, double height) {
    window =
        appkit::Window::make(Rect::make(100, 100, width, height), appkit::windowStyleMaskTitled);
    content = std::make_shared<FlippedView>(Rect::make(0, 0, width, height));
    window->setContentView(content);
    window->makeKeyAndOrderFront();
  }

  std::shared_ptr<MacPlatform> mac = std::make_shared<MacPlatform>();
  std::shared_ptr<appkit::Window> window;
  std::shared_ptr<FlippedView> content;
};

TEST_F(HarnessScreenshots, SizesRoundHalvesAwayFromZero) {
  open(801, 600);
  // 801 * 0.5 is 400.5, which rounds up to 401.
  auto image = Oculet::Mac::render(*window, 0.5);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 401u);
  EXPECT_EQ(image->height(), 300u);
  // A width of zero still gives an image one pixel wide; the height is 20 * 2.
  content->setFrameSize({0, 20});
  image = Oculet::Mac::render(*window, 2);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 1u);
  EXPECT_EQ(image->height(), 40u);
}

TEST_F(HarnessScreenshots, CropsWidenToWholePixels) {
  open(200, 100);
  auto element = appkit::AccessibilityElement::make("AXButton", "Odd");
  // Accessibility frames are in screen coordinates, so the rectangle goes from the view to the
  // window (the null target) and then to the screen.
  element->setAccessibilityFrame(window->convertRectToScreen(
      content->convertRectToView(Rect::make(10.3, 5, 10.3, 10), nullptr)));
  content->setAccessibilityChildren(std::vector<foundation::Id>{element});
  const Oculet::Tree tree = Oculet::Mac::build(*window);
  ASSERT_EQ(tree.root->children.size(), 1u);
  const std::string id = tree.root->children[0]->id;
  // At scale 2, 10.3 to 20.6 points cover pixels 20 to 42.
  auto png = mac->screenshot(std::nullopt, id, 2);
  ASSERT_TRUE(png) << png.error().message;
  // The edges 20.6 and 41.2 widen to 20 and 42, hence 22 wide; rounding the width of 20.6 alone
  // would give 21. Vertically 10 to 30 is already whole.
  EXPECT_EQ(pngSize(*png), (std::pair<std::uint32_t, std::uint32_t>{22, 20}));
}

TEST_F(HarnessScreenshots, BackgroundAndVisualEffectRepaint) {
  open(100, 100);
  window->setBackgroundColor(appkit::Color::colorWithHex(0x336699));
  auto frost = std::make_shared<appkit::VisualEffectView>(Rect::make(0, 0, 50, 20));
  content->addSubview(frost);
  auto image = Oculet::Mac::render(*window, 1);
  ASSERT_TRUE(image);
  // Transparent areas show the window's own background colour.
  EXPECT_EQ(pixel(*image, 90, 90), "#336699FF");
  // The visual-effect view, at the top of the flipped content, is repainted from its layer.
  EXPECT_NE(pixel(*image, 10, 5), "#336699FF");
  // This point lies below the 20-point strip, so the repaint must stay within the view's own
  // frame.
  EXPECT_EQ(pixel(*image, 10, 50), "#336699FF");
}

TEST_F(HarnessScreenshots, DarkWindowsDrawTheirDarkBackground) {
  open(40, 40);
  const std::string light = pixel(*Oculet::Mac::render(*window, 1), 5, 5);
  window->setAppearance(appkit::Appearance::appearanceNamed(appkit::appearanceNameDarkAqua));
  const std::string dark = pixel(*Oculet::Mac::render(*window, 1), 5, 5);
  EXPECT_NE(light, dark);
  // The text is #RRGGBBAA, so position 7 starts the alpha byte.
  EXPECT_EQ(dark.substr(7), "FF") << "never transparent";
}

}  // namespace
