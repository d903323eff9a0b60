// A host's platform window coming into being: attributes, the window and its panel form, the
// GPU side, the runtime told the window's size and visibility, the window's parts, and the first
// frame drawn at once when it can be.
#include <cstdio>
#include <utility>

#include "platform/macos/drop.h"
#include "platform/macos/geometry.h"
#include "runtime/host_input.h"
#include "runtime/runtime.h"
#include "window/chrome.h"
#include "window/frames.h"
#include "window/host.h"
#include "window/platform_sync.h"

namespace quarl::window {

namespace {

// Built on first use, so installing does not depend on the order of static initialisation. Until
// then the hooks are empty, which is why callers test each one before calling it.
frames::Side& installed() {
  static frames::Side side;
  return side;
}

// The content size in points of a window's inner pixels.
std::array<float, 2> points(const layer::Window& window) {
  // A scale that is not positive counts as 1, which avoids a division by zero. 2560 by 1600 pixels
  // at scale 2 become 1280 by 800 points.
  const double scale = window.scale_factor() > 0 ? window.scale_factor() : 1;
  const std::array<std::uint32_t, 2> pixels = window.inner_size();
  return {float(pixels[0] / scale), float(pixels[1] / scale)};
}

}  // namespace

void frames::install(Side side) { installed() = side; }
const frames::Side& frames::side() { return installed(); }

void Host::draw(bool live) {
  if (win) {
    // The result is dropped because the chrome is synced on every drawn frame anyway. Taking the
    // flag first means that a change reported during the sync stays raised for the next frame.
    if (win->full_screen) win->full_screen->take();
    sync_chrome();
    platform_sync::sync_platform(*win, *runtime, secure_input, ime, clipboard);
  }
  if (frames::side().draw) frames::side().draw(*this, live);
}

void Host::sync_chrome() {
  if (win) chrome::sync_chrome(*runtime, *win, options.chrome, options.titlebar);
}

bool Host::create(layer::ActiveLoop& loop, bool activate) {
  // build_for_show runs only for a host that has been built before; a first creation skips it.
  const bool rebuilt = built && build_for_show();
  const bool visible = !launcher && (resumed_ || options.window.visible);
  const std::string title = runtime->title().value_or(options.title);
  const std::array<float, 2> size = args.size.value_or(options.size);
  windows::Attributes attributes =
      windows::attributes(options.window, title, options.fallback_min, visible, size[0], size[1]);
  // The panel shows itself.
  if (panel) attributes.visible = false;
  // Only the first window of the host starts maximized; one made again keeps its last size.
  attributes.maximized = !built && attributes.resizable && start_maximized;
  const chrome::Placement placed =
      chrome::frame_chrome(options.chrome, options.titlebar, runtime->titlebar_set());
  // Placed buttons sit over the content, so the content has to reach under the title bar; a
  // borderless window has none.
  attributes.full_size_content = placed.traffic_lights && !options.window.borderless;

  std::optional<std::string> error;
  auto created = loop.create_window(attributes);
  if (!created) {
    error = created.error();
  } else {
    win.reset();
    // A fresh Win, so the panel, display link and pacing state of an earlier window do not carry
    // over.
    win.emplace();
    win->window = std::move(*created);
    error = build_window(loop, activate, visible, rebuilt);
  }
  if (error) {
    std::fputs(
        ("quarl: could not create the window " + std::string(key()) + ": " + *error + "\n").c_str(),
        stderr);
    // build_window can fail after the window exists. Dropping it here means that a failed creation
    // leaves no half-built window, and code that tests `win` sees none.
    win.reset();
  }
  *shared->window_error.lock() = error;
  // The shared error was overwritten on both paths, so a success also clears the message of an
  // earlier failure.
  return !error;
}

// Returns the failure's text, or nothing on success, and leaves the cleanup to create. The order
// matters: the frame side opens before the viewport is set, and the callbacks run only once the
// handle, display link and placement are in place.
std::optional<std::string> Host::build_window(layer::ActiveLoop& loop, bool activate, bool visible,
                                              bool rebuilt) {
  runtime::Runtime& rt = *runtime;
  layer::Window& window = *win->window;
  if (panel) {
    std::optional<platform::macos::Panel> form = platform::macos::Panel::adopt_layer_window(
        win::panel_source(window), {}, launcher && !visible,
        platform::appkit::Size{options.size[0], options.size[1]});
    if (!form) return "could not create nonactivating panel";
    win->panel.emplace(std::move(*form));
  }
  // A refusal is only reported; the window is still created and goes on taking clicks.
  if (options.window.click_through) {
    if (auto refused = window.set_cursor_hittest(false); !refused)
      std::fputs(
          ("click-through unavailable for " + std::string(key()) + ": " + refused.error() + "\n")
              .c_str(),
          stderr);
  }
  const chrome::Placement placed =
      chrome::frame_chrome(options.chrome, options.titlebar, rt.titlebar_set());
  // The test holds the runtime by reference, so the runtime must outlive the window's use of it.
  if (placed.own_drag && !panel)
    chrome::own_window_dragging(
        window, [&rt](std::array<float, 2> p) { return rt.titlebar_at(p[0], p[1]).drag_region; });
  win->full_screen.emplace(window);
  fn_keys = input::fn_key::FnKey::create(window.kit_view());
  platform::macos::configure_window(window.kit_view(), options.mac);
  // Files dragged from other applications reach the window's content view.
  platform::macos::drop::install(window.kit_view());
  runtime->set({.double_click_interval = chrome::double_click_interval()});

  // Composition starts off; the next platform sync settles it from scratch.
  window.set_ime_allowed(false);
  ime.allowed = false;
  ime.resync = true;

  // The surface's shadow tracker starts with a refresh pending for a window that shows.
  win->visible = visible;
  if (frames::side().open) {
    if (std::optional<std::string> refused = frames::side().open(*this)) return refused;
  }

  const float scale = float(window.scale_factor() > 0 ? window.scale_factor() : 1);
  // Reads the size anew on each call, since the steps between its two uses can change it, and asks
  // for a commit only when the runtime reports a change.
  const auto apply_viewport = [&] {
    const std::array<float, 2> view = points(window);
    if (rt.set_viewport(view[0], view[1], scale, runtime::Runtime::Sized::WhenMade))
      rt.invalidate({.commit = true});
  };
  apply_viewport();
  sync_chrome();
  // Covers a window made again without a rebuild, and a launcher. A first ordinary window, or one
  // just rebuilt, gets no extra commit here.
  if (!rebuilt && (built || launcher)) rt.invalidate({.commit = true});
  // Set after the test above, which must still see the old value. A refusal by the open hook
  // returns earlier and leaves it unchanged, so after a failed first attempt the next one still
  // counts as the first and may start maximized.
  built = true;
  settled = true;
  rt.set_visible(visible);

  *handle.native()->platform_window.lock() = win->window;
  // 0 stands for a window without a native number.
  handle.native()->window_number.store(handle::native_window_number(window).value_or(0),
                                       std::memory_order_relaxed);

  if (!win->display_link)
    win->display_link =
        platform::display_link::DisplayLink::create(window.current_monitor(), frame_waker);
  win->first_frame = win::FirstFrame::opened(now());
  win->os_cursor.emplace(window.cursor_sink());
  if (!win->a11y) win->a11y = a11y::Adapter::create(win->a11y_view, a11y_waker);
  win->visible = visible;
  win->presume_shown = visible && !win->panel ? 2 : 0;
  if (launcher) win->first_frame.prepare(now());
  apply_placement(loop);
  // The attributes kept a panel hidden at creation, so this is where it first appears.
  if (visible && win->panel) win->show(activate);
  if (activate) win->focus();

  // The slot is emptied before the call, so a creation started from inside the callback does not
  // run it a second time.
  if (on_created_once) std::exchange(on_created_once, std::nullopt).value()(handle);
  if (on_created) on_created(handle);

  // Tested again because the callbacks may have taken the window down, and `window` refers into
  // it.
  if (win && gpu) {
    if (win->display_link) win->display_link->update_display(window.current_monitor());
    const std::array<std::uint32_t, 2> pixels = window.inner_size();
    // A window without area has nothing to resize to, so the hook is skipped when either side is
    // 0.
    if (pixels[0] != 0 && pixels[1] != 0 && frames::side().resize) {
      frames::side().resize(*this);
      apply_viewport();
    }
    sync_chrome();
    sync_screen_origin();
  }

  // The first frame at once when the window shows; else on the layer's redraw.
  const std::uint64_t before = presents;
  if (win && visible && !finished_ && !loop.exiting() && !win->panel && !window.is_minimized()) {
    draw(false);
    shell(loop);
  }
  // An unchanged count means that nothing was presented above, as for a panel, a minimized window
  // or a failed draw. A launcher that is still hidden is not asked to redraw.
  if (win && presents == before && !(launcher && !visible)) window.request_redraw();
  return std::nullopt;
}

}  // namespace quarl::window
