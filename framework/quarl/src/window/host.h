// The per-window object of an on-screen application: the window's runtime, its platform window
// once created, its services and the flags that tell the event loop how the window stands.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/shared.h"
#include "clipboard/native.h"
#include "el/tx_fwd.h"
#include "file_dialog/presenter.h"
#include "frame/clock.h"
#include "frame/encoded.h"
#include "frame/present_time.h"
#include "frame/surface_stats.h"
#include "headless/frame_trace.h"
#include "input/fn_key.h"
#include "input/secure_input.h"
#include "native_menu/native_menu.h"
#include "open_url/incoming.h"
#include "platform/scroll_bars.h"
#include "popup_menu/presenter.h"
#include "runtime/state/app_state.h"
#include "runtime/state/system_settings.h"
#include "shortcuts/service.h"
#include "titlebar/chrome.h"
#include "titlebar/titlebar_set.h"
#include "tooling/args/args.h"
#include "window/any_host.h"
#include "window/file_drop.h"
#include "window/handle.h"
#include "window/keys/route.h"
#include "window/win.h"
#include "windows/frame.h"
#include "windows/options.h"

namespace quarl::runtime {
class Runtime;
}  // namespace quarl::runtime
namespace quarl::render {
class Renderer;
}  // namespace quarl::render

namespace quarl::window {

using Win = win::Win;

// The application's settings a host keeps for its window.
struct HostOptions {
  windows::WindowOptions window;
  platform::macos::MacWindowOptions mac;
  std::string title;
  std::array<float, 2> size{800, 600};  // content, points
  std::optional<std::array<float, 2>> fallback_min;
  titlebar::ChromePlacement chrome;
  std::optional<titlebar::TitleBar> titlebar;
};

// The GPU a window draws with and its renderer; kept over a close, so that the window's next
// creation reuses them.
struct GpuPair {
  std::shared_ptr<render::Gpu> gpu;
  std::shared_ptr<render::Renderer> renderer;
};

using CloseHook = std::function<void(runtime::AppState&, el::tx::Tx&)>;
using ReopenHook = std::function<bool(runtime::AppState&, bool)>;

class Host final : public AnyHost {
 public:
  Host();
  ~Host() override;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // ---- AnyHost ----
  void new_events(layer::ActiveLoop& loop, layer::StartCause cause) override;
  std::optional<layer::Instant> wake_deadline() override;
  void resumed(layer::ActiveLoop& loop) override;
  void user_event(layer::ActiveLoop& loop, WakeEvent event) override;
  bool owns(layer::WindowId window) override;
  void window_event(layer::ActiveLoop& loop, layer::WindowId window,
                    const layer::WindowEvent& event) override;
  bool about_to_wait(layer::ActiveLoop& loop) override;
  bool finished() override { return finished_; }
  void terminate() override;
  void cancel_menus() override;
  bool keeps_loop() override { return keeps_loop_; }
  std::string_view key() override { return *handle.key(); }
  platform::reopen::Candidate reopen_candidate() override;
  bool reopen_hook(layer::ActiveLoop& loop, bool has_visible) override;
  void apply_pending(layer::ActiveLoop& loop) override;
  void reopen(layer::ActiveLoop& loop) override;

