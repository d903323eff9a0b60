#include "headless/runner/run.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/drawer.h"
#include "clipboard/clipboard.h"
#include "common/io.h"
#include "common/json.h"
#include "common/text.h"
#include "el/tx.h"
#include "frame/encoded.h"
#include "headless/crop.h"
#include "headless/desktop/displays.h"
#include "headless/desktop/setup.h"
#include "headless/input.h"
#include "headless/readback.h"
#include "headless/record.h"
#include "headless/recorders.h"
#include "headless/strip.h"
#include "headless/tree.h"
#include "headless/window.h"
#include "input/keycaps.h"
#include "native_menu/native_menu.h"
#include "render/gpu/choice.h"
#include "render/offscreen.h"
#include "render/png.h"
#include "render/renderer.h"
#include "render/surface_alpha/surface_alpha.h"
#include "runtime/focus/elements.h"
#include "runtime/host_input.h"
#include "runtime/pipeline/viewport.h"
#include "runtime/runtime.h"
#include "runtime/setup.h"
#include "runtime/state/layout_read.h"
#include "runtime/state/types.h"
#include "script/headless_run.h"
#include "script/script.h"
#include "shortcuts/service.h"
#include "text/text_system.h"
#include "tooling/chrome.h"
#include "tooling/interaction.h"
#include "tooling/timeline.h"
#include "tooling/traffic_lights.h"
#include "windows/frame.h"

