/*
 * Runs MacPlatform in process against the platform layer and checks which windows it lists, in
 * what order and with what frames, how it resolves and restores them, and what it reports about
 * changes and loaded toolkits. The tests set the scene through the shared application and the
 * global switches, then compare the answers with exact titles, ids, JSON or error texts. That
 * state is shared by the whole process, so the fixture resets the switches around each test. A
 * test that needs a running app calls launched() before it makes windows; those about an app that
 * does not exist yet leave it out. Minimising and restoring take effect while the main loop runs,
 * so the tests spin it before they look at the result.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/json.h"
#include "core/images.h"
#include "core/model.h"
#include "mac/mac_platform.h"
#include "main_loop.h"
#include "platform/appkit/application.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/dispatch/queue.h"
#include "platform/dyld/images.h"
#include "platform/foundation/bundle.h"
#include "platform/switches.h"

namespace {

using namespace platform;
namespace json = oculet::json;
using appkit::Application;
using appkit::Window;
using cg::Rect;
using Oculet::HarnessError;
using Oculet::MacPlatform;
using WindowRef = MacPlatform::WindowRef;

constexpr std::uint64_t titled = appkit::windowStyleMaskTitled | appkit::windowStyleMaskResizable |
                                 appkit::windowStyleMaskMiniaturizable;

// Differs from an ordinary panel just in the class name it reports, which is enough for
// isSystemChrome to tell it from the floating panel in the order test.
class ToolTipPanel : public appkit::Panel {
 public:
  using Panel::Panel;
  std::string_view className() const override { return "NSToolTipPanel"; }
};

class HarnessMacPlatform : public ::testing::Test {
 protected:
  // A zero animation time lets windows minimise and restore without a delay; the test that checks
  // waiting sets its own duration afterwards.
  void SetUp() override {
    switches::resetAll();
    switches::setWindowAnimationDuration(0);
  }
  void TearDown() override { switches::resetAll(); }

  // Kept out of SetUp because some tests need the time before the application object exists.
  Application& launched() {
    auto& app = Application::sharedApplication();
    app.finishLaunching();
    return app;
  }
  // Orders the window to the front without making it key. A window made later therefore lies in
  // front of earlier ones of its level, and a test that needs a key window must ask for it.
  WindowRef window(const std::string& title, Rect content = Rect::make(100, 100, 300, 200)) {
    auto w = Window::make(content, titled);
    w->setTitle(title);
    w->orderFront();
    return w;
  }
  static std::vector<std::string> titles(const std::vector<WindowRef>& windows) {
    std::vector<std::string> out;
    for (const auto& w : windows) out.push_back(w->title());
    return out;
  }
  // Spins the main loop until the window reports that it is minimised. A failed ASSERT leaves just
  // this helper, not the test that called it.
  void minimize(const WindowRef& w) {
    w->miniaturize();
    ASSERT_TRUE(switches::spinUntil([&] { return w->isMiniaturized(); }));
  }

  std::shared_ptr<MacPlatform> mac = std::make_shared<MacPlatform>();
};

TEST_F(HarnessMacPlatform, Identity) {
  EXPECT_EQ(mac->platformName(), "macos");
  EXPECT_FALSE(mac->isSimulator());
}

// The floating panel leads, normal windows follow from front to back, and the plain panel comes
// after them although it was ordered front later. The tool tip, the window ordered out, the one a
// single point wide and the one without a content view appear in neither list.
TEST_F(HarnessMacPlatform, VisibleAndDrivableOrder) {
  launched();
  auto back = window("back");
  auto front = window("front");
  auto minimized = window("minimized");
  minimize(minimized);
  auto floating = appkit::Panel::create<appkit::Panel>(Rect::make(0, 0, 100, 100), titled);
  floating->setTitle("floating");
  floating->setFloatingPanel(true);
  floating->orderFront();
  auto lowPanel = appkit::Panel::create<appkit::Panel>(Rect::make(0, 0, 100, 100), titled);
  lowPanel->setTitle("panel");
  lowPanel->orderFront();
  auto tip = appkit::Panel::create<ToolTipPanel>(Rect::make(0, 0, 100, 100), titled);
  tip->setTitle("tip");
  tip->setFloatingPanel(true);
  tip->orderFront();
  auto hidden = window("ordered out");
  hidden->orderOut();
  auto thin = window("thin", Rect::make(0, 0, 1, 100));
  auto headless = window("no content");
  headless->setContentView(nullptr);

  EXPECT_EQ(titles(mac->visibleWindows()),
            (std::vector<std::string>{"floating", "front", "back", "panel"}));
  // Minimised windows come last, whatever their size.
  EXPECT_EQ(titles(mac->drivableWindows()),
            (std::vector<std::string>{"floating", "front", "back", "panel", "minimized"}));
  EXPECT_TRUE(MacPlatform::isSystemChrome(*tip));
  EXPECT_FALSE(MacPlatform::isSystemChrome(*floating));
}

TEST_F(HarnessMacPlatform, ModalWindowComesFirst) {
  auto& app = launched();
  window("main");
  auto dialog = window("dialog");
  window("top");
  std::vector<std::string> seen;
  // The block is queued first because runModalForWindow does not return until the modal session
  // ends. It therefore runs inside the session, where the list is to be read. The posted event
  // wakes the modal loop so that it notices the stop.
  dispatch::Queue::main().async([&] {
    seen = titles(mac->visibleWindows());
    app.stopModalWithCode(1);
    app.postEvent(
        appkit::Event::otherEvent(appkit::EventType::applicationDefined, {}, 0, 0, 0, 0, 0, 0),
        false);
  });
  app.runModalForWindow(dialog);
  // "dialog" lies behind "top" in the stacking order, so its first place comes from being modal.
  EXPECT_EQ(seen, (std::vector<std::string>{"dialog", "top", "main"}));
}

// launched() is left out on purpose: the queries must give empty lists and a notFound error when
// there is no application to ask.
TEST_F(HarnessMacPlatform, NoApplicationObject) {
  EXPECT_TRUE(mac->visibleWindows().empty());
  EXPECT_TRUE(mac->windows().empty());
  EXPECT_EQ(mac->resolveWindow(std::nullopt).error(),
            HarnessError::notFound("the app has no open windows"));
}

TEST_F(HarnessMacPlatform, WindowEntries) {
  launched();
  auto first = window("First", Rect::make(100, 400, 480, 320));
  auto second = window("", Rect::make(10.5, 20.25, 200, 100));
  second->makeKeyAndOrderFront();
  minimize(first);
  // Frames in points from the top of the primary screen (900 points high by default).
  const std::vector<json::Object> entries = mac->windows();
  ASSERT_EQ(entries.size(), 2u);
  // The title bar adds 28 points, so the content height of 100 becomes 128. The top edge is at
  // 20.25 + 128 = 148.25 from the bottom, and 900 - 148.25 gives y 751.75.
  EXPECT_EQ(json::dump(entries[0]), R"({"frame":{"h":128,"w":200,"x":10.5,"y":751.75},"id":"w)" +
                                        std::to_string(second->windowNumber()) +
                                        R"(","key":true,"minimized":false,"title":""})");
  // A minimised window keeps its frame in the entry: 400 + 348 = 748 from the bottom, so y is 900
  // - 748 = 152.
  EXPECT_EQ(json::dump(entries[1]), R"({"frame":{"h":348,"w":480,"x":100,"y":152},"id":"w)" +
                                        std::to_string(first->windowNumber()) +
                                        R"(","key":false,"minimized":true,"title":"First"})");
}

TEST_F(HarnessMacPlatform, FramesOnAScreenAboveThePrimaryOne) {
  // Screen rectangles count upwards from the bottom of the primary screen, so a second one
  // starting at y 800 sits right above the first.
  switches::setScreens({{Rect::make(0, 0, 1000, 800), Rect::make(0, 0, 1000, 775)},
                        {Rect::make(0, 800, 1000, 600), Rect::make(0, 800, 1000, 600)}});
  launched();
  auto top = window("top", Rect::make(0, 800, 200, 100));
  auto high = window("high", Rect::make(0, 1000, 200, 100));
  for (const auto& entry : mac->windows()) {
    const json::Value e(entry);
    if (e["title"] == json::Value("high")) {
      // Its top edge lies 328 points above the primary screen's top.
      EXPECT_EQ(e["frame"]["y"], json::Value(-328));
    }
  }
  // The primary screen's top edge is 0 when the system lists no screen.
  switches::setScreens({});
  // With no screen the result is 0 minus the window's top edge, for example -928 for "top", whose
  // frame reaches 800 + 128. The window is matched by title, so the check does not depend on which
  // entry comes first.
  const json::Value entry(mac->windows()[0]);
  const WindowRef named = entry["title"] == json::Value("top") ? top : high;
  EXPECT_EQ(entry["frame"]["y"], Oculet::wireNumber(-named->frame().maxY()));
}

TEST_F(HarnessMacPlatform, ResolvingWindows) {
  auto& app = launched();
  EXPECT_EQ(mac->resolveWindow(std::string("w9")).error(),
            HarnessError::notFound("no window \"w9\"; windows: none"));
  auto a = window("A");
  auto b = window("B \"quoted\"");
  // The sheet is not ordered front here, so it does not turn up in the window list of the error
  // below.
  auto sheet = Window::make(Rect::make(0, 0, 100, 50), titled);
  const std::string idA = MacPlatform::windowId(*a);
  const std::string idB = MacPlatform::windowId(*b);
  EXPECT_EQ(*mac->resolveWindow(idA), a);
  // The error lists the windows front first, which puts B before A, and prints titles as they are,
  // without escaping the inner quotes.
  EXPECT_EQ(mac->resolveWindow(std::string("w0")).error(),
            HarnessError::notFound("no window \"w0\"; windows: " + idB + " \"B \"quoted\"\", " +
                                   idA + " \"A\""));

  // Without an id: the key window, else the first drivable one (or its sheet).
  a->makeKeyAndOrderFront();
  EXPECT_EQ(*mac->resolveWindow(std::nullopt), a);
  // Deactivating takes the key window out of play. A is still the answer, now as the frontmost
  // drivable window.
  app.deactivate();
  EXPECT_EQ(*mac->resolveWindow(std::nullopt), a);
  b->orderFront();
  b->beginSheet(sheet);
  // Again without a key window, B comes first in the order and its attached sheet is returned in
  // its place.
  app.deactivate();
  EXPECT_EQ(*mac->resolveWindow(std::nullopt), sheet);
  b->endSheet(sheet);

  // Restoring: only with restore, and a minimised window named by its id.
  minimize(b);
  EXPECT_EQ(*mac->resolveWindow(idB, false), b);
  // The condition is never met, so this simply runs the main loop for 0.1 seconds. A restore
  // started by mistake would have time to show before the next check.
  switches::spinUntil([] { return false; }, 0.1);
  EXPECT_TRUE(b->isMiniaturized());
  // Restoring is the default when the second argument is left out. The window is returned at once
  // and may still be minimised, hence the spin that follows.
  EXPECT_EQ(*mac->resolveWindow(idB), b);
  EXPECT_TRUE(switches::spinUntil([&] { return !b->isMiniaturized(); }));
}

TEST_F(HarnessMacPlatform, FirstDrivableWindowIsRestoredOnlyAsLastChoice) {
  auto& app = launched();
  auto only = window("only");
  minimize(only);
  // Ensures that the window is found as the first drivable one and not as the key window.
  app.deactivate();
  EXPECT_EQ(*mac->resolveWindow(std::nullopt, false), only);
  switches::spinUntil([] { return false; }, 0.1);
  EXPECT_TRUE(only->isMiniaturized());
  EXPECT_EQ(*mac->resolveWindow(std::nullopt), only);
  EXPECT_TRUE(switches::spinUntil([&] { return !only->isMiniaturized(); }));
}

TEST_F(HarnessMacPlatform, ReadyWindowsUnhidesAndRestores) {
  auto& app = launched();
  auto w = window("w");
  w->makeKeyAndOrderFront();
  minimize(w);
  app.hide();
  const std::string id = MacPlatform::windowId(*w);
  // Set after minimising, so that just the restore takes time. If readyWindows returned without
  // waiting, the window would still be minimised at the later check, which does not spin first.
  switches::setWindowAnimationDuration(0.2);
  // Windows and tree leave a minimised window as it is.
  Oculet::testing::offMain([&] { mac->readyWindows(id, false); });
  EXPECT_FALSE(app.isHidden());
  EXPECT_FALSE(app.isActive());
  EXPECT_TRUE(w->isMiniaturized());
  // Screenshots and actions bring it back and wait for it.
  Oculet::testing::offMain([&] { mac->readyWindows(std::nullopt, true); });
  EXPECT_FALSE(w->isMiniaturized());
  EXPECT_TRUE(w->isVisible());
}

// No window is ever made, so readyWindows waits out its limit. The bound of 2900 milliseconds
// leaves some room for timer inaccuracy; an upper limit is not checked.
TEST_F(HarnessMacPlatform, ReadyWindowsGivesUpAfterThreeSeconds) {
  launched();
  const auto start = std::chrono::steady_clock::now();
  Oculet::testing::offMain([&] { mac->readyWindows(std::nullopt, false); });
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
}

TEST_F(HarnessMacPlatform, AccessibilityIsSwitchedOnOnceTheAppExists) {
  // Called before the application object exists, so the attribute cannot be set yet. It must also
  // not be there right after the object is made, and shows up once the main loop has run.
  mac->prepare();
  EXPECT_FALSE(mac->windows().size());
  auto& app = Application::sharedApplication();
  EXPECT_EQ(app.accessibilityAttributeValue("AXEnhancedUserInterface"), std::nullopt);
  ASSERT_TRUE(switches::spinUntil(
      [&] { return app.accessibilityAttributeValue("AXEnhancedUserInterface").has_value(); }));
  EXPECT_EQ(app.accessibilityAttributeValue("AXEnhancedUserInterface"), foundation::Value(true));
  // The first reads after the switch-on wait for the app to catch up.
  dispatch::Queue::main().async([&] {
    const auto before = foundation::Date::now();
    mac->settleAccessibility();
    // The second call follows directly, and the limit of ten seconds covers both together.
    mac->settleAccessibility();
    EXPECT_LT(foundation::Date::now().timeIntervalSinceReferenceDate() -
                  before.timeIntervalSinceReferenceDate(),
              10.0);
  });
  // Keeps the main loop running so that the queued block gets its turn; without this the
  // expectation inside it might not be evaluated before the test ends.
  switches::spinUntil([] { return false; }, 0.5);
}

// The signature is compared for equality alone: the same visible state must give the same number,
// and a visible change a different one. Most steps therefore undo their change and expect the
// starting value back.
TEST_F(HarnessMacPlatform, ChangeSignature) {
  const auto empty = mac->changeSignature();
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(mac->changeSignature(), empty);

  launched();
  auto w = window("one");
  auto control = appkit::Control::make(Rect::make(10, 10, 100, 20));
  w->contentView()->addSubview(control);
  auto group = appkit::View::make(Rect::make(10, 40, 100, 100));
  group->addSubview(appkit::Control::make(Rect::make(0, 0, 50, 20)));
  w->contentView()->addSubview(group);
  auto signature = [&] { return *mac->changeSignature(); };
  const std::int64_t start = signature();
  EXPECT_NE(start, *empty);

  // Typing, enabling and disabling change it; undoing restores it.
  control->setStringValue("typed");
  EXPECT_NE(signature(), start);
  control->setStringValue("");
  EXPECT_EQ(signature(), start);
  control->setEnabled(false);
  EXPECT_NE(signature(), start);
  control->setEnabled(true);

  // Moving the window or renaming it does not; resizing it does.
  w->setFrameOrigin({300, 300});
  w->setTitle("renamed");
  EXPECT_EQ(signature(), start);
  const Rect frame = w->frame();
  // One point of extra width is enough to count as a resize.
  w->setFrame(Rect::make(frame.minX(), frame.minY(), frame.width() + 1, frame.height()));
  EXPECT_NE(signature(), start);
  w->setFrame(frame);
  EXPECT_EQ(signature(), start);

  // Hidden or transparent views take their subviews with them.
  group->setHidden(true);
  const std::int64_t hidden = signature();
  EXPECT_NE(hidden, start);
  // Moving a view inside the hidden group must leave the signature alone, which shows that the
  // walk does not descend into it.
  group->subviews()[0]->setFrameOrigin({5, 5});
  EXPECT_EQ(signature(), hidden);
  group->setHidden(false);
  // An alpha of 0.01 is treated like hidden: the signature equals the one taken while the group
  // was hidden.
  group->setAlphaValue(0.01);
  EXPECT_EQ(signature(), hidden);
  group->setAlphaValue(1);

  // Another window in front changes it.
  auto other = window("two");
  const std::int64_t twoWindows = signature();
  EXPECT_NE(twoWindows, start);
  // The same two windows in the other order give another signature, so the stacking order is part
  // of it.
  w->orderFront();
  EXPECT_NE(signature(), twoWindows);
}

TEST_F(HarnessMacPlatform, ToolkitsFollowTheImagesOfTheApp) {
  EXPECT_EQ(mac->toolkits(), (std::vector<std::string>{"appkit"}));
  const std::string swiftUI = "/System/Library/Frameworks/SwiftUI.framework/Versions/A/SwiftUI";
  // A system framework that links SwiftUI does not make the app a SwiftUI app.
  switches::addImage("/System/Library/Frameworks/Other.framework/Other", {swiftUI});
  EXPECT_EQ(mac->toolkits(), (std::vector<std::string>{"appkit"}));
  // The image lies inside the app's own bundle, and that makes its link to SwiftUI count. "appkit"
  // stays first in the list.
  switches::addImage(foundation::Bundle::main().bundlePath() + "/Frameworks/Feature.dylib",
                     {"/usr/lib/libSystem.B.dylib", swiftUI});
  EXPECT_EQ(mac->toolkits(), (std::vector<std::string>{"appkit", "swiftui"}));
  // The image was added with its full path but is found by its file name.
  EXPECT_TRUE(Oculet::imageLoaded("Feature.dylib"));
  EXPECT_FALSE(Oculet::imageLoaded("NoSuchImage"));
}

}  // namespace
