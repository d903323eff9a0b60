// An application before its window starts: its definition, window options, child windows and the
// state it will share with other threads.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/drawer.h"
#include "app/shared.h"
#include "frame/encoded.h"
#include "overlay/pending.h"
#include "platform/macos/window_options.h"
#include "playground/attach.h"
#include "runtime/state/app_state.h"
#include "titlebar/chrome.h"
#include "titlebar/titlebar_set.h"
#include "tooling/scenes.h"
#include "windows/erased.h"
#include "windows/options.h"

namespace quarl::el {
class El;
}  // namespace quarl::el

namespace quarl::window::handle {
class WindowHandle;
}  // namespace quarl::window::handle

namespace quarl::app {

template <class S>
struct Definition {
  std::string name;
  std::array<float, 2> size{800, 600};  // points
  // The window's minimum content size when its options set none.
  std::optional<std::array<float, 2>> fallback_min;
  std::function<S()> init;
  std::function<el::El(S&, const runtime::ViewContext&)> view;
  // Font files the windows' text uses in place of the built-in faces; the bytes outlive the app
  // (embedded data, usually).
  std::vector<std::span<const std::uint8_t>> fonts{};
  // The default text and monospace family lists.
  std::pair<std::string, std::string> families{"Inter", "monospace"};
};

template <class S>
struct Parts {
  Definition<S> definition;
  S state;
  std::shared_ptr<Shared> shared;
};

// The plain flags a window host takes over unchanged.
struct WindowFlags {
  bool panel = false;            // the panel form of windows
  bool launcher = false;         // created hidden at resume, shown later
  bool hide_on_close = false;    // closing hides instead of destroying
  bool release_on_hide = false;  // hiding destroys the platform window and frees the GPU
  bool open_at_start = true;
  bool quiet_first_open = false;  // the first open does not activate
  bool start_maximized = false;
  bool standard_menus = false;  // the standard Edit and Window menu items even over an own bar
  bool fit_content = false;     // the window's height follows its content's
  friend bool operator==(const WindowFlags&, const WindowFlags&) = default;
};

// A window's callbacks, run on the main thread with its handle.
struct WindowCallbacks {
  std::function<void(window::handle::WindowHandle&)> on_created;  // after every creation
  std::function<void(window::handle::WindowHandle&)> on_ready;    // the first frame is ready
};

template <class S>
class App {
 public:
  static App make(Definition<S> definition) { return App(std::move(definition)); }

  App&& options(windows::WindowOptions o) && {
    options_ = o;
    return std::move(*this);
  }
  App&& window(windows::AnyWindowSpec declared) && {
    windows_.push_back(std::move(declared));
    return std::move(*this);
  }
  // An overlay that joins the event loop after the window, in its own slot.
  App&& overlay(std::unique_ptr<overlay::PendingOverlay> pending) && {
    overlays_.push_back(std::move(pending));
    return std::move(*this);
  }
  App&& args(std::vector<std::string> list) && {
    args_ = std::move(list);
    return std::move(*this);
  }
  App&& init(std::move_only_function<S(std::optional<std::string>)> f) && {
    init_ = std::move(f);
    return std::move(*this);
  }
  // Where the window's buttons go, and the title bar the content runs under.
  App&& chrome(titlebar::ChromePlacement c) && {
    chrome_ = c;
    return std::move(*this);
  }
  App&& titlebar(titlebar::TitleBar bar) && {
    titlebar_ = bar;
    return std::move(*this);
  }
  // The kit window's level, shadow, sharing and rounded corners.
  App&& mac(platform::macos::MacWindowOptions o) && {
    mac_ = o;
    return std::move(*this);
  }
  App&& flags(WindowFlags f) && {
    flags_ = f;
    return std::move(*this);
  }
  App&& on_created(std::function<void(window::handle::WindowHandle&)> f) && {
    callbacks_.on_created = std::move(f);
    return std::move(*this);
  }
  App&& on_ready(std::function<void(window::handle::WindowHandle&)> f) && {
    callbacks_.on_ready = std::move(f);
    return std::move(*this);
  }
  // The close hook, given the state and a request sink.
  App&& on_close(void (*f)(S&, el::tx::Tx&)) && {
    on_close_ = f;
    return std::move(*this);
  }
  // Called in a transaction when the window becomes (true) or stops being the key window.
  App&& on_focus(void (*f)(S&, bool, el::tx::Tx&)) && {
    on_focus_ = f;
    return std::move(*this);
  }
  // Called at every frame and timer wake with the window's clock in seconds; true when the view
  // must be built again (a time the view shows has come, say).
  App&& on_frame(bool (*f)(S&, el::tx::Tx&, double)) && {
    on_frame_ = f;
    return std::move(*this);
  }
  // The Dock-reopen hook, given whether a window is visible; true when it handled the reopen.
  App&& on_reopen(bool (*f)(S&, bool)) && {
    on_reopen_ = f;
    return std::move(*this);
  }
  // The URL handler: URLs the desktop hands the application, given the state and a request sink.
  App&& on_url(void (*f)(S&, const std::string&, el::tx::Tx&)) && {
    on_url_ = f;
    return std::move(*this);
  }
  // A subscriber to the window's frame reports.
  App&& frame_reports(frame::encoded::Sink sink) && {
    report_sink_ = std::move(sink);
    return std::move(*this);
  }
  // Called with the window's runtime after every presented frame.
  App&& on_present(frame::encoded::PresentHook hook) && {
    on_present_ = std::move(hook);
    return std::move(*this);
  }
  // Draws the window's frames in place of the runtime's draw list.
  App&& drawer(std::shared_ptr<Drawer> d) && {
    drawer_ = std::move(d);
    return std::move(*this);
  }
  // The scenes --scene picks from, in the order --list-scenes names them.
  App&& scenes(std::vector<tooling::Scene<S>> list) && {
    scenes_ = std::move(list);
    return std::move(*this);
  }
  const std::vector<tooling::Scene<S>>& scene_list() const { return scenes_; }
  // A hook of the window host's own, run with the runtime.
  App&& playground(playground::Attach attach) && {
    playground_ = std::move(attach);
    return std::move(*this);
  }
  // The story browser over this application's scenes and view.
  App&& playground(playground::Playground<S> registered) && {
    registered_ = std::move(registered);
    return std::move(*this);
  }

