/*
 * Decides when a new window may be revealed and when a frame need not be drawn again, and routes
 * showing, focus, resizing and pacing to the window or its panel. Presented::settle stores what a
 * resting frame showed, and Presented::unchanged later compares the current facts with that
 * snapshot. The timing steps are handed the current time and only return or store deadlines, so
 * the caller has to do the waiting and ask again.
 */
#include "window/win.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quarl::window::win {

namespace {

using namespace std::chrono_literals;

// A runtime timer comes due at or before the next tick.
bool timer_due(const FrameFacts& facts, std::optional<Instant> next_tick) {
  return next_tick && facts.wall_wake && *facts.wall_wake <= *next_tick;
}

}  // namespace

FirstFrame FirstFrame::opened(Instant now) {
  FirstFrame f;
  f.ready_by = now + 1s;
  return f;
}

void FirstFrame::prepare(Instant now) {
  prepared_at = now;
  reveal_by = now + 2s;
}

// True means the window can be shown now. A fresh request discards an earlier completed frame and
// waits for a new one. Otherwise the wish is recorded, and prepare runs only once, so repeated
// requests do not push reveal_by further out.
bool FirstFrame::request_reveal(bool fresh, bool immediate, Instant now) {
  if (immediate) return true;
  if (fresh) {
    complete = false;
  } else if (complete) {
    return true;
  }
  reveal_requested = true;
  if (!prepared_at) prepare(now);
  return false;
}

// Gives the time for another try and doubles the wait for the one after, up to the cap: a backoff
// of 10 ms returns now + 10 ms and leaves 20 ms. Once prepared there is no retry time, and the
// backoff stays untouched.
std::optional<Instant> FirstFrame::missed(Instant now, Duration& backoff) {
  complete = false;
  if (prepared_at) return std::nullopt;
  const Instant at = now + backoff;
  backoff = std::min(backoff * 2, pacing::backoff_cap);
  return at;
}

void FirstFrame::skipped(Instant now) {
  if (signalled) return;
  // Only ever brings the deadline forward, so ready_due holds from this moment on.
  ready_by = ready_by ? std::min(*ready_by, now) : now;
}

bool FirstFrame::ready_due(Instant now) const { return !signalled && ready_by && now >= *ready_by; }

std::optional<Instant> FirstFrame::ready_deadline() const {
  if (signalled) return std::nullopt;
  return ready_by;
}

// Yields the latency exactly once, when things have settled or a second after the first call.
// Unsettled calls at 0 s and 0.4 s give nothing, one at 1 s gives the latency, and later ones give
// nothing again.
std::optional<std::uint32_t> LaunchDrawables::settle(bool settled, Instant now) {
  if (done) return std::nullopt;
  if (!started) started = now;
  if (!settled && now - *started < 1s) return std::nullopt;
  done = true;
  return latency;
}

// The result says whether the window is at rest; the snapshot is kept only if the frame is also
// final and no timer falls before the next tick. A frame that is not final can thus return true
// and still drop the snapshot.
bool Presented::settle(std::optional<Presented>& snapshot, const FrameFacts& facts,
                       const SurfaceShape& shape, bool moving, std::optional<Instant> next_tick,
                       bool final, bool custom) {
  if (moving || facts.stale || facts.live_busy || facts.window_frame_request) {
    snapshot.reset();
    return false;
  }
  const bool due = timer_due(facts, next_tick);
  const bool settled = !due;
  if (!final || due) {
    snapshot.reset();
    return settled;
  }
  // An existing snapshot is refilled in place, which lets its instance storage be reused.
  if (!snapshot) snapshot.emplace();
  Presented& p = *snapshot;
  p.instances.clear();
  // Custom drawing is not described by the draw list, so nothing is copied and unchanged refuses
  // such a snapshot.
  if (!custom) p.instances.assign(facts.draw_list.begin(), facts.draw_list.end());
  p.clear = facts.clear;
  p.shape = shape;
  p.scale = facts.scale;
  p.srgb_blend = facts.srgb_blend;
  p.translucent = facts.translucent;
  p.custom = custom;
  return true;
}

