// The window-capture service: listing the process's windows, capturing one with or without its
// shadow and cropped, answering on its own queue, and each switched failure.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "platform/appkit/application.h"
#include "platform/appkit/window.h"
#include "platform/foundation/thread.h"
#include "platform/screencapturekit/capture.h"
#include "platform/switches.h"

namespace {

using namespace platform;
namespace sck = platform::screencapturekit;
using cg::Rect;

// The meeting point between a service callback on another thread and the waiting test. The
// callback writes each field under the mutex; once wait() has seen done under the same mutex, the
// test can read the rest without locking.
struct Answer {
  std::mutex mutex;
  bool done = false;
  // Starts true so that the off-main checks cannot pass unless the callback has run and stored
  // false.
  bool onMain = true;
  std::shared_ptr<sck::ShareableContent> content;
  std::shared_ptr<cg::Image> image;
  std::optional<sck::Error> error;
};

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    switches::resetAll();
    appkit::Application::sharedApplication();
    window = appkit::Window::make(Rect::make(100, 100, 100, 60), appkit::windowStyleMaskTitled);
    window->setTitle("Shot");
    // The window has to be shown: the listing test expects it to be on screen, and a capture of an
    // ordered-out window ends in an error.
    window->makeKeyAndOrderFront();
  }
  void TearDown() override {
    window.reset();
    switches::resetAll();
  }

  // Turns the run loop until the answer is in or the time runs out, and returns false in the
  // second case. The lock is held just for each look at done, so the callback can get in between.
  // The default of 20 seconds is an upper limit and not a delay.
  static bool wait(const std::shared_ptr<Answer>& answer, double seconds = 20) {
    return switches::spinUntil(
        [&] {
          std::lock_guard lock(answer->mutex);
          return answer->done;
        },
        seconds);
  }
  // Starts a listing and returns at once, before the answer is in; callers wait() before reading
  // it. The callback holds its own share of the Answer, so a reply that comes late, or not at all,
  // cannot leave it writing to freed memory.
  std::shared_ptr<Answer> list() {
    auto answer = std::make_shared<Answer>();
    sck::ShareableContent::getCurrentProcessShareableContent(
        [answer](std::shared_ptr<sck::ShareableContent> content, std::optional<sck::Error> error) {
          // One lock covers all the writes, so a reader that finds done set also finds the
          // content, the error and the thread flag.
          std::lock_guard lock(answer->mutex);
          answer->content = std::move(content);
          answer->error = std::move(error);
          answer->onMain = foundation::isMainThread();
          answer->done = true;
        });
    return answer;
  }
  // Lists the windows and picks the entry whose number matches the fixture's window. Gives null
  // when the listing has no content or no such entry, so tests assert on the result before
  // capturing with it.
  std::shared_ptr<sck::Window> listedWindow() {
    auto answer = list();
    EXPECT_TRUE(wait(answer));
    if (!answer->content) return nullptr;
    for (const auto& w : answer->content->windows()) {
      if (w->windowID() == window->windowNumber()) return w;
    }
    return nullptr;
  }
  // Same protocol as list(), for one image. The listed entry may come from an earlier listing,
  // which lets the failure test change switches between listing and capturing.
  std::shared_ptr<Answer> capture(const std::shared_ptr<sck::Window>& listed,
                                  const std::shared_ptr<sck::StreamConfiguration>& config) {
    auto answer = std::make_shared<Answer>();
    sck::ScreenshotManager::captureImageWithFilter(
        sck::ContentFilter::initWithDesktopIndependentWindow(listed), config,
        [answer](std::shared_ptr<cg::Image> image, std::optional<sck::Error> error) {
          std::lock_guard lock(answer->mutex);
          answer->image = std::move(image);
          answer->error = std::move(error);
          answer->onMain = foundation::isMainThread();
          answer->done = true;
        });
    return answer;
  }
  // Coordinates are pixels from the top-left corner, four bytes each. Rows are stepped by the
  // image's row length because they may be padded. There is no range check.
  static std::array<int, 4> pixel(const cg::Image& image, std::size_t x, std::size_t y) {
    const std::uint8_t* p = image.data().data() + y * image.bytesPerRow() + x * 4;
    return {p[0], p[1], p[2], p[3]};
  }

  std::shared_ptr<appkit::Window> window;
};

