// Windows, screens and views: the coordinate rules, window order and state, sheets, modal runs
// and layer backing.
#include <gtest/gtest.h>

#include "platform/appkit/application.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/run_loop.h"
#include "platform/switches.h"
#include "support/flipped_view.h"

namespace {

using namespace platform;
using appkit::Application;
using appkit::Window;
using cg::Point;
using cg::Rect;
using foundation::Date;

// The title bar in this mask adds 28 points above the content, so a content height of 300 gives a
// frame height of 328. Expected tops and sizes below count on it.
constexpr std::uint64_t titled = appkit::windowStyleMaskTitled | appkit::windowStyleMaskResizable;

using oculet_test::FlippedView;

// Differs from Panel just in the class name it reports. The window order test shows one and
// expects it in windows() but not in orderedWindows().
class ToolTipWindow : public appkit::Panel {
 public:
  using Panel::Panel;
  std::string_view className() const override { return "NSToolTipPanel"; }
};

class AppKitTest : public ::testing::Test {
 protected:
  // Screens, animation time and the journal are process-wide, so they are put back both before and
  // after a test. A changed screen list would otherwise shift the frames that the next test
  // expects.
  void SetUp() override { switches::resetAll(); }
  void TearDown() override { switches::resetAll(); }

  // Turns windows into their numbers with the order kept, so comparing two results checks
  // membership and stacking order together, and a failure prints integers instead of pointers.
  static std::vector<std::int64_t> numbers(const std::vector<std::shared_ptr<Window>>& windows) {
    std::vector<std::int64_t> out;
    for (const auto& w : windows) out.push_back(w->windowNumber());
    return out;
  }
};

TEST_F(AppKitTest, TheApplicationObjectExistsOnlyOnceAsked) {
  // shared() looks without creating, while sharedApplication() creates on first use. This check
  // has to come first, and no application object may be left over from an earlier test in the
  // process.
  EXPECT_EQ(Application::shared(), nullptr);
  auto& app = Application::sharedApplication();
  EXPECT_EQ(Application::shared(), &app);
  // Creating the object does not activate it; finishLaunching() does.
  EXPECT_FALSE(app.isActive());
  app.finishLaunching();
  EXPECT_TRUE(app.isActive());
}

TEST_F(AppKitTest, WindowFrameHoldsTheTitleBarAboveTheContent) {
  // The rectangle given to make() is the content's. The frame keeps its origin and grows upward by
  // the title bar: y stays 200 and the top moves from 500 to 528.
  auto window = Window::make(Rect::make(100, 200, 400, 300), titled);
  EXPECT_EQ(window->frame(), Rect::make(100, 200, 400, 328));
  EXPECT_EQ(window->contentView()->frame(), Rect::make(0, 0, 400, 300));
  // The frame view lives in the window's own coordinates, so its origin is (0, 0) wherever the
  // window stands on the screen.
  EXPECT_EQ(window->frameView()->frame(), Rect::make(0, 0, 400, 328));
  EXPECT_EQ(window->contentView()->superview(), window->frameView().get());
  EXPECT_EQ(window->contentView()->window(), window);
  EXPECT_EQ(window->contentRectForFrameRect(window->frame()), Rect::make(100, 200, 400, 300));
  EXPECT_EQ(window->frameView()->className(), "NSThemeFrame");

  // Without a title bar, frame and content rectangle are the same, and the window refuses key
  // status.
  auto borderless = Window::make(Rect::make(0, 0, 50, 40), appkit::windowStyleMaskBorderless);
  EXPECT_EQ(borderless->frame(), Rect::make(0, 0, 50, 40));
  EXPECT_FALSE(borderless->canBecomeKeyWindow());

  // setFrame takes the outer frame, unlike make(). The content view is resized with it: 128 - 28
  // leaves a height of 100.
  window->setFrame(Rect::make(10, 20, 300, 128));
  EXPECT_EQ(window->contentView()->frame(), Rect::make(0, 0, 300, 100));
  // Numbers rise in the order of creation, and the borderless window was made second.
  EXPECT_GT(borderless->windowNumber(), window->windowNumber());
}

TEST_F(AppKitTest, ViewConversionsFollowFlippedAndUnflippedParents) {
  auto window = Window::make(Rect::make(100, 200, 400, 300), titled);
  auto content = window->contentView();
  // An unflipped group at (10, 20) holding a flipped list at (5, 5) of size 100 x 50.
  auto group = appkit::View::make(Rect::make(10, 20, 200, 100));
  // In window coordinates the list covers x 15 to 115 and y 25 to 75: the origins (10, 20) and (5,
  // 5) add up, and the size is 100 x 50. Its own y runs down from 75.
  auto list = std::make_shared<FlippedView>(Rect::make(5, 5, 100, 50));
  // The row's y of 10 is measured in its flipped parent, from the top. It spans list y 10 to 30,
  // which is window y 65 down to 45. The row itself is unflipped, so its own y runs up again.
  auto row = appkit::View::make(Rect::make(0, 10, 100, 20));
  content->addSubview(group);
  group->addSubview(list);
  list->addSubview(row);

  // Each case is checked in both directions, with local and base naming the same spot. The view
  // pointer is borrowed from the shared pointers above, which outlive the table.
  struct Case {
    const appkit::View* view;
    Point local;
    Point base;
  };
  const Case cases[] = {
      {group.get(), {0, 0}, {10, 20}},
      {list.get(), {0, 0}, {15, 75}},  // the flipped list's origin is its top-left corner
      {list.get(), {10, 50}, {25, 25}},
      {row.get(), {0, 0}, {15, 45}},  // the row's bottom-left, 30 points below the list's top
      {row.get(), {100, 20}, {115, 65}},
  };
  for (const auto& c : cases) {
    // A null view stands for the window's base coordinates.
    EXPECT_EQ(c.view->convertPointToView(c.local, nullptr), c.base);
    EXPECT_EQ(c.view->convertPointFromView(c.base, nullptr), c.local);
  }
  EXPECT_EQ(row->convertRectToView(row->bounds(), nullptr), Rect::make(15, 45, 100, 20));
  // A converted rectangle is named by its smallest corner. In the flipped list that is the row's
  // top edge at y 10, although the row's own (0, 0) lands at y 30.
  EXPECT_EQ(row->convertRectToView(row->bounds(), list.get()), Rect::make(0, 10, 100, 20));
  // Going to the screen adds the window's origin: 15 + 100 and 45 + 200.
  EXPECT_EQ(window->convertRectToScreen(Rect::make(15, 45, 100, 20)),
            Rect::make(115, 245, 100, 20));
  EXPECT_EQ(window->convertPointFromScreen({115, 245}), (Point{15, 45}));

  // Scrolling a view moves what it shows: its bounds origin is at its frame's corner.
  list->setBoundsOrigin({0, 10});
  // List y 10 now sits at the list's top edge, window y 75. The row's bottom at list y 30 is
  // therefore 20 points below it, at 55 instead of 45.
  EXPECT_EQ(row->convertPointToView({0, 0}, nullptr), (Point{15, 55}));
}

TEST_F(AppKitTest, ScreensUseABottomLeftOriginAroundThePrimaryScreen) {
  auto screens = appkit::Screen::screens();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0]->frame(), Rect::make(0, 0, 1440, 900));
  // The visible frame leaves out the top 25 points of the default screen; the next test shows
  // titled windows being kept out of that strip.
  EXPECT_EQ(screens[0]->visibleFrame(), Rect::make(0, 0, 1440, 875));

  // A second screen above the primary one.
  switches::setScreens(
      {{Rect::make(0, 0, 1440, 900), Rect::make(0, 0, 1440, 875), 2, "Primary"},
       {Rect::make(0, 900, 1920, 1080), Rect::make(0, 900, 1920, 1080), 1, "Above"}});
  auto& app = Application::sharedApplication();
  // The main screen is the one holding the key window, and a window can be key only in an active
  // application. Without this call the mainScreen() check below would not follow the window.
  app.activateIgnoringOtherApps(true);
  auto upper = Window::make(Rect::make(50, 1400, 300, 200), titled);
  upper->makeKeyAndOrderFront();
  ASSERT_NE(upper->screen(), nullptr);
  EXPECT_EQ(upper->screen()->localizedName(), "Above");
  // The scale comes from the screen the window is on, 1 here, and not from the primary screen's 2.
  EXPECT_EQ(upper->backingScaleFactor(), 1);
  EXPECT_EQ(appkit::Screen::mainScreen()->localizedName(), "Above");
  // Top-left y as the agent sees it: the primary's top minus the frame's top, negative here.
  double primaryTop = appkit::Screen::screens()[0]->frame().maxY();
  // The frame's top is 1400 + 200 + 28 = 1628, so the result is -728: a window above the primary
  // screen has a negative top-left y.
  EXPECT_EQ(primaryTop - upper->frame().maxY(), 900 - 1628);

  // With no screens the lookups give null, even for a window that is still shown, so callers have
  // to check before using a screen.
  switches::setScreens({});
  EXPECT_TRUE(appkit::Screen::screens().empty());
  EXPECT_EQ(appkit::Screen::mainScreen(), nullptr);
  EXPECT_EQ(upper->screen(), nullptr);
}

