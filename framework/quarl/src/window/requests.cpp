// What a host does when asked to change its window: the application's shared requests drained on
// the main thread, the runtime's latched requests, open, show, hide and close, the launcher's
// reveal, and the window's position and placement.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>

#include "el/tx.h"
#include "file_dialog/pending.h"
#include "platform/accent.h"
#include "platform/dock.h"
#include "platform/macos/geometry.h"
#include "platform/preferences.h"
#include "platform/reopen.h"
#include "platform/scroll_bars.h"
#include "runtime/host_input.h"
#include "runtime/runtime.h"
#include "window/frames.h"
#include "window/host.h"
#include "window/placement.h"
#include "window/text_hooks.h"

namespace quarl::window {

namespace {

// The runtime's mark of a window that shows or no longer does, with its live values.
void mark_visible(runtime::Runtime& rt, bool visible) {
  rt.set_visible(visible);
  // Hiding unparks the timers here; show() and open() do it themselves after marking the window
  // visible.
  if (!visible) rt.step_timers(runtime::Runtime::TimerStep::Unpark);
}

// The screen a placement chooses among the layer's, as the kit chooses among its screens.
std::optional<windows::Monitor> chosen_monitor(layer::ActiveLoop& loop,
                                               const platform::macos::Placement& p) {
  using Display = platform::macos::Placement::Display;
  const std::vector<windows::Monitor> all = loop.monitors();
  // With no monitors there is nothing to place on, and the front() at the end relies on this
  // check.
  if (all.empty()) return std::nullopt;
  // The result points into `all`, so it is copied out before this function returns.
  const auto with_handle = [&all](windows::MonitorHandle h) -> const windows::Monitor* {
    for (const windows::Monitor& m : all)
      if (m.handle == h) return &m;
    return nullptr;
  };
  const windows::Monitor* chosen = nullptr;
  if (p.display == Display::Monitor || p.display == Display::Id) {
    chosen = with_handle(p.display_id);
  } else if (p.display == Display::Pointer) {
    windows::PointerQuery* query = windows::pointer_query();
    const std::optional<std::array<double, 2>> at = query ? query->mouse_location() : std::nullopt;
    for (const windows::Monitor& m : all) {
      if (!at) break;
      // Sizes are pixels and the pointer is in points. The ranges are half-open: a 3840-pixel
      // screen at scale 2 from 0 covers x up to but not including 1920, so neighbours do not both
      // claim an edge.
      const double w = m.size[0] / m.scale, h = m.size[1] / m.scale;
      if ((*at)[0] >= m.origin[0] && (*at)[0] < m.origin[0] + w && (*at)[1] >= m.origin[1] &&
          (*at)[1] < m.origin[1] + h) {
        chosen = &m;
        break;
      }
    }
  }
  // An unknown handle, a pointer off all the screens or any other display choice falls to the
  // primary monitor, and then to the first in the list.
  if (!chosen) {
    if (const std::optional<windows::MonitorHandle> primary = loop.primary_monitor())
      chosen = with_handle(*primary);
  }
  return chosen ? *chosen : all.front();
}

// A window the kit does not show is placed through the layer: its frame's top-left at the anchor,
// the content resized where the anchor gives a size.
void place_on_layer(layer::ActiveLoop& loop, layer::Window& window,
                    const windows::PlaceRequest& request, std::array<float, 2> content) {
  using platform::macos::Placement;
  const Placement placement = placement_of(request);
  const std::optional<windows::Monitor> screen = chosen_monitor(loop, placement);
  if (!screen) return;
  const double scale = screen->scale > 0 ? screen->scale : 1;
  // Works in points and relative to the screen, as only the screen's size is passed; its origin is
  // added below.
  const platform::macos::Frame f =
      platform::macos::placed_on(Placement::standard(content), placement,
                                 float(screen->size[0] / scale), float(screen->size[1] / scale));
  // The other modes move the window and leave its size alone.
  if (placement.mode == Placement::Mode::Rect || placement.mode == Placement::Mode::Fill)
    window.request_inner_size(
        {std::uint32_t(std::lround(f.w * scale)), std::uint32_t(std::lround(f.h * scale))});
  const std::array<std::int32_t, 2> at{windows::origin_pixels(screen->origin[0] + f.x, scale),
                                       windows::origin_pixels(screen->origin[1] + f.y, scale)};
  // Skips a move to where the window already is; an unknown position differs from `at`, so the
  // move is made.
  if (window.outer_position() != at) window.set_outer_position(at);
}

bool opening(const std::optional<app::WindowRequest>& request) {
  return request && (std::holds_alternative<app::window_request::Open>(*request) ||
                     std::holds_alternative<app::window_request::Show>(*request));
}

}  // namespace

// In points, from the kit's view when there is one, otherwise from the layer's pixels: 300 at
// scale 2 is 150. Empty when the layer cannot tell.
std::optional<std::array<float, 2>> screen_origin(layer::Window& window) {
  if (const platform::appkit::Id view = window.kit_view())
    return platform::macos::content_origin(view);
  const std::optional<std::array<std::int32_t, 2>> at = window.inner_position();
  if (!at) return std::nullopt;
  const double scale = window.scale_factor() > 0 ? window.scale_factor() : 1;
  return std::array<float, 2>{float((*at)[0] / scale), float((*at)[1] / scale)};
}

// ---- Draining the application's requests ----

void Host::drain(layer::ActiveLoop& loop, bool woken) {
  // Delivers waiting answers first, then runs the shared requests, and carries out placement
  // before the window request so that a window opens in its place. At the end it asks for a frame
  // or lets the timers rest.
  runtime::Runtime& rt = *runtime;
  // Both snapshots are taken before any answer or request runs, so that the end can tell what this
  // drain brought about.
  const bool shown0 = visible();
  const bool busy0 = rt.work().pending;

  const bool read = rt.use_clipboard(clipboard, runtime::Runtime::Clipboard::Receive);
  const bool picked = popups.answer(rt);
  // read and picked are computed beforehand and the dialogs come first in the `||`, so no source
  // is skipped because another had an answer.
  const bool replied = file_dialogs.answer(rt) || read || picked;
  shortcuts.drain();
  menus.drain();
  app::DrainContext context{*runtime, menus};
  app::Requests taken = shared->drain(context);

  bool redraw = false;
  bool active = true;
  const bool live = rt.work().live_pending;
  bool quiet = false;
  // An answer or a change asks for a redraw. Callbacks that ran without a change, or work already
  // pending, redraw just for live work; otherwise the drain is quiet.
  if (replied || context.changed) {
    redraw = true;
  } else if (context.ran) {
    redraw = live;
    quiet = !live;
  } else if (busy0 || woken || live) {
    redraw = live;
  } else {
    quiet = true;
  }
  // A quiet drain stays active if it took one of these requests or if work became pending
  // meanwhile. An idle host drained with nothing queued ends up inactive.
  if (quiet) {
    redraw = false;
    const bool took = taken.wake_only || taken.window || taken.focus || taken.minimize ||
                      taken.position || taken.place;
    // No window-host drawer animates here.
    if (!took && !(!busy0 && rt.work().pending)) active = false;
  }

  // After the callbacks, so that what they copied goes out in this drain.
  rt.use_clipboard(clipboard, runtime::Runtime::Clipboard::Flush);
  if (woken && active) rt.step_timers(runtime::Runtime::TimerStep::Unpark);

  if (taken.quit) {
    // Menus are cancelled before the loop is told to exit, and the remaining requests are dropped
    // with the return.
    cancel_menus();
    loop.exit();
    return publish_visible();
  }
  if (taken.dock_icon) platform::macos::set_dock_icon(*taken.dock_icon);

  bool hidden_ran = false;
  // With no visible window no drawn frame would step the runtime, so a wake polls it here.
  if (woken && active && !loop.exiting() && !visible()) {
    const bool changed = *rt.poll(runtime::Runtime::Poll::Hidden);
    rt.use_clipboard(clipboard, runtime::Runtime::Clipboard::Flush);
    // A minimize waits until the window an Open or Show brings exists and shows.
    const bool held = opening(taken.window) && rt.take_requests({.minimize = true}).minimize;
    shell(loop);
    // shell() takes a minimize and does nothing with it while no window is visible, so it was
    // lifted out and is asked for again.
    if (held) rt.request_minimize();
    hidden_ran = true;
    // A hidden launcher still draws, but a change alone is not enough: there must be queued or
    // live work, a prepared frame or a change in its pacing.
    if (changed && launcher && win &&
        (rt.work().actions_queued || rt.work().live_pending || win->first_frame.prepared_at ||
         win->hidden_pace.changed(now())))
      win->window->request_redraw();
  }

  if (taken.position) set_position((*taken.position)[0], (*taken.position)[1]);
  if (taken.place) {
    // Kept even with no window, so that a later show or open can apply it. The fixed position is
    // cleared, since the newer wish replaces it; when one drain brings both, the placement wins.
    placing = std::move(taken.place);
    options.window.position.reset();
    apply_placement(loop);
  }
  if (taken.window) window_request(loop, *taken.window);
  // Follows the window request, so an open and a focus in one drain work together. The window
  // leaves the minimized state before it is focused.
  if (taken.focus && visible()) {
    if (win->window->is_minimized()) win->window->set_minimized(false);
    win->focus();
  }
  // Latched on the runtime, so that shell() applies its usual conditions.
  if (taken.minimize) rt.request_minimize();
  shell(loop);

  const bool queued = rt.work().actions_queued;
  // Catches work that turned up although the drain was judged inactive.
  const bool more = !active && (queued || (!busy0 && rt.work().pending));
  if (!active) rt.use_clipboard(clipboard, runtime::Runtime::Clipboard::Flush);
  const bool wanted = redraw || more;
  // Steps the timers to rest on paths that ask for no frame. A windowless host that already ran
  // the hidden poll skips it.
  const auto rest = [&rt] { rt.step_timers(runtime::Runtime::TimerStep::Rest); };
  if (!win) {
    if (!hidden_ran) rest();
  } else if (launcher && visible()) {
    // A launcher visible before this drain redraws whenever the drain was active; one this drain
    // revealed does so when there is something wanted.
    if ((active || more) && (wanted || shown0)) {
      win->window->request_redraw();
    } else {
      rest();
    }
  } else if (launcher) {
    if (!wanted) {
      rest();
    } else if (queued || rt.work().live_pending || win->first_frame.prepared_at ||
               win->hidden_pace.changed(now())) {
      win->window->request_redraw();
    } else {
      rest();
    }
  } else if (!((active || more) && visible())) {
    rest();
  } else if (win->covered) {
    // A covered window runs its frame here instead of asking the window for a redraw, and shell()
    // then carries out what that frame requested.
    covered_frame();
    shell(loop);
  } else {
    win->window->request_redraw();
  }
  publish_visible();
}

void Host::shell(layer::ActiveLoop& loop) {
  // Carries out what the runtime has latched. The toggles are taken even when no window is
  // visible, so they do not linger until the next show.
  runtime::Runtime& rt = *runtime;
  if (const std::optional<std::string> title = rt.take_requests({.title = true}).title;
      title && win)
    win->window->set_title(*title);
  take_resize_request();
  const runtime::Runtime::Requests toggles =
      rt.take_requests({.maximize = true, .full_screen = true});
  if (toggles.maximize && visible()) chrome::toggle_maximized(*win->window);
  if (toggles.full_screen && visible()) chrome::toggle_full_screen(*win->window);
  // Closing, frame callbacks and menus can raise new window requests, so it loops until none wait.
  // Eight passes bound callbacks that keep asking; the rest stays latched for a later call.
  for (int pass = 0; pass < 8; ++pass) {
    const runtime::Runtime::Requests taken = rt.take_requests({.window = true, .minimize = true});
    // Taken along with the window request, so a close or exit in the same pass wins over the
    // minimize.
    const bool minimize = taken.minimize;
    const std::optional<el::tx::WindowRequest> request = taken.window;
    if (request == el::tx::WindowRequest::Close) {
      close(loop);
    } else if (request == el::tx::WindowRequest::Stronger) {
      // The menus and dialogs go just below, as for every end.
      loop.exit();
    } else if (minimize && visible() && !win->panel && !launcher && !options.window.borderless &&
               win->window->minimize_enabled()) {
      win->presume_shown = 0;
      win->window->set_minimized(true);
    }
    // Nothing may open once the host is ending, so menus go and the steps below are skipped.
    if (finished_ || loop.exiting()) {
      cancel_menus();
      return;
    }
    // Frame requests are otherwise left for a drawn frame, which a hidden or covered window may
    // not get. Time is the clock's reading, or 0 when it has not started.
    if (rt.waiting().frame && (!visible() || win->covered)) {
      const runtime::Runtime::Timers timers = rt.timers();
      take_frame_request(false, timers.clock_start ? timers.reading : 0);
    }
    if (show_popup() && visible()) win->window->request_redraw();
    if (visible()) show_file_dialog();
    if (const runtime::Runtime::Waiting left = rt.waiting(); !left.window && !left.minimize) break;
  }
}

bool Host::show_popup() {
  // Without a window the presenter answers the menu as dismissed, unshown.
  return popups.open(*runtime, visible(), visible() && !win->covered);
}

void Host::show_file_dialog() {
  // One dialog at a time: returning before take_requests leaves the next one latched in the
  // runtime.
  if (file_dialogs.running()) return;
  const file_dialog::Pending* dialog = runtime->take_requests({.file_dialog = true}).file_dialog;
  if (!dialog) return;
  // Needs a window to show over; shell() calls this only while one is visible.
  file_dialogs.run(dialog->id,
                   file_dialog::show_over(dialog->kind, dialog->options, win->window.get()));
  // Covers a dialog whose answer is already there, without waiting for the next drain.
  if (file_dialogs.answer(*runtime)) win->window->request_redraw();
}

void Host::window_request(layer::ActiveLoop& loop, const app::WindowRequest& request) {
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        // Whatever is not Open, Show or Hide falls through to close(), so a new kind of request
        // needs a branch of its own.
        if constexpr (std::is_same_v<R, app::window_request::Open>) {
          open(loop, r.text);
        } else if constexpr (std::is_same_v<R, app::window_request::Show>) {
          show(loop);
        } else if constexpr (std::is_same_v<R, app::window_request::Hide>) {
          hide();
        } else {
          close(loop);
        }
      },
      request);
}