  // ---- Requests ----
  // Runs the application's queued updates, carries out its other requests and decides whether
  // to draw; `woken` when the application's wake event asked.
  void drain(layer::ActiveLoop& loop, bool woken);
  void window_request(layer::ActiveLoop& loop, const app::WindowRequest& request);
  // Carries out what the runtime's handlers latched for the window: the title, zoom, full
  // screen, then close, quit and minimize in at most eight passes, and a frame request.
  void shell(layer::ActiveLoop& loop);
  // Shows the runtime's dialog not shown yet over the visible window, delivering an answer that
  // is there at once.
  void show_file_dialog();
  // The runtime's chrome facts in step with the window.
  void sync_chrome();
  // `text` is the request's, carried to creation and let go there.
  void open(layer::ActiveLoop& loop, std::optional<std::string> text = std::nullopt);
  // Shows the window without activating it, creating it when it does not exist.
  void show(layer::ActiveLoop& loop);
  void hide();
  void close(layer::ActiveLoop& loop);
  // Shows a launcher at once when its first frame is ready, else once it is prepared.
  void reveal_launcher(layer::ActiveLoop& loop);
  // Builds a content-fitted window's frame before it shows; whether it built one.
  bool build_for_show();
  // Moves the window's outer frame to a pixel position, forgetting a placement.
  void set_position(std::int32_t x, std::int32_t y);
  // Places the window again by `placing`.
  void apply_placement(layer::ActiveLoop& loop);
  // The window's inner position and screen origin into the runtime.
  void sync_screen_origin();
  // Full keyboard access, the accent and the scroll-bar preference read again; the runtime
  // rebuilds when they moved.
  void refresh_system_settings();
  // The host's clock; tests give their own.
  layer::Instant now() const {
    return turn_clock ? turn_clock() : std::chrono::steady_clock::now();
  }
  // Shows the window whose first frame is ready, with activation.
  void reveal(layer::ActiveLoop& loop);
  // Runs the runtime without drawing (`step_undrawn`), flushes the clipboard and applies what it
  // asked of the window.
  void run_undrawn(layer::ActiveLoop& loop);
  // The runtime's timers came due at `t`: a redraw, a resting wake or a step without drawing.
  void timers_due(layer::ActiveLoop& loop, layer::Instant t);
  void woken_redraw();
  // Replays the Fn transitions the watcher recorded as physical keys (code 115).
  void fn_key();
  // The shared window-visible flag as other threads read it.
  void publish_visible();
  bool visible() const { return win && win->visible; }
  // Shows the runtime's next pop-up menu over the window; true when one opened.
  bool show_popup();

  // ---- Frames ----
  // Draws one frame if it may; `live` only for the synchronous redraw of a live resize.
  void draw(bool live);
  // A frame that was not drawn: occluded (kind 0) or without a texture (the acquisition's kind).
  void missed_frame(std::uint8_t kind, bool clock_advanced);
  // A frame asked for while the window is not shown or is covered.
  void covered_frame();
  // Applies the runtime's pending window-frame request; `t` in seconds of the runtime's clock.
  void take_frame_request(bool animate, double t);
  // Applies the size a content-fitted window's runtime asks for: the window opens at it, or the
  // platform resizes the window, and the viewport follows when it reports the new size.
  void take_resize_request();
  // `size` within the window's least and largest content sizes.
  std::array<float, 2> bounded(std::array<float, 2> size) const;
  // Moves the window along its frame spring to where it stands at `t`.
  void step_frame(double t);
  // Ends a running window-frame animation at its target.
  void land_frame();
  // Steps the runtime without drawing: a hidden poll, or queued work in up to two frame splits.
  void step_undrawn();

  // ---- Fields; those that own resources are torn down in this order ----
  std::optional<windows::PlaceRequest> placing;
  handle::WindowHandle handle{""};
  std::optional<std::move_only_function<void(handle::WindowHandle)>> on_created_once;
  std::function<void(handle::WindowHandle&)> on_created;
  std::function<void(handle::WindowHandle&)> on_ready;
  tooling::args::Args args;
  std::optional<open_url::incoming::Listening> url_listening;
  std::shared_ptr<app::Shared> shared;
  shortcuts::service::Guard shortcuts;
  native_menu::Guard menus;
  // Declared before the presenter, which holds it.
  std::unique_ptr<popup_menu::MenuTracker> popup_tracker;
  popup_menu::Presenter popups;
  file_dialog::Presenter file_dialogs;
  std::unique_ptr<runtime::Runtime> runtime;
  std::optional<Win> win;
  std::optional<GpuPair> gpu;
  GpuSlot gpu_slot;
  clipboard::Client clipboard;
  input::secure_input::SecureInput secure_input;
  std::shared_ptr<quarl::frame::present_time::metal::Log> present_log;
  // The --trace file, opened by the first drawn frame, with when its clock started and the
  // frames presented since.
  std::optional<tooling::trace::Trace> trace;
  std::optional<layer::Instant> trace_start;
  std::uint64_t trace_frames = 0;
  std::function<void()> frame_waker;
  std::function<void()> a11y_waker;
  HostOptions options;
  quarl::frame::clock::FrameClock clock;
  // Labelled and on the host's clock once the host starts.
  quarl::frame::surface_stats::SurfaceMeter surface_meter{
      "", std::make_shared<quarl::frame::surface_stats::Shared>()};
  quarl::frame::encoded::FrameReports frame_reports{std::nullopt, ""};
  std::optional<window::frame::FrameAnim> frame_anim;  // the window-frame spring; none while idle
  std::optional<std::array<float, 2>> last_origin;
  std::uint64_t presents = 0;  // frames presented since the host started

