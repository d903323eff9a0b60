/*
 * Runs the desktop in virtual time: frame i stands at i * dt, however long it takes to compute.
 * Each frame routes the script events that are due, advances and drains the windows, renders the
 * visible ones into their slots and composites these back to front. The target is copied only when
 * an output wants the frame. Copies come back through a readback ring, possibly some frames later,
 * so each carries a Shot saying what it is for, and Outputs acts on that tag alone. Failures along
 * the way end the process through die.
 */
#include "headless/desktop/run.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "common/io.h"
#include "common/text.h"
#include "headless/crop.h"
#include "headless/desktop/composite.h"
#include "headless/desktop/render.h"
#include "headless/desktop/setup.h"
#include "headless/frame_trace.h"
#include "headless/input.h"
#include "headless/readback.h"
#include "headless/record.h"
#include "headless/strip.h"
#include "input/keycaps.h"
#include "render/gpu/choice.h"
#include "render/offscreen.h"
#include "render/png.h"
#include "render/renderer.h"
#include "runtime/runtime.h"
#include "runtime/runtime_for.h"
#include "tooling/timeline.h"

namespace quarl::desktop {
namespace {

namespace json = oculet::json;
using Clock = std::chrono::steady_clock;
using tooling::args::die;

// Bounds the settle passes of one frame, so that windows which keep making each other stale cannot
// hold the run forever.
constexpr int kSettles = 8;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// What a frame copy is for.
struct Shot {
  // The index in the whole run; Outputs subtracts the first frame to number the files.
  std::uint64_t frame = 0;
  bool dump = false;   // --out or --strip
  bool video = false;  // --video
  bool snap = false;   // --snap
};

// What frame `i` is copied for.
Shot shot_of(const tooling::args::Args& args, const tooling::headless::Timeline& timeline,
             std::uint64_t i) {
  Shot shot{i, false, false, false};
  // Counted from the timeline's start, not from frame 0: with start 10 and every 3, frames 10, 13
  // and 16 qualify as long as the timeline dumps them. Video does not look at `every` and takes
  // each dumped frame.
  if (args.out || args.strip)
    shot.dump = timeline.dumps(i) && (i - timeline.start) % args.every == 0;
  shot.video = args.video && timeline.dumps(i);
  shot.snap = args.snap && i == timeline.at;
  return shot;
}

void print_first_pixels(double headless_ms, double gpu_ms, double frame_ms, std::size_t bytes) {
  const std::string line = fmt::format(
      "quarl-first-pixels {{\"headless_ms\":{},\"gpu_init_ms\":{},\"frame_cpu_ms\":{},"
      "\"pixel_bytes\":{}}}\n",
      json::dump(headless_ms), json::dump(gpu_ms), json::dump(frame_ms), bytes);
  // Flushed at once, so that a process reading the pipe gets the line while the run is still
  // going.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// The compositor's block for one window, in output pixels.
composite::WindowBlock block_of(const window::Member& m, const Desk& desk,
                                const composite::Slot& slot, std::array<std::uint32_t, 2> out,
                                bool key) {
  const window::Frame f = m.frame();
  const float s = desk.scale;
  composite::WindowBlock b;
  // Rounded to whole pixels so that the slot's texels line up with the output's: with the desk's
  // origin at 0 and scale 2, a window at x 10.3 comes to 20.6 and is placed at 21.
  b.origin = {std::round((f.x - desk.origin[0]) * s), std::round((f.y - desk.origin[1]) * s)};
  b.size = {static_cast<float>(slot.size[0]), static_cast<float>(slot.size[1])};
  b.out_size = {static_cast<float>(out[0]), static_cast<float>(out[1])};
  // The key window gets a lower, softer and stronger shadow. At scale 2 its offset is 28 pixels
  // and its sigma 7, against 10 and 3 for the other windows.
  b.shadow_offset = {0, (key ? 14 : 5) * s};
  b.mask_size = {static_cast<float>(slot.mask_size[0]), static_cast<float>(slot.mask_size[1])};
  b.radius = m.radius() * s;
  b.pad = static_cast<float>(slot.shadow_pad);
  b.sigma = (key ? 14 : 6) * s / 4;
  b.opacity = key ? 0.5f : 0.32f;
  return b;
}

// The frames' outputs: PNG frames, the snapshot and the strip's tiles.
class Outputs {
 public:
  Outputs(const tooling::args::Args& args, std::uint64_t first, std::array<std::uint32_t, 2> size,
          std::vector<tooling::strip::PixelRect> crops, std::uint32_t gap, double fps)
      : args_(args),
        first_(first),
        size_(size),
        crops_(std::move(crops)),
        gap_(gap),
        fps_(fps),
        writer_(size[0], size[1]) {
    if (args_.video)
      if (auto started = writer_.video(*args_.video, fps); !started) die(started.error());
  }

  // The video branch moves the pixels out of the frame, so it has to stay last: the strip and both
  // PNG branches still read them.
  void write(tooling::record::Readback<Shot>::Frame& f) {
    if (f.tag.dump) {
      if (args_.strip)
        tiles_.push_back(tooling::strip::tile(f.rgba, size_[0], size_[1], crops_, gap_));
      if (args_.out) {
        // File numbers keep the distance from the first frame: with first_ 30 and every 3, frame
        // 33 becomes frame_0003.png, so an `every` above 1 leaves gaps in the numbering.
        const std::string path =
            fmt::format("{}/frame_{:04}.png", *args_.out, f.tag.frame - first_);
        if (auto done = render::write_png(path, size_[0], size_[1], f.rgba); !done)
          die(done.error());
      }
    }
    if (f.tag.snap && args_.snap) {
      if (auto done = render::write_png(*args_.snap, size_[0], size_[1], f.rgba); !done)
        die(done.error());
    }
    if (f.tag.video) {
      ++video_frames_;
      if (auto done = writer_.frame(std::move(f.rgba)); !done) die(done.error());
    }
  }
  void write_all(tooling::record::Readback<Shot>::Frames frames) {
    if (!frames) die(frames.error());
    for (auto& f : *frames) write(f);
  }
  // To be called once, after the last readback has been written: the strip is laid out from all
  // the tiles collected so far.
  void finish() {
    if (auto done = writer_.finish(); !done) die(done.error());
    if (args_.video)
      std::fprintf(stderr, "quarl: wrote %s (%llu frames at %s fps)\n", args_.video->c_str(),
                   static_cast<unsigned long long>(video_frames_),
                   oculet::text::decimal_text(fps_).c_str());
    if (args_.strip)
      tooling::strip::write_strip(*args_.strip, tiles_, size_[0], size_[1], crops_, gap_,
                                  args_.cols);
  }

 private:
  // Refers to the run's own arguments, which must outlive this object.
  const tooling::args::Args& args_;
  std::uint64_t first_;
  std::array<std::uint32_t, 2> size_;
  std::vector<tooling::strip::PixelRect> crops_;
  std::uint32_t gap_;
  double fps_;
  tooling::record::Writer writer_;
  std::uint64_t video_frames_ = 0;
  std::vector<std::vector<std::uint8_t>> tiles_;
};

// The selected window's trace, in virtual time at the run's frame rate.
std::optional<tooling::trace::Trace> open_trace(
    const tooling::args::Args& args, std::vector<std::unique_ptr<window::Member>>& members,
    std::size_t selected, double fps, float scale) {
  // The bounds check covers an application without windows, where `selected` indexes nothing.
  if (!args.trace || selected >= members.size()) return std::nullopt;
  window::Member& traced = *members[selected];
  const window::Frame f = traced.frame();
  // The window has been started by now, and the trace's size is taken from its frame at this
  // moment; a later resize does not change what open_clock was given.
  traced.trace_on();
  tooling::trace::Trace trace =
      tooling::trace::Trace::open_clock(*args.trace, "virtual", f.w, f.h, fps, scale);
  trace.set_all_elements(args.trace_all);
  return trace;
}

using Slots = std::vector<std::pair<const composite::Slot*, bool>>;

// Renders each visible window into its slot, which it (re)makes at the window's size: the slots
// back to front, each with whether it casts a shadow.
Slots render_members(Desk& desk, std::vector<std::optional<composite::Slot>>& slots,
                     const render::Gpu& gpu, const composite::Composite& compositor,
                     std::array<std::uint32_t, 2> out, double step,
                     Clock::time_point frame_started) {
  const std::uint32_t most = gpu.device->limits().max_texture_dimension_2d;
  const float scale = desk.scale;
  const std::optional<std::size_t> key = desk.key_window();
  Slots drawn;
  // The stack holds indices into the members, and `slots` uses the same indices, so a window keeps
  // its slot when the stacking order changes.
  for (const std::size_t m : desk.stack) {
    window::Member& member = *desk.members[m];
    if (!member.visible()) continue;
    const window::Frame f = member.frame();
    // At least one pixel a side, since a texture cannot have a side of zero.
    const std::uint32_t w = std::max(tooling::crop::to_pixels(f.w * double{scale}), 1u);
    const std::uint32_t h = std::max(tooling::crop::to_pixels(f.h * double{scale}), 1u);
    if (w > most || h > most)
      die(fmt::format("--desktop: window {} is {}x{} pixels, over the GPU's {} a side",
                      member.key(), w, h, most));
    std::optional<composite::Slot>& slot = slots[m];
    // Remade only when the pixel size changes: a 400 x 300 window at scale 2 keeps its 800 x 600
    // slot until it is resized. A hidden window never gets here, so its slot is kept for when it
    // shows again.
    if (!slot || slot->size != std::array<std::uint32_t, 2>{w, h})
      slot.emplace(*gpu.device, compositor, w, h, scale);
    member.render({step, ms_since(frame_started)}, gpu, *slot, w, h);
    const composite::WindowBlock block = block_of(member, desk, *slot, out, key == m);
    // Written every frame, because a move or a change of key window alters the block without
    // touching the slot's size.
    gpu.queue->write_buffer(slot->uniforms, 0, std::as_bytes(std::span(&block, 1)));
    // Points into `slots`, so that vector must not grow while the result is in use; the run sizes
    // it once, before the loop.
    drawn.emplace_back(&*slot, member.shadow());
  }
  return drawn;
}

// The selected window's tree, with every window's place on the desk.
std::string desk_tree(Desk& desk, std::size_t selected, double t) {
  json::Array windows;
  for (std::size_t m = 0; m < desk.members.size(); ++m) {
    const Snapshot s = desk.snapshot(m);
    windows.push_back(json::Object{
        {"focused", s.focused},
        {"frame", json::Array{s.frame.x, s.frame.y, s.frame.w, s.frame.h}},
        {"key", s.key},
        {"visible", s.visible},
    });
  }
  json::Object extra{{"windows", std::move(windows)}};
  // With no windows there is no tree to add to, so the list, empty then, is written by itself.
  return desk.members.empty() ? json::pretty(extra) : desk.members[selected]->tree(t, extra);
}

// Steps the windows that went stale while the desk drained, until none does or the passes run out.
void settle(Desk& desk, const displays::VirtualDesktop& desktop, double t) {
  // A step of 0 brings a stale window up to date without moving its time on. The drain that
  // follows can make other windows stale, hence another pass; a pass that finds none ends the
  // loop. Hidden windows are skipped and may stay stale.
  for (int pass = 0; pass < kSettles; ++pass) {
    bool stale = false;
    for (auto& m : desk.members) {
      if (!m->visible() || !m->stale()) continue;
      stale = true;
      m->advance(0);
    }
    if (!stale) break;
    desk.drain(desktop, t);
  }
}

// The run's closing line, and each window's own.
void print_summary(const Desk& desk, std::uint64_t frames, double loop_s, double gpu_ms,
                   const std::vector<double>& frame_ms) {
  // Stays 0 when no frame was timed, which avoids dividing by zero.
  double mean = 0;
  for (const double ms : frame_ms) mean += ms;
  if (!frame_ms.empty()) mean /= static_cast<double>(frame_ms.size());
  std::fprintf(stderr,
               "quarl: desktop of %zu windows, %llu frames in %.2f s wall, gpu init %.1f ms, frame "
               "cpu mean %.3f ms\n",
               desk.members.size(), static_cast<unsigned long long>(frames), loop_s, gpu_ms, mean);
  for (const auto& m : desk.members)
    if (std::optional<std::string> line = m->summary()) std::fprintf(stderr, "%s\n", line->c_str());
}

// The script's times, for the timeline, with the names of its marks.
std::vector<tooling::headless::ScriptTime> script_times(const Script& script) {
  std::vector<tooling::headless::ScriptTime> times;
  for (const Timed& e : script.events) {
    const auto* mark = std::get_if<event::Mark>(&e.routed.event);
    times.push_back({e.t, mark ? std::optional<std::string>(mark->name) : std::nullopt});
  }
  return times;
}

void write_tree(const std::string& path, const std::string& tree) {
  // The error is an errno value, which strerror puts into words.
  if (auto done = oculet::io::replace_file(path, tree); !done)
    die(fmt::format("{}: {}", path, std::strerror(done.error())));
}

// The desk's offscreen target; one the GPU cannot make ends the run with the reason.
render::Offscreen desk_target(gpu::Device& device, std::array<std::uint32_t, 2> size) {
  auto made = render::Offscreen::make(device, size[0], size[1], gpu::TextureFormat::Rgba8UnormSrgb);
  if (!made) die("--desktop: " + made.error());
  return std::move(*made);
}

}  // namespace

void run(std::vector<windows::AnyWindowSpec> specs, std::size_t selected, tooling::args::Args args,
         bool accessory, Script script) {
  const Clock::time_point started = Clock::now();
  if (args.list_scenes) die("--list-scenes lists one window's scenes; drop --desktop");

  // Settled before any window or GPU device is made, so a timeline error ends the run early.
  const std::vector<tooling::headless::ScriptTime> times = script_times(script);
  auto timeline = tooling::headless::Timeline::of(args, times);
  if (!timeline) die(timeline.error());
  const double dt = timeline->dt;

  const float scale = args.scale.value_or(2.0f);
  const displays::VirtualDesktop desktop =
      tooling::desktop(args, script.value ? &*script.value : nullptr);
  const displays::VirtualDisplay& primary = desktop.primary();
  // Without --size the output covers the primary display: 1440 x 900 points at scale 2 give 2880 x
  // 1800 pixels. The desk's origin is that display's corner, and windows are placed in the output
  // relative to it.
  const std::array<float, 2> out_points =
      args.size ? *args.size
                : std::array<float, 2>{static_cast<float>(primary.frame.w),
                                       static_cast<float>(primary.frame.h)};
  const Point origin{static_cast<float>(primary.frame.x), static_cast<float>(primary.frame.y)};

  std::vector<std::unique_ptr<window::Member>> members;
  for (std::size_t i = 0; i < specs.size(); ++i)
    members.push_back(specs[i]->desktop(args, i == selected, scale));
  for (auto& m : members) m->start(desktop);
  // Opened while the members are still held here; the desk takes them over next, and from then on
  // they are reached through desk.members.
  std::optional<tooling::trace::Trace> trace =
      open_trace(args, members, selected, timeline->fps, scale);

  Desk desk(std::move(members), origin, scale);
  desk.refocus();

  const Clock::time_point gpu_started = Clock::now();
  gpu::Features features;
  // One device serves all the windows, so it is asked for the union of their bits: windows needing
  // 1 and 4 together ask for 5.
  for (const auto& m : desk.members) features.bits |= m->features()[0];
  auto instance = render::Gpu::instance_for(features);
  auto made = render::Gpu::try_for(instance, nullptr, features, false);
  if (!made) die(made.error());
  const render::Gpu gpu = std::move(*made);
  const std::uint32_t most = gpu.device->limits().max_texture_dimension_2d;

  const std::array<std::uint32_t, 2> out{tooling::crop::to_pixels(out_points[0] * double{scale}),
                                         tooling::crop::to_pixels(out_points[1] * double{scale})};
  // Checked before anything of this size is allocated, but only after the device is made, since
  // the upper limit is the device's own.
  if (out[0] < 1 || out[1] < 1 || out[0] > most || out[1] > most)
    die(fmt::format(
        "--desktop: the output, {}x{} points at --scale {}, must be 1 to {} pixels a side",
        out_points[0], out_points[1], scale, most));

  // Has to precede the loop, where render_members calls on each window to draw.
  window::install_renderer();
  const composite::Composite compositor(gpu.device, *args.desktop, out[0], out[1]);
  const render::Offscreen target = desk_target(*gpu.device, out);
  tooling::record::Readback<Shot> ring(*gpu.device, out[0], out[1], target.bytes_per_row);
  // One entry per member, empty until that window is first rendered.
  std::vector<std::optional<composite::Slot>> slots(desk.members.size());
  // Covers the compositor, the target and the ring as well as the device, but not the overlay's
  // renderer made below.
  const double gpu_ms = ms_since(gpu_started);

  std::vector<tooling::strip::PixelRect> crops =
      tooling::crop::pixel_rects(args.crops, scale, out[0], out[1]);
  // Four points between tiles, cut to whole pixels: 8 at scale 2, 5 at scale 1.3.
  const auto gap = static_cast<std::uint32_t>(std::floor(4 * scale));
  Outputs outputs(args, timeline->start, out, std::move(crops), gap, timeline->fps);

  // The overlay and its renderer are made together or not at all, so later code may test either
  // one.
  std::optional<quarl::input::keycaps::Overlay> overlay;
  std::unique_ptr<render::Renderer> overlay_renderer;
  if (args.keys || args.pointer) {
    overlay.emplace(tooling::keycaps_overlay(args, out_points[0], out_points[1], scale));
    overlay_renderer =
        std::make_unique<render::Renderer>(gpu.device, gpu::TextureFormat::Rgba8UnormSrgb);
  }
  const bool default_dark = runtime::dark_for(args.theme);

  const auto advance_all = [&](double seconds) {
    for (auto& m : desk.members) m->advance(seconds);
  };
  // The warm-up runs at time 0 with a step of 0, so virtual time does not move. The second drain
  // picks up what the windows asked for during the advance.
  if (tooling::headless::warms_up(times)) {
    desk.drain(desktop, 0);
    advance_all(0);
    desk.drain(desktop, 0);
  }

  std::vector<double> frame_ms;
  std::size_t next_event = 0;
  const Clock::time_point loop_started = Clock::now();
  // `end` is included, which makes end + 1 frames. Counting begins at 0 even when the timeline
  // starts later, as the windows have to live through the earlier frames to reach their state.
  for (std::uint64_t i = 0; i <= timeline->end; ++i) {
    const Clock::time_point frame_started = Clock::now();
    // Multiplied rather than summed, so that rounding errors do not build up over a long run.
    const double t = static_cast<double>(i) * dt;
    // The index only moves forward, which relies on the events being in time order. Several events
    // due in one frame are all routed before the windows advance.
    for (; next_event < script.events.size() &&
           tooling::headless::due(script.events[next_event].t, t);
         ++next_event) {
      const Timed& e = script.events[next_event];
      desk.route(e.routed, desktop, t, accessory, selected);
      if (!overlay || !e.source) continue;
      // Looked up after routing, because the event itself may have changed the key window.
      const std::optional<std::size_t> key = desk.key_window();
      const bool secret = key && desk.members[*key]->key_secret();
      // The press is in desk points, while the overlay measures from the output's corner: a press
      // at (1500, 100) with origin (1440, 0) is passed as (60, 100).
      tooling::feed_keycaps(
          *overlay, *e.source,
          {desk.last_press[0] - desk.origin[0], desk.last_press[1] - desk.origin[1]}, secret);
    }

    // No time has passed at frame 0, so it shows the windows in their starting state.
    advance_all(i == 0 ? 0 : dt);
    desk.drain(desktop, t);
    settle(desk, desktop, t);

    // Asked again for this frame, since draining may have let a window take the focus.
    const std::optional<std::size_t> key = desk.key_window();
    const Slots drawn =
        render_members(desk, slots, gpu, compositor, out, i == 0 ? 0 : dt, frame_started);

    std::shared_ptr<gpu::CommandEncoder> encoder = gpu.device->create_command_encoder();
    // The windows submitted their own encoders while rendering, ahead of this one, so the slots
    // hold this frame's pixels when the compositor samples them.
    compositor.draw(*encoder, target.view, drawn);
    if (overlay) {
      const std::optional<bool> dark = key ? desk.members[*key]->backdrop_dark() : std::nullopt;
      overlay->frame(dark.value_or(default_dark), t);
      runtime::Runtime& o = overlay->runtime();
      if (!o.drawn().instances.empty()) {
        overlay_renderer->prepare(gpu.device, gpu.queue, o.text().glyph_atlas(),
                                  o.drawn().instances, out[0], out[1]);
        overlay_renderer->draw_over(*encoder, target.view, gpu::TextureFormat::Rgba8UnormSrgb);
      }
    }
    const Shot shot = shot_of(args, *timeline, i);
    // A frame copied only for the first-pixels line carries a Shot with no flag set, and Outputs
    // writes nothing for it.
    const bool capture = shot.dump || shot.video || shot.snap || (args.first_pixels && i == 0);
    if (capture) {
      // Room is made before the new copy is recorded; the frames handed back here are earlier
      // ones.
      outputs.write_all(ring.make_room(*gpu.device));
      ring.copy(*encoder, target.texture, shot);
    }
    if (overlay_renderer)
      overlay_renderer->submit(*gpu.queue, *encoder);
    else
      gpu.queue->submit({encoder->finish()});
    // Told only after the submit, because a buffer cannot be mapped for reading before the copy
    // into it has been queued.
    if (capture) ring.submitted();
    // Taken before the readback below, so that wait is not counted, though any wait in make_room
    // is.
    frame_ms.push_back(ms_since(frame_started));
    if (trace) desk.members[selected]->trace(*trace, t * 1000, frame_ms.back());

    if (args.first_pixels && i == 0) {
      // The ring is finished here so that the line can report this frame's byte count, which is
      // read before the frames are moved into write_all.
      auto done = ring.finish(*gpu.device);
      if (!done) die(done.error());
      const std::size_t bytes = done->empty() ? 0 : done->back().rgba.size();
      print_first_pixels(ms_since(started), gpu_ms, frame_ms.back(), bytes);
      outputs.write_all(std::move(done));
    } else if (capture) {
      outputs.write_all(ring.ready(*gpu.device));
    }

    if (i == timeline->at && args.tree) write_tree(*args.tree, desk_tree(desk, selected, t));
  }
  const double loop_s = std::chrono::duration<double>(Clock::now() - loop_started).count();

  // Copies still in the ring must be written before the outputs finish, or the video and the strip
  // would lack their last frames.
  outputs.write_all(ring.finish(*gpu.device));
  gpu.device->poll({.wait = true});
  outputs.finish();
  print_summary(desk, timeline->end + 1, loop_s, gpu_ms, frame_ms);
}

void install_run() { install(&run); }

}  // namespace quarl::desktop
