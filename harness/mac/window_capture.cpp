/*
 * Turns one window, or one element of it, into PNG bytes by carrying a request across three
 * threads. captureWindow runs on the request thread, hops to the main thread to fill a Target with
 * plain values, then waits in blocking. Meanwhile capture asks ScreenCaptureKit for this process's
 * windows, and its callback queues startCapture on the main thread. Each path through those
 * callbacks ends in a put on a shared ResultBox, which wakes the waiting thread. Because the
 * middle step needs the main thread, that thread must stay free for the whole wait.
 */
#include "mac/window_capture.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "core/main_thread.h"
#include "mac/mac_platform.h"
#include "mac/screenshots.h"
#include "mac/tree_walk.h"
#include "platform/appkit/window.h"
#include "platform/foundation/process_info.h"
#include "platform/quartz/layer.h"
#include "platform/screencapturekit/capture.h"

namespace Oculet::Mac {

namespace appkit = platform::appkit;
namespace cg = platform::cg;
namespace sck = platform::screencapturekit;

namespace {

// The whole asynchronous part (listing and capturing) must answer within this.
constexpr double kCaptureLimit = 10.0;

using ImageRef = std::shared_ptr<cg::Image>;
using Outcome = std::expected<ImageRef, HarnessError>;

// The listing call in capture, getCurrentProcessShareableContent, exists only from macOS 14.4, so
// this has to be checked before any capture starts.
bool captureAvailable() {
  return platform::foundation::ProcessInfo::processInfo().isOperatingSystemAtLeastVersion(
      {14, 4, 0});
}

// Written once by whoever finishes the operation; read by the waiting request thread only after
// it was told, and never after its wait ran out.
class ResultBox {
 public:
  void put(Outcome outcome) {
    {
      // The inner block releases the lock before the notify, so the woken thread doesn't run
      // straight into a held mutex. The first outcome wins and a later one is dropped.
      std::lock_guard lock(mutex_);
      if (result_) return;
      result_.emplace(std::move(outcome));
    }
    ready_.notify_all();
  }
  std::optional<Outcome> wait(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The predicate covers an outcome that was put before the wait began, as well as spurious
    // wakeups. An empty optional means the deadline passed.
    ready_.wait_until(lock, deadline, [&] { return result_.has_value(); });
    return result_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<Outcome> result_;
};

HarnessError captureFailure(const sck::Error& error) {
  return HarnessError::failed("ScreenCaptureKit couldn't capture the window: " +
                              error.localizedDescription);
}

// Plain values read on the main thread, so the callbacks can copy them without touching the window
// again. An empty crop means the whole window.
struct Target {
  std::int64_t windowNumber = 0;
  cg::Size size;
  std::optional<CGRect> crop;
};

long outputPixels(double points, double scale) {
  return std::max(1L, static_cast<long>(std::round(points * scale)));
}

// Main thread: the filter and configuration for the window, and the capture itself.
void startCapture(const std::shared_ptr<sck::Window>& window, const Target& target, double scale,
                  bool shadow, const std::shared_ptr<ResultBox>& box) {
  auto filter = sck::ContentFilter::initWithDesktopIndependentWindow(window);
  auto config = std::make_shared<sck::StreamConfiguration>();
  config->setShowsCursor(false);
  config->setCaptureResolution(sck::CaptureResolution::best);
  config->setShouldBeOpaque(false);
  config->setIgnoreShadowsSingleWindow(!shadow);
  // The output size must describe the same area as the source, or the picture would be scaled. A
  // crop uses its own size, a shadow needs the filter's rectangle, and otherwise the frame counts:
  // 400 x 300 points at scale 2 become 800 x 600 pixels.
  cg::Size points = target.size;
  if (target.crop) {
    config->setSourceRect(*target.crop);
    points = {target.crop->size.width, target.crop->size.height};
  } else if (shadow) {
    points = filter->contentRect().size;
  }
  config->setWidth(static_cast<std::size_t>(outputPixels(points.width, scale)));
  config->setHeight(static_cast<std::size_t>(outputPixels(points.height, scale)));
  sck::ScreenshotManager::captureImageWithFilter(
      filter, config, [box](ImageRef image, std::optional<sck::Error> error) {
        if (error) return box->put(std::unexpected(captureFailure(*error)));
        if (!image) {
          return box->put(std::unexpected(HarnessError::failed(
              "ScreenCaptureKit couldn't capture the window: it answered with no image")));
        }
        box->put(std::move(image));
      });
}

// Starts the asynchronous capture; the outcome lands in `box`.
void capture(const Target& target, double scale, bool shadow,
             const std::shared_ptr<ResultBox>& box) {
  sck::ShareableContent::getCurrentProcessShareableContent(
      [target, scale, shadow, box](const std::shared_ptr<sck::ShareableContent>& content,
                                   std::optional<sck::Error> error) {
        if (error) return box->put(std::unexpected(captureFailure(*error)));
        std::shared_ptr<sck::Window> window;
        // The range check comes before the cast: a negative number would otherwise wrap to a large
        // unsigned id and could match a different window.
        if (content && target.windowNumber >= 0 &&
            target.windowNumber <= std::numeric_limits<std::uint32_t>::max()) {
          for (const auto& w : content->windows()) {
            if (w->windowID() == static_cast<std::uint32_t>(target.windowNumber)) {
              window = w;
              break;
            }
          }
        }
        if (!window) {
          return box->put(std::unexpected(
              HarnessError::failed("ScreenCaptureKit doesn't list window w" +
                                   std::to_string(target.windowNumber) + " for this process")));
        }
        // The filter reads the screens' scale, which is the main thread's to ask; the service queue
        // is not held while the main thread gets to it.
        asyncOnMain([window, target, scale, shadow, box] {
          startCapture(window, target, scale, shadow, box);
        });
      });
}

Outcome blocking(double timeout, const std::function<void(std::shared_ptr<ResultBox>)>& start) {
  // startCapture is queued on the main thread, so waiting there would hold up the very work being
  // waited for until the limit ran out.
  if (isMainThread()) {
    return std::unexpected(HarnessError::failed("window capture can't wait on the main thread"));
  }
  // Shared with the callbacks, which may outlive this call: after a timeout a late answer still
  // has a box to land in, and nobody reads it.
  auto box = std::make_shared<ResultBox>();
  start(box);
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(timeout));
  if (auto outcome = box->wait(deadline)) return std::move(*outcome);
  return std::unexpected(HarnessError::failed("ScreenCaptureKit didn't answer within " +
                                              std::to_string(static_cast<long long>(timeout)) +
                                              " s"));
}

}  // namespace

// Uses the same check as captureWindow, so the capability is listed exactly when that function
// gets past its version test.
std::vector<std::string> extraCapabilities() {
  if (captureAvailable()) return {"windowCapture", "appearance", "resize"};
  return {"appearance", "resize"};
}

std::expected<Bytes, HarnessError> captureWindow(MacPlatform& platform, const WindowId& windowId,
                                                 const NodeId& node, double scale, bool shadow) {
  if (!captureAvailable()) {
    return std::unexpected(
        HarnessError::unsupported("capturing the window needs macOS 14.4 or later"));
  }
  auto target = onMain([&]() -> std::expected<Target, HarnessError> {
    auto resolved = platform.resolveWindow(windowId, true);
    if (!resolved) return std::unexpected(resolved.error());
    appkit::Window& window = **resolved;
    if (!window.isVisible() || window.isMiniaturized()) {
      return std::unexpected(
          HarnessError::failed("window " + MacPlatform::windowId(window) + " isn't on screen"));
    }
    Target out{window.windowNumber(), window.frame().size, std::nullopt};
    if (node) {
      // Accessibility settles before the walk, and the tree is built afresh so that the id is
      // looked up in the current UI.
      platform.settleAccessibility();
      const Tree tree = build(window, false);
      auto found = tree.node(*node);
      if (!found) return std::unexpected(found.error());
      // Only the part inside the window is kept. The area includes the title bar and toolbar, so
      // elements there, with negative y, remain capturable.
      const CGRect visible = (*found)->frame.intersection(windowArea(window));
      if (!visible.isUsable()) {
        return std::unexpected(HarnessError::failed("element " + *node + " has no visible area"));
      }
      const auto content = window.contentView();
      const cg::Rect inWindow = content->convertRectToView(content->bounds(), nullptr);
      // Moves the origin from the content view's top-left to the frame's top-left. AppKit's window
      // coordinates run upwards, so frame height minus the content's top edge is the height above
      // the content: with a 300-point frame and content up to 272, an element at y 10 lands at 38,
      // and one at -28 lands at 0.
      out.crop = CGRect{visible.origin.x + inWindow.minX(),
                        visible.origin.y + window.frame().height() - inWindow.maxY(),
                        visible.size.width, visible.size.height};
    }
    // Pending drawing is done first and then flushed to the window server, whose picture is the
    // one captured; in the other order, the new drawing could be missing from it.
    window.displayIfNeeded();
    platform::quartz::Transaction::flush();
    return out;
  });
  if (!target) return std::unexpected(target.error());
  // A crop sets its own source rectangle and size, so a shadow request is dropped for an element.
  const bool effectiveShadow = shadow && !target->crop;
  auto image = blocking(kCaptureLimit, [&](const std::shared_ptr<ResultBox>& box) {
    // Capturing by reference is enough here: blocking calls this before it returns, and capture
    // copies the values into its own callback.
    capture(*target, scale, effectiveShadow, box);
  });
  if (!image) return std::unexpected(image.error());
  auto png = pngData(*image);
  if (!png) return std::unexpected(HarnessError::failed("PNG encoding failed"));
  return std::move(*png);
}

}  // namespace Oculet::Mac