  bool panel = false;
  bool launcher = false;
  std::optional<std::uint64_t> last_active;
  CloseHook on_close;
  ReopenHook on_reopen;
  std::uint32_t modifiers = 0;  // the layer's modifier bits
  keys::ImeState ime;
  std::function<layer::Instant()> turn_clock;
  bool drop_hovering = false;                   // a file drop hovers over the window
  std::optional<std::array<float, 2>> drop_at;  // the hovering drop's last sampled pointer
  // The files hovered over or dropped on the window since the last loop turn.
  file_drop::FileDrop file_drop;
  // Watches the window's Fn key; made with the window, none without a kit view.
  std::optional<input::fn_key::FnKey> fn_keys;
  bool finished_ = false;
  bool keeps_loop_ = false;
  bool hide_on_close = false;
  bool release_on_hide = false;
  bool open_at_start = true;
  bool quiet_first_open = false;
  bool start_maximized = false;
  bool built = false;
  bool resumed_ = false;
  bool settled = true;
  bool ctrl_click = false;

 private:
  // Creates the platform window; false when it could not (the error kept in the shared state).
  bool create(layer::ActiveLoop& loop, bool activate);
  // The steps of `create` after the platform window exists (`rebuilt`: the view was built for
  // showing first); the error text on failure.
  std::optional<std::string> build_window(layer::ActiveLoop& loop, bool activate, bool visible,
                                          bool rebuilt);
  void run_close_hook();
  // Drops the platform window once the GPU is done with its surface.
  void release_window();
  void cache_window_number();
  // The file steps queued since the last turn, as the runtime's file-drag actions.
  void deliver_file_steps();
  // What hiding and closing share: menus, dialogs, the pointer and file drags end, the cursor
  // goes back to the arrow and the window hides.
  void let_go();
  // A hidden or closed window's first frame is not revealed later.
  void forget_first_frame();
  void cancel_dialogs();
  // The pointer's moves, presses and releases, and drags begun on drag regions.
  void pointer_input(const layer::WindowEvent& event);
  // Begins the drag-out the pointer started, with a snapshot of the element when its item brings
  // no image; its outcome reaches the runtime through the outcome list and an App wake.
  void begin_drag_out();
  // Mouse buttons at the runtime's pointer; the wheel; pinch, rotation and double tap.
  void button_input(const layer::WindowEvent& event);
  void wheel_input(const layer::WindowEvent& event);
  void gesture_input(const layer::WindowEvent& event);
  // A window event's second stage, by its kind, and the kinds with steps of their own.
  void second_stage(const layer::WindowEvent& event);
  void redraw_requested(layer::ActiveLoop& loop);
  void focused(bool focus);
  void resized(std::array<std::uint32_t, 2> size);
  void occluded(bool occluded);
};

// The content's top-left on screen in points (top-left origin); none when the platform cannot
// tell.
std::optional<std::array<float, 2>> screen_origin(layer::Window& window);

// The system's scroll-bar preference with the developer arguments' mode in place of its own.
runtime::system_settings::ScrollBarHost scroll_bar_host(
    std::uint64_t id, const platform::scroll_bars::SystemScrollBars& bars,
    const std::optional<tooling::args::ScrollBarsMode>& mode);

// The three wakers of a window: each posts one of its wake events through the loop.
struct Wakers {
  std::function<void()> app;
  std::function<void()> live;
  std::function<void()> frame;
  std::function<void()> a11y;
};
Wakers make_wakers(const layer::LoopProxy& proxy, std::size_t index);

// The runtime's application waker: wakes the window through its shared state, as a handle does.
std::function<void()> setup_waker(const std::shared_ptr<app::Shared>& shared);

// What `start` does once the runtime exists: copies the environment into it, installs its
// wakers and services, and fills the rest of the host.
void finish_start(Host& host, const Wakers& wakers);

}  // namespace quarl::window
