/*
 * Answers requests for window listings and window pictures asynchronously, with the outcome
 * steered by a mode string from the environment or a switch. A request copies the mode when it is
 * made, does its window work on the main queue, and completes on a serial service queue. Listings
 * hold snapshots of the windows, while pictures are drawn from the live window found again by its
 * number.
 */
#include "platform/screencapturekit/capture.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "platform/appkit/application.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/process_info.h"
#include "platform/foundation/thread.h"

namespace platform::screencapturekit {
namespace {

// The mutex lets a switch change the mode on one thread while a request reads it on another.
struct ModeState {
  std::mutex mutex;
  std::string mode;
};

std::string modeFromEnvironment() {
  const char* value = std::getenv("OCULET_PLATFORM_SCREEN_CAPTURE");
  // Constructing a string from a null pointer is undefined, so an unset variable is handled apart.
  return value == nullptr ? std::string() : std::string(value);
}

// Read on first use, so that callers running before this library's initialisers see it too.
ModeState& modeState() {
  static auto* state = [] {
    // Never freed, so late callers during process exit still find it.
    auto* s = new ModeState;
    s->mode = modeFromEnvironment();
    return s;
  }();
  return *state;
}

std::string mode() {
  auto& state = modeState();
  std::lock_guard lock(state.mutex);
  // Returns a copy, so the lock is not held while a request acts on the mode.
  return state.mode;
}

double delayOf(std::string_view mode) {
  if (!mode.starts_with("delay:")) return 0;
  // "delay:1.5" gives 1.5 seconds. The copy supplies the terminating null that strtod needs; text
  // that is not a number gives 0, and a negative delay is raised to 0.
  std::string seconds(mode.substr(6));
  return std::max(0.0, std::strtod(seconds.c_str(), nullptr));
}

// The queue the service answers on; it lives as long as the process.
dispatch::Queue& serviceQueue() {
  static auto* queue = new std::shared_ptr<dispatch::Queue>(
      dispatch::Queue::makeSerial("com.apple.screencapturekit"));
  return **queue;
}

// Main thread.
std::vector<std::shared_ptr<Window>> listWindows() {
  std::vector<std::shared_ptr<Window>> out;
  auto* app = appkit::Application::shared();
  if (app == nullptr) return out;
  auto screens = appkit::Screen::screens();
  // The top edge of the first screen is the line about which y coordinates are turned over.
  double top = screens.empty() ? 0 : screens.front()->frame().maxY();
  for (const auto& window : app->windows()) {
    auto number = window->windowNumber();
    // Window ids here are 32-bit, so numbers that are not positive or do not fit are left out
    // rather than truncated.
    if (number <= 0 || number > 0xFFFFFFFF) continue;
    cg::Rect f = window->frame();
    // Window frames have y growing upwards, the listing downwards from the top. With the top at
    // 900, a window from y 100 to 400 is listed at y 500.
    out.push_back(
        std::make_shared<Window>(static_cast<std::uint32_t>(number),
                                 cg::Rect::make(f.minX(), top - f.maxY(), f.width(), f.height()),
                                 window->title(), window->isVisible()));
  }
  return out;
}

// Main thread: the window server's picture of the window.
std::shared_ptr<cg::Image> render(const ContentFilter& filter, const StreamConfiguration& config) {
  auto* app = appkit::Application::shared();
  if (app == nullptr || !filter.window()) return nullptr;
  // The window may have closed or been hidden since it was listed, so it is looked up afresh; a
  // null result becomes an error in the caller.
  auto window = app->windowWithWindowNumber(filter.window()->windowID());
  if (!window || !window->isVisible()) return nullptr;
  ShadowMargins m =
      config.ignoreShadowsSingleWindow() ? ShadowMargins{0, 0, 0, 0} : ShadowMargins{};
  cg::Size size = window->frame().size;
  cg::Rect content =
      cg::Rect::make(0, 0, size.width + m.left + m.right, size.height + m.top + m.bottom);
  cg::Rect source = config.sourceRect();
  // Without a usable source rectangle the whole content is captured, shadow margins included.
  if (source.isNull() || source.isEmpty()) source = content;
  double scale = filter.pointPixelScale();
  // A configured size is taken as it is, in pixels, and the picture is stretched to fit. Zero
  // means the source size times the scale, rounded and at least 1: 300.25 points at scale 2 give
  // 601.
  std::size_t width =
      config.width() != 0
          ? config.width()
          : static_cast<std::size_t>(std::max(1.0, std::round(source.width() * scale)));
  std::size_t height =
      config.height() != 0
          ? config.height()
          : static_cast<std::size_t>(std::max(1.0, std::round(source.height() * scale)));
  auto space = cg::ColorSpace::createDeviceRGB();
  auto context = cg::Context::createBitmap(nullptr, width, height, 8, 0, space.get(),
                                           cg::ImageAlphaInfo::premultipliedLast);
  if (!context) return nullptr;
  // User space: the content's points from its top-left corner, y downwards.
  context->translateCTM(0, static_cast<double>(height));
  // Maps the source rectangle onto the whole bitmap. With a source of 200 by 100 at (10, 20) and
  // an output of 400 by 200, the point (10, 20) lands on (0, 200), the top left corner of a bitmap
  // whose y grows upwards.
  context->scaleCTM(static_cast<double>(width) / source.width(),
                    -static_cast<double>(height) / source.height());
  context->translateCTM(-source.minX(), -source.minY());
  // Two translucent layers stand for the shadow: a faint one over all the content, and a darker
  // one reaching 6 points past the window at the sides, 4 above and 8 below. They go first so that
  // the window is drawn over them.
  if (m.left > 0) {
    context->setFillColor({0, 0, 0, 0.06});
    context->fillRect(content);
    context->setFillColor({0, 0, 0, 0.12});
    context->fillRect(cg::Rect::make(m.left - 6, m.top - 4, size.width + 12, size.height + 12));
  }
  context->saveGState();
  // Views draw with y upwards, so the origin moves to the window's bottom left corner and y is
  // turned back.
  context->translateCTM(m.left, m.top + size.height);
  context->scaleCTM(1, -1);
  auto frameView = window->frameView();
  appkit::drawViewHierarchy(*frameView, *context, frameView->bounds());
  context->restoreGState();
  return context->makeImage();
}

}  // namespace

void ShareableContent::getCurrentProcessShareableContent(Completion completion) {
  // On a system older than 14.4 the call ends the process, as an unknown selector does in
  // Objective-C.
  if (!foundation::ProcessInfo::processInfo().isOperatingSystemAtLeastVersion({14, 4, 0})) {
    foundation::crash(
        "+[SCShareableContent getCurrentProcessShareableContentWithCompletionHandler:]: "
        "unrecognized selector sent to class");
  }
  foundation::record("SCShareableContent getCurrentProcessShareableContentWithCompletionHandler:");
  // Read now rather than in the queued task, so a later switch does not alter a request already
  // made.
  std::string how = mode();
  // The request stays in the record, but its completion is never called.
  if (how == "hang") return;
  dispatch::Queue::main().async([completion = std::move(completion), how] {
    std::shared_ptr<ShareableContent> content;
    std::optional<Error> error;
    if (how == "declined") {
      error = Error{-3801, std::string(errorDomain),
                    "The user declined TCCs for application, window, display capture"};
    } else {
      // "unlisted" succeeds with an empty list, which callers must tell apart from the null
      // content that comes with an error.
      content = std::make_shared<ShareableContent>(
          how == "unlisted" ? std::vector<std::shared_ptr<Window>>{} : listWindows());
    }
    // Captures by value, because it runs after this task has returned.
    auto deliver = [completion, content, error] { completion(content, error); };
    double delay = delayOf(how);
    if (delay > 0) {
      serviceQueue().asyncAfter(delay, deliver);
    } else {
      serviceQueue().async(deliver);
    }
  });
}

std::shared_ptr<ContentFilter> ContentFilter::initWithDesktopIndependentWindow(
    const std::shared_ptr<Window>& window) {
  if (!window) return nullptr;
  auto screens = appkit::Screen::screens();
  // The scale is fixed when the filter is made, and is 1 when there is no screen.
  double scale = screens.empty() ? 1 : screens.front()->backingScaleFactor();
  return std::make_shared<ContentFilter>(window, scale);
}

cg::Rect ContentFilter::contentRect() const {
  // The same sums as in render() with shadows on, so the two must change together. The size comes
  // from the listed window, not the live one.
  ShadowMargins m;
  cg::Size size = window_->frame().size;
  return cg::Rect::make(0, 0, size.width + m.left + m.right, size.height + m.top + m.bottom);
}

void ScreenshotManager::captureImageWithFilter(
    const std::shared_ptr<ContentFilter>& filter,
    const std::shared_ptr<StreamConfiguration>& configuration, Completion completion) {
  // Without a filter or configuration nothing is recorded and the completion is not called.
  if (!filter || !configuration) return;
  cg::Rect source = configuration->sourceRect();
  foundation::record(fmt::format(
      "SCScreenshotManager captureImageWithFilter:configuration: w{} {}x{} shadow {} cursor {} "
      "source {}",
      filter->window() ? filter->window()->windowID() : 0, configuration->width(),
      configuration->height(), configuration->ignoreShadowsSingleWindow() ? 0 : 1,
      configuration->showsCursor() ? 1 : 0,
      source.isNull() ? std::string("none")
                      : fmt::format("({}, {}, {}, {})", source.minX(), source.minY(),
                                    source.width(), source.height())));
  std::string how = mode();
  dispatch::Queue::main().async([filter, configuration, completion = std::move(completion), how] {
    std::shared_ptr<cg::Image> image;
    std::optional<Error> error;
    if (how == "capture-error") {
      error = Error{-3805, std::string(errorDomain), "The window could not be captured."};
    } else if (how != "empty") {
      image = render(*filter, *configuration);
      if (!image) {
        error = Error{-3815, std::string(errorDomain), "The window is not available for capture."};
      }
    }
    // Delay modes have no effect here; they hold back listings only.
    serviceQueue().async([completion, image, error] { completion(image, error); });
  });
}

}  // namespace platform::screencapturekit

namespace platform::switches {

void setScreenCapture(std::string_view mode) {
  auto& state = screencapturekit::modeState();
  std::lock_guard lock(state.mutex);
  // Applies to requests made from now on.
  state.mode = std::string(mode);
}

// Reads the environment again, so a variable changed since the first use takes effect.
void resetScreenCapture() { setScreenCapture(screencapturekit::modeFromEnvironment()); }

}  // namespace platform::switches
