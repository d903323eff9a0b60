/*
 * Starts, feeds and ends one window of the application. finish_start connects the wakers and
 * services to an existing runtime; resumed then applies the updates queued so far and creates the
 * window if one is wanted. Platform events are converted to points and passed to the runtime,
 * whose requests can move or zoom the window, begin a drag-out or change the cursor. Callbacks
 * that may fire on a later turn post a wake event instead of calling the host. terminate runs the
 * close hook, then flushes the clipboard, and platform_sync carries the runtime's facts over to
 * the platform window.
 */
#include "window/host.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "drag_out/drag_out.h"
#include "el/tx.h"
#include "platform/accent.h"
#include "platform/preferences.h"
#include "platform/reopen.h"
#include "platform/scroll_bars.h"
#include "runtime/host_input.h"
#include "runtime/runtime.h"
#include "runtime/setup.h"
#include "window/chrome.h"
#include "window/frames.h"
#include "window/host_keys.h"
#include "window/platform_sync.h"
#include "window/popup_x11.h"
#include "window/start.h"
#include "window/win.h"

namespace quarl::window {

Host::Host() = default;

// The parts that own resources go in the order they are declared: the services before the
// runtime they serve, the runtime before the platform window.
Host::~Host() {
  placing.reset();
  on_created_once.reset();
  on_created = nullptr;
  on_ready = nullptr;
  url_listening.reset();
  shared.reset();
  runtime.reset();
  // The runtime is already null here, so a settle step called from the destructor can rely only on
  // the window and GPU parts of the host. gpu_slot is reset afterwards because settle may still
  // need the GPU.
  release_window();
  gpu_slot.reset();
  secure_input.set(false);
  present_log.reset();
  frame_waker = nullptr;
}

void Host::release_window() {
  // The last presents keep the window's swapchain until the GPU is done with them: waited for
  // here, the swapchain goes with the window, before the window's connection closes.
  if (win && frames::side().settle) frames::side().settle(*this);
  win.reset();
}

// Each waker holds its own copy of the proxy and the index and does not touch the Host, so it can
// be called after the host is gone. A send that fails is ignored.
Wakers make_wakers(const layer::LoopProxy& proxy, std::size_t index) {
  return Wakers{
      [proxy, index] { (void)proxy->send(WakeEvent::app(index)); },
      [proxy, index] { (void)proxy->send(WakeEvent::live(index)); },
      [proxy, index] { (void)proxy->send(WakeEvent::frame(index)); },
      [proxy, index] { (void)proxy->send(WakeEvent::a11y(index)); },
  };
}

std::function<void()> setup_waker(const std::shared_ptr<app::Shared>& shared) {
  // Weak: the runtime the waker is given to lives in the host, which holds the shared state.
  return [weak = std::weak_ptr<app::Shared>(shared)] {
    if (std::shared_ptr<app::Shared> s = weak.lock()) {
      // Marked before the wake, so that the turn it causes finds the flag. The lock is a temporary
      // that ends with this statement; wake() runs with it released.
      s->requests.lock()->wake_only = true;
      s->wake();
    }
  };
}

runtime::system_settings::ScrollBarHost scroll_bar_host(
    std::uint64_t id, const platform::scroll_bars::SystemScrollBars& bars,
    const std::optional<tooling::args::ScrollBarsMode>& mode) {
  runtime::system_settings::ScrollBarHost host;
  host.id = id;
  host.overlay = bars.overlay_style == 1;
  host.paging = bars.paging == 1;
  // The developer mode replaces only this one value; overlay and paging still follow the system.
  // With show_mode 2 the result is false, but a mode of Automatic makes it true.
  host.automatic = mode ? *mode == tooling::args::ScrollBarsMode::Automatic : bars.show_mode == 0;
  return host;
}

void finish_start(Host& host, const Wakers& wakers) {
  runtime::Runtime& rt = *host.runtime;
  if (rt.status().has_playground) {
    // The story browser opens at its content's height, within the window's limits: measured
    // as a window that fits its content would be.
    const float content = rt.fitted_content_height();
    const std::array<float, 2> viewport = start_args::playground_viewport(
        {rt.status().viewport[0], content}, host.options.window, host.options.fallback_min);
    if (rt.set_viewport(viewport[0], viewport[1], rt.status().scale))
      rt.invalidate({.commit = true});
  }

  const bool reduced = platform::preferences::reduced_motion();
  platform::accent::watch();
  platform::scroll_bars::watch();
  host.runtime->set({.reduced_motion = reduced});
  host.refresh_system_settings();

  rt.set_up({.live_waker = wakers.live});
  rt.set_visible(false);
  const quarl::frame::clock::Instant now = std::chrono::steady_clock::now();
  host.runtime->set({.clock_start = now});
  host.clock = quarl::frame::clock::FrameClock();

  host.clipboard.connect(wakers.app);
  host.shared->connect(wakers.app);
  host.file_dialogs = file_dialog::Presenter(wakers.app);
  host.popup_tracker = popup_x11::tracker([&host]() -> std::optional<popup_x11::Origin> {
    // visible() is tested first because it implies that win is set. The origin is read afresh on
    // each call, so it follows a window that moved or was created after this point. The lambda
    // refers to the host, which must outlive the tracker.
    if (!host.visible() || !host.win->window->on_x11()) return std::nullopt;
    const std::optional<std::array<std::int32_t, 2>> at = host.win->window->inner_position();
    if (!at) return std::nullopt;
    return popup_x11::Origin{*at, host.win->window->scale_factor()};
  });
  host.popups.attach(wakers.app, host.popup_tracker.get());
  host.shortcuts = shortcuts::service::Guard::attach(host.shared, wakers.app, false);
  // The aliasing shared_ptr points at the menu hub inside the shared state and keeps that whole
  // state alive, so the hub needs no allocation of its own.
  host.menus = native_menu::Guard::attach(
      std::shared_ptr<native_menu::Hub>(host.shared, &host.shared->menu), false);
  host.frame_waker = wakers.frame;
  host.a11y_waker = wakers.a11y;
  host.surface_meter = quarl::frame::surface_stats::SurfaceMeter(
      host.key(), std::make_shared<quarl::frame::surface_stats::Shared>(),
      [&host] { return host.now(); });
  // The runtime's tooling reads the same statistics the meter counts.
  host.runtime->set_up({.surface_stats = host.surface_meter.stats()});
}

void Host::pointer_input(const layer::WindowEvent& event) {
  using Kind = layer::WindowEvent::Kind;
  using titlebar::caption::State;
  runtime::Runtime& rt = *runtime;
  // Event positions are in pixels and the runtime works in points: x = 300 at scale 2 becomes 150.
  // A scale of zero or less is taken as 1, which avoids dividing by zero.
  const double scale = win->window->scale_factor() > 0 ? win->window->scale_factor() : 1;
  const float x = float(event.position[0] / scale), y = float(event.position[1] / scale);
  const std::optional<titlebar::caption::Button> over =
      event.kind == Kind::CursorLeft ? std::nullopt : runtime->titlebar_at(x, y).button;
  // Read before the event is handled. While a button is pressed and the pointer is off it or over
  // another one, neither branch of CursorMoved sends a caption event, so the press stays recorded
  // for the button it began on.
  const bool pressing = runtime->status().caption.pointer == State::kPressed;
  switch (event.kind) {
    case Kind::CursorMoved:
      rt.handle(runtime::event::PointerMove{x, y, true});
      // Must follow the PointerMove, since handling that move is what may start a drag-out.
      begin_drag_out();
      // A pressed button stays pressed while the pointer is over it.
      if (over && (!pressing || *over == runtime->status().caption.button)) {
        runtime->handle(
            runtime::event::CaptionPointer{pressing ? State::kPressed : State::kHovered, *over});
      } else if (!pressing) {
        runtime->handle(runtime::event::CaptionPointer{0, runtime->status().caption.button});
      }
      break;
    case Kind::CursorLeft:
      rt.handle(runtime::event::PointerLeave{});
      // State 0 means neither hovered nor pressed. The event also carries a button, so the last
      // one is passed on unchanged.
      runtime->handle(runtime::event::CaptionPointer{0, runtime->status().caption.button});
      break;
    case Kind::MouseInput:
      button_input(event);
      break;
    case Kind::DragStarted:
      // The platform took the press to move the window: a quick second one zooms it.
      rt.handle(runtime::event::TitlebarDrag{x, y});
      break;
    default:
      break;
  }
}

void Host::begin_drag_out() {
  runtime::Runtime& rt = *runtime;
  std::optional<drag_out::DragOutStart> taken = rt.take_drag_out();
  if (!taken) return;
  drag_out::DragOutStart start = std::move(*taken);
  std::optional<drag_out::DragImage> snapshot;
  // The offscreen redraw is made only when the item has no image of its own, the window has a GPU
  // and the installed renderer side offers snapshots. Otherwise the drag begins without one.
  if (!start.item.image && gpu && frames::side().snapshot)
    snapshot = frames::side().snapshot(*this, start.visible_rect);
  // The session may end on any later turn: the outcome waits in the list for the next frame.
  std::string key = start.key;
  // The key was copied out beforehand because start is moved away here. The callback owns the key,
  // its reference to the outcome list and a copy of the handle, and no pointer to the host, so it
  // can run long after this call.
  drag_out::begin(std::move(start), std::move(snapshot),
                  [outcomes = rt.drag_outcomes(), key = std::move(key),
                   handle = handle](drag_out::DragOutcome outcome) mutable {
                    // Stored before the wake is sent, so that the turn it causes finds the outcome
                    // in the list.
                    outcomes->emplace_back(key, outcome);
                    handle.send(WakeEvent::Kind::App);
                  });
  platform_sync::apply_cursor(*win, rt.cursor(), rt.status().pointer.has_value());
}

void Host::button_input(const layer::WindowEvent& event) {
  using layer::MouseButton;
  using titlebar::caption::State;
  runtime::Runtime& rt = *runtime;
  const bool left = event.button == MouseButton::Left;
  // Without a pointer in the window there is no point to press at.
  const std::optional<std::array<float, 2>> pointer = rt.status().pointer;
  if (!pointer) {
    // event.flag is true for a press. The Control choice is recorded even though the press is not
    // delivered, so that a release arriving once the pointer is known uses the matching button. A
    // release here clears it.
    if (left) ctrl_click = event.flag && (modifiers & layer::modifier::kControl);
    return;
  }
  const auto [x, y] = *pointer;
  const std::optional<titlebar::caption::Button> over = runtime->titlebar_at(x, y).button;
  switch (event.button) {
    case MouseButton::Left:
      if (!event.flag) {
        // A press made with Control stays secondary even when Control is let go first.
        if (std::exchange(ctrl_click, false)) {
          rt.handle(runtime::event::Release{x, y, runtime::Button::Secondary});
        } else {
          rt.handle(runtime::event::Release{x, y});
        }
        // The runtime handles the release first, with the caption state still as the press left
        // it. Only then does the state drop to hovered, or to 0 when the pointer is over no
        // button.
        runtime->handle(
            runtime::event::CaptionPointer{over ? State::kHovered : std::uint8_t{0},
                                           over.value_or(runtime->status().caption.button)});
        break;
      }
      // Decided anew at each press and kept until the release, whatever happens to the modifier in
      // between.
      ctrl_click = modifiers & layer::modifier::kControl;
      // A Control press ends in this branch: it neither presses a caption button nor moves or
      // zooms the window.
      if (ctrl_click) {
        rt.handle(runtime::event::Press{x, y, runtime::Button::Secondary});
        break;
      }
      // A press in the native title bar's band counts as one on the title bar.
      rt.set({.titlebar_band = chrome::native_titlebar_band(*win->window)});
      {
        const keys::Mods m = keys::map_mods(modifiers);
        rt.handle(runtime::event::Press{
            x, y, runtime::Button::Primary, 0,
            runtime::physical_dispatch::Flags{m.shift, m.command, m.option, m.control, m.primary},
            event.stamp});
      }
      // The modifiers held at the press, for the handlers that read them.
      HostKeys(*this).physical_input(keys::modifiers_observation(keys::map_mods(modifiers)));
      if (over) runtime->handle(runtime::event::CaptionPointer{State::kPressed, *over});
      // A single press on a drag region moves the window; a double press zooms it.
      if (const std::optional<bool> outcome =
              rt.take_requests({.titlebar_press = true}).titlebar_press;
          outcome == false) {
        (void)win->window->drag_window();
      } else if (outcome == true) {
        // Comparing the optional with false and with true keeps its empty state apart: a press
        // that asked for neither leaves the window alone.
        chrome::titlebar_double_click(*win->window);
      }
      break;
    case MouseButton::Right:
      if (event.flag) {
        rt.handle(runtime::event::Press{x, y, runtime::Button::Secondary});
      } else {
        rt.handle(runtime::event::Release{x, y, runtime::Button::Secondary});
      }
      break;
    default: {
      using runtime::Button;
      const Button kind = event.button == MouseButton::Middle    ? Button::Middle
                          : event.button == MouseButton::Back    ? Button::Back
                          : event.button == MouseButton::Forward ? Button::Forward
                                                                 : Button::Other;
      // Only a button without a name of its own needs its number: an Other button numbered 7
      // reports 7, while Back reports 0.
      const std::uint16_t code = kind == Button::Other ? event.button_number : 0;
      if (event.flag) {
        rt.handle(runtime::event::Press{x, y, kind, code});
      } else {
        rt.handle(runtime::event::Release{x, y, kind, code});
      }
      break;
    }
  }
}

void Host::wheel_input(const layer::WindowEvent& event) {
  runtime::Runtime& rt = *runtime;
  // The runtime's phases: began, changed, and ended for a cancel too.
  const std::uint8_t phase = std::min<std::uint8_t>(event.phase, 2);
  const std::optional<std::array<float, 2>> pointer = rt.status().pointer;
  if (!pointer) {
    // The beginning and the end reach the runtime even without a pointer, so that a scroll it
    // knows of can be closed. A change, phase 1, has no point to act at and is dropped.
    if (phase == 0) rt.handle(runtime::event::WheelBegan{});
    if (phase == 2) rt.handle(runtime::event::WheelEnded{});
    return;
  }
  // Matters only for a pixel delta: 120 pixels at scale 2 are 60 points, while 3 lines are 120
  // points at any scale.
  const double scale = win->window->scale_factor() > 0 ? win->window->scale_factor() : 1;
  el::handler_set::WheelEvent e;
  // One line of a wheel is 40 points.
  e.delta = event.lines ? std::array<float, 2>{float(event.position[0]) * 40.0f,
                                               float(event.position[1]) * 40.0f}
                        : std::array<float, 2>{float(event.position[0]) / float(scale),
                                               float(event.position[1]) / float(scale)};
  e.point = *pointer;
  e.phase = phase;
  const keys::Mods m = keys::map_mods(modifiers);
  e.modifiers = {m.shift, m.command, m.option, m.control, m.primary};
  e.lines = event.lines;
  rt.handle(runtime::event::Wheel{e});
}

void Host::gesture_input(const layer::WindowEvent& event) {
  using Kind = layer::WindowEvent::Kind;
  runtime::Runtime& rt = *runtime;
  const std::optional<std::array<float, 2>> pointer = rt.status().pointer;
  // Unlike the wheel, a gesture without a pointer is dropped in every phase, its beginning and end
  // included.
  if (!pointer) return;
  if (event.kind == Kind::DoubleTap) {
    rt.handle(runtime::event::SmartMagnify{(*pointer)[0], (*pointer)[1]});
    return;
  }
  const el::handler_set::GestureEvent e{float(event.delta), *pointer,
                                        std::min<std::uint8_t>(event.phase, 2)};
  // Whatever is neither a DoubleTap nor a Pinch is sent as a rotation, so callers must pass
  // gesture events only.
  if (event.kind == Kind::Pinch) {
    rt.handle(runtime::event::Magnify{e});
  } else {
    rt.handle(runtime::event::Rotate{e});
  }
}

void Host::fn_key() {
  if (!win || !fn_keys) return;
  const std::vector<bool> transitions = fn_keys->take();
  HostKeys keys(*this);
  if (keys::fn_transitions(keys, modifiers, transitions)) win->window->request_redraw();
}

// ---- Lifecycle ----

void Host::publish_visible() {
  // A finished host counts as not visible even while its platform window still exists. Call this
  // after each step that may show, hide or finish the window, or other threads keep reading the
  // old value. The release order lets a thread that loads with acquire see the writes made before
  // it.
  shared->window_visible.store(!finished_ && visible(), std::memory_order_release);
}

void Host::resumed(layer::ActiveLoop& loop) {
  if (!resumed_) {
    // Updates queued before the loop started run before the window is created, so that it is built
    // from their state. The menus are drained after each update.
    for (app::Update& update : shared->take_updates()) {
      runtime->update_if([&update](runtime::AppState& s, el::tx::Tx& tx) { return update(s, tx); });
      menus.drain();
    }
    if (launcher) {
      create(loop, false);
    } else if (open_at_start) {
      open(loop);
    }
    // Set whether or not a window came up, so a later resume does not repeat the start. It must
    // come after the steps above, because reopen, reopen_hook, apply_pending and terminate do
    // nothing until it is set.
    resumed_ = true;
    drain(loop, false);
  }
  publish_visible();
}

void Host::reopen(layer::ActiveLoop& loop) {
  if (!resumed_ || finished_) return;
  open(loop);
  shell(loop);
  // The window may have failed to open, or shell may have closed it again, so visibility is tested
  // before win is used.
  if (visible()) win->focus();
  publish_visible();
}

bool Host::reopen_hook(layer::ActiveLoop& loop, bool has_visible) {
  if (!on_reopen || !resumed_ || finished_) return false;
  // Shared with the queued update, which could outlive this call. The drain below is meant to run
  // the hook at once; if it does not, the answer stays false.
  auto answer = std::make_shared<bool>(false);
  shared->queue_update(app::Update(
      [hook = on_reopen, answer, has_visible](runtime::AppState& s, el::tx::Tx&) mutable {
        *answer = hook(s, has_visible);
        return true;
      }));
  drain(loop, false);
  publish_visible();
  return *answer;
}

platform::reopen::Candidate Host::reopen_candidate() {
  // A minimized window still has its visible flag set, so it is told apart here: it reports shown
  // false and minimized true, while a hidden one reports false for both.
  const bool minimized = visible() && win->window->is_minimized();
  return platform::reopen::Candidate{
      .hidden_stamp = last_active,
      .regular = !finished_ && !panel,
      .shown = visible() && !minimized,
      .minimized = minimized,
      .keeps_loop = keeps_loop_,
  };
}

void Host::apply_pending(layer::ActiveLoop& loop) {
  // Without a pending window request nothing is drained, so other queued work waits for its own
  // turn.
  if (!resumed_ || finished_ || !shared->window_pending()) return;
  drain(loop, false);
  publish_visible();
}

void Host::cancel_dialogs() { runtime->answer_file_dialog(runtime::file_answer::Forgotten{}); }

void Host::cancel_menus() {
  // Each waiting request's callback hears its dismissal.
  popups.cancel(*runtime);
  file_dialogs.stop();
  cancel_dialogs();
}

void Host::run_close_hook() {
  if (!on_close) return;
  runtime->in_transaction([&](runtime::AppState& s, el::tx::Tx& tx) { on_close(s, tx); });
}

void Host::terminate() {
  // A window closed by hiding ran its close hook then. One whose platform window was released
  // on hide still runs it: the application's state is saved at quit.
  if (finished_ || !resumed_ || (hide_on_close && !visible())) return;
  // Set before the hook runs, so that a nested terminate returns early and the close hook cannot
  // run twice from here. It also makes publish_visible below store false.
  finished_ = true;
  run_close_hook();
  cancel_menus();
  // Comes after the close hook, so that clipboard writes made by the hook are flushed too.
  runtime->use_clipboard(clipboard, runtime::Runtime::Clipboard::Flush);
  publish_visible();
}

}  // namespace quarl::window

