// The UIKit-like toolkit: geometry and hit testing in its flipped coordinates, animations that
// end on the run loop, secure fields, drawing through the image renderer, and the private
// images that the accessibility switch opens.
#include <gtest/gtest.h>

#include "platform/dyld/images.h"
#include "platform/switches.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/graphics.h"
#include "platform/uikit/window.h"

namespace {

using namespace platform;
using R = cg::Rect;

class UIKit : public ::testing::Test {
 protected:
  void SetUp() override { switches::resetAll(); }
  void TearDown() override { switches::resetAll(); }
};

TEST_F(UIKit, GeometryAndHitTesting) {
  auto window = uikit::Window::make(R::make(0, 100, 390, 600), nullptr);
  auto scroll = uikit::makeView<uikit::ScrollView>(R::make(10, 20, 200, 100));
  window->addSubview(scroll);
  auto label = uikit::makeView<uikit::Label>(R::make(5, 50, 100, 20));
  scroll->addSubview(label);
  scroll->setContentOffset({0, 30});
  EXPECT_EQ(label->convertRectToWindow(label->bounds()), R::make(15, 40, 100, 20));
  EXPECT_EQ(label->accessibilityFrame(), R::make(15, 140, 100, 20));
  // The label takes no touches: its superview does.
  EXPECT_EQ(window->hitTest({20, 45}), scroll);
  label->setUserInteractionEnabled(true);
  EXPECT_EQ(window->hitTest({20, 45}), label);
  EXPECT_TRUE(label->isDescendantOfView(window.get()));
  EXPECT_EQ(window->hitTest({300, 500}), window);
  EXPECT_EQ(window->hitTest({300, 700}), nullptr);
}

TEST_F(UIKit, ASubviewOutlivesItsSuperview) {
  auto child = uikit::View::make(R::make(0, 0, 10, 10));
  {
    auto parent = uikit::View::make(R::make(0, 0, 100, 100));
    parent->addSubview(child);
    EXPECT_EQ(child->layer().superlayer(), &parent->layer());
  }
  EXPECT_EQ(child->superview(), nullptr);
  EXPECT_EQ(child->layer().superlayer(), nullptr);
  auto other = uikit::View::make(R::make(0, 0, 100, 100));
  other->addSubview(child);
  EXPECT_EQ(child->layer().superlayer(), &other->layer());
}

TEST_F(UIKit, AnimationsEndOnTheRunLoop) {
  auto view = uikit::View::make(R::make(0, 0, 10, 10));
  uikit::View::animateWithDuration(0.05, [&] { view->setAlpha(0.5); });
  EXPECT_EQ(view->layer().animationKeys(), std::vector<std::string>{"opacity"});
  EXPECT_TRUE(switches::spinUntil([&] { return view->layer().animationKeys().empty(); }, 5));
  auto spinner = uikit::makeView<uikit::ActivityIndicatorView>(R::make(0, 0, 20, 20));
  spinner->startAnimating();
  EXPECT_FALSE(switches::spinUntil([&] { return spinner->layer().animationKeys().empty(); }, 0.2));
  spinner->stopAnimating();
  EXPECT_TRUE(spinner->layer().animationKeys().empty());
}

TEST_F(UIKit, SecureFieldsAnswerWithBullets) {
  auto field = uikit::makeView<uikit::TextField>(R::make(0, 0, 100, 30));
  field->setText("h\u00e9llo");
  EXPECT_EQ(field->accessibilityValue(), "h\u00e9llo");
  field->setSecureTextEntry(true);
  EXPECT_EQ(field->accessibilityValue(), "\u2022\u2022\u2022\u2022\u2022");
}

TEST_F(UIKit, TheRendererDrawsAtItsScale) {
  auto window = uikit::Window::make(R::make(0, 0, 100, 50), nullptr);
  auto box = uikit::View::make(R::make(10, 10, 20, 10));
  box->setBackgroundColor(uikit::Color::rgb(1, 0, 0));
  window->addSubview(box);
  uikit::GraphicsImageRenderer renderer(R::make(0, 0, 100, 50), {2, false});
  auto image = renderer.image([&](cg::Context&) { window->drawViewHierarchyInRect(window->bounds(), true); });
  ASSERT_TRUE(image);
  const auto& pixels = *image->CGImage();
  EXPECT_EQ(pixels.width(), 200u);
  EXPECT_EQ(pixels.height(), 100u);
  auto at = [&](std::size_t x, std::size_t y) {
    const std::uint8_t* p = pixels.data().data() + y * pixels.bytesPerRow() + x * 4;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  // The top-left corner of the box, y downwards.
  EXPECT_EQ(at(20, 20), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(at(19, 20), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(at(59, 39), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(at(60, 40), (std::vector<int>{0, 0, 0, 0}));
  auto png = uikit::pngData(*image);
  ASSERT_TRUE(png);
  EXPECT_EQ((*png)[1], 'P');
}

TEST_F(UIKit, PrivateImagesOpenByPathUnlessTakenAway) {
  const char* utilities =
      "/System/Library/PrivateFrameworks/AccessibilityUtilities.framework/AccessibilityUtilities";
  EXPECT_NE(dyld::open(utilities), nullptr);
  EXPECT_EQ(dyld::open("/usr/lib/libNothing.dylib"), nullptr);
  void* library = dyld::open("/usr/lib/libAccessibility.dylib");
  ASSERT_NE(library, nullptr);
  EXPECT_NE(dyld::symbol(library, "_AXSSetAutomationEnabled"), nullptr);
  EXPECT_EQ(dyld::symbol(library, "_AXSOther"), nullptr);
  switches::hideSymbol("_AXSSetAutomationEnabled");
  EXPECT_EQ(dyld::symbol(library, "_AXSSetAutomationEnabled"), nullptr);
  switches::removeImage(utilities);
  EXPECT_EQ(dyld::open(utilities), nullptr);
  switches::resetImages();
  EXPECT_NE(dyld::open(utilities), nullptr);
}

}  // namespace
