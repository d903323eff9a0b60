// A window's events and wake events as its host takes them: the window's size, place, scale,
// focus and occlusion, redraws, pointer, keys, touches and file drags into the runtime.
#include <cmath>
#include <limits>

#include "platform/accent.h"
#include "platform/preferences.h"
#include "platform/scroll_bars.h"
#include "runtime/host_input.h"
#include "runtime/runtime.h"
#include "window/frames.h"
#include "window/host.h"
#include "window/host_keys.h"
#include "window/platform_sync.h"
#include "window/touch.h"

namespace quarl::window {

namespace {

// A scale of zero or less reads as 1, which keeps the divisions from pixels to points finite.
float scale_of(const layer::Window& window) {
  return float(window.scale_factor() > 0 ? window.scale_factor() : 1);
}

// The configured surface's size, to tell whether a resize changed it.
std::optional<std::array<std::uint32_t, 2>> surface_size(const Win& w) {
  // Two empty results compare equal, so without a configured surface a resize is judged by
  // viewport and scale alone.
  if (!w.config) return std::nullopt;
  return std::array<std::uint32_t, 2>{w.config->gpu.width, w.config->gpu.height};
}

}  // namespace

bool Host::owns(layer::WindowId window) { return win && win->window->id() == window; }

void Host::user_event(layer::ActiveLoop& loop, WakeEvent event) {
  // Before the host has resumed, a wake only republishes its visibility.
  if (!resumed_) return publish_visible();
  if (win && event.kind != WakeEvent::Kind::Frame) win->woken = false;
  runtime::Runtime& rt = *runtime;
  switch (event.kind) {
    case WakeEvent::Kind::Frame:
      // A display-link tick: the frame it paces.
      if (win && win->display_link && win->display_link->running) {
        // A tick that was already queued when the link stopped fails the running check and draws
        // nothing.
        draw(false);
        shell(loop);
      }
      break;
    case WakeEvent::Kind::App:
      // A finished host drains no more work, though its slot may still receive wakes until cleanup
      // empties it.
      if (!finished_) drain(loop, true);
      break;
    case WakeEvent::Kind::Live:
      if (rt.work().live_wants_frame && visible() && !win->covered) win->window->request_redraw();
      break;
    case WakeEvent::Kind::A11y:
      if (win && win->a11y && win->a11y->link().receive(rt, options.title))
        win->window->request_redraw();
      break;
    // Windows handles a reopen itself and calls the host's reopen methods directly, so there is
    // nothing to do here.
    case WakeEvent::Kind::Reopen:
      break;
  }
  publish_visible();
}

void Host::window_event(layer::ActiveLoop& loop, layer::WindowId id,
                        const layer::WindowEvent& event) {
  using Kind = layer::WindowEvent::Kind;
  if (!win || win->window->id() != id) return publish_visible();
  if (event.kind != Kind::RedrawRequested) win->woken = false;
  const bool display_moves = event.kind == Kind::Resized || event.kind == Kind::Moved ||
                             event.kind == Kind::ScaleFactorChanged || event.kind == Kind::Occluded;
  // The link follows the window's monitor before anything below draws or changes pacing.
  if (display_moves && win->display_link)
    win->display_link->update_display(win->window->current_monitor());
  // Placement is applied ahead of both stages, which read the window's origin and size.
  if (event.kind == Kind::ScaleFactorChanged) apply_placement(loop);

  // First stage.
  switch (event.kind) {
    // This stage does what needs the loop or must precede the runtime's own update. Cases that
    // return end the event here; those that break go on to second_stage.
    case Kind::Resized:
      // The frame is landed before second_stage reaches resized, which stops pacing for a window
      // of no area.
      if (event.size[0] == 0 || event.size[1] == 0) land_frame();
      break;
    case Kind::Moved:
    case Kind::ScaleFactorChanged:
      sync_screen_origin();
      break;
    case Kind::CloseRequested:
      close(loop);
      return publish_visible();
    case Kind::FileDropped:
    case Kind::FileHovered:
      file_drop.file(event.text, event.kind == Kind::FileDropped);
      return publish_visible();
    case Kind::FileHoverCancelled:
      file_drop.cancel();
      return publish_visible();
    case Kind::Focused: {
      // A launcher not revealed yet, and a panel whose key state says otherwise, keep theirs.
      if (launcher && !win->first_frame.revealed) return publish_visible();
      if (win->panel && win->panel->is_key() != event.flag) return publish_visible();
      runtime->handle(runtime::event::Focus{event.flag});
      if (win->a11y) win->a11y->focus(event.flag);
      // The runtime and accessibility learn of the focus first, then shell acts on the outcome.
      // That can finish the host or drop the window, hence the test after it.
      shell(loop);
      if (finished_ || !win) return publish_visible();
      break;
    }
    case Kind::Occluded:
      if (event.flag && !launcher) land_frame();
      break;
    case Kind::RedrawRequested:
      redraw_requested(loop);
      return publish_visible();
    default:
      break;
  }
  if (win) second_stage(event);
  publish_visible();
}

// Cases that break share the single redraw request at the end; those that return call a method
// that decides about its own frame. The window must exist on entry.
void Host::second_stage(const layer::WindowEvent& event) {
  using Kind = layer::WindowEvent::Kind;
  runtime::Runtime& rt = *runtime;
  const float scale = scale_of(*win->window);
  HostKeys keys(*this);
  bool redraw = false;
  switch (event.kind) {
    case Kind::Resized:
      return resized(event.size);
    case Kind::Moved:
      // A move onto a display of another scale.
      if (std::abs(scale - rt.status().scale) > std::numeric_limits<float>::epsilon()) {
        const std::array<std::uint32_t, 2> pixels = win->window->inner_size();
        if (pixels[0] != 0 && pixels[1] != 0) {
          if (frames::side().resize) frames::side().resize(*this);
          if (rt.set_viewport(float(pixels[0]) / scale, float(pixels[1]) / scale, scale))
            rt.invalidate({.commit = true});
          sync_chrome();
          redraw = true;
        }
      }
      break;
    case Kind::ScaleFactorChanged: {
      // The event's scale is preferred, with the window's own as the fallback when it is zero or
      // less.
      const float factor = event.scale > 0 ? float(event.scale) : scale;
      if (win->shadow) win->shadow->redraw();
      const std::array<std::uint32_t, 2> pixels = win->window->inner_size();
      if (pixels[0] != 0 && pixels[1] != 0) {
        // The size is read before the resize hook runs, as the comparison below has to see what
        // the hook changed. At factor 2, 1200 by 800 pixels give a view of 600 by 400; if surface,
        // view and scale all match, no frame is requested.
        const auto before = surface_size(*win);
        if (frames::side().resize) frames::side().resize(*this);
        const std::array<float, 2> view{float(pixels[0]) / factor, float(pixels[1]) / factor};
        if (surface_size(*win) != before || view != rt.status().viewport ||
            factor != rt.status().scale) {
          if (rt.set_viewport(view[0], view[1], factor)) rt.invalidate({.commit = true});
          sync_chrome();
          redraw = true;
        }
      }
      break;
    }
    case Kind::Focused:
      return focused(event.flag);
    case Kind::KeyboardInput:
      if (event.key) redraw = keys::route_key(keys, *event.key, modifiers);
      break;
    case Kind::ModifiersChanged:
      // The new modifiers are stored before routing because later key events are routed with them.
      modifiers = event.modifiers;
      redraw = keys::route_modifiers(keys, modifiers);
      break;
    case Kind::Ime:
      if (event.ime) redraw = keys::route_ime(keys, *event.ime);
      break;
    case Kind::CursorMoved:
    case Kind::CursorLeft:
    case Kind::MouseInput:
    case Kind::DragStarted:
      // The platform's own pointer waits while a finger is down.
      if (rt.status().touching) break;
      pointer_input(event);
      redraw = true;
      break;
    case Kind::MouseWheel:
      wheel_input(event);
      redraw = true;
      break;
    case Kind::Pinch:
    case Kind::Rotation:
    case Kind::DoubleTap:
      // Without a pointer in the window a gesture has nowhere to go.
      if (!rt.status().pointer) break;
      gesture_input(event);
      redraw = true;
      break;
    case Kind::Touch:
      touch::touch(rt, event.finger, event.phase, event.position, scale);
      redraw = true;
      break;
    case Kind::ThemeChanged:
      // A theme given in the arguments holds against system changes; otherwise the runtime is set
      // only when the flag differs.
      if (!args.theme && event.flag != rt.status().dark) rt.set({.dark = event.flag});
      redraw = true;
      break;
    case Kind::FullScreenChanged:
      if (win->full_screen) *win->full_screen->flag() = true;
      sync_chrome();
      redraw = true;
      break;
    case Kind::Occluded:
      return occluded(event.flag);
    default:
      break;
  }
  if (redraw && win) win->window->request_redraw();
}

void Host::redraw_requested(layer::ActiveLoop& loop) {
  // Settings are refreshed first so that this frame is drawn with them.
  refresh_system_settings();
  draw(false);
  shell(loop);
}

void Host::focused(bool focus) {
  runtime::Runtime& rt = *runtime;
  rt.set({.reduced_motion = platform::preferences::reduced_motion()});
  refresh_system_settings();
  // Secure input needs focus, a visible and uncovered window, and a secure field in focus; losing
  // any of these at a focus change switches it off.
  secure_input.set(focus && visible() && !win->covered && rt.secure_focus());
  sync_chrome();
  HostKeys keys(*this);
  // Gaining focus while work is stale puts off the input method: resync is marked and a frame
  // requested instead of calling ime_focus now. Losing focus does not wait.
  if (focus && rt.work().stale) {
    ime.resync = true;
    return win->window->request_redraw();
  }
  keys::ime_focus(keys, *win->window, ime, focus);
  if (win->os_cursor) win->os_cursor->reassert();
  if (rt.work().stale) win->window->request_redraw();
}

void Host::resized(std::array<std::uint32_t, 2> size) {
  runtime::Runtime& rt = *runtime;
  sync_chrome();
  const bool shown = win->visible && !win->covered && size[0] != 0 && size[1] != 0;
  // set_visible returns the previous state, so became is true only on the change from hidden to
  // shown, which calls for a fresh commit.
  const bool was = rt.set_visible(shown);
  const bool became = !was && shown;
  if (became) rt.invalidate({.commit = true});
  if (!shown) rt.step_timers(runtime::Runtime::TimerStep::Forget);
  // A window of no area shows nothing: its frames stop until it has one again.
  if (size[0] == 0 || size[1] == 0) {
    // Secure input and pacing are both released, since no focused field can be shown and no frame
    // is due. The early return also keeps a zero size out of the viewport.
    secure_input.set(false);
    win->stop_pacing();
    win->presented.reset();
    rt.step_timers(runtime::Runtime::TimerStep::Unpark);
    settled = true;
    return;
  }
  // A resize can also move the window's origin, as when its top or left edge is dragged, so the
  // move is recorded separately from the size.
  const std::array<float, 2> origin_before = rt.status().window_origin;
  sync_screen_origin();
  const bool origin_moved = rt.status().window_origin != origin_before;
  const auto before = surface_size(*win);
  if (frames::side().resize) frames::side().resize(*this);
  const float scale = scale_of(*win->window);
  const std::array<float, 2> view{float(size[0]) / scale, float(size[1]) / scale};
  // A repeated event changes nothing: 1600 by 1200 pixels at scale 2 give 800 by 600 again. A
  // frame is still needed if the window has just become shown or its origin moved.
  if (surface_size(*win) == before && view == rt.status().viewport && scale == rt.status().scale) {
    if (became || origin_moved) win->window->request_redraw();
    return;
  }
  if (rt.set_viewport(view[0], view[1], scale)) rt.invalidate({.commit = true});
  win->window->request_redraw();
}

void Host::occluded(bool occluded) {
  // A launcher ignores occlusion, so its covered flag and pacing stay as they were.
  if (launcher) return;
  runtime::Runtime& rt = *runtime;
  win->presume_shown = 0;
  // The exchange keeps the old state, which the end of the method needs to tell a real uncovering
  // from a repeated event.
  const bool was_covered = std::exchange(win->covered, occluded);
  // Retry state from before the change is dropped and the backoff starts again at 250 ms.
  win->retry_at.reset();
  win->presented.reset();
  win->missed_backoff = std::chrono::milliseconds(250);
  // Being uncovered is not enough: a window that is itself hidden stays invisible to the runtime.
  if (win->visible && !occluded) {
    rt.set_visible(true);
  } else {
    rt.set_visible(false);
    rt.step_timers(runtime::Runtime::TimerStep::Forget);
  }
  if (occluded) {
    secure_input.set(false);
    // A covered window stops its paced frames and returns before a display link could be created
    // for it.
    win->stop_pacing();
    rt.step_timers(runtime::Runtime::TimerStep::Unpark);
    settled = true;
    return;
  }
  sync_chrome();
  // The link is created on uncovering if there is none yet, for the monitor the window is on now;
  // an existing one is kept.
  if (!win->display_link)
    win->display_link =
        platform::display_link::DisplayLink::create(win->window->current_monitor(), frame_waker);
  // Only a window that was covered is committed anew; a repeated uncovered event asks for a frame
  // just when work is stale.
  if (was_covered) {
    rt.invalidate({.commit = true});
    win->window->request_redraw();
  } else if (rt.work().stale) {
    win->window->request_redraw();
  }
}

}  // namespace quarl::window

namespace quarl::window::touch {

void touch(runtime::Runtime& rt, std::uint64_t finger, std::uint8_t phase,
           std::array<double, 2> pixels, float scale) {
  using runtime::touch_input::Phase;
  const auto now = std::chrono::steady_clock::now();
  // The first touch sets the origin of touch time, so its t is 0 and one 2.5 seconds later gets
  // 2.5. Later touches share that origin.
  if (!START) START = now;
  const double t = std::chrono::duration<double>(now - *START).count();
  // Phases 0, 1 and 2 map in order, and any other value cancels the touch.
  const Phase p = phase == 0   ? Phase::Started
                  : phase == 1 ? Phase::Moved
                  : phase == 2 ? Phase::Ended
                               : Phase::Cancelled;
  // Positions arrive in pixels and leave in points: x of 300 at scale 2 becomes 150. A scale of
  // zero or less counts as 1.
  const float s = scale > 0 ? scale : 1;
  rt.handle(runtime::event::Touch{finger, p, float(pixels[0]) / s, float(pixels[1]) / s, t});
}

}  // namespace quarl::window::touch