// ---- Showing ----

void Host::refresh_system_settings() {
  const platform::accent::SystemAccent accent = platform::accent::system_accent();
  std::array<float, 16> read{};
  const platform::accent::Rgba* colours[] = {&accent.accent_light, &accent.accent_dark,
                                             &accent.focus_light, &accent.focus_dark};
  // Four floats a colour, in the order of the list above: focus_light, at index 2, fills elements
  // 8 to 11.
  for (std::size_t i = 0; i < 4; ++i) std::copy_n(colours[i]->begin(), 4, read.begin() + 4 * i);
  runtime->set(
      {.full_keyboard_access = platform::preferences::full_keyboard_access(),
       .accent = read,
       .scroll_bars = scroll_bar_host(runtime->status().scroll_bars.id,
                                      platform::scroll_bars::current(), args.scroll_bars)});
}

void Host::cache_window_number() {
  // Read as a lone value, so relaxed order is enough; 0 stands for no window or no number.
  handle.native()->window_number.store(
      win ? handle::native_window_number(*win->window).value_or(0) : 0, std::memory_order_relaxed);
}

void Host::show(layer::ActiveLoop& loop) {
  if (launcher) return reveal_launcher(loop);
  runtime::Runtime& rt = *runtime;
  refresh_system_settings();
  // Built before placing, because a window that fits its content may change size and placement
  // uses the viewport.
  const bool built_fresh = win && !win->visible && build_for_show();
  apply_placement(loop);
  // A window made here needs none of the steps below, which bring back an existing one.
  if (!win) {
    create(loop, false);
    return publish_visible();
  }
  if (!win->visible) win->show(false);
  win->visible = true;
  win->covered = false;
  mark_visible(rt, true);
  rt.step_timers(runtime::Runtime::TimerStep::Unpark);
  settled = true;
  cache_window_number();
  // A fresh build has just committed; otherwise a commit is forced so the window does not come
  // back with old content.
  if (!built_fresh) rt.invalidate({.commit = true});
  win->window->request_redraw();
  publish_visible();
}