TEST_F(AppKitTest, TitledWindowsAreKeptBelowTheMenuBarWhenShown) {
  // The frame's top starts at 800 + 100 + 28 = 928, above the visible frame's 875. Ordering the
  // window front brings it down.
  auto titledWindow = Window::make(Rect::make(0, 800, 200, 100), titled);
  titledWindow->orderFront();
  EXPECT_EQ(titledWindow->frame().maxY(), 875);
  // A borderless window is left where it was put, with its top at 900 inside the reserved strip.
  auto panel = Window::make(Rect::make(0, 850, 200, 50), appkit::windowStyleMaskBorderless);
  panel->orderFront();
  EXPECT_EQ(panel->frame().maxY(), 900);
}

TEST_F(AppKitTest, WindowOrderKeyAndVisibility) {
  auto& app = Application::sharedApplication();
  auto a = Window::make(Rect::make(0, 0, 100, 100), titled);
  auto b = Window::make(Rect::make(0, 0, 100, 100), titled);
  auto floating = Window::create<appkit::Panel>(Rect::make(0, 0, 100, 100), titled);
  auto tip = Window::create<ToolTipWindow>(Rect::make(0, 0, 10, 10), 0);
  a->orderFront();
  b->orderFront();
  floating->setFloatingPanel(true);
  floating->orderFront();
  tip->orderFront();
  // Ordering a window front again moves it above the others, which is why the expected order below
  // is a before b.
  a->orderFront();
  // orderedWindows() runs from front to back and leaves out the floating panel and the tooltip,
  // although both are shown. windows() holds all four in the order they were made, untouched by
  // the restacking.
  EXPECT_EQ(numbers(app.orderedWindows()), numbers({a, b}));
  EXPECT_EQ(numbers(app.windows()), numbers({a, b, floating, tip}));
  EXPECT_EQ(tip->className(), "NSToolTipPanel");

  // Ordered-out windows drop from the ordered list but stay in windows() until they are closed.
  b->orderBack();
  a->orderOut();
  EXPECT_EQ(numbers(app.orderedWindows()), numbers({b}));
  EXPECT_FALSE(a->isVisible());

  // Key only while the app is active and shown.
  b->makeKeyWindow();
  EXPECT_EQ(app.keyWindow(), nullptr);
  // The request made while inactive is remembered: activation makes b key with no second
  // makeKeyWindow().
  app.activateIgnoringOtherApps(true);
  EXPECT_EQ(app.keyWindow(), b);
  app.hide();
  EXPECT_TRUE(app.isHidden());
  EXPECT_FALSE(b->isVisible());
  EXPECT_EQ(app.keyWindow(), nullptr);
  // Hiding made b report itself invisible without ordering it out, so unhiding alone brings it
  // back. The application stays inactive, and so has no key window yet.
  app.unhideWithoutActivation();
  EXPECT_TRUE(b->isVisible());
  EXPECT_FALSE(app.isActive());
  EXPECT_TRUE(switches::journalHas("NSApplication unhideWithoutActivation"));

  // close() must take the window off the application's list. Once the test's own reference is
  // dropped, an expired weak pointer shows that nothing else still owns it.
  std::weak_ptr<Window> closed = a;
  a->close();
  a.reset();
  EXPECT_TRUE(closed.expired());
  EXPECT_EQ(numbers(app.windows()), numbers({b, floating, tip}));
}

