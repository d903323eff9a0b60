/*
 * Decides where a window's standard buttons sit, moves them and tells the runtime how much room
 * they take; it also carries out maximize, full-screen and double-click requests and hands window
 * dragging to the framework. sync_chrome ties the first part together: frame_chrome picks a
 * placement, place_chrome applies it and measures the buttons, and the result goes to the runtime
 * as insets and caption state. Kit access starts from kit_window, and a window without a kit side
 * yields zero widths. own_window_dragging changes the class of the content view, and
 * native_titlebar_band later reads that class name to learn who drags.
 */
#include "window/chrome.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "platform/macos/traffic_lights.h"
#include "platform/native.h"
#include "quarl_base/fatal.h"
#include "runtime/host_input.h"
#include "runtime/runtime.h"
#include "titlebar/chrome.h"
#include "window/win.h"

namespace quarl::window::chrome {

namespace appkit = platform::appkit;

namespace {

// The kit's style-mask bits.
constexpr std::int64_t kTitled = 1;
constexpr std::int64_t kFullScreen = 1 << 14;
constexpr std::int64_t kFullSizeContent = 1 << 15;

// The standard buttons are 14 points tall.
constexpr float kButton = 14;
constexpr float kButtonsLeft = 16;

// The mask is a copy taken at lookup, and full screen changes the window's bits, so each call
// fetches a new KitWindow instead of keeping one.
struct KitWindow {
  appkit::Id view;
  appkit::Id window;
  std::int64_t mask = 0;
};

// The window's content view and its kit window; none when the window has no kit side.
std::optional<KitWindow> kit_window(layer::Window& window) {
  appkit::Id view = window.kit_view();
  appkit::Id kit = view ? appkit::as_id(appkit::send(view, "window")) : appkit::Id{};
  if (!kit) return std::nullopt;
  const std::int64_t mask = appkit::as_int(appkit::send(kit, "styleMask"));
  return KitWindow{std::move(view), std::move(kit), mask};
}

}  // namespace

Placement frame_chrome(const Placement& option, const std::optional<titlebar::TitleBar>& request,
                       const titlebar::TitlebarSet& set) {
  if (!request) return option;
  const titlebar::TitleBar bar = set.over(*request);
  Placement out;
  out.band = true;
  out.own_drag = true;
  if (bar.kind == titlebar::TitleBar::Kind::Positioned) {
    out.traffic_lights = bar.position;
  } else if (option.traffic_lights) {
    out.traffic_lights = option.traffic_lights;
  } else {
    // A 38-point bar gives y = (38 - 14) / 2 = 12, and 39 gives 12.5, which rounds to 13. A bar
    // lower than the buttons would give a negative offset, so the difference stops at 0.
    out.traffic_lights =
        std::array<float, 2>{kButtonsLeft, std::round(std::max(bar.height - kButton, 0.0f) / 2)};
  }
  return out;
}

float place_chrome(layer::Window& window, const Placement& chrome) {
  const std::optional<KitWindow> kit = kit_window(window);
  if (!kit) return 0;
  // The move comes before the measurement below, and also happens when the function goes on to
  // return 0.
  if (chrome.traffic_lights)
    platform::macos::traffic_lights::place(kit->view, (*chrome.traffic_lights)[0],
                                           (*chrome.traffic_lights)[1]);
  // Without full-size content the title bar lies outside the content, and in full screen the
  // content keeps no room for the buttons, so neither case needs an inset.
  if (!(kit->mask & kFullSizeContent) || (kit->mask & kFullScreen)) return 0;
  const appkit::Id zoom =
      appkit::as_id(appkit::send(kit->window, "standardWindowButton:", {std::int64_t(2)}));
  if (!zoom || appkit::as_bool(appkit::send(zoom, "isHiddenOrHasHiddenAncestor"))) return 0;
  // Converting to a null view gives window coordinates, whose x starts at the window's left edge.
  // A zoom button at x 56 that is 14 wide returns 70.
  const appkit::Rect edge = appkit::as_rect(
      appkit::send(zoom, "convertRect:toView:", {appkit::send(zoom, "bounds"), appkit::Id{}}));
  return float(edge.origin.x + edge.size.width);
}

void sync_chrome(runtime::Runtime& rt, win::Win& win, const Placement& option,
                 const std::optional<titlebar::TitleBar>& request) {
  layer::Window& window = *win.window;
  const float width = place_chrome(window, frame_chrome(option, request, rt.titlebar_set()));
  rt.set({.titlebar_inset = width});
  // Without a request the height is 0 even when the option places the buttons; the width above is
  // reported all the same.
  const float height = request ? rt.titlebar_set().over(*request).height : 0;
  rt.set({.chrome_insets = titlebar::ChromeInsets{width, 0, height}});
  // The platform draws the buttons unless it gave the whole window to the content; then the
  // framework's caption bar stands in for them.
  titlebar::caption::State caption = rt.status().caption;
  // The caption was copied from the runtime's status, so fields not assigned here keep their
  // values when it is set back.
  caption.mode = window.framework_buttons() ? titlebar::caption::FrameMode::Captioned
                                            : titlebar::caption::FrameMode::Native;
  caption.height = height;
  caption.maximized = window.is_maximized();
  caption.can_minimize = window.minimize_enabled();
  caption.can_maximize = window.maximize_enabled();
  rt.set({.caption = caption});
}

void toggle_maximized(layer::Window& window) {
  if (window.is_maximized()) {
    window.set_maximized(false);
  } else if (window.maximize_enabled()) {
    window.set_maximized(true);
  }
}

void toggle_full_screen(layer::Window& window) { window.set_fullscreen(!window.is_fullscreen()); }

void titlebar_double_click(layer::Window& window) {
  const std::optional<std::string> action =
      platform::native::current().default_string("AppleActionOnDoubleClick");
  if (action == "None") return;
  if (action == "Minimize") return window.set_minimized(true);
  // A missing preference also ends here, because an empty optional compares unequal to both
  // strings.
  window.set_maximized(!window.is_maximized());
}

appkit::Value cannot_move_window(appkit::Object&, const appkit::Class&, const appkit::Args&,
                                 appkit::Caller) {
  return appkit::Value{false};
}

void own_window_dragging(layer::Window& window, std::function<bool(std::array<float, 2>)> regions) {
  if (const std::optional<KitWindow> kit = kit_window(window)) {
    // Panels leave before any regions are installed, so the test passed in is dropped for them.
    if (kit->window->cls()->is_kind_of(appkit::class_named("NSPanel"))) return;
    // A titled window whose content stops below the title bar keeps the platform's own dragging.
    if ((kit->mask & kTitled) && !(kit->mask & kFullSizeContent)) return;
    appkit::Object& view = *kit->view;
    // The prefix marks a view that already has the subclass. Without this check a second call
    // would stack another subclass on the first.
    if (!view.cls()->name().starts_with(kDragRegionsPrefix)) {
      const std::string name = std::string(kDragRegionsPrefix) + view.cls()->name();
      appkit::Class* cls = appkit::allocate_class(view.cls(), name);
      if (cls) {
        cls->add_method("mouseDownCanMoveWindow", "c@:", cannot_move_window);
      } else {
        // No new class came back, as when another window's view of the same class has already
        // registered the name; the class under that name is used instead.
        cls = appkit::class_named(name);
      }
      if (!cls) fatal("register Quarl drag-region view");
      // Only this one view changes class, so other views of the original class still move their
      // windows on a press.
      view.set_class(cls);
    }
  }
  // A platform that cannot drag by regions leaves presses to the application.
  (void)window.set_drag_regions(std::move(regions));
}

float native_titlebar_band(layer::Window& window) {
  const std::optional<KitWindow> kit = kit_window(window);
  if (!kit || (kit->mask & (kFullSizeContent | kTitled)) != (kFullSizeContent | kTitled) ||
      (kit->mask & kFullScreen) || kit->view->cls()->name().starts_with(kDragRegionsPrefix))
    return 0;
  // A frame 800 high with a layout rectangle 772 high gives a band of 28.
  const double frame = appkit::as_rect(appkit::send(kit->window, "frame")).size.height;
  const double content =
      appkit::as_rect(appkit::send(kit->window, "contentLayoutRect")).size.height;
  return float(std::max(frame - content, 0.0));
}

double double_click_interval() { return platform::native::current().double_click_interval(); }

FullScreenWatch::FullScreenWatch(layer::Window& window) {
  const std::optional<KitWindow> kit = kit_window(window);
  if (!kit) return;
  std::weak_ptr<appkit::Object> view = kit->view;
  // The block holds the flag by shared ownership, so it stays valid when the watch is moved, and
  // the view only weakly, so the observer does not keep it alive. It asks for a redraw because the
  // flag alone would wait until something else caused a frame.
  std::function<void()> block = [flag = flag_, view] {
    *flag = true;
    if (appkit::Id v = view.lock()) appkit::send(v, "setNeedsDisplay:", {true});
  };
  for (const char* name :
       {"NSWindowDidEnterFullScreenNotification", "NSWindowDidExitFullScreenNotification"}) {
    if (appkit::Id token = appkit::add_observer(name, kit->window, block))
      tokens_.push_back(std::move(token));
  }
}

// Moving a watch empties its token list, so the destructor of the moved-from object removes
// nothing.
FullScreenWatch::~FullScreenWatch() {
  for (const appkit::Id& token : tokens_) appkit::remove_observer(token);
}

}  // namespace quarl::window::chrome