void Host::open(layer::ActiveLoop& loop, std::optional<std::string> text) {
  if (launcher) return reveal_launcher(loop);
  runtime::Runtime& rt = *runtime;
  // Read before the build and the placement. Unlike show(), this also restores a minimized window
  // and gives it focus.
  const bool minimized = win && win->window->is_minimized();
  const bool built_fresh = win && (minimized || !win->visible) && build_for_show();
  apply_placement(loop);
  if (!win) {
    // The text is the request's; creation only carries it.
    text.reset();
    // Applies to the first open alone, until something is built; that window does not take the
    // focus.
    const bool quiet = quiet_first_open && !built;
    create(loop, !quiet);
    if (!quiet && resumed_ && visible()) win->focus();
    return publish_visible();
  }
  if (!win->visible) {
    win->show(false);
    win->visible = true;
    if (!built_fresh) rt.invalidate({.commit = true});
    settled = true;
  }
  if (minimized) {
    win->window->set_minimized(false);
    if (!built_fresh) rt.invalidate({.commit = true});
  }
  win->covered = false;
  mark_visible(rt, true);
  rt.step_timers(runtime::Runtime::TimerStep::Unpark);
  cache_window_number();
  win->focus();
  win->window->request_redraw();
  publish_visible();
}

void Host::reveal_launcher(layer::ActiveLoop& loop) {
  apply_placement(loop);
  if (!win && !create(loop, false)) return;
  runtime::Runtime& rt = *runtime;
  win->hidden_pace = {};
  // Pending work means the content on hand is out of date, which request_reveal weighs when it
  // decides whether to show now or wait for a frame.
  const bool fresh = rt.work().pending;
  if (win->first_frame.request_reveal(fresh, win->visible, now())) {
    if (fresh && win->visible) win->window->request_redraw();
    win->show(true);
    win->visible = true;
    win->covered = false;
    mark_visible(rt, true);
    if (!settled) win->window->request_redraw();
  } else {
    // The first frame is prepared while the window stays hidden.
    win->window->request_redraw();
  }
  publish_visible();
}