TEST_F(AppKitTest, MinimisingAndRestoringTakeEffectOnTheRunLoop) {
  // Set before miniaturize() so that the waits below last about 10 milliseconds of animation.
  switches::setWindowAnimationDuration(0.01);
  auto& app = Application::sharedApplication();
  app.activateIgnoringOtherApps(true);
  auto window = Window::make(Rect::make(0, 0, 100, 100), titled);
  window->makeKeyAndOrderFront();
  // The call just starts the change, so the state still reads as before on return. Code that needs
  // the new state has to let the run loop turn first.
  window->miniaturize();
  EXPECT_FALSE(window->isMiniaturized());
  ASSERT_TRUE(switches::spinUntil([&] { return window->isMiniaturized(); }));
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(app.keyWindow(), nullptr);
  EXPECT_TRUE(app.orderedWindows().empty());

  window->deminiaturize();
  EXPECT_TRUE(window->isMiniaturized());
  // Restoring also brings key status back, since the window was key before it was minimised and
  // the application is still active.
  ASSERT_TRUE(switches::spinUntil([&] { return !window->isMiniaturized(); }));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(app.keyWindow(), window);
  EXPECT_TRUE(switches::journalHas("NSWindow deminiaturize: w"));
}

TEST_F(AppKitTest, SheetsAttachBelowTheTitleBar) {
  auto parent = Window::make(Rect::make(100, 100, 400, 300), titled);
  parent->orderFront();
  auto sheet = Window::make(Rect::make(0, 0, 200, 100), titled);
  appkit::ModalResponse seen = 0;
  // The handler writes through a reference to seen, which has to outlive the sheet. endSheet()
  // runs it before returning, so the code can be read on the next line.
  parent->beginSheet(sheet, [&](appkit::ModalResponse code) { seen = code; });
  EXPECT_EQ(parent->attachedSheet(), sheet);
  EXPECT_EQ(sheet->sheetParent(), parent);
  // The sheet's own origin is discarded. Its top goes to 428 - 28 = 400, the top of the parent's
  // content, and it is centred on x 300.
  EXPECT_EQ(sheet->frame().maxY(), parent->frame().maxY() - appkit::titleBarHeight);
  EXPECT_EQ(sheet->frame().midX(), parent->frame().midX());
  EXPECT_TRUE(sheet->isVisible());
  // The shown sheet is not counted as an ordered window of its own; the one entry is the parent.
  EXPECT_TRUE(Application::sharedApplication().orderedWindows().size() == 1);
  parent->endSheet(sheet, appkit::modalResponseOK);
  EXPECT_EQ(seen, appkit::modalResponseOK);
  EXPECT_EQ(parent->attachedSheet(), nullptr);
  EXPECT_FALSE(sheet->isVisible());
}

