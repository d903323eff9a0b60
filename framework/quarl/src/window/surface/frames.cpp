/*
 * Draws a window's frames on a GPU surface, from opening the surface to pacing the next frame, and
 * can also render a runtime into a plain pixel buffer. The window functions are reached through
 * the table that install_frames registers. Opening has to succeed before drawing, resizing or a
 * snapshot does anything, as they return early without a surface configuration. A draw picks its
 * time, steps the runtime, acquires a drawable, renders and presents, then decides whether to go
 * on pacing. The host, its window and its runtime hold the state that carries over between frames.
 */
#include "window/surface/frames.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "drag_out/drag_out.h"
#include "platform/macos/geometry.h"
#include "platform/macos/window_shape.h"
#include "platform/x11/kit_window.h"
#include "quarl_motion/scene/scene.h"
#include "render/blend.h"
#include "render/gpu/choice.h"
#include "render/gpu/translucency.h"
#include "render/offscreen.h"
#include "render/renderer.h"
#include "render/surface_alpha/surface_alpha.h"
#include "runtime/host_input.h"
#include "runtime/runtime.h"
#include "runtime/setup.h"
#include "text/text_system.h"
#include "window/draw.h"
#include "window/frames.h"
#include "window/host.h"
#include "window/surface/surface.h"