bool Host::build_for_show() {
  // Builds the content before the window appears, so it shows at its final size. Runs just for a
  // window that fits its content, has committed once and has work pending; true tells the caller
  // that no further commit is needed.
  runtime::Runtime& rt = *runtime;
  if (!rt.status().fits_content || !rt.status().committed) return false;
  if (!rt.work().pending) return false;
  rt.invalidate({.commit = true});
  rt.frame(0);
  rt.use_clipboard(clipboard, runtime::Runtime::Clipboard::Flush);
  take_frame_request(false, 0);
  // Takes the size the frame just asked for, so it must come after the frame and before the
  // window's size is read.
  take_resize_request();
  if (win && gpu) {
    if (frames::side().resize) frames::side().resize(*this);
    const std::array<std::uint32_t, 2> pixels = win->window->inner_size();
    const double scale = win->window->scale_factor() > 0 ? win->window->scale_factor() : 1;
    // The window may not get the size it asked for; a changed viewport means the layout just built
    // is stale and is committed again.
    if (rt.set_viewport(float(pixels[0] / scale), float(pixels[1] / scale), float(scale)))
      rt.invalidate({.commit = true});
  }
  return true;
}

// ---- Hiding and closing ----

void Host::forget_first_frame() {
  if (!win) return;
  win::FirstFrame& first = win->first_frame;
  // Withdraws a reveal still waiting, or the finished first frame would show a window that was
  // hidden meanwhile.
  first.reveal_requested = false;
  // A first frame not yet revealed keeps its prepared_at, so it can serve the next reveal.
  if (first.revealed) {
    first.complete = true;
    first.prepared_at.reset();
  }
  win->presume_shown = 0;
}