namespace quarl::tooling::headless {
namespace {

namespace json = oculet::json;
using Clock = std::chrono::steady_clock;
using args::die;
using strip::PixelRect;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void write_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// QUARL_HEADLESS_WAIT seconds of real time, when it reads as a number of at least 0.
void startup_wait() {
  const char* text = std::getenv("QUARL_HEADLESS_WAIT");
  if (!text || !*text) return;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  if (*end != '\0' || !std::isfinite(seconds) || seconds <= 0) return;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The element at index round(q (n - 1)) of the sorted times; 0 for none. Found without sorting
// them: a long run at rest has a time for each of its many frames.
double percentile(std::vector<double> times, double q) {
  if (times.empty()) return 0;
  const auto i = static_cast<std::size_t>(std::round(q * static_cast<double>(times.size() - 1)));
  const auto nth = times.begin() + static_cast<std::ptrdiff_t>(std::min(i, times.size() - 1));
  std::ranges::nth_element(times, nth);
  return *nth;
}

json::Value rounded_rect(const Rect& r) {
  const auto two = [](float v) { return std::round(double{v} * 100) / 100; };
  return json::Array{two(r.x), two(r.y), two(r.w), two(r.h)};
}

// A key press whose chord a global shortcut registered goes to the shortcut, as the desktop's
// grab takes it before any window sees it; every other key goes to the window's keyboard routing.
bool taken_by_shortcut(const Ev& ev, const shortcuts::service::Hub& registered) {
  const auto* k = std::get_if<kind::Key>(&ev.kind);
  if (!k || k->repeat || !(k->mods.cmd || k->mods.ctrl || k->mods.alt)) return false;
  std::string text;
  for (const auto& [held, word] :
       {std::pair{k->mods.ctrl, "ctrl+"}, std::pair{k->mods.alt, "alt+"},
        std::pair{k->mods.shift, "shift+"}, std::pair{k->mods.cmd, "cmd+"}}) {
    if (held) text += word;
  }
  text += k->key.text.view();
  const auto chord = shortcuts::parse::Shortcut::from_str(text);
  return chord && registered.fire(*chord).has_value();
}

void write_file(const std::string& path, const std::string& text) {
  if (auto done = oculet::io::replace_file(path, text); !done)
    die(fmt::format("{}: {}", path, std::strerror(done.error())));
}

// The chrome report: the elements that overlap the traffic lights, then the lights.
void report_chrome(const runtime::Runtime& rt, const Chrome& chrome) {
  const auto lights = chrome.traffic_light_rects();
  if (!lights) return;
  const float x0 = (*lights)[0].x - 4, y0 = (*lights)[0].y - 4;
  const float x1 = (*lights)[2].x + (*lights)[2].w + 4, y1 = (*lights)[2].y + (*lights)[2].h + 4;
  std::size_t overlapping = 0;
  for (const runtime::elements::ElementInfo& e : rt.elements()) {
    const bool considered = e.key || e.role == "button" || e.role == "textbox" || e.role == "icon";
    const auto& v = e.visible_rect;
    if (!considered || !(e.opacity > 0.01f) || !(v.w > 0) || !(v.h > 0)) continue;
    if (!(v.x < x1 && v.x + v.w > x0 && v.y < y1 && v.y + v.h > y0)) continue;
    ++overlapping;
    std::fprintf(stderr, "quarl: chrome: %s overlaps the traffic lights at %s\n",
                 e.path.str().c_str(), json::dump(rounded_rect(v)).c_str());
  }
  std::fprintf(stderr, "quarl: chrome: traffic lights at %s, %zu overlapping elements\n",
               json::dump(rounded_rect((*lights)[0])).c_str(), overlapping);
}

gpu::TextureFormat format_for(const runtime::Runtime& rt) {
  // A runtime that blends in sRGB writes encoded values itself.
  return rt.drawn().srgb_blend ? gpu::TextureFormat::Rgba8Unorm
                               : gpu::TextureFormat::Rgba8UnormSrgb;
}

// Everything a run holds from set-up to its end.
class Run {
 public:
  Run(Configured c, Clock::time_point started)
      : args_(std::move(c.args)),
        window_(std::move(c.window)),
        transparent_(c.transparent),
        started_(started) {}

  void go();

 private:
  struct Outputs;
  // What set-up took, for the first-pixels line and the closing statistics.
  struct Timings {
    double state_ms = 0, runtime_ms = 0, gpu_init_ms = 0;
  };
  // Each frame's CPU time; the animating and resting ones from the second frame on.
  struct FrameTimes {
    std::vector<double> all, animating, resting;
  };
  [[noreturn]] void too_small_or_large() const;
  // Reads the events, the timeline and the frame size, opens the outputs and publishes the run;
  // the script's times.
  std::vector<ScriptTime> plan(const std::optional<json::Value>& script);
  // The window's state and runtime.
  void build(Timings& timings);
  void start_gpu(Timings& timings);
  DeliveryHooks hooks();
  // The first frame read back at once, and the line saying what getting there took.
  void first_pixels(const Timings& timings, double frame_ms);
  void step_frames(const std::vector<ScriptTime>& times, const Timings& timings, FrameTimes& out);
  // The closing statistics, on standard error.
  void report(const Timings& timings, const FrameTimes& times, double loop_s) const;
  std::optional<windows::PlaceRequest> drain();
  void place(const windows::PlaceRequest& request, double t);
  // Dies with the ring's error when its wait failed.
  void handle(record::Readback<Shot>::Frames frames);
  void handle_one(record::Readback<Shot>::Frame f);
  void make_targets(gpu::TextureFormat format);
  // An animated window-frame request retargets the window's size animation from `t`; other
  // requests are dropped.
  void take_frame_request(double t);
  // A content-fitted window's new height does the same, with the request's spring.
  void take_resize_request(double t);
  // `size` within the window's least and largest sizes.
  std::array<float, 2> bounded(std::array<float, 2> size) const;
  // The animation's size at `t`, snapped to device pixels, as the viewport.
  void follow_frame(double t);
  // Whether the application's drawer still animates; false without one.
  bool draw(double t, double step, double cpu_ms, std::uint64_t index);
  // What frame `index` is read back for.
  Shot shot_of(std::uint64_t index) const;
  static bool read_back(const Shot& shot, bool first_pixels);
  // Only frames whose pixels an output reads are drawn; a drawer and the keycaps overlay carry
  // state of their own from frame to frame, so with either every frame is.
  bool draws_every_frame() const;
  // Whether any frame is drawn: a run that reads no pixel makes no GPU device.
  bool needs_gpu() const;
  // Whether frame `index` may be spent at rest without being stepped: no output reads or hears
  // it (see `step_frames`).
  bool may_rest(std::uint64_t index) const;

  args::Args args_;
  std::shared_ptr<Window> window_;
  bool transparent_;
  Clock::time_point started_;
  // QUARL_HEADLESS_EVERY_FRAME=1: every frame is stepped, none rests; the tests compare the two.
  bool every_frame_ = false;

  Timeline timeline_;
  std::vector<Ev> events_;
  float scale_ = 2;
  std::array<float, 2> size_{};
  std::array<std::uint32_t, 2> pixels_{};
  std::unique_ptr<record::Writer> writer_;
  std::unique_ptr<runtime::Runtime> rt_;
  std::shared_ptr<app::Shared> shared_;
  native_menu::Guard menus_;
  shortcuts::service::Guard shortcuts_;
  std::optional<desktop::displays::VirtualDesktop> desktop_;
  Chrome chrome_;

  std::optional<render::Gpu> gpu_;
  std::unique_ptr<render::Renderer> renderer_;
  gpu::TextureFormat format_ = gpu::TextureFormat::Rgba8UnormSrgb;
  std::optional<render::Offscreen> target_;
  std::optional<render::surface_alpha::AlphaSurface> alpha_;
  std::unique_ptr<record::Readback<Shot>> ring_;
  std::optional<input::keycaps::Overlay> overlay_;
  std::unique_ptr<render::Renderer> overlay_renderer_;

  std::vector<PixelRect> crops_;
  std::uint32_t gap_ = 0;
  std::vector<std::vector<std::uint8_t>> tiles_;
  std::optional<PixelRect> snap_crop_;
  std::uint64_t video_frames_ = 0;
  std::size_t last_pixel_bytes_ = 0;
  std::optional<json::Value> placed_;
  std::optional<window::frame::FrameAnim> frame_anim_;
  frame::encoded::FrameReports reports_{std::nullopt, "main"};
  Recorders recorders_;
  std::shared_ptr<app::Drawer> drawer_;
};

void Run::take_frame_request(double t) {
  const std::optional<runtime::Runtime::FrameRequest> request =
      rt_->take_requests({.frame = true}).frame;
  if (!request || !request->animate || !request->size) return;
  const std::array<float, 2> size = bounded(*request->size), now = rt_->status().viewport;
  frame_anim_ = window::frame::FrameAnim::retarget(
      frame_anim_, window::frame::frame_spring(request->animation.value_or(0)),
      {0, 0, now[0], now[1]}, {0, 0, size[0], size[1]}, t);
}

void Run::take_resize_request(double t) {
  const std::optional<runtime::Runtime::ResizeRequest> request =
      rt_->take_requests({.resize = true}).resize;
  if (!request) return;
  const std::array<float, 2> size = bounded(request->size), now = rt_->status().viewport;
  frame_anim_ = window::frame::FrameAnim::retarget(
      frame_anim_, request->spring, {0, 0, now[0], now[1]}, {0, 0, size[0], size[1]}, t);
}

std::array<float, 2> Run::bounded(std::array<float, 2> size) const {
  const windows::WindowOptions& options = window_->options();
  for (int i = 0; i < 2; ++i) {
    // fmax and fmin take the other operand for a NaN.
    if (options.min_size) size[i] = std::fmax(size[i], (*options.min_size)[i]);
    if (options.max_size) size[i] = std::fmin(size[i], (*options.max_size)[i]);
  }
  return size;
}

void Run::follow_frame(double t) {
  if (!frame_anim_) return;
  const window::frame::Rect at = window::frame::snap(frame_anim_->sample(t).first, scale_);
  if (const std::array<float, 2> now = rt_->status().viewport; at.w != now[0] || at.h != now[1]) {
    rt_->set_viewport(at.w, at.h, scale_);
    rt_->report_screen_rects();
  }
  if (t >= frame_anim_->end) frame_anim_.reset();
}

std::optional<windows::PlaceRequest> Run::drain() {
  shortcuts_.drain();
  menus_.drain();
  app::DrainContext context{*rt_, menus_};
  app::Requests taken = shared_->drain(context);
  menus_.drain();
  if (taken.position) {
    const std::array<float, 2> at = desktop_->to_points((*taken.position)[0], (*taken.position)[1]);
    if (rt_->set_window_origin(at[0], at[1])) rt_->report_screen_rects();
  }
  // A headless run has no window to retitle, hide or close.
  return taken.place;
}

void Run::place(const windows::PlaceRequest& request, double t) {
  const auto [display, frame] =
      desktop_->place(request, rt_->status().viewport[0], rt_->status().viewport[1]);
  if (frame.x != rt_->status().window_origin[0] || frame.y != rt_->status().window_origin[1]) {
    rt_->set_window_origin(frame.x, frame.y);
    rt_->report_screen_rects();
  }
  json::Value record = json::Object{
      {"display", display},
      {"frame", json::Array{frame.x, frame.y, frame.w, frame.h}},
      {"t", t},
  };
  write_line("quarl-placed " + json::dump(record) + "\n");
  placed_ = std::move(record);
}

void Run::handle_one(record::Readback<Shot>::Frame f) {
  last_pixel_bytes_ = f.rgba.size();
  if (args_.chrome)
    if (const auto lights = chrome_.traffic_light_rects())
      paint_traffic_lights(f.rgba, pixels_[0], pixels_[1], *lights, scale_);
  if (f.tag.frame) {
    if (args_.strip) tiles_.push_back(strip::tile(f.rgba, pixels_[0], pixels_[1], crops_, gap_));
    if (args_.out) {
      const std::string path = (std::filesystem::path(*args_.out) /
                                fmt::format("frame_{:04}.png", f.tag.index - timeline_.start))
                                   .string();
      if (auto done = writer_->png(path, f.rgba); !done) die(done.error());
    }
  }
  if (f.tag.snap && args_.snap) {
    if (snap_crop_) {
      const std::vector<std::uint8_t> cut = crop::crop(f.rgba, pixels_[0], *snap_crop_);
      if (auto done = render::write_png(*args_.snap, (*snap_crop_)[2], (*snap_crop_)[3], cut);
          !done)
        die(done.error());
    } else if (auto done = writer_->png(*args_.snap, f.rgba); !done) {
      die(done.error());
    }
  }
  if (f.tag.video) {
    ++video_frames_;
    if (auto done = writer_->frame(std::move(f.rgba)); !done) die(done.error());
  }
}

void Run::handle(record::Readback<Shot>::Frames frames) {
  if (!frames) die(frames.error());
  for (auto& f : *frames) handle_one(std::move(f));
}

void Run::make_targets(gpu::TextureFormat format) {
  format_ = format;
  target_ = render::Offscreen::with_format(*gpu_->device, pixels_[0], pixels_[1], format);
  if (transparent_) alpha_.emplace(*gpu_->device, format, pixels_[0], pixels_[1]);
}

bool Run::draw(double t, double step, double cpu_ms, std::uint64_t index) {
  const render::Gpu& gpu = *gpu_;
  if (format_for(*rt_) != format_) {
    renderer_->set_format(*gpu.device, format_for(*rt_));
    if (overlay_renderer_) overlay_renderer_->set_format(*gpu.device, format_for(*rt_));
    make_targets(format_for(*rt_));
  }
  renderer_->upload_images(gpu.device, gpu.queue, rt_->drawn().image_pages);
  renderer_->prepare_surfaces(gpu.device, gpu.queue, rt_->drawn().surface_draws, pixels_[0],
                              pixels_[1]);
  std::shared_ptr<gpu::CommandEncoder> encoder = gpu.device->create_command_encoder();
  const std::shared_ptr<gpu::TextureView>& into = alpha_ ? alpha_->view() : target_->view;
  bool drawer_animating = false;
  if (drawer_) {
    drawer_->draw(
        {gpu.device, gpu.queue, *encoder, into, format_, pixels_, step, cpu_ms, *rt_, *renderer_});
    drawer_animating = drawer_->animating();
  } else {
    renderer_->prepare(gpu.device, gpu.queue, rt_->text().glyph_atlas(), rt_->drawn().instances,
                       pixels_[0], pixels_[1]);
    renderer_->draw(*encoder, into, format_, rt_->drawn().clear_color);
  }
  if (overlay_) {
    overlay_->frame(rt_->drawn().backdrop_dark.value_or(runtime::dark_for(args_.theme)), t);
    runtime::Runtime& o = overlay_->runtime();
    if (!o.drawn().instances.empty()) {
      overlay_renderer_->prepare(gpu.device, gpu.queue, o.text().glyph_atlas(), o.drawn().instances,
                                 pixels_[0], pixels_[1]);
      overlay_renderer_->draw_over(*encoder, into, format_);
    }
  }
  if (alpha_) alpha_->draw(*encoder, target_->view);

  const Shot shot = shot_of(index);
  if (shot.snap) snap_crop_ = crop::snap_rect(*rt_, args_, pixels_[0], pixels_[1], scale_);
  const bool copy = read_back(shot, index == 0 && args_.first_pixels);
  if (copy) {
    handle(ring_->make_room(*gpu.device));
    ring_->copy(*encoder, target_->texture, shot);
  }
  renderer_->submit(*gpu.queue, *encoder);
  if (copy) ring_->submitted();
  return drawer_animating;
}

Shot Run::shot_of(std::uint64_t index) const {
  const bool in_range = timeline_.dumps(index);
  Shot shot{index, false, false, false};
  shot.frame =
      in_range && (args_.out || args_.strip) && (index - timeline_.start) % args_.every == 0;
  shot.video = in_range && args_.video.has_value();
  shot.snap = index == timeline_.at && args_.snap.has_value();
  return shot;
}

bool Run::read_back(const Shot& shot, bool first_pixels) {
  return shot.frame || shot.video || shot.snap || first_pixels;
}

bool Run::draws_every_frame() const { return drawer_ || args_.keys || args_.pointer; }

bool Run::needs_gpu() const {
  return draws_every_frame() || args_.snap || args_.out || args_.strip || args_.video ||
         args_.first_pixels;
}

bool Run::may_rest(std::uint64_t index) const {
  return !every_frame_ && index > 0 && index != timeline_.at && !draws_every_frame() &&
         !read_back(shot_of(index), false) && !reports_.enabled() && !reports_.on_present &&
         !frame_anim_ && !recorders_.any();
}

void Run::too_small_or_large() const {
  die(fmt::format("--size WxH is too small or too large for the GPU: {}x{}", pixels_[0],
                  pixels_[1]));
}

std::vector<ScriptTime> Run::plan(const std::optional<json::Value>& script) {
  if (script) events_ = load_script(*script);
  std::vector<ScriptTime> times;
  for (const Ev& e : events_) {
    const auto* mark = std::get_if<kind::Mark>(&e.kind);
    times.push_back({e.t, mark ? std::optional<std::string>(mark->name) : std::nullopt});
  }
  auto timeline = Timeline::of(args_, times);
  if (!timeline) die(timeline.error());
  timeline_ = *timeline;
  const double dt = timeline_.dt;

  scale_ = args_.scale.value_or(2.0f);
  size_ = args_.size.value_or(window_->size());
  pixels_ = {crop::to_pixels(double{size_[0]} * scale_),
             crop::to_pixels(double{size_[1]} * scale_)};
  if (pixels_[0] == 0 || pixels_[1] == 0) too_small_or_large();

  writer_ = std::make_unique<record::Writer>(pixels_[0], pixels_[1]);
  if (args_.video)
    if (auto started = writer_->video(*args_.video, timeline_.fps); !started) die(started.error());

  headless_run::HeadlessRun published;
  for (const Ev& e : events_) published.events.push_back(e.to_public());
  published.script = args_.script;
  published.fps = timeline_.fps;
  published.size = size_;
  published.start_s = static_cast<double>(timeline_.start) * dt;
  published.frames = timeline_.frames;
  published.end_s = static_cast<double>(timeline_.end) * dt;
  published.scale = scale_;
  headless_run::publish(std::move(published));
  return times;
}

void Run::build(Timings& timings) {
  Built built = window_->build(args_, size_, scale_);
  rt_ = std::move(built.runtime);
  shared_ = std::move(built.shared);
  reports_ = frame::encoded::FrameReports(std::move(built.report_sink), "main");
  reports_.on_present = std::move(built.on_present);
  drawer_ = std::move(built.drawer);
  shortcuts_ = shortcuts::service::Guard::attach(
      shared_, [] {}, true);
  menus_ =
      native_menu::Guard::attach(std::shared_ptr<native_menu::Hub>(shared_, &shared_->menu), true);
  timings.state_ms = ms_since(started_);
  chrome_ = rt_->headless_chrome(Chrome{}, window_->titlebar(), false);
  rt_->set({.transparent = transparent_});
  // Without --scroll-bars a headless run shows them while scrolling.
  const args::ScrollBarsMode mode = args_.scroll_bars.value_or(args::ScrollBarsMode::WhenScrolling);
  if (runtime::system_settings::ScrollBarHost bars = rt_->status().scroll_bars;
      bars.automatic != (mode == args::ScrollBarsMode::Automatic)) {
    bars.automatic = mode == args::ScrollBarsMode::Automatic;
    rt_->set({.scroll_bars = bars});
  }
  if (rt_->status().fits_content) {
    // fmax and fmin take the other operand for a NaN bound.
    const windows::WindowOptions& options = window_->options();
    float height = rt_->fitted_content_height();
    if (options.min_size) height = std::fmax(height, (*options.min_size)[1]);
    if (options.max_size) height = std::fmin(height, (*options.max_size)[1]);
    if (height != rt_->status().viewport[1])
      rt_->set_viewport(rt_->status().viewport[0], height, scale_);
  }
  if (args_.tree) rt_->set_up({.collect_warnings = true});
  rt_->set_up({.clipboard_memory = std::make_shared<clipboard::Memory>()});
  timings.runtime_ms = ms_since(started_) - timings.state_ms;
}

void Run::start_gpu(Timings& timings) {
  const Clock::time_point gpu_started = Clock::now();
  const gpu::Features features = drawer_ ? drawer_->features() : gpu::Features{};
  auto made =
      render::Gpu::try_with_features(render::Gpu::instance_for(features), nullptr, features);
  if (!made) die(made.error());
  gpu_ = std::move(*made);
  const std::uint32_t most = gpu_->device->limits().max_texture_dimension_2d;
  if (pixels_[0] > most || pixels_[1] > most ||
      render::Offscreen::beyond_limits(*gpu_->device, pixels_[0], pixels_[1], format_for(*rt_)))
    too_small_or_large();
  format_ = format_for(*rt_);
  renderer_ = std::make_unique<render::Renderer>(gpu_->device, format_);
  make_targets(format_);
  ring_ = std::make_unique<record::Readback<Shot>>(*gpu_->device, pixels_[0], pixels_[1],
                                                   target_->bytes_per_row);
  if (args_.keys || args_.pointer) {
    overlay_.emplace(keycaps_overlay(args_, size_[0], size_[1], scale_));
    overlay_renderer_ = std::make_unique<render::Renderer>(gpu_->device, format_);
  }
  timings.gpu_init_ms = ms_since(gpu_started);
}

DeliveryHooks Run::hooks() {
  return {
      {},
      [this](std::string_view item) -> std::expected<void, std::string> {
        auto done = native_menu::enqueue(std::shared_ptr<native_menu::Hub>(shared_, &shared_->menu),
                                         item, std::nullopt);
        if (!done) return std::unexpected(done.error().display());
        return {};
      },
      [this](const shortcuts::parse::Shortcut& chord) -> std::expected<void, std::string> {
        if (auto fired = shared_->shortcuts.fire(chord); !fired)
          return std::unexpected(fired.error().display());
        return {};
      },
  };
}

void Run::first_pixels(const Timings& timings, double frame_ms) {
  const Clock::time_point waiting = Clock::now();
  record::Readback<Shot>::Frames done = ring_->finish(*gpu_->device);
  if (!done) die(done.error());
  const double readback_ms = ms_since(waiting);
  const std::size_t bytes = done->empty() ? 0 : done->back().rgba.size();
  const json::Value line = json::Object{
      {"frame_cpu_ms", frame_ms},          {"gpu_init_ms", timings.gpu_init_ms},
      {"headless_ms", ms_since(started_)}, {"pixel_bytes", bytes},
      {"readback_ms", readback_ms},        {"runtime_ms", timings.runtime_ms},
      {"state_ms", timings.state_ms},
  };
  write_line("quarl-first-pixels " + json::dump(line) + "\n");
  handle(std::move(done));
}

void Run::step_frames(const std::vector<ScriptTime>& times, const Timings& timings,
                      FrameTimes& out) {
  const double dt = timeline_.dt;
  std::optional<windows::PlaceRequest> warm_place;
  if (warms_up(times)) {
    warm_place = drain();
    rt_->frame(0);
    rt_->open_popup_headless();
  }

  Delivery delivery;
  delivery.resize_base = rt_->status().viewport;
  const DeliveryHooks delivery_hooks = hooks();

  // Resting time is skipped: a frame that no output reads or hears, with no event due, in a
  // window that has rested for two stepped frames, is spent in `Runtime::rest`, which moves the
  // clocks as the frame would and runs nothing else. What is counted per frame stays as it was:
  // the frame index and t still go up by one frame each (so events, the `at` frame, dumps and
  // "quarl-placed" times fall on the same frames), the statistics' frame count is the timeline's,
  // and each rested frame joins the lists of all and of at-rest frames with the wall time its
  // rest took, so the animating and at-rest counts are those of stepping every frame.
  std::size_t cursor = 0;
  int rested_steps = 0;  // stepped frames since the window last animated
  for (std::uint64_t i = 0; i <= timeline_.end; ++i) {
    const double t = static_cast<double>(i) * dt;
    const Clock::time_point frame_started = Clock::now();
    const bool events_due = cursor < events_.size() && due(events_[cursor].t, t);
    for (; cursor < events_.size() && due(events_[cursor].t, t); ++cursor) {
      const Ev& ev = events_[cursor];
      const Point at = event_point(*rt_, ev, delivery);
      recorders_.input(ev);
      if (!taken_by_shortcut(ev, shared_->shortcuts)) deliver(*rt_, ev, delivery, delivery_hooks);
      if (overlay_)
        feed_keycaps(*overlay_, ev, at, rt_->secure_focus(runtime::Runtime::Secure::Either));
    }
    std::optional<windows::PlaceRequest> drained = drain();
    take_frame_request(t);
    follow_frame(t);
    if (!events_due && !drained && rested_steps >= 2 && may_rest(i) && rt_->rest(dt)) {
      const double rest_ms = ms_since(frame_started);
      out.all.push_back(rest_ms);
      out.resting.push_back(rest_ms);
      continue;
    }
    const double step = i == 0 ? 0 : dt;
    recorders_.before_step(*rt_);
    bool animating = rt_->frame(step);
    rt_->open_popup_headless();
    // A request raised by the step starts with the stepped interval.
    take_frame_request(t - step);
    take_resize_request(t - step);

    std::optional<windows::PlaceRequest> request = shared_->take_place();
    if (!request) request = std::move(drained);
    if (!request && i == 0) request = std::move(warm_place);
    if (request) place(*request, t);

    const double cpu_ms = ms_since(frame_started);
    if (gpu_ && (draws_every_frame() || read_back(shot_of(i), i == 0 && args_.first_pixels)) &&
        draw(t, step, cpu_ms, i))
      animating = true;
    reports_.drawn(Clock::now(), std::nullopt, frame_started, cpu_ms);
    if (reports_.on_present) reports_.on_present(*rt_);
    rt_->interaction_presented(Clock::now(), std::nullopt);
    const double frame_ms = ms_since(frame_started);
    out.all.push_back(frame_ms);
    if (i > 0) (animating ? out.animating : out.resting).push_back(frame_ms);
    rested_steps = animating ? 0 : rested_steps + 1;
    if (drawer_) gpu_->device->poll({.wait = true});
    recorders_.frame(*rt_, t, ms_since(frame_started), animating);

    if (i == 0 && args_.first_pixels) {
      first_pixels(timings, frame_ms);
    } else if (gpu_) {
      handle(ring_->ready(*gpu_->device));
    }

    if (i == timeline_.at) {
      if (args_.chrome) report_chrome(*rt_, chrome_);
      if (args_.tree) {
        json::Object extra;
        if (placed_) extra.emplace("placed", *placed_);
        write_file(*args_.tree, trace::tree_text(*rt_, t, true, extra));
      }
    }
  }
}

void Run::report(const Timings& timings, const FrameTimes& times, double loop_s) const {
  const std::vector<double>& all = times.all;
  const std::uint64_t stepped = timeline_.end + 1;
  std::string stats;
  if (timeline_.frames > 0)
    stats += fmt::format("quarl: {} frames in {:.2f} s wall ({:.1f} frames/s)\n", stepped, loop_s,
                         static_cast<double>(stepped) / loop_s);
  double mean = all.front();
  if (all.size() > 1) {
    mean = 0;
    for (std::size_t k = 1; k < all.size(); ++k) mean += all[k];
    mean /= static_cast<double>(all.size() - 1);
  }
  stats += fmt::format(
      "quarl: {} frames at {} fps, gpu init {:.1f} ms, first frame {:.2f} ms, frame cpu mean "
      "{:.3f} "
      "ms p50 {:.3f} p95 {:.3f} max {:.3f}, {} instances\n",
      stepped, oculet::text::decimal_text(timeline_.fps), timings.gpu_init_ms, all.front(), mean,
      percentile(all, 0.5), percentile(all, 0.95), percentile(all, 1.0),
      rt_->drawn().instances.size());
  stats += fmt::format(
      "quarl: animating frames {} (cpu p50 {:.3f} p95 {:.3f} ms), at-rest frames {} (the window "
      "draws none; forced cpu p50 {:.3f} p95 {:.3f} ms), layout nodes {}, glyphs {}\n",
      times.animating.size(), percentile(times.animating, 0.5), percentile(times.animating, 0.95),
      times.resting.size(), percentile(times.resting, 0.5), percentile(times.resting, 0.95),
      rt_->drawn().node_count, rt_->drawn().glyphs_drawn);
  if (drawer_)
    if (std::optional<std::string> summary = drawer_->summary()) stats += *summary + "\n";
  std::fputs(stats.c_str(), stderr);
  std::fflush(stderr);
}

// Interaction timing as headless runs decide it, from before the first frame.
void start_interactions(runtime::Runtime& rt) {
  if (tooling::interaction::gate::headless()) rt.time_interactions();
}
// After the last frame: the interaction in flight finished, the rollup rolled, all of it sent.
void end_interactions(runtime::Runtime& rt) {
  if (!tooling::interaction::gate::headless()) return;
  rt.end_interactions();
  tooling::interaction::flush();
}

void Run::go() {
  // No script is read and nothing is built to list the scenes.
  if (args_.list_scenes) {
    std::string names;
    for (const std::string& s : window_->scenes()) names += s + "\n";
    write_line(names);
    return;
  }

  const char* every = std::getenv("QUARL_HEADLESS_EVERY_FRAME");
  every_frame_ = every && std::string_view(every) == "1";
  const std::optional<json::Value> script = read_script(args_);
  const std::vector<ScriptTime> times = plan(script);
  Timings timings;
  build(timings);

  desktop_.emplace(desktop(args_, script ? &*script : nullptr));
  const Rect frame = desktop_->open_at(window_->options().position, size_[0], size_[1]);
  if (frame.x != rt_->status().window_origin[0] || frame.y != rt_->status().window_origin[1]) {
    rt_->set_window_origin(frame.x, frame.y);
    rt_->report_screen_rects();
  }

  if (needs_gpu()) start_gpu(timings);
  recorders_.open(args_, *rt_, size_, timeline_.fps, scale_);
  crops_ = crop::pixel_rects(args_.crops, scale_, pixels_[0], pixels_[1]);
  gap_ = static_cast<std::uint32_t>(std::clamp(std::trunc(4.0 * scale_), 0.0, 4294967295.0));

  start_interactions(*rt_);
  const Clock::time_point loop_started = Clock::now();
  FrameTimes frame_times;
  step_frames(times, timings, frame_times);
  const double loop_s = std::chrono::duration<double>(Clock::now() - loop_started).count();
  end_interactions(*rt_);

  if (gpu_) handle(ring_->finish(*gpu_->device));
  if (auto done = writer_->finish(); !done) die(done.error());
  if (args_.video)
    std::fprintf(stderr, "quarl: wrote %s (%llu frames at %s fps)\n", args_.video->c_str(),
                 static_cast<unsigned long long>(video_frames_),
                 oculet::text::decimal_text(timeline_.fps).c_str());
  if (gpu_) {
    gpu_->device->poll({.wait = true});
    // Finished work's callbacks may submit more (a video surface's timestamp readback), whose own
    // callbacks hold what they read until they run.
    gpu_->device->poll({.wait = true});
  }
  if (args_.strip)
    strip::write_strip(*args_.strip, tiles_, pixels_[0], pixels_[1], crops_, gap_, args_.cols);
  recorders_.finish();
  report(timings, frame_times, loop_s);
}

}  // namespace

void run(Configured window) {
  startup_wait();
  const Clock::time_point started = Clock::now();
  if (!window.window) return;
  Run(std::move(window), started).go();
}

void install_run() { set_runner(&run); }

}  // namespace quarl::tooling::headless