namespace quarl::window::surface {

namespace {

using Instant = layer::Instant;
namespace present_time = quarl::frame::present_time;
namespace trace = tooling::trace;
using namespace std::chrono_literals;

// About one frame at 60 per second; used as the delay when no display link can time the next
// frame.
constexpr std::chrono::nanoseconds kUnpacedRetry{16'667'000};

pacing::WakeTimes wake_times(const runtime::Runtime& rt) {
  const runtime::Runtime::Timers t = rt.timers();
  return pacing::WakeTimes{t.clock_start, t.first_wake, t.timer_frame_due, t.now};
}

win::FrameFacts facts_of(const runtime::Runtime& rt) {
  win::FrameFacts f;
  const runtime::Runtime::Work work = rt.work();
  const runtime::Runtime::Drawn drawn = rt.drawn();
  const runtime::Runtime::Status status = rt.status();
  f.stale = work.stale;
  f.live_busy = work.live_busy;
  f.window_frame_request = rt.waiting().frame;
  f.queued_actions = work.actions_queued;
  f.native_surfaces = !drawn.surface_draws.empty();
  f.material_regions = !drawn.material_regions.empty();
  f.atlas_pending = drawn.glyphs_pending;
  f.images_pending = drawn.images_pending;
  f.wall_wake = pacing::wall_wake_deadline(wake_times(rt));
  // This is a view of the instances' bytes, not a copy, so the facts hold only as long as those
  // instances stay unchanged.
  f.draw_list = std::as_bytes(drawn.instances);
  f.clear = drawn.surface_clear_color;
  f.scale = status.scale;
  f.srgb_blend = drawn.srgb_blend;
  f.translucent = status.transparent;
  return f;
}

win::SurfaceShape shape_of(const Win& w) {
  // Before the surface is configured the shape is a default one rather than an error.
  if (!w.config) return {};
  return {w.config->gpu.width, w.config->gpu.height, w.config->gpu.format};
}

// The clock moved to `t`: one frame of the runtime over the time since the last.
std::pair<bool, double> advance(Host& h, Instant t, bool continuous) {
  runtime::Runtime& rt = *h.runtime;
  // The clock splits the elapsed time into a part to step and a part to skip. With a step of 0.016
  // s and a skip of 0.1 s the runtime gets both, and the second result is their sum, 0.116 s. The
  // first result is whether the frame changed anything.
  const quarl::frame::clock::Step step = h.clock.step(t, continuous || rt.work().animating);
  h.runtime->set({.frame_time = t});
  return {rt.frame(step.step, step.skip), step.skip + step.step};
}

std::expected<std::shared_ptr<gpu::Surface>, std::string> surface_on(
    const std::optional<layer::SurfaceHandle>& handle,
    const std::shared_ptr<gpu::Instance>& instance) {
  // Both failures come back as text, which open passes on to its caller. A missing handle is
  // caught here because it is dereferenced just below.
  if (!handle) return std::unexpected("the window has nothing a GPU surface can draw into");
  std::shared_ptr<gpu::Surface> made = instance->create_surface(
      {gpu::SurfaceTarget::Kind::xcb, handle->xcb_connection, handle->window});
  if (!made) return std::unexpected("could not create a GPU surface for the window");
  return made;
}

// Rounds a transparent borderless window: through its kit view, or on X11 through the kit's
// stand-in for its X window, whose layer cuts the window's shape.
void shape(Win& w, const platform::macos::MacWindowOptions& mac, bool transparent,
           bool borderless) {
  platform::appkit::Id view = w.window->kit_view();
  if (!view && transparent && borderless && mac.corner_radius && w.window->number()) {
    w.shape_kit = platform::x11::kit_window(*w.window->number());
    if (w.shape_kit)
      view = platform::appkit::as_id(platform::appkit::send(w.shape_kit, "contentView"));
  }
  platform::macos::window_shape::apply_corners(view, mac, transparent, borderless);
}

// Returns the error text, or nothing on success. The window's surface and config are stored only
// at the very end, so a failed open does not replace them. h.gpu can already be set by then, and a
// later open reuses it.
std::optional<std::string> open(Host& h) {
  Win& w = *h.win;
  runtime::Runtime& rt = *h.runtime;
  const std::optional<layer::SurfaceHandle> handle = w.window->surface_handle();
  const bool transparent = h.options.window.transparent;
  const gpu::Features wanted{};
  const auto make_surface = [&](const std::shared_ptr<gpu::Instance>& instance) {
    return surface_on(handle, instance);
  };

  std::shared_ptr<gpu::Surface> surface;
  // A host that already has a GPU keeps it and only needs a new surface. Failing to make one ends
  // the open here, without trying another GPU.
  if (h.gpu) {
    auto made = make_surface(h.gpu->gpu->instance);
    if (!made) return made.error();
    surface = *made;
  } else {
    // The slot holds a weak reference, so it shares a GPU between windows without keeping it alive
    // once the last host lets go.
    std::shared_ptr<render::Gpu> kept = h.gpu_slot ? h.gpu_slot->lock() : nullptr;
    if (kept) {
      auto made = make_surface(kept->instance);
      // A shared GPU is taken only if it can serve this very surface with the wanted features and
      // transparency. Otherwise the reference is dropped, and the code below opens another GPU and
      // puts it in the slot.
      if (made && render::translucency::serves(*kept, **made, wanted, transparent)) {
        surface = *made;
      } else {
        kept.reset();
      }
    }
    std::shared_ptr<render::Renderer> renderer;
    if (!kept) {
      auto opened = render::Gpu::for_surface(wanted, transparent, make_surface);
      if (!opened) return opened.error();
      kept = std::make_shared<render::Gpu>(std::move(opened->gpu));
      surface = std::move(opened->surface);
      renderer = std::move(opened->renderer);
      if (h.gpu_slot) *h.gpu_slot = kept;
    }
    // The renderer is null when the GPU came from the slot; it is created further down, once the
    // surface format is known.
    h.gpu = GpuPair{kept, renderer};
  }
  const render::Gpu& gpu = *h.gpu->gpu;

  const std::array<std::uint32_t, 2> pixels = w.window->inner_size();
  std::optional<SurfaceConfig> config =
      surface_config(*surface, *gpu.adapter, pixels[0], pixels[1], rt.drawn().srgb_blend);
  if (!config) return "the GPU adapter can't present to this window";
  // A lower latency while the window launches; restored once it settles.
  w.launch_drawables = win::LaunchDrawables{};
  // With a latency of 3, the 3 is remembered and the surface starts with 1. A latency below 2 has
  // nothing to lower and is left as it is.
  if (config->gpu.desired_maximum_frame_latency >= 2) {
    w.launch_drawables.done = false;
    w.launch_drawables.latency = config->gpu.desired_maximum_frame_latency;
    config->gpu.desired_maximum_frame_latency = 1;
  }
  bool translucent = false;
  // "transparent" is what the window asked for and "translucent" is what the surface can do.
  // Without a translucency mode the window still opens, but opaque and with a note on stderr.
  if (transparent) {
    if (config->translucency) {
      config->gpu.alpha_mode = *config->translucency;
      translucent = true;
    } else {
      std::fputs(
          ("transparency unavailable for " + std::string(h.key()) + "; using an opaque window\n")
              .c_str(),
          stderr);
      config->gpu.alpha_mode = gpu::AlphaMode::opaque;
    }
  }
  // The runtime is told the outcome rather than the request, so its status reports transparency
  // only when the surface really has it.
  h.runtime->set({.transparent = translucent});
  // Under sRGB blending the renderer draws through the linear twin of the surface's format.
  // render_and_present picks its texture view by the same rule, and the two have to agree.
  const gpu::TextureFormat format =
      rt.drawn().srgb_blend ? linear_twin(config->gpu.format) : config->gpu.format;

  if (!h.gpu->renderer) h.gpu->renderer = std::make_shared<render::Renderer>(gpu.device, format);
  // A renderer kept from an earlier open may have been set to another format, so the format is set
  // even when the renderer is not new.
  h.gpu->renderer->set_format(*gpu.device, format);
  surface->configure(gpu.device, config->gpu);
  // A postmultiplied surface can't take the renderer's output directly. The frame goes into this
  // intermediate target first, and render_and_present then draws that into the real view.
  if (translucent && config->gpu.alpha_mode == gpu::AlphaMode::postmultiplied)
    w.alpha = std::make_shared<render::surface_alpha::AlphaSurface>(
        *gpu.device, format, config->gpu.width, config->gpu.height);

  platform::macos::pin_contents_top_left(surface->layer().get());
  const platform::appkit::Id view = w.window->kit_view();
  const bool borderless = h.options.window.borderless;
  shape(w, h.options.mac, transparent, borderless);

  // A shaped window's shadow is refreshed once the frame with its shape was presented.
  const bool shadowed = platform::macos::window_shape::resamples(view, transparent);
  // The shadow needs present times too, so a log is made for it even when nothing is traced. Only
  // a traced window reports on stderr that the hook could not be attached.
  if (h.present_log || shadowed) {
    auto log =
        h.present_log ? h.present_log : std::make_shared<quarl::frame::present_time::metal::Log>();
    // An existing waker is kept, so a log that was attached before goes on waking as it did.
    if (!log->wake_main) log->wake_main = h.frame_waker;
    if (auto hook = quarl::frame::present_time::metal::LayerHook::attach(surface, log)) {
      w.present_hook =
          std::make_shared<quarl::frame::present_time::metal::LayerHook>(std::move(*hook));
      if (shadowed)
        w.shadow = platform::macos::window_shape::Shadow::make(view, log, w.visible || h.launcher);
    } else if (h.present_log) {
      std::fputs("quarl: trace: this surface reports no present times\n", stderr);
    }
  }
  w.surface = std::move(surface);
  w.config = std::move(config);
  return std::nullopt;
}

void resize(Host& h) {
  if (!h.win || !h.gpu || !h.win->config) return;
  Win& w = *h.win;
  const std::array<std::uint32_t, 2> pixels = w.window->inner_size();
  // When resize_surface reports false, the window's shape and the intermediate target are left
  // alone as well.
  if (!w.resize_surface(h.gpu->gpu->device, pixels[0], pixels[1])) return;
  if (w.shape_kit) platform::x11::reshape(w.shape_kit);
  // Takes its size from the config, so it has to follow the resize of the surface.
  if (w.alpha) w.alpha->resize(*h.gpu->gpu->device, w.config->gpu.width, w.config->gpu.height);
}

// Waits for the GPU's work, so that no present keeps the window's swapchain past its window.
void settle(Host& h) {
  // Works on a host that never got a GPU, and drops the poll's result.
  if (h.gpu && h.gpu->gpu && h.gpu->gpu->device) (void)h.gpu->gpu->device->poll({.wait = true});
}

// The first drawn frame of a traced window opens the trace on the wall clock.
void start_trace(Host& h, Instant t) {
  runtime::Runtime& rt = *h.runtime;
  const runtime::Runtime::Status status = rt.status();
  const std::optional<double> hz = h.win ? draw::display_hz(*h.win) : std::nullopt;
  // The trace needs a usable refresh rate, so a missing, infinite, zero or negative one is
  // replaced by 60.
  trace::Trace opened =
      trace::Trace::open_clock(*h.args.trace, "wall", status.viewport[0], status.viewport[1],
                               hz && std::isfinite(*hz) && *hz > 0 ? *hz : 60, status.scale);
  opened.set_all_elements(h.args.trace_all);
  if (h.present_log) opened.record_presents(h.present_log, t);
  opened.record_surface(h.surface_meter.stats());
  h.trace.emplace(std::move(opened));
  // The trace's times count from this instant, which makes the first traced frame the origin.
  h.trace_start = t;
  h.trace_frames = 0;
  // The runtime's events reach the trace from now on.
  rt.set_up({.trace_events = true});
}

// Renders the runtime's draw list into the texture and presents it.
void render_and_present(Host& h, gpu::SurfaceTexture texture) {
  Win& w = *h.win;
  runtime::Runtime& rt = *h.runtime;
  const render::Gpu& gpu = *h.gpu->gpu;
  render::Renderer& renderer = *h.gpu->renderer;
  const std::uint32_t width = w.config->gpu.width;
  const std::uint32_t height = w.config->gpu.height;
  const gpu::TextureFormat view_format =
      rt.drawn().srgb_blend ? linear_twin(w.config->gpu.format) : w.config->gpu.format;
  gpu::TextureViewDescriptor view_descriptor;
  // The view names a format only when it differs from the texture's own, as it does when sRGB
  // blending draws through the linear twin.
  if (view_format != texture.texture->format()) view_descriptor.format = view_format;
  const std::shared_ptr<gpu::TextureView> view = texture.texture->create_view(view_descriptor);

  const runtime::Runtime::Drawn drawn = rt.drawn();
  // Image pages, surfaces and glyphs are uploaded and prepared before drawing is encoded, since
  // the draw reads what these calls set up.
  renderer.upload_images(gpu.device, gpu.queue, drawn.image_pages);
  renderer.prepare_surfaces(gpu.device, gpu.queue, drawn.surface_draws, width, height);
  std::shared_ptr<gpu::CommandEncoder> encoder = gpu.device->create_command_encoder();
  const std::shared_ptr<gpu::TextureView>& target = w.alpha ? w.alpha->view() : view;
  renderer.prepare(gpu.device, gpu.queue, rt.text().glyph_atlas(), drawn.instances, width, height);
  renderer.draw(*encoder, target, renderer.format(), drawn.surface_clear_color);
  // With an intermediate target, this second pass is what brings the frame into the texture that
  // gets presented.
  if (w.alpha) w.alpha->draw(*encoder, view);
  renderer.submit(*gpu.queue, *encoder);
  // The commands have to be submitted before this. The present is handed over as a callback so
  // that the material regions and the frame they belong to are dealt with together.
  w.materials.present(drawn.material_regions, rt.status().scale,
                      [&] { gpu.queue->present(std::move(texture)); });
  render::gpu_events::presented();
  if (w.shadow) w.shadow->presented();
  // While the frame animation runs, the transaction setting is left untouched.
  if (!h.frame_anim) w.present_with_transaction(false);
}

// The window turned visible: its live values wake, the next frame paints in full, and it gets a
// display link if it has none.
platform::display_link::DisplayLink* shown(Host& h) {
  Win& w = *h.win;
  runtime::Runtime& rt = *h.runtime;
  rt.set_visible(true);
  h.runtime->invalidate({.repaint = true});
  if (!w.display_link)
    w.display_link =
        platform::display_link::DisplayLink::create(w.window->current_monitor(), h.frame_waker);
  // The pointer leads into the window's own optional, so it is good only until display_link is
  // assigned again.
  return w.display_link ? &*w.display_link : nullptr;
}

// Steps a frame the pacing did not advance already; whether it changed.
bool step_unadvanced(Host& h, bool hidden, Instant frame_time) {
  // A hidden window gets a frame of zero length and its clock is held at the frame time, so
  // animations do not advance unseen. It also repaints in full until its reveal was both requested
  // and done.
  if (!hidden) return advance(h, frame_time, false).first;
  Win& w = *h.win;
  runtime::Runtime& rt = *h.runtime;
  if (!(w.first_frame.reveal_requested && w.first_frame.revealed))
    h.runtime->invalidate({.repaint = true});
  h.clock.hold(frame_time);
  return rt.frame(0);
}

// Counts the present; the first frame waits for the GPU once, and a window without a display
// link tries again to get one. The time of the present.
Instant note_presented(Host& h, bool hidden, platform::display_link::DisplayLink*& link) {
  Win& w = *h.win;
  if (!w.first_frame.complete) {
    // If the wait ends in another status, complete stays false and the next present waits again.
    const gpu::PollResult done = h.gpu->gpu->device->poll({.wait = true});
    if (done.status == gpu::PollStatus::queue_empty ||
        done.status == gpu::PollStatus::wait_succeeded)
      w.first_frame.complete = true;
  }
  const Instant presented = h.now();
  ++h.presents;
  h.surface_meter.presented();
  h.runtime->interaction_presented(presented, std::nullopt);
  // The link is passed by reference so that one obtained by the retry here is also the one the
  // caller paces with. Hidden windows do not retry.
  if (link) {
    link->last_present = presented;
  } else if (!hidden) {
    w.display_link =
        platform::display_link::DisplayLink::retry(w.window->current_monitor(), h.frame_waker);
    link = w.display_link ? &*w.display_link : nullptr;
  }
  return presented;
}

// Writes the frame's trace line; true when that was the trace's last frame and the host is done.
bool trace_frame(Host& h, const trace::FrameRecord& record, Instant start, Instant presented) {
  h.trace->frame_timed(*h.runtime, record, present_time::ms_since(*h.trace_start, presented),
                       std::chrono::duration<double, std::milli>(presented - start).count());
  ++h.trace_frames;
  // With a frame count of 3, the third call raises trace_frames to 3 and goes on to finish.
  // Without a count the trace never ends here.
  if (!h.args.frames || h.trace_frames < *h.args.frames) return false;
  // Gives outstanding present times up to 150 ms to arrive before the host is marked finished.
  h.trace->settle_presents(150ms);
  h.finished_ = true;
  h.publish_visible();
  return true;
}

// After a present: whether the window settled, and the pacing that brings its next frame.
void pace_after(Host& h, bool hidden, bool changed, bool counted, Instant start,
                platform::display_link::DisplayLink* link) {
  Win& w = *h.win;
  // A hidden window has no next tick to aim for, so none is passed to the settling check.
  const std::optional<Instant> next_tick = hidden ? std::nullopt : w.next_tick(start);
  h.settled = win::Presented::settle(w.presented, facts_of(*h.runtime), shape_of(w), changed,
                                     next_tick, !hidden && !counted, false);
  // A window on its frame spring keeps drawing until it lands.
  if (h.frame_anim) h.settled = false;
  bool pacing = false;
  if (hidden) {
    w.stop_pacing();
  } else {
    // Once the launch is over this yields the remembered latency. Changing the config alone has no
    // effect, so the surface is configured again with it.
    if (std::optional<std::uint32_t> latency = w.launch_drawables.settle(h.settled, start)) {
      w.config->gpu.desired_maximum_frame_latency = *latency;
      w.surface->configure(h.gpu->gpu->device, w.config->gpu);
    }
    if (!h.settled || counted) {
      // If there is no display link, or it does not start, a retry time stands in for it. With
      // neither, an unsettled window would get no further frame from here.
      if (!link || !link->start()) w.retry_at = start + kUnpacedRetry;
      pacing = true;
    } else {
      w.stop_pacing();
    }
  }
  h.surface_meter.set_pacing(w.pacing_state(pacing));
}

// "live" marks a draw during a live resize: it ignores the retry time and the display link, and
// leaves the frame request and the frame animation alone.
void draw(Host& h, bool live) {
  if (!h.win || !h.gpu || !h.win->config) return;
  Win& w = *h.win;
  runtime::Runtime& rt = *h.runtime;
  const render::Gpu& gpu = *h.gpu->gpu;

  bool hidden = false;
  // Only a launcher is drawn while it is not visible, so that its content is ready when it is
  // revealed. Other windows that are invisible or covered leave through covered_frame.
  if (h.launcher) {
    hidden = !w.visible;
  } else if (!w.visible || w.covered) {
    return h.covered_frame();
  }
  Instant t = h.now();
  if (!live && w.retry_at && *w.retry_at > t && !w.first_frame.prepared_at) return;

  if (!hidden) {
    if (surface_occluded(*w.surface)) {
      // presume_shown counts the draws still to be made although the surface is reported as
      // occluded. At zero an occluded surface counts as a missed frame; a surface that is not
      // occluded clears the count.
      if (w.presume_shown == 0) {
        h.surface_meter.skipped();
        return h.missed_frame(pacing::Missed::occluded, false);
      }
    } else {
      w.presume_shown = 0;
    }
  }
  platform::display_link::DisplayLink* link = w.display_link ? &*w.display_link : nullptr;
  bool deferred = false;
  // After a wake the link may ask to defer the start. The link's next frame is then not waited
  // for, and this frame uses the current time.
  if (!live && !hidden && w.woken && w.presume_shown == 0 && link) deferred = link->defers_start(t);
  std::optional<Instant> vsync;
  if (!live && !hidden && !deferred && link && (w.presume_shown == 0 || link->running)) {
    const platform::display_link::NextFrame next = link->next_frame();
    // Leaving here comes before the woken flag and the frame request are consumed, so both are
    // still there for the next call.
    if (next.kind == platform::display_link::NextFrame::Kind::Wait) return;
    if (next.kind == platform::display_link::NextFrame::Kind::At) vsync = next.at;
  }
  // Presumed shown: drawn even though the platform reports the window covered, as a hidden
  // launcher is.
  const bool presumed = !hidden && w.presume_shown > 0;
  if (presumed) --w.presume_shown;
  if (h.handle.native()->window_number.load(std::memory_order_relaxed) == 0)
    h.handle.native()->window_number.store(w.window->number().value_or(0),
                                           std::memory_order_relaxed);

  bool took_request = false;
  if (!hidden) {
    h.surface_meter.redraw(deferred || (link && link->running));
    if (!live) {
      // The time handed on is measured from the runtime's clock start to the vsync, or to now
      // without one. A clock started at 10.0 s and a vsync at 10.5 s give 0.5; a clock not yet
      // started gives 0.
      const Instant at = vsync.value_or(t);
      const std::optional<Instant> clock = rt.timers().clock_start;
      const double seconds = clock ? std::chrono::duration<double>(at - *clock).count() : 0;
      h.take_frame_request(true, seconds);
      took_request = true;
      h.step_frame(seconds);
    }
  }
  w.set_live_resize(live && !hidden);
  // The retry that may have led here is used up. A miss or the pacing further down can set a new
  // one.
  w.retry_at.reset();
  h.runtime->set({.materials_attached = w.materials.attached});

  render::Renderer& renderer = *h.gpu->renderer;
  // The surface, the renderer and the intermediate target have to follow a changed blend mode
  // before anything is drawn; if they can't, the frame is given up.
  if (renderer.srgb_blend() != rt.drawn().srgb_blend &&
      !reblend(*w.surface, gpu, w.config, renderer, w.alpha, rt.drawn().srgb_blend))
    return;
  if (h.frame_reports.enabled()) {
    const std::optional<double> hz = draw::display_hz(w);
    h.frame_reports.set_hz(hz && std::isfinite(*hz) && *hz > 0 ? hz : std::nullopt);
  }
  const bool woken = std::exchange(w.woken, false);

  const Instant frame_time = vsync.value_or(t);
  std::optional<std::pair<bool, double>> advanced;
  // The shortcut for a wake that changes nothing: the runtime is stepped first, and if the result
  // equals what is on screen no drawable is acquired. A trace, a pending frame request, a running
  // frame animation or a presumed draw rules it out.
  if (!live && woken && !hidden && w.presented && !h.args.trace && rt.status().visible &&
      !rt.waiting().frame && !h.frame_anim && !presumed) {
    advanced = advance(h, frame_time, false);
    const std::optional<Instant> next_tick =
        deferred ? (link ? std::optional(link->tick_after(t)) : std::nullopt) : w.next_tick(t);
    // The step may itself have switched the blend mode, and then the frame does not count as
    // unchanged.
    if (renderer.srgb_blend() == rt.drawn().srgb_blend &&
        win::Presented::unchanged(w.presented, facts_of(rt), shape_of(w), advanced->first,
                                  next_tick)) {
      w.stop_pacing();
      h.surface_meter.set_pacing(w.pacing_state(false));
      h.frame_reports.unchanged(vsync);
      return;
    }
  }
  // A deferred frame passed over the link's answer above, so it is asked for here and dropped.
  if (deferred && link) (void)link->next_frame();

  if (!h.trace && h.args.trace) start_trace(h, t);
  // start_trace sets trace_start, so this comes after it and the first traced frame has a target
  // time too.
  const std::optional<double> target_ms =
      vsync && h.trace_start ? std::optional(present_time::ms_since(*h.trace_start, *vsync))
                             : std::nullopt;

  auto acquired = pacing::acquire_checked(*w.surface, gpu.device, *w.config, 1, h.surface_meter,
                                          !presumed && !hidden);
  // A hidden window retries on its own reveal backoff, while a shown one goes through the host.
  // clock_advanced tells the host whether the runtime was already stepped for the frame that was
  // lost.
  const auto missed = [&](pacing::Missed::Kind kind, bool clock_advanced) {
    if (hidden) {
      w.retry_at = w.first_frame.missed(t, w.reveal_backoff);
      h.frame_reports.skipped();
    } else {
      h.missed_frame(kind, clock_advanced);
    }
  };
  if (!acquired) return missed(acquired.error().kind, advanced.has_value());
  const std::array<std::uint32_t, 2> pixels = w.window->inner_size();
  // A window counts as shown only once a drawable was really acquired and its size is not zero.
  if (!rt.status().visible && !hidden && pixels[0] != 0 && pixels[1] != 0) link = shown(h);
  const Instant start = advanced ? t : h.now();
  // If the shortcut above already stepped the runtime, its result is reused; a second step would
  // advance the frame twice.
  bool changed = advanced ? advanced->first : step_unadvanced(h, hidden, frame_time);
  // Attaching the material views may change how the layer presents: a fresh drawable then.
  if (w.materials.update(rt.status().transparent, !rt.drawn().material_regions.empty(),
                         w.window->kit_view(), system_material::macos::metal_layer(*w.surface))) {
    // Overwriting the result lets go of the old drawable before another is asked for.
    acquired = std::unexpected(pacing::Missed{pacing::Missed::not_ready});
    h.runtime->set({.materials_attached = true});
    // A frame of zero length lays out again with the materials attached. It stands on the left of
    // the || so that it runs even when changed is already true.
    changed = rt.frame(0) || changed;
    acquired = pacing::acquire_checked(*w.surface, gpu.device, *w.config, 1, h.surface_meter,
                                       !presumed && !hidden);
    if (!acquired) return missed(acquired.error().kind, true);
  }
  // The drawable the frame goes to (the newest handed out), for the trace's present time.
  const std::optional<std::uint64_t> serial =
      h.present_log ? h.present_log->acquired() : std::nullopt;

  // A successful acquire puts both backoffs back to their starting values, so the next miss begins
  // with a short wait again.
  w.missed_backoff = 250ms;
  w.reveal_backoff = 16ms;
  if (hidden) {
    w.hidden_pace.last = start;
    w.hidden_pace.due = false;
  }
  const double prepare_ms = std::chrono::duration<double, std::milli>(h.now() - start).count();
  render_and_present(h, std::move(*acquired));
  const Instant submitted = h.now();
  const Instant presented = note_presented(h, hidden, link);
  h.frame_reports.drawn(submitted, vsync, start, prepare_ms);
  if (h.frame_reports.on_present) h.frame_reports.on_present(*h.runtime);
  // A trace with a frame count keeps frames coming until its last one.
  const bool counted = h.trace && h.args.frames;
  // h.settled still holds the previous frame's verdict at this point, since pace_after updates it
  // only afterwards. When the trace ends here, no further pacing is set up.
  if (h.trace && trace_frame(h, {target_ms, serial, !h.settled || h.args.frames.has_value()}, start,
                             presented))
    return;

  pace_after(h, hidden, changed, counted, start, link);
  h.take_resize_request();
  // A request that is waiting again after this frame took one is taken at once, with a time 1/120
  // s earlier than the frame's: 2.0 s becomes about 1.992 s.
  if (took_request && rt.waiting().frame) {
    const std::optional<Instant> clock = rt.timers().clock_start;
    const double seconds = clock ? std::chrono::duration<double>(frame_time - *clock).count() : 0;
    h.take_frame_request(true, seconds - 1.0 / 120);
  }
}

std::optional<drag_out::DragImage> snapshot(Host& h, const drag_out::Rect& rect) {
  // There is no image until a window has been opened, as the renderer and the surface size are
  // both needed.
  if (!h.win || !h.win->config || !h.gpu || !h.gpu->renderer) return std::nullopt;
  const render::Gpu& gpu = *h.gpu->gpu;
  render::Renderer& renderer = *h.gpu->renderer;
  const runtime::Runtime& rt = *h.runtime;
  return drag_out::snapshot(gpu.device, gpu.queue, renderer, renderer.format(),
                            h.win->config->gpu.width, h.win->config->gpu.height,
                            rt.drawn().surface_clear_color, rt.status().scale, rect);
}

}  // namespace

// The entries are matched by position, so their order has to follow the members of the table.
void install_frames() { frames::install({&open, &draw, &resize, &settle, &snapshot}); }

std::vector<std::uint8_t> render_offscreen(runtime::Runtime& rt, render::Renderer& renderer,
                                           const std::shared_ptr<gpu::Device>& device,
                                           std::uint32_t width, std::uint32_t height) {
  // Blending in sRGB needs a target that stores values as written, while the other mode lets the
  // format encode them on write.
  const gpu::TextureFormat format =
      rt.drawn().srgb_blend ? gpu::TextureFormat::Rgba8Unorm : gpu::TextureFormat::Rgba8UnormSrgb;
  const std::shared_ptr<gpu::Queue> queue = device->queue();
  renderer.set_format(*device, format);
  render::Offscreen target = render::Offscreen::with_format(*device, width, height, format);
  const runtime::Runtime::Drawn drawn = rt.drawn();
  renderer.upload_images(device, queue, drawn.image_pages);
  renderer.prepare_surfaces(device, queue, drawn.surface_draws, width, height);
  renderer.prepare(device, queue, rt.text().glyph_atlas(), drawn.instances, width, height);
  std::shared_ptr<gpu::CommandEncoder> encoder = device->create_command_encoder();
  renderer.draw(*encoder, target.view, format, drawn.surface_clear_color);
  target.copy_to(*encoder, target.readback);
  renderer.submit(*queue, *encoder);
  bool mapped = false;
  target.readback->map_async(gpu::MapMode::read, 0, target.readback->size(),
                             [&] { mapped = true; });
  // The mapping callback runs while this waits. If it has not run by then, the result is an empty
  // vector, which callers have to tell apart from an image.
  device->poll({.wait = true});
  std::vector<std::uint8_t> rgba;
  if (!mapped) return rgba;
  rgba.reserve(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Rows in the buffer may be padded, so only the pixels are copied. At a width of 100, 400
    // bytes are taken from a row that may span 512.
    auto row = target.readback->mapped_range(std::uint64_t{y} * target.bytes_per_row, width * 4);
    for (const std::byte b : row) rgba.push_back(std::to_integer<std::uint8_t>(b));
  }
  target.readback->unmap();
  return rgba;
}

}  // namespace quarl::window::surface