void Host::let_go() {
  // Each dialog's callback hears its cancel before the presenter lets go of it.
  runtime->answer_file_dialog(runtime::file_answer::CancelledAll{});
  cancel_menus();
  // Ends a press or drag under way, since its release may go elsewhere once the window is gone.
  runtime->handle(runtime::event::CancelPointer{});
  drop_hovering = false;
  drop_at.reset();
  file_drop.clear();
  if (!win) return;
  // Puts the plain cursor back first, so a hidden or special one does not outlast the window.
  win->os_cursor->apply(cursor::Cursor(), false);
  win->hide();
}

void Host::hide() {
  runtime::Runtime& rt = *runtime;
  // fetch_add returns the old count, so adding 1 gives this hide's own number, and a larger one
  // means hidden more recently. Hiding an already hidden window keeps its number.
  if (visible()) last_active = platform::reopen::HIDES.fetch_add(1) + 1;
  // Thrown away, or it would minimize the window at its next show.
  rt.take_requests({.minimize = true});
  land_frame();
  fn_key();
  // Key releases go to another window from now on, so held keys are let go here.
  rt.handle(runtime::event::KeysReleased{});
  forget_first_frame();
  // Switched off directly, since the sync before a drawn frame may not run again while hidden.
  secure_input.set(false);
  if (win) win->window->set_ime_allowed(false);
  // The record must match the window, or the next sync would see no change and leave composition
  // off.
  ime.allowed = false;
  mark_visible(rt, false);
  let_go();
  modifiers = 0;
  if (!launcher && release_on_hide && (win || gpu)) {
    release_window();
    // Clears the handle and number others may read, so they do not go on using the released
    // window.
    handle.native()->platform_window.lock()->reset();
    handle.native()->window_number.store(0, std::memory_order_relaxed);
    gpu.reset();
    if (rt.status().has_text) renderer_dropped(rt.text());
  } else if (win) {
    // The window is kept, but its pacing, retry time and presented state must not carry over to
    // the next show.
    win->stop_pacing();
    win->visible = false;
    win->retry_at.reset();
    win->presented.reset();
    // A launcher's hidden frames keep coming.
    if (launcher) win->window->request_redraw();
  }
  publish_visible();
}

