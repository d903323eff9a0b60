// ScreenCaptureKit: the window server's picture of a window, asked for asynchronously. The
// shareable content of the current process lists the app's windows; a content filter for one
// window and a stream configuration (output size in pixels, a source rectangle in points from
// the top-left corner of the content, shadow or not) give one image. The picture is the window
// as the window server composites it: its frame view (background, title bar, toolbar) and
// content, with a shadow around it unless shadows are ignored. Completion handlers run on a
// queue of the service's own, never on the caller's thread.
//
// Listing the current process's content exists from macOS 14.4: on an older system (see
// ProcessInfo's version switch) the call is an unrecognized selector and crashes, as the
// platform would. The service's behaviour is switched by `switches::setScreenCapture` or
// OCULET_PLATFORM_SCREEN_CAPTURE (read on first use):
//
//   "" (default)     works
//   "declined"       listing fails: the user declined capture (code -3801)
//   "unlisted"       listing succeeds without the app's windows
//   "capture-error"  capturing fails (code -3805)
//   "empty"          capturing answers with neither an image nor an error
//   "hang"           listing never answers
//   "delay:SECONDS"  listing answers after SECONDS
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cg/image.h"
#include "platform/foundation/object.h"

namespace platform::screencapturekit {

inline constexpr std::string_view errorDomain = "com.apple.ScreenCaptureKit.SCStreamErrorDomain";

struct Error {
  long code = 0;
  std::string domain;
  std::string localizedDescription;
};

class Window : public foundation::Object {
 public:
  Window(std::uint32_t windowID, cg::Rect frame, std::string title, bool onScreen)
      : id_(windowID), frame_(frame), title_(std::move(title)), onScreen_(onScreen) {}
  std::uint32_t windowID() const { return id_; }
  // Global coordinates, y measured down from the top of the primary screen.
  cg::Rect frame() const { return frame_; }
  const std::string& title() const { return title_; }
  bool isOnScreen() const { return onScreen_; }
  std::string_view className() const override { return "SCWindow"; }

 private:
  std::uint32_t id_;
  cg::Rect frame_;
  std::string title_;
  bool onScreen_;
};

class ShareableContent : public foundation::Object {
 public:
  using Completion = std::function<void(std::shared_ptr<ShareableContent>, std::optional<Error>)>;
  // Any thread.
  static void getCurrentProcessShareableContent(Completion completion);
  explicit ShareableContent(std::vector<std::shared_ptr<Window>> windows)
      : windows_(std::move(windows)) {}
  const std::vector<std::shared_ptr<Window>>& windows() const { return windows_; }
  std::string_view className() const override { return "SCShareableContent"; }

 private:
  std::vector<std::shared_ptr<Window>> windows_;
};

class ContentFilter : public foundation::Object {
 public:
  static std::shared_ptr<ContentFilter> initWithDesktopIndependentWindow(
      const std::shared_ptr<Window>& window);
  const std::shared_ptr<Window>& window() const { return window_; }
  // The window with its shadow, in points.
  cg::Rect contentRect() const;
  double pointPixelScale() const { return scale_; }
  std::string_view className() const override { return "SCContentFilter"; }

  ContentFilter(std::shared_ptr<Window> window, double scale)
      : window_(std::move(window)), scale_(scale) {}

 private:
  std::shared_ptr<Window> window_;
  double scale_;
};

enum class CaptureResolution { automatic = 0, best = 1, nominal = 2 };

class StreamConfiguration : public foundation::Object {
 public:
  bool showsCursor() const { return showsCursor_; }
  void setShowsCursor(bool shows) { showsCursor_ = shows; }
  CaptureResolution captureResolution() const { return resolution_; }
  void setCaptureResolution(CaptureResolution resolution) { resolution_ = resolution; }
  bool shouldBeOpaque() const { return opaque_; }
  void setShouldBeOpaque(bool opaque) { opaque_ = opaque; }
  bool ignoreShadowsSingleWindow() const { return ignoreShadows_; }
  void setIgnoreShadowsSingleWindow(bool ignore) { ignoreShadows_ = ignore; }
  // In points from the top-left corner of the captured content; the null rectangle (the
  // default) means all of it.
  cg::Rect sourceRect() const { return sourceRect_; }
  void setSourceRect(cg::Rect rect) { sourceRect_ = rect; }
  // Pixels; 0 means the source's size at the filter's scale.
  std::size_t width() const { return width_; }
  void setWidth(std::size_t width) { width_ = width; }
  std::size_t height() const { return height_; }
  void setHeight(std::size_t height) { height_ = height; }
  std::string_view className() const override { return "SCStreamConfiguration"; }

 private:
  bool showsCursor_ = true;
  CaptureResolution resolution_ = CaptureResolution::automatic;
  bool opaque_ = false;
  bool ignoreShadows_ = false;
  cg::Rect sourceRect_ = cg::Rect::null();
  std::size_t width_ = 0;
  std::size_t height_ = 0;
};

class ScreenshotManager {
 public:
  using Completion = std::function<void(std::shared_ptr<cg::Image>, std::optional<Error>)>;
  // Any thread.
  static void captureImageWithFilter(const std::shared_ptr<ContentFilter>& filter,
                                     const std::shared_ptr<StreamConfiguration>& configuration,
                                     Completion completion);
};

// The shadow around a window, in points: left, top, right, bottom.
struct ShadowMargins {
  double left = 20, top = 14, right = 20, bottom = 26;
};

}  // namespace platform::screencapturekit

namespace platform::switches {
void setScreenCapture(std::string_view mode);
// Back to the environment's.
void resetScreenCapture();
}  // namespace platform::switches