TEST_F(CaptureTest, ListsTheProcessWindowsAndAnswersOffTheMainThread) {
  auto answer = list();
  ASSERT_TRUE(wait(answer));
  EXPECT_FALSE(answer->onMain);
  ASSERT_TRUE(answer->content);
  ASSERT_EQ(answer->content->windows().size(), 1u);
  auto listed = answer->content->windows()[0];
  EXPECT_EQ(listed->windowID(), window->windowNumber());
  EXPECT_EQ(listed->title(), "Shot");
  EXPECT_TRUE(listed->isOnScreen());
  // Top-left coordinates: the 900-point screen's top is y 0.
  EXPECT_EQ(listed->frame(), Rect::make(100, 900 - 188, 100, 88));
  EXPECT_TRUE(switches::journalHas("SCShareableContent getCurrentProcessShareableContent"));
}

TEST_F(CaptureTest, CapturesTheWindowWithTitleBarShadowAndCrop) {
  auto listed = listedWindow();
  ASSERT_TRUE(listed);
  auto filter = sck::ContentFilter::initWithDesktopIndependentWindow(listed);
  // The filter's rectangle counts the shadow: 100 + 40 wide and 88 + 40 high.
  EXPECT_EQ(filter->contentRect().size, (cg::Size{140, 128}));

  auto plain = std::make_shared<sck::StreamConfiguration>();
  plain->setIgnoreShadowsSingleWindow(true);
  plain->setShowsCursor(false);
  // 200 x 176 pixels is exactly two per point for the 100 x 88 frame, so no scaling blurs the
  // colours checked below.
  plain->setWidth(200);
  plain->setHeight(176);
  auto shot = capture(listed, plain);
  ASSERT_TRUE(wait(shot));
  EXPECT_FALSE(shot->onMain);
  ASSERT_TRUE(shot->image) << (shot->error ? shot->error->localizedDescription : "");
  EXPECT_EQ(shot->image->width(), 200u);
  EXPECT_EQ(shot->image->height(), 176u);
  // Pixel row 10 lies inside the title bar, which takes the first 28 x 2 = 56 rows; row 120 below
  // is content.
  EXPECT_EQ(pixel(*shot->image, 190, 10),
            (std::array<int, 4>{0xE8, 0xE8, 0xE8, 255}));  // title bar
  EXPECT_EQ(pixel(*shot->image, 100, 120), (std::array<int, 4>{0xEC, 0xEC, 0xEC, 255}));  // content

  auto shadowed = std::make_shared<sck::StreamConfiguration>();
  // Shadows are drawn unless ignored, so the size has to cover them: twice 140 x 128.
  shadowed->setWidth(280);
  shadowed->setHeight(256);
  auto withShadow = capture(listed, shadowed);
  ASSERT_TRUE(wait(withShadow));
  ASSERT_TRUE(withShadow->image);
  EXPECT_LT(pixel(*withShadow->image, 2, 2)[3], 255);  // the shadow is translucent
  // The window begins 40 pixels in and 28 down, that is 20 and 14 points of shadow. Adding this
  // offset reaches the same title bar pixel as in the plain capture.
  EXPECT_EQ(pixel(*withShadow->image, 40 + 190, 28 + 10),
            (std::array<int, 4>{0xE8, 0xE8, 0xE8, 255}));

  auto cropped = std::make_shared<sck::StreamConfiguration>();
  cropped->setIgnoreShadowsSingleWindow(true);
  // The source rectangle is in points from the window's top-left corner, so starting at y 28 skips
  // the title bar and keeps the 100 x 60 content.
  cropped->setSourceRect(Rect::make(0, 28, 100, 60));
  // Half a pixel per point: the output size scales the cropped area and is independent of the
  // crop.
  cropped->setWidth(50);
  cropped->setHeight(30);
  auto crop = capture(listed, cropped);
  ASSERT_TRUE(wait(crop));
  ASSERT_TRUE(crop->image);
  EXPECT_EQ(crop->image->width(), 50u);
  // The very first pixel already has the content's colour, so nothing of the title bar is left in.
  EXPECT_EQ(pixel(*crop->image, 0, 0), (std::array<int, 4>{0xEC, 0xEC, 0xEC, 255}));
  EXPECT_TRUE(switches::journalHas("SCScreenshotManager captureImageWithFilter:configuration: w"));
}

