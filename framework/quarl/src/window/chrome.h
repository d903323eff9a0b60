// A window's title-bar chrome: where the window buttons go, whether the content runs under the
// title bar and who drags the window; the platform helpers that carry it out (maximize, full
// screen, the title bar's double click, the framework's own window dragging) and the watch that
// tells the host when full screen changed.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/appkit/objc.h"
#include "titlebar/chrome.h"
#include "titlebar/frame_mode.h"
#include "titlebar/titlebar_set.h"
#include "window/layer/layer.h"

namespace quarl::runtime {
class Runtime;
}  // namespace quarl::runtime
namespace quarl::window::win {
struct Win;
}  // namespace quarl::window::win

namespace quarl::window::chrome {

// The chrome decided for one window.
using Placement = titlebar::ChromePlacement;

// The class prefix of content views that never move their window on a press.
inline constexpr std::string_view kDragRegionsPrefix = "QuarlDragRegions_";

// The window's option unchanged without a title-bar request; else buttons at the chosen place
// (kind 1), at the option's place or centred in the bar 16 points in (kind 0), with the band and
// the framework's own dragging.
Placement frame_chrome(const Placement& option, const std::optional<titlebar::TitleBar>& request,
                       const titlebar::TitlebarSet& set);

// Moves the buttons where the chrome puts them; the width the buttons take from the left edge (the
// zoom button's right edge) while the content runs under the title bar outside full screen, else 0.
float place_chrome(layer::Window& window, const Placement& chrome);

// Brings the runtime's chrome facts in step with the window: the buttons' width, the insets and
// the caption frame; each change marks the runtime for a new commit.
void sync_chrome(runtime::Runtime& rt, win::Win& win, const Placement& option,
                 const std::optional<titlebar::TitleBar>& request);

// Un-maximizes a maximized window; maximizes one only while its zoom is allowed.
void toggle_maximized(layer::Window& window);
void toggle_full_screen(layer::Window& window);
// The user's choice for a double click on the title bar: nothing, minimize, or (anything else)
// maximize or restore.
void titlebar_double_click(layer::Window& window);
// From now on the framework decides where presses drag the window: the kit's content view stops
// moving it, and presses the test answers true for (points) move it.
void own_window_dragging(layer::Window& window, std::function<bool(std::array<float, 2>)> regions);
// The drag-region view's answer to whether a press may move the window: never.
platform::appkit::Value cannot_move_window(platform::appkit::Object& self,
                                           const platform::appkit::Class& owner,
                                           const platform::appkit::Args& args,
                                           platform::appkit::Caller caller);
// The height of the platform's own title-bar band over the content, 0 when the framework drags.
float native_titlebar_band(layer::Window& window);
// Seconds.
double double_click_interval();

// Raises its flag whenever the window enters or leaves full screen, so that the host redoes its
// chrome; the kit's notifications are observed while it lives.
class FullScreenWatch {
 public:
  explicit FullScreenWatch(layer::Window& window);
  FullScreenWatch(FullScreenWatch&&) noexcept = default;
  FullScreenWatch& operator=(FullScreenWatch&&) noexcept = default;
  ~FullScreenWatch();

  // Set by the platform's report of a change; the host takes it.
  const std::shared_ptr<bool>& flag() const { return flag_; }
  bool take() { return std::exchange(*flag_, false); }

 private:
  std::vector<platform::appkit::Id> tokens_;
  std::shared_ptr<bool> flag_ = std::make_shared<bool>(false);
};

}  // namespace quarl::window::chrome