TEST_F(AppKitTest, ModalRunServesTheMainQueueAndStopsAfterAnEvent) {
  auto& app = Application::sharedApplication();
  auto panel = Window::make(Rect::make(0, 0, 200, 100), titled);
  std::shared_ptr<Window> seen;
  // Queued before the modal run starts and executed inside it, so this proves that the run serves
  // the main queue. The captured locals stay alive because runModalForWindow() blocks until the
  // run ends.
  dispatch::Queue::main().async([&] {
    seen = app.modalWindow();
    app.stopModalWithCode(7);
    // The stop code is looked at after an event has been handled. A block on the queue is no
    // event, so without this posted one the run would go on waiting.
    app.postEvent(
        appkit::Event::otherEvent(appkit::EventType::applicationDefined, {}, 0, 0, 0, 0, 0, 0),
        false);
  });
  EXPECT_EQ(app.runModalForWindow(panel), 7);
  EXPECT_EQ(seen, panel);
  EXPECT_EQ(app.modalWindow(), nullptr);
  // Ending the run does not take the panel off the screen; the caller has to order it out.
  EXPECT_TRUE(panel->isVisible());
}

TEST_F(AppKitTest, LayerBackedViewsMirrorTheirTreeInLayers) {
  auto root = appkit::View::make(Rect::make(0, 0, 300, 200));
  auto first = appkit::View::make(Rect::make(10, 10, 50, 50));
  auto second = appkit::Control::make(Rect::make(70, 10, 50, 20));
  root->addSubview(second);
  // Asking on the root gives the whole subtree layers, including second, which was added before
  // and never asked for one.
  root->setWantsLayer(true);
  ASSERT_NE(root->layer(), nullptr);
  ASSERT_NE(second->layer(), nullptr);
  // Added once the root already has a layer, so first must receive its own on insertion, and at
  // the matching place: below second means sublayer 0, not the end.
  root->addSubview(first, appkit::WindowOrderingMode::below, second.get());
  auto extra = quartz::TextLayer::make();
  extra->setString(std::string("label"));
  // A layer added by hand shares the list with the views' layers and must survive their
  // bookkeeping. It stays last here, and it is one of the two left after first is removed.
  root->layer()->addSublayer(extra);

  const auto& layers = root->layer()->sublayers();
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0], first->layer());
  EXPECT_EQ(layers[1], second->layer());
  EXPECT_EQ(layers[2], extra);
  EXPECT_EQ(second->layer()->frame(), Rect::make(70, 10, 50, 20));

  // Later changes to a view have to reach its existing layer, not just be copied when the layer is
  // made.
  second->setHidden(true);
  second->setAlphaValue(0.5);
  EXPECT_TRUE(second->layer()->isHidden());
  EXPECT_FLOAT_EQ(second->layer()->opacity(), 0.5f);
  // Leaving the layer-backed tree takes the view's layer away, since first never asked for one
  // itself.
  first->removeFromSuperview();
  EXPECT_EQ(first->layer(), nullptr);
  EXPECT_EQ(root->layer()->sublayers().size(), 2u);
}

}  // namespace