TEST_F(CaptureTest, SwitchedFailures) {
  // Taken before any failure is switched on, because the captures below reuse this entry.
  auto listed = listedWindow();
  ASSERT_TRUE(listed);
  auto config = std::make_shared<sck::StreamConfiguration>();

  switches::setScreenCapture("declined");
  auto declined = list();
  ASSERT_TRUE(wait(declined));
  // A refusal carries an error and no content, while the unlisted case below succeeds with an
  // empty list. Callers need to tell the two apart.
  EXPECT_FALSE(declined->content);
  ASSERT_TRUE(declined->error);
  EXPECT_EQ(declined->error->code, -3801);
  EXPECT_EQ(declined->error->localizedDescription,
            "The user declined TCCs for application, window, display capture");

  switches::setScreenCapture("unlisted");
  auto unlisted = list();
  ASSERT_TRUE(wait(unlisted));
  ASSERT_TRUE(unlisted->content);
  EXPECT_TRUE(unlisted->content->windows().empty());

  switches::setScreenCapture("capture-error");
  auto failed = capture(listed, config);
  ASSERT_TRUE(wait(failed));
  EXPECT_FALSE(failed->image);
  ASSERT_TRUE(failed->error);
  EXPECT_EQ(failed->error->code, -3805);

  switches::setScreenCapture("empty");
  auto empty = capture(listed, config);
  ASSERT_TRUE(wait(empty));
  // Neither an image nor an error: a caller that checks just the error would go on to use a null
  // image.
  EXPECT_FALSE(empty->image);
  EXPECT_FALSE(empty->error);

  switches::setScreenCapture("delay:0.05");
  auto late = list();
  // A slow answer still arrives within the default limit.
  EXPECT_TRUE(wait(late));

  switches::setScreenCapture("hang");
  auto never = list();
  // The short limit keeps the test quick, since this wait is expected to run to its end.
  EXPECT_FALSE(wait(never, 0.2));

  switches::setScreenCapture("");
  // An entry goes stale when its window leaves the screen after the listing; the capture then
  // reports an error instead of an old picture.
  window->orderOut();
  auto gone = capture(listed, config);
  ASSERT_TRUE(wait(gone));
  ASSERT_TRUE(gone->error);
  EXPECT_EQ(gone->error->code, -3815);
}

TEST_F(CaptureTest, OnOlderSystemsListingIsNoSelector) {
  EXPECT_TRUE(foundation::ProcessInfo::processInfo().isOperatingSystemAtLeastVersion({14, 4, 0}));
  // 14.3.1 is below 14.4.0 because the minor number decides before the patch number is looked at.
  switches::setOperatingSystemVersion(foundation::OperatingSystemVersion{14, 3, 1});
  EXPECT_FALSE(foundation::ProcessInfo::processInfo().isOperatingSystemAtLeastVersion({14, 4, 0}));
  // The call ends the process, so it runs in the death test's child. Callers must check the system
  // version before asking for a listing.
  EXPECT_DEATH(sck::ShareableContent::getCurrentProcessShareableContent([](auto, auto) {}),
               "unrecognized selector");
}

}  // namespace