void Host::close(layer::ActiveLoop& loop) {
  runtime::Runtime& rt = *runtime;
  rt.take_requests({.minimize = true});
  forget_first_frame();
  secure_input.set(false);
  // Closed by hiding before; a host with no window was released on hide and still closes for
  // good, or it would keep the loop alive.
  if (finished_ || (hide_on_close && !visible())) return;
  // The return above keeps this from running again for a finished host or one already closed by
  // hiding.
  run_close_hook();
  rt.use_clipboard(clipboard, runtime::Runtime::Clipboard::Flush);
  mark_visible(rt, false);
  if (trace) trace->settle_presents(std::chrono::milliseconds(150));
  // The hook may ask for a stronger end, which exits the loop instead of hiding. A plain close it
  // asks for is taken and dropped here, so closing does not start over.
  if (rt.take_requests({.window = true}).window == el::tx::WindowRequest::Stronger) {
    cancel_menus();
    loop.exit();
    return publish_visible();
  }
  if (hide_on_close) return hide();
  let_go();
  // shell() sees this flag after close() returns and stops serving requests.
  finished_ = true;
  publish_visible();
}

// ---- Position and placement ----

void Host::set_position(std::int32_t x, std::int32_t y) {
  // A fixed position replaces any placement, which would otherwise be applied again at the next
  // open. It is stored in the options even when there is no window.
  placing.reset();
  options.window.position = std::array<std::int32_t, 2>{x, y};
  if (!win) return;
  win->window->set_outer_position({x, y});
  sync_screen_origin();
}

void Host::apply_placement(layer::ActiveLoop& loop) {
  // `placing` is not cleared once used, so later shows and opens place the window again.
  if (!placing || !win) return;
  const std::array<float, 2> viewport = runtime->status().viewport;
  if (const platform::appkit::Id view = win->window->kit_view()) {
    platform::macos::place_window(view, placement_of(*placing), viewport);
  } else {
    place_on_layer(loop, *win->window, *placing, viewport);
  }
  sync_screen_origin();
}

void Host::sync_screen_origin() {
  if (!win) return;
  if (const std::optional<std::array<std::int32_t, 2>> at = win->window->inner_position())
    runtime->set({.screen_origin = *at});
  const std::optional<std::array<float, 2>> origin = screen_origin(*win->window);
  // set_window_origin reports whether the origin moved, so an unchanged position costs no frame.
  if (origin && runtime->set_window_origin((*origin)[0], (*origin)[1]))
    win->window->request_redraw();
}

}  // namespace quarl::window
