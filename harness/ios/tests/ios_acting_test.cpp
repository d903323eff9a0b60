// Acting in process: which scroll view a scroll moves, and where a press's touch lands.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/params.h"
#include "ios/act.h"
#include "ios/walk_context.h"
#include "platform/switches.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/window.h"

namespace {

namespace uikit = platform::uikit;
using Oculet::Node;
using R = platform::cg::Rect;

class IOSActingInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    scene = uikit::WindowScene::make();
    window = uikit::Window::make(R::make(0, 0, 390, 844), scene);
  }
  template <typename T>
  std::shared_ptr<T> add(uikit::View& parent, R frame, std::string id) {
    auto view = uikit::makeView<T>(frame);
    view->setAccessibilityIdentifier(std::move(id));
    parent.addSubview(view);
    return view;
  }
  static std::shared_ptr<Node> nodeOf(const std::shared_ptr<uikit::View>& view, std::string role,
                                      R frame) {
    auto node = Node::make(std::move(role), frame);
    node->id = view->accessibilityIdentifier().value_or("");
    node->element = Oculet::IOS::refOf(view);
    return node;
  }
  std::string chosen(Node* node) {
    auto found = Oculet::IOS::findScrollView(node, window);
    if (!found) return found.error().kind + ": " + found.error().message;
    return (*found)->accessibilityIdentifier().value_or("?");
  }

  std::shared_ptr<uikit::WindowScene> scene;
  std::shared_ptr<uikit::Window> window;
};

TEST_F(IOSActingInProcess, TheScrollViewAScrollMoves) {
  EXPECT_EQ(chosen(nullptr), "unsupported: no scroll view on screen");
  // Larger than the two that count, but hidden, nearly transparent, inside a hidden view, or
  // not scrolling.
  add<uikit::ScrollView>(*window, R::make(0, 0, 390, 400), "hidden")->setHidden(true);
  auto faint = add<uikit::View>(*window, R::make(0, 0, 390, 400), "faint");
  faint->setAlpha(0.005);
  add<uikit::ScrollView>(*faint, R::make(0, 0, 390, 400), "inFaint");
  auto veiled = add<uikit::View>(*window, R::make(0, 0, 390, 400), "veiled");
  veiled->setHidden(true);
  add<uikit::ScrollView>(*veiled, R::make(0, 0, 390, 400), "inHidden");
  auto still = add<uikit::ScrollView>(*window, R::make(0, 400, 390, 400), "still");
  still->setScrollEnabled(false);
  // Of two with the same visible area the first in the walk wins; a third reaches past the
  // window's edge and shows less.
  add<uikit::ScrollView>(*window, R::make(0, 800, 100, 40), "first");
  add<uikit::ScrollView>(*window, R::make(100, 800, 100, 40), "second");
  add<uikit::ScrollView>(*window, R::make(300, 800, 200, 40), "clipped");
  EXPECT_EQ(chosen(nullptr), "first");

  // With a node: its own scroll view even when it does not scroll.
  EXPECT_EQ(chosen(nodeOf(still, "scrollview", still->frame()).get()), "still");
  // A label in one scroll view whose centre lies under another: the one hit wins.
  auto label = add<uikit::Label>(*still, R::make(20, 20, 100, 30), "label");
  auto over = add<uikit::ScrollView>(*window, R::make(0, 410, 200, 60), "over");
  EXPECT_EQ(chosen(nodeOf(label, "text", R::make(20, 420, 100, 30)).get()), "over");
  over->removeFromSuperview();
  EXPECT_EQ(chosen(nodeOf(label, "text", R::make(20, 420, 100, 30)).get()), "still");
  auto loose = add<uikit::Label>(*window, R::make(250, 300, 100, 30), "loose");
  auto node = nodeOf(loose, "text", loose->frame());
  node->name = "Loose";
  EXPECT_EQ(chosen(node.get()), "unsupported: text \"Loose\" is not in a scroll view");
}

TEST_F(IOSActingInProcess, APressTouchesTheActivationPointOnlyNearTheVisiblePart) {
  // A button half beyond the window's right edge: its visible part is (350, 100, 40, 40).
  auto button = add<uikit::Button>(*window, R::make(350, 100, 80, 40), "half");
  int taps = 0;
  button->addAction(uikit::controlEvent::touchUpInside,
                    [&](uikit::Control&, uikit::ControlEvents) { ++taps; });
  auto node = nodeOf(button, "button", button->frame());
  node->view = node->element;
  struct Case {
    platform::cg::Point activation;
    std::string detail;
  };
  const Case cases[] = {
      {{360.9, 110.5}, "tapped button at (360, 110)"},
      // Within a point of the visible part, beyond the window's edge.
      {{390.75, 139.5}, "tapped button at (390, 139)"},
      // Further out: the centre of the visible part.
      {{420, 120}, "tapped button at (370, 120)"},
      {{360, 141.5}, "tapped button at (370, 120)"},
  };
  for (const Case& c : cases) {
    button->setAccessibilityActivationPoint(c.activation);
    auto pressed = Oculet::IOS::press(*node, window);
    ASSERT_TRUE(pressed) << pressed.error().message;
    EXPECT_EQ(*pressed, c.detail) << c.activation.x << ", " << c.activation.y;
  }
  EXPECT_EQ(taps, 3) << "the touch at the window's edge lands on no view";
}

// The focusing tap goes to a field that is not yet first responder, and only to such a field.
TEST_F(IOSActingInProcess, AFieldAlreadyFocusedIsNotTappedAgain) {
  namespace switches = platform::switches;
  auto field = add<uikit::TextField>(*window, R::make(20, 100, 200, 30), "field");
  window->makeKeyAndVisible();
  auto node = nodeOf(field, "textfield", field->frame());
  switches::clearJournal();
  EXPECT_EQ(Oculet::IOS::fill(*node, "one", window), "typed 3 characters into UITextField");
  EXPECT_TRUE(switches::journalHas("sendEvent: phase 0 at (120, 115) to UITextField"));
  EXPECT_TRUE(field->isFirstResponder());
  switches::clearJournal();
  EXPECT_EQ(Oculet::IOS::fill(*node, "", window), "typed 0 characters into UITextField");
  EXPECT_FALSE(switches::journalHas("sendEvent:"));
  EXPECT_EQ(field->text().value_or("?"), "");
  field->resignFirstResponder();
}

TEST(IOSNumberTexts, WholeTruncatedTowardZeroAndDoublesAsThePlatformPrintsThem) {
  const std::pair<double, std::string> whole[] = {{12.9, "12"},      {-0.5, "0"},  {-3.7, "-3"},
                                                  {0, "0"},          {480, "480"}, {1e23, "1e23"},
                                                  {-1e308, "-1e308"}};
  for (const auto& [value, text] : whole) EXPECT_EQ(Oculet::wholeText(value), text) << value;
  const std::pair<double, std::string> doubles[] = {{1e23, "1e23"}, {1e308, "1e308"},
                                                    {0.1, "0.1"},   {12.75, "12.75"},
                                                    {-50, "-50.0"}, {100, "100.0"}};
  for (const auto& [value, text] : doubles) EXPECT_EQ(Oculet::doubleText(value), text) << value;
}

}  // namespace