  const windows::WindowOptions& window_options() const { return options_; }
  windows::WindowOptions& window_options() { return options_; }
  Definition<S>& definition() { return definition_; }
  std::vector<windows::AnyWindowSpec> take_windows() { return std::exchange(windows_, {}); }
  std::vector<std::unique_ptr<overlay::PendingOverlay>> take_overlays() {
    return std::exchange(overlays_, {});
  }
  std::optional<std::vector<std::string>> take_args() { return std::exchange(args_, {}); }
  // What attaches the browser, holding what it takes of the application now, before the host
  // takes the definition apart.
  std::optional<playground::Attach> take_playground() {
    if (!registered_) return std::exchange(playground_, {});
    playground::Host<S> host{
        {definition_.init, scenes_, on_frame_}, definition_.name, definition_.view};
    // Shared, as the hook is copyable and the registration is not; the first run takes it.
    auto taken =
        std::make_shared<std::pair<std::optional<playground::Playground<S>>, playground::Host<S>>>(
            std::exchange(registered_, {}), std::move(host));
    playground::Attach attach = [taken](runtime::Runtime& rt, const tooling::args::Args& args,
                                        bool interactive) {
      playground::attach<S>(rt, std::exchange(taken->first, {}), std::move(taken->second),
                            args.playground, args.variant, interactive);
    };
    playground_.reset();
    return attach;
  }
  const WindowFlags& window_flags() const { return flags_; }
  const platform::macos::MacWindowOptions& mac_options() const { return mac_; }
  const titlebar::ChromePlacement& chrome_option() const { return chrome_; }
  const std::optional<titlebar::TitleBar>& titlebar_request() const { return titlebar_; }
  WindowCallbacks take_callbacks() { return std::exchange(callbacks_, {}); }
  void (*close_hook() const)(S&, el::tx::Tx&) { return on_close_; }
  bool (*reopen_hook() const)(S&, bool) { return on_reopen_; }
  void (*focus_hook() const)(S&, bool, el::tx::Tx&) { return on_focus_; }
  bool (*frame_hook() const)(S&, el::tx::Tx&, double) { return on_frame_; }
  void (*url_hook() const)(S&, const std::string&, el::tx::Tx&) { return on_url_; }
  std::optional<frame::encoded::Sink> take_report_sink() { return std::exchange(report_sink_, {}); }
  frame::encoded::PresentHook take_present_hook() { return std::exchange(on_present_, {}); }
  std::shared_ptr<Drawer> take_drawer() { return std::exchange(drawer_, {}); }
  const std::shared_ptr<Shared>& shared() const { return shared_; }
  AppHandle<S> handle() const { return AppHandle<S>(shared_); }

  // The state from the init override (given the scene) when there is one, else from the
  // definition with the scene set up; what else the object still holds is dropped.
  Parts<S> into_parts(std::optional<std::string> scene) && {
    App self = std::move(*this);
    S state = self.init_ ? (*self.init_)(std::move(scene))
                         : tooling::with_scene(self.definition_.init(), self.scenes_, scene);
    return Parts<S>{std::move(self.definition_), std::move(state), std::move(self.shared_)};
  }

 private:
  explicit App(Definition<S> definition)
      : definition_(std::move(definition)), shared_(std::make_shared<Shared>()) {}

  Definition<S> definition_;
  windows::WindowOptions options_;
  platform::macos::MacWindowOptions mac_;
  std::vector<windows::AnyWindowSpec> windows_;
  std::vector<std::unique_ptr<overlay::PendingOverlay>> overlays_;
  std::optional<std::vector<std::string>> args_;
  std::optional<std::move_only_function<S(std::optional<std::string>)>> init_;
  std::optional<playground::Attach> playground_;
  std::optional<playground::Playground<S>> registered_;
  std::vector<tooling::Scene<S>> scenes_;
  WindowFlags flags_;
  titlebar::ChromePlacement chrome_;
  std::optional<titlebar::TitleBar> titlebar_;
  WindowCallbacks callbacks_;
  void (*on_close_)(S&, el::tx::Tx&) = nullptr;
  bool (*on_reopen_)(S&, bool) = nullptr;
  void (*on_focus_)(S&, bool, el::tx::Tx&) = nullptr;
  bool (*on_frame_)(S&, el::tx::Tx&, double) = nullptr;
  void (*on_url_)(S&, const std::string&, el::tx::Tx&) = nullptr;
  std::optional<frame::encoded::Sink> report_sink_;
  frame::encoded::PresentHook on_present_;
  std::shared_ptr<Drawer> drawer_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace quarl::app
