// The host's frames that are not drawn, and its window-frame requests.
#include "window/draw.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "platform/macos/geometry.h"
#include "quarl_motion/spring.h"
#include "runtime/runtime.h"
#include "runtime/state/layout_read.h"
#include "window/host.h"
#include "windows/frame.h"

namespace quarl::window {

namespace {

// The smallest content size a window takes when its options name none.
constexpr std::array<float, 2> kDefaultMin{420, 400};

// A window's frame through the kit where it shows the window, else through the window layer.
std::optional<platform::macos::WindowGeometry> geometry_of(layer::Window& window) {
  if (const platform::appkit::Id view = window.kit_view())
    return platform::macos::window_geometry(view);
  const std::optional<layer::FrameGeometry> g = window.frame_geometry();
  if (!g) return std::nullopt;
  return platform::macos::WindowGeometry{g->frame, g->visible, g->scale};
}

std::array<float, 2> outer_size_of(layer::Window& window, std::array<float, 2> content) {
  // The kit's answer falls back to the content size itself when it has none.
  if (const platform::appkit::Id view = window.kit_view())
    return platform::macos::outer_size(view, content[0], content[1]).value_or(content);
  // The insets run left, top, right, bottom. Content of 400 by 300 with insets 1, 28, 1, 1 gives
  // 402 by 329.
  const std::array<float, 4> insets = window.frame_insets();
  return {content[0] + insets[0] + insets[2], content[1] + insets[1] + insets[3]};
}

void set_frame_of(layer::Window& window, const platform::macos::Frame& frame) {
  if (const platform::appkit::Id view = window.kit_view())
    return platform::macos::set_window_frame(view, frame);
  window.set_frame(frame);
}

std::optional<std::array<float, 2>> content_origin_of(layer::Window& window) {
  if (const platform::appkit::Id view = window.kit_view())
    return platform::macos::content_origin(view);
  return screen_origin(window);
}

}  // namespace

// The display link's period comes first, so 1/120 s gives 120. Otherwise the monitor's rate is
// used, 59940 millihertz giving 59.94, with 0 treated as unknown.
std::optional<double> draw::display_hz(const win::Win& win) {
  if (win.display_link) {
    const double period =
        std::chrono::duration<double>(win.display_link->effective_period()).count();
    return 1 / period;
  }
  if (!win.window) return std::nullopt;
  const std::optional<std::uint32_t> mhz = win.window->refresh_millihertz();
  if (!mhz || *mhz == 0) return std::nullopt;
  return *mhz / 1000.0;
}

// With no queued actions or live work a hidden poll is enough. Otherwise a frame runs without
// being drawn, and a second one when the first returns true; it stops at two rather than looping
// until the runtime is idle.
void Host::step_undrawn() {
  runtime::Runtime& rt = *runtime;
  if (!rt.work().actions_queued && !rt.work().live_pending) {
    rt.poll(runtime::Runtime::Poll::Hidden);
  } else if (rt.frame(0)) {
    rt.frame(0);
  }
}

void Host::missed_frame(std::uint8_t kind, bool clock_advanced) {
  if (!win) return;
  const layer::Instant t = now();
  win->presented.reset();
  // A covered window is hidden from the runtime, so its timers are forgotten and secure input is
  // released while nobody can see the field. Other kinds of miss leave visibility alone and only
  // arrange a retry.
  if (kind == pacing::Missed::occluded) {
    win->covered = true;
    win->first_frame.skipped(t);
    win->set_live_resize(false);
    runtime->set_visible(false);
    runtime->step_timers(runtime::Runtime::TimerStep::Forget);
    secure_input.set(false);
    settled = true;
  }
  const bool link_running = win->display_link && win->display_link->running;
  win->retry_at = pacing::Missed::retry(kind, link_running, t, win->missed_backoff);
  // Once a retry time is set, it drives the next attempt in place of the pacing.
  if (win->retry_at) win->stop_pacing();
  surface_meter.set_pacing(win->pacing_state(kind != pacing::Missed::occluded));
  // A caller that has already advanced the clock has done this step, and repeating it would run
  // the runtime twice for one frame.
  if (!clock_advanced) step_undrawn();
  runtime->use_clipboard(clipboard, runtime::Runtime::Clipboard::Flush);
  if (frame_reports.enabled()) frame_reports.skipped();
}

void Host::covered_frame() {
  if (!win) return;
  win->presented.reset();
  win->stop_pacing();
  win->first_frame.skipped(now());
  // Done before the visibility test, so a window already hidden still reaches its animation's
  // target.
  land_frame();
  if (!win->visible) return;
  runtime->set_visible(false);
  runtime->step_timers(runtime::Runtime::TimerStep::Forget);
  step_undrawn();
  runtime->use_clipboard(clipboard, runtime::Runtime::Clipboard::Flush);
  if (frame_reports.enabled()) frame_reports.skipped();
}

void Host::take_frame_request(bool animate, double t) {
  runtime::Runtime& rt = *runtime;
  const std::optional<runtime::Runtime::FrameRequest> request =
      rt.take_requests({.frame = true}).frame;
  if (!request) return;
  std::optional<std::array<float, 2>> size = request->size;
  const bool centre = request->centre;
  // The size is stored even when there is no window, so that the next creation uses it. args.size
  // has to be cleared because create prefers it to options.size.
  if (size) {
    size = bounded(*size);
    options.size = *size;
    args.size.reset();
  }

  if (!win) return;
  layer::Window& window = *win->window;
  const std::optional<platform::macos::WindowGeometry> geometry = geometry_of(window);
  if (!geometry) return;
  // A running animation is retargeted from where it was going.
  const platform::macos::Frame current = frame_anim ? frame_anim->target : geometry->frame;
  frame::Rect next = current;
  if (size) {
    const std::array<float, 2> outer = outer_size_of(window, *size);
    next.w = outer[0];
    next.h = outer[1];
    // Shrinking from 1000 by 800 to 600 by 400 moves x by 200, half the difference, and y by 100,
    // a quarter of it. Without `centre` the origin stays where it was.
    if (centre) {
      next.x = current.x + std::floor(0.5f * (current.w - next.w));
      next.y = current.y + std::floor(0.25f * (current.h - next.h));
    }
  }
  const platform::macos::Frame& visible = geometry->visible;
  // The far edge is limited first and the near edge last, so a window larger than the visible area
  // starts at its near edge: 1600 wide on a 1440 area gives min(x, -160), then 0.
  next.x = std::max(std::min(next.x, visible.x + visible.w - next.w), visible.x);
  next.y = std::max(std::min(next.y, visible.y + visible.h - next.h), visible.y);
  next = frame::snap(next, geometry->scale);

  if (animate) {
    // The frames drawn from here move the window; a request without a spring lands at the next.
    std::optional<quarl_motion::spring::Spring> spring;
    if (request->animate && request->animation) {
      spring = window::frame::frame_spring(*request->animation);
    } else if (!size && frame_anim) {
      // A request that brings neither a size nor its own spring keeps the running animation's
      // spring.
      spring = frame_anim->spring;
    }
    frame_anim = frame::FrameAnim::retarget(frame_anim, spring, geometry->frame, next, t);
    // Records where the window is now, not its target, because step_frame compares against this to
    // detect moves made by others.
    last_origin = std::array<float, 2>{geometry->frame.x, geometry->frame.y};
    return;
  }
  frame_anim.reset();
  set_frame_of(window, next);
  last_origin = std::array<float, 2>{next.x, next.y};
  // A redraw is requested only when the content's origin on screen has changed.
  if (const auto origin = content_origin_of(window);
      origin && rt.set_window_origin((*origin)[0], (*origin)[1]))
    win->window->request_redraw();
}

std::array<float, 2> Host::bounded(std::array<float, 2> size) const {
  const std::optional<std::array<float, 2>> max = options.window.max_size;
  std::array<float, 2> min =
      options.window.min_size.value_or(options.fallback_min.value_or(kDefaultMin));
  // The maximum wins over the minimum. With the default minimum of 420 by 400 and a maximum of 300
  // by 900, the minimum becomes 300 by 400, and a request for 200 by 1000 ends as 300 by 900.
  if (max) min = {std::fmin(min[0], (*max)[0]), std::fmin(min[1], (*max)[1])};
  // fmax and fmin take the other operand for a NaN.
  for (int i = 0; i < 2; ++i) {
    // A NaN therefore becomes the minimum instead of reaching the window.
    size[i] = std::fmax(size[i], min[i]);
    if (max) size[i] = std::fmin(size[i], (*max)[i]);
  }
  return size;
}

void Host::take_resize_request() {
  const std::optional<runtime::Runtime::ResizeRequest> request =
      runtime->take_requests({.resize = true}).resize;
  if (!request) return;
  const std::array<float, 2> size = bounded(request->size);
  options.size = size;
  args.size.reset();
  if (!win) return;
  // The platform resizes the window in its own time; a spring would chase a size it has not
  // reached yet.
  const double scale = win->window->scale_factor() > 0 ? win->window->scale_factor() : 1;
  const std::array<std::uint32_t, 2> pixels{std::uint32_t(std::lround(size[0] * scale)),
                                            std::uint32_t(std::lround(size[1] * scale))};
  // Compared in whole pixels, so a request for the current size does not bother the platform.
  if (pixels != win->window->inner_size()) win->window->request_inner_size(pixels);
}

void Host::step_frame(double t) {
  if (!frame_anim || !win) return;
  const std::optional<platform::macos::WindowGeometry> geometry = geometry_of(*win->window);
  if (!geometry) return;
  // The user or the system moved the window meanwhile: the animation moves along.
  if (last_origin) {
    const float dx = geometry->frame.x - (*last_origin)[0];
    const float dy = geometry->frame.y - (*last_origin)[1];
    // Differences of up to half a point are taken as rounding, not as a move by someone else.
    if (std::abs(dx) > 0.5f || std::abs(dy) > 0.5f) frame_anim->shift(dx, dy);
  }
  const frame::Rect at = frame::snap(frame_anim->sample(t).first, geometry->scale);
  set_frame_of(*win->window, at);
  // Keeps the snapped origin that was actually set; the unsnapped sample would show up as a small
  // foreign move on the next step.
  last_origin = std::array<float, 2>{at.x, at.y};
  // Without a spring the animation ends after this single step.
  if (!frame_anim->spring || t >= frame_anim->end) frame_anim.reset();
  resized(win->window->inner_size());
}

void Host::land_frame() {
  // Cleared even when there is no window, so no later step resumes it. The copy supplies the
  // target, to which the window jumps without playing the rest.
  const std::optional<frame::FrameAnim> running = std::exchange(frame_anim, std::nullopt);
  if (!win) return;
  win->present_with_transaction(false);
  win->set_live_resize(false);
  if (running) set_frame_of(*win->window, running->target);
  if (const auto origin = content_origin_of(*win->window);
      origin && runtime->set_window_origin((*origin)[0], (*origin)[1]))
    win->window->request_redraw();
}

}  // namespace quarl::window