namespace quarl::window::platform_sync {

// Gathers what the platform needs from the runtime in one place, so that apply works from the
// struct and takes no runtime.
Facts facts(runtime::Runtime& rt) {
  return Facts{.secure_focus = rt.secure_focus(),
               .composition_area = rt.composition_area(),
               .cursor = rt.cursor(),
               .pointer_inside = rt.status().pointer.has_value(),
               .tips = rt.native_tips(),
               .scale = rt.status().scale};
}

void apply(win::Win& win, const Facts& facts, input::secure_input::SecureInput& secure,
           keys::ImeState& ime) {
  layer::Window& window = *win.window;
  const bool focused = window.has_focus();
  // Tied to focus as well as to the field, so secure input ends when the window loses focus even
  // if a secure field is still the runtime's focus.
  secure.set(focused && facts.secure_focus);
  // A focused window with a composition area allows the IME, but a secure field turns it off even
  // when it has such an area.
  const bool wanted = facts.composition_area && focused && !facts.secure_focus;
  if (wanted != ime.allowed || ime.resync) {
    // Switched off first, so that a resync with the IME already allowed still goes from off to on
    // rather than repeating the same value. When it is not wanted, both calls switch it off.
    window.set_ime_allowed(false);
    window.set_ime_allowed(wanted);
    ime.allowed = wanted;
    ime.resync = false;
  }
  apply_cursor(win, facts.cursor, facts.pointer_inside);
  win.native_help->sync(facts.scale, window.tooltip_view(), facts.tips);
  // Sent on each pass that has an area, not only when the IME setting changes, so that the input
  // method's candidates follow the caret.
  if (facts.composition_area) window.set_ime_cursor_area(*facts.composition_area);
}

void apply_cursor(win::Win& win, const cursor::Cursor& cursor, bool pointer_inside) {
  cursor::Cursor shown = cursor;
  // An unfocused window shows the default cursor in place of a hidden one, so the pointer does not
  // vanish over it. Other kinds pass unchanged, and the change is made on a copy, so the runtime's
  // cursor applies again once focus returns.
  if (!win.window->has_focus() && shown.kind() == cursor::CursorKind::Hidden)
    shown = cursor::Cursor();
  if (win.os_cursor) win.os_cursor->apply(shown, pointer_inside);
}

void sync_platform(win::Win& win, runtime::Runtime& rt, input::secure_input::SecureInput& secure,
                   keys::ImeState& ime, clipboard::Client& clipboard) {
  apply(win, facts(rt), secure, ime);
  rt.use_clipboard(clipboard, runtime::Runtime::Clipboard::Flush);
}

}  // namespace quarl::window::platform_sync