// True only if drawing again would repeat the snapshot. Flags and small values are compared first,
// leaving the byte comparison of the draw list for last.
bool Presented::unchanged(const std::optional<Presented>& snapshot, const FrameFacts& facts,
                          const SurfaceShape& shape, bool changed,
                          std::optional<Instant> next_tick) {
  if (changed || facts.queued_actions || facts.live_busy || facts.window_frame_request ||
      timer_due(facts, next_tick) || !snapshot || snapshot->custom) {
    return false;
  }
  const Presented& p = *snapshot;
  if (!(p.shape == shape) || p.srgb_blend != facts.srgb_blend || !(p.scale == facts.scale)) {
    return false;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    if (!(p.clear[i] == facts.clear[i])) return false;
  }
  if (p.translucent != facts.translucent || facts.native_surfaces || facts.material_regions ||
      facts.atlas_pending || facts.images_pending) {
    return false;
  }
  // Equal sizes keep memcmp within both buffers, and the empty case skips it because data() may
  // then be null.
  return p.instances.size() == facts.draw_list.size() &&
         (p.instances.empty() ||
          std::memcmp(p.instances.data(), facts.draw_list.data(), p.instances.size()) == 0);
}

void Win::show(bool activate) {
  if (shadow) shadow->shown();
  if (!panel) {
    if (!activate) return window->show_without_focus();
    window->set_visible(true);
    window->focus();
    return;
  }
  panel->show(platform::macos::Panel::Duration::zero());
  if (activate) focus();
}

void Win::hide() {
  if (shadow) shadow->hidden();
  if (panel) return panel->hide(platform::macos::Panel::Duration::zero());
  window->set_visible(false);
}

void Win::focus() {
  if (!panel) return window->focus();
  // A panel that may become key takes the keyboard for its view.
  if (!panel->kind.focusable) return;
  platform::appkit::send(panel->panel, "makeFirstResponder:", {panel->view});
  platform::appkit::send(panel->panel, "makeKeyWindow");
}

// Clamping comes before the comparison, so repeated 0 x 0 sizes match the stored 1 x 1 and do not
// reconfigure the surface each time.
bool Win::resize_surface(const std::shared_ptr<gpu::Device>& device, std::uint32_t width,
                         std::uint32_t height) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  if (!config || (config->gpu.width == width && config->gpu.height == height)) return false;
  config->gpu.width = width;
  config->gpu.height = height;
  surface->configure(device, config->gpu);
  if (shadow) shadow->redraw();
  return true;
}

void Win::stop_pacing() {
  if (display_link) display_link->stop();
  present_with_transaction(false);
}

void Win::present_with_transaction(bool forced) {
  // The flag is stored before it is applied, and without a surface it is applied to a null layer.
  materials.flag->host = forced;
  materials.flag->apply(surface ? system_material::macos::metal_layer(*surface).get() : nullptr);
}

void Win::set_live_resize(bool live) {
  materials.set_live(window ? window->kit_view() : platform::appkit::Id{},
                     surface ? system_material::macos::metal_layer(*surface) : nullptr, live);
}

::quarl::frame::surface_stats::Pacing Win::pacing_state(bool active) const {
  return platform::display_link::pacing(display_link ? &*display_link : nullptr, active);
}

// None without a running display link, which also makes timer_due false.
std::optional<Instant> Win::next_tick(Instant now) const {
  if (!display_link || !display_link->running) return std::nullopt;
  const double period = std::chrono::duration<double>(display_link->effective_period()).count();
  const double seconds = 1 / (1 / period);
  return now + std::chrono::round<Duration>(std::chrono::duration<double>(seconds));
}

// Positions and sizes come in pixels and leave in points, halves rounded away from zero: 801
// pixels at scale 2 give 401. An unusable scale counts as 1, an unknown position as the origin.
platform::macos::LayerWindow panel_source(layer::Window& window) {
  const double scale = window.scale_factor() > 0 ? window.scale_factor() : 1;
  const std::array<std::int32_t, 2> at = window.outer_position().value_or(std::array{0, 0});
  const std::array<std::uint32_t, 2> pixels = window.inner_size();
  const auto points = [scale](double v) { return int(std::lround(v / scale)); };
  return {window.kit_view(),
          window.number(),
          window.title(),
          {points(at[0]), points(at[1])},
          {points(pixels[0]), points(pixels[1])}};
}

}  // namespace quarl::window::win
