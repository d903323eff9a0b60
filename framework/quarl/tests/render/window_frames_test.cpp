// A window host's creation and frames on the fake window layer, over a fake surface and a
// recording device, with the host's clock injected: creation's texts, GPU reuse, the unchanged
// frame, a changed one, occlusion with presume-shown frames, unpaced pacing and the first frame's
// wait for the GPU.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "el/el.h"
#include "frame/encoded.h"
#include "frame/present_time.h"
#include "gpu/recording.h"
#include "platform/appkit/objc.h"
#include "platform/macos/geometry.h"
#include "quarl_test/display_link.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/fake_surface.h"
#include "quarl_test/native.h"
#include "quarl_test/window/fake_window_layer.h"
#include "render/gpu/choice.h"
#include "runtime/state/window.h"
#include "tooling/args/args.h"
#include "window/declared.h"
#include "window/draw.h"
#include "window/host.h"
#include "window/surface/frames.h"
#include "windows/frame.h"

namespace drive = quarl_test::drive;

namespace window_frames_test {

using namespace quarl;
using namespace std::chrono_literals;
using quarl_test::FakeSurface;
using window::Host;

// The state is empty, so two frames of this app differ in nothing of their own. Tests that need a
// drawn frame mark the runtime dirty instead of changing a value.
struct Blank {};

// The view is a root with one fixed child, which is why the trace test expects two samples. The
// fallback minimum of 100 x 100 is what the size-clamping test falls back to when the options set
// no minimum.
app::App<Blank> blank_app() {
  app::Definition<Blank> def;
  def.name = "Blank";
  def.size = {400, 300};
  def.fallback_min = std::array<float, 2>{100, 100};
  def.init = [] { return Blank{}; };
  def.view = [](Blank&, const runtime::ViewContext&) {
    return el::El().fill({0.1f, 0.2f, 0.3f, 1}).child(el::El().size(40, 20).fill({1, 0, 0, 1}));
  };
  return app::App<Blank>::make(std::move(def));
}

using SurfaceInstance = quarl_test::FakeSurfaceInstance;

// The constructor body runs after the member initialisers below, so the instance and the context
// already exist when the GPU is built and put in the slot. Tests derive from this and advance time
// by hand; nothing here waits on a real clock.
struct FramesTest : ::testing::Test {
  FramesTest() {
    window::surface::install_frames();
    auto adapter = std::make_shared<quarl_test::FakeAdapter>();
    auto device = std::make_shared<gpu::recording::Device>(gpu::DeviceDescriptor{});
    // The context's slot holds a weak pointer, so this strong reference keeps the shared GPU alive
    // for the whole test. Without it the slot would be empty by the time a host looks for a GPU to
    // share.
    gpu = std::make_shared<render::Gpu>(render::Gpu{instance, adapter, device, device->queue()});
    *context.gpu_slot = gpu;
    // The layer's clock and the display-link driver's clock start equal. Tests that advance one
    // set the other to the same value, so that ticks and host turns agree on the time.
    layer.now = links.driver->clock;
  }

  quarl_test::NativeScope native;
  quarl_test::DisplayDriverScope links;
  quarl_test::FakeWindowLayer layer;
  std::vector<std::unique_ptr<overlay::PendingOverlay>> overlays;
  // Declared after the layer and the overlay list because its initialiser uses both, and members
  // are initialised in the order of their declaration.
  window::StartContext context{
      layer.proxy(), std::make_shared<std::weak_ptr<render::Gpu>>(), overlays, 0, false, true};
  // Set `next` on it before a host is resumed to choose the surface that the window gets.
  // `surfaces` keeps the ones handed out, and `made` counts them.
  std::shared_ptr<SurfaceInstance> instance = std::make_shared<SurfaceInstance>();
  std::shared_ptr<render::Gpu> gpu;
  std::vector<std::uint8_t> outcomes;  // frame reports, in order

  // The downcast holds because the constructor puts a recording device in this GPU.
  gpu::recording::Device& device() { return static_cast<gpu::recording::Device&>(*gpu->device); }

  // Builds a host but opens no window: that takes `resumed`. The gap lets a test change options,
  // GPU or callbacks first. The clock and the report sink are replaced here, before the first
  // frame, because that frame is drawn while the window is being created and has to land in
  // `outcomes`.
  std::unique_ptr<Host> start(app::App<Blank> app, windows::WindowOptions options = {},
                              tooling::args::Args args = {}) {
    auto spec = windows::WindowSpec<Blank>::from_app("main", std::move(app));
    spec.options = options;
    auto any = window::start<Blank>(std::move(spec), std::nullopt, true, std::move(args), context);
    // Ownership passes from the general pointer to a typed one, so the tests can reach the host's
    // own members.
    std::unique_ptr<Host> host(dynamic_cast<Host*>(any.release()));
    // The lambda reads the layer's time at each call, so moving `layer.now` is enough to move the
    // host's turns. It captures the fixture, which outlives hosts held as locals in a test body.
    host->turn_clock = [this] { return layer.now; };
    host->frame_reports = frame::encoded::FrameReports(
        [this](const frame::encoded::FrameEncoded& f) { outcomes.push_back(f.outcome); }, "main",
        [this] { return layer.now; });
    return host;
  }
  // The host of a shown window whose first frame has been presented.
  std::unique_ptr<Host> shown(windows::WindowOptions options = {}) {
    // Whether the window opened is left for the caller to check through `host->win`, since a
    // failed creation still returns a host.
    auto host = start(blank_app(), options);
    host->resumed(layer);
    return host;
  }
};

// Each row arranges one obstacle, opens the window and compares the text on standard error with
// the error that stays stored. The two warning rows print a line but still open a window and store
// no error.
TEST_F(FramesTest, CreationTextsAndTheWindowError) {
  const struct {
    const char* name;
    std::function<void(FramesTest&, windows::WindowOptions&)> set;
    // The host keeps a GPU of its own (a shared one must serve transparency to be taken), and
    // whether it can present to the new surface.
    bool own = false;
    bool unsupported = false;
    std::string err;
    std::optional<std::string> error;  // the window error kept afterwards
  } cases[] = {
      {"the layer refuses",
       [](FramesTest& t, windows::WindowOptions&) { t.layer.create_window_error = "no screen"; },
       false, false, "quarl: could not create the window main: no screen\n", "no screen"},
      {"no configuration", [](FramesTest&, windows::WindowOptions&) {}, true, true,
       "quarl: could not create the window main: the GPU adapter can't present to this window\n",
       "the GPU adapter can't present to this window"},
      {"click-through refused, a warning",
       [](FramesTest& t, windows::WindowOptions& o) {
         o.click_through = true;
         t.layer.hittest_error = "no shape extension";
       },
       false, false, "click-through unavailable for main: no shape extension\n", std::nullopt},
      {"transparent without a translucent mode, a warning",
       [](FramesTest&, windows::WindowOptions& o) { o.transparent = true; }, true, false,
       "transparency unavailable for main; using an opaque window\n", std::nullopt},
      {"plain", [](FramesTest&, windows::WindowOptions&) {}, false, false, "", std::nullopt},
  };
  for (const auto& c : cases) {
    // The layer is shared by the rows, so an error set by an earlier row would otherwise refuse
    // the next row's window as well.
    layer.create_window_error.reset();
    layer.hittest_error.reset();
    windows::WindowOptions options;
    c.set(*this, options);
    auto host = start(blank_app(), options);
    // Placed between `start` and `resumed`, so that creation finds a GPU already there. The pair
    // has no renderer yet.
    if (c.own) host->gpu = window::GpuPair{gpu, nullptr};
    // A new surface for each row, installed before `resumed` because creation takes it from the
    // instance.
    instance->next = std::make_shared<FakeSurface>();
    instance->next->supported = !c.unsupported;
    *host->shared->window_error.lock() = "an earlier failure";
    // Capturing starts this late so that nothing printed while building the host counts. The
    // earlier failure stored just above shows that a successful creation clears the stored error
    // and a failing one replaces it.
    testing::internal::CaptureStderr();
    host->resumed(layer);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.name;
    EXPECT_EQ(*host->shared->window_error.lock(), c.error) << c.name;
    EXPECT_EQ(host->win.has_value(), !c.error) << c.name;
    // A failure keeps the GPU the host had and makes none.
    EXPECT_EQ(host->gpu.has_value(), c.own || !c.error) << c.name;
  }
}

// Both hosts find the GPU through the context's slot, yet each has a renderer of its own.
// Resetting `win` closes the window without touching the host's GPU pair, which is what lets the
// second creation reuse the renderer.
TEST_F(FramesTest, TwoWindowsShareTheGpuTheFirstOpened) {
  auto a = shown();
  auto b = shown();
  ASSERT_TRUE(a->gpu && b->gpu);
  EXPECT_EQ(a->gpu->gpu, gpu);
  EXPECT_EQ(b->gpu->gpu, gpu);
  EXPECT_NE(a->gpu->renderer, b->gpu->renderer);
  EXPECT_EQ(instance->made, 2);
  // Created again after a close, the window keeps its GPU and renderer.
  const auto renderer = a->gpu->renderer;
  a->win.reset();
  a->resumed(layer);
  // Between them, `resumed` and this call make one surface: the count goes from 2 to 3, not to 4.
  a->open(layer);
  ASSERT_TRUE(a->win);
  EXPECT_EQ(a->gpu->renderer, renderer);
  EXPECT_EQ(instance->made, 3);
}

// The request counts are running totals, 1, 2, 2, 3. The third step leaves the total at 2 because
// a wake with nothing changed never asks for a texture. The fourth raises it to 3 although the
// picture is identical, because a dirty mark is enough to force drawing.
TEST_F(FramesTest, AnUnchangedFrameIsSkippedAndAChangedOneAlwaysDrawn) {
  auto host = shown();
  ASSERT_TRUE(host->win);
  FakeSurface& surface = *instance->surfaces.back();
  // Moves both clocks together; a gap between them would give the host a turn time that disagrees
  // with the display link's.
  const auto later = [&] {
    layer.now += 50ms;
    links.driver->clock = layer.now;
  };
  const struct {
    const char* name;
    std::function<void()> cause;
    int requests;  // texture requests so far
    std::uint8_t outcome;
    bool pacing;  // the display link runs after the frame: none does, nothing moves
  } steps[] = {
      {"the first frame, at creation", [] {}, 1, frame::encoded::drawn, false},
      {"a redraw: nothing moves, the frame settles", [] {}, 2, frame::encoded::drawn, false},
      {"a timer's redraw of the same frame", [&] { host->win->woken = true; }, 2,
       frame::encoded::unchanged, false},
      {"a change that draws the same", [&] { drive::mark_dirty(drive::of(*host->runtime)); }, 3,
       frame::encoded::drawn, false},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const auto& s = steps[i];
    // The first row's frame was already drawn inside `shown`, so that row is checked without
    // drawing again.
    if (i > 0) {
      later();
      s.cause();
      host->draw(false);
    }
    EXPECT_EQ(surface.requests, s.requests) << s.name;
    ASSERT_EQ(outcomes.size(), i + 1) << s.name;
    EXPECT_EQ(outcomes.back(), s.outcome) << s.name;
    // The link has to exist and be stopped. A missing link would also mean no ticks, but it would
    // send the host down the retry path instead.
    ASSERT_TRUE(host->win->display_link) << s.name;
    EXPECT_EQ(host->win->display_link->running, s.pacing) << s.name;
  }
}

TEST_F(FramesTest, AnOccludedWindowDrawsItsPresumedShownFramesThenRetries) {
  instance->next = std::make_shared<FakeSurface>();
  // Set before the window opens, so that creation's own frame already meets a surface that isn't
  // shown.
  instance->next->shown = false;
  auto host = shown();
  FakeSurface& surface = *instance->surfaces.back();
  ASSERT_TRUE(host->win);
  const auto later = [&](std::chrono::milliseconds by) {
    layer.now += by;
    links.driver->clock = layer.now;
  };
  // Created shown, two frames are presumed shown: the first at creation, then one more.
  EXPECT_EQ(host->win->presume_shown, 1);
  later(50ms);
  drive::mark_dirty(drive::of(*host->runtime));
  host->draw(false);
  EXPECT_EQ(host->win->presume_shown, 0);
  EXPECT_EQ(surface.requests, 2);
  // Then the window counts as covered and tries again after 250 ms.
  later(50ms);
  host->draw(false);
  EXPECT_TRUE(host->win->covered);
  EXPECT_EQ(host->win->retry_at, layer.now + 250ms);
  EXPECT_EQ(host->surface_meter.pacing(), frame::surface_stats::Pacing::idle());
  // A second draw at the same instant, before the retry time. It reports the same outcome as the
  // covered frame and leaves the request count at 2, so a covered window doesn't ask for textures.
  host->draw(false);
  EXPECT_EQ(surface.requests, 2);
  EXPECT_EQ(outcomes, (std::vector<std::uint8_t>{0, 0, 2, 2}));
  // Shown again once the retry time passed.
  surface.shown = true;
  later(250ms);
  // No time has passed since the retry was set at now + 250 ms, so the clock now equals it
  // exactly, and reaching it is enough. This event clears `covered`; the draw after it makes the
  // third request.
  host->new_events(layer, window::layer::StartCause::ResumeTimeReached);
  EXPECT_FALSE(host->win->covered);
  host->draw(false);
  EXPECT_EQ(surface.requests, 3);
  EXPECT_EQ(outcomes.back(), frame::encoded::drawn);
}

TEST_F(FramesTest, WithoutADisplayLinkAMovingWindowRetriesAfterAFrame) {
  // Makes creating the display link fail with code 7, which has to come back unchanged in the
  // pacing value checked at the end.
  links.driver->create_code = 7;
  auto host = start(blank_app());
  // The frame keeps moving: a window-frame request follows it.
  host->frame_reports.on_present = [](runtime::Runtime& rt) {
    drive::latch_window_frame(drive::of(rt), runtime::RequestState::WindowFrameRequest{});
  };
  host->resumed(layer);
  ASSERT_TRUE(host->win);
  EXPECT_FALSE(host->win->display_link);
  // With no link to tick, the host schedules its own next attempt: 16.667 ms after the frame,
  // about one refresh at 60 Hz.
  EXPECT_EQ(host->win->retry_at, layer.now + std::chrono::nanoseconds(16'667'000));
  EXPECT_EQ(host->surface_meter.pacing(), frame::surface_stats::Pacing::failed(7));
}

// The recording device finishes nothing unless told, so no wait for it succeeds: every frame
// waits again until one does (on lavapipe the first does: window_demo's readiness line follows it).
TEST_F(FramesTest, UntilAWaitForTheGpuSucceedsTheFirstFrameIsNotComplete) {
  auto host = shown();
  ASSERT_TRUE(host->win);
  EXPECT_FALSE(host->win->first_frame.complete);
  // This finishes the first frame's work. The draw below submits more, which nothing finishes, so
  // the wait after that draw fails too and the frame stays incomplete.
  device().finish(device().last_submitted());
  layer.now += 50ms;
  links.driver->clock = layer.now;
  drive::mark_dirty(drive::of(*host->runtime));
  host->draw(false);
  EXPECT_FALSE(host->win->first_frame.complete);
  EXPECT_EQ(outcomes, (std::vector<std::uint8_t>{0, 0}));
}

// --trace with a frame count on screen: the trace opens on the first drawn frame with a wall
// clock, frame lines wait for their present times, pacing runs on although nothing changes, and
// the N-th frame lets the last lines settle and finishes the host.
TEST_F(FramesTest, ATracedWindowWithAFrameCountFinishesAfterItsPresentsSettle) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quarl-frames-trace-" + std::to_string(::getpid()));
  // Nothing here creates `deep`, so reading the trace back at the end also shows that opening it
  // makes the missing parent directories.
  const std::filesystem::path file = dir / "deep" / "t.jsonl";
  auto host = start(blank_app(), {},
                    tooling::args::Args::parse_from(
                        {"--native", "--trace", file.string(), "--frames", "3", "--trace-all"}));
  ASSERT_TRUE(host->present_log);
  host->resumed(layer);
  ASSERT_TRUE(host->win);
  FakeSurface& surface = *instance->surfaces.back();
  ASSERT_TRUE(host->trace);
  // Opening the window drew frame 1, so the loop below has two more to draw before the count of 3
  // is reached.
  EXPECT_EQ(host->trace_frames, 1u);
  // Present times are media seconds taken from the real steady clock, not from the test's injected
  // one.
  const double media = frame::present_time::metal::media_seconds(std::chrono::steady_clock::now());
  // Frames 1 and 2 reach the screen; frame 3's present time never comes.
  for (int n = 2; n <= 3; ++n) {
    // The present arrives on another thread. Joining before anything is checked makes sure that
    // the report has been delivered and keeps the test from depending on scheduling.
    surface.present_on_worker(media);
    surface.join_workers();
    EXPECT_FALSE(host->finished()) << n;
    // Nothing changed, yet a counted trace keeps pacing.
    ASSERT_TRUE(host->win->display_link);
    EXPECT_TRUE(host->win->display_link->running) << n;
    layer.now += 16ms;
    links.driver->clock = layer.now;
    // A tick names the vsync ahead, so its target lies 16 ms after the current time.
    links.driver->tick(layer.now + 16ms);
    host->draw(false);
  }
  // Finished straight after drawing the third frame: no present is delivered for it, so the host
  // can't be holding out for that time.
  EXPECT_TRUE(host->finished());
  EXPECT_EQ(host->trace_frames, 3u);
  EXPECT_FALSE(host->shared->window_visible.load());
  // Read before the host is destroyed, because the runtime goes with it. The values are compared
  // with the trace's header below.
  const std::array<float, 2> viewport = drive::viewport(drive::of(*host->runtime));
  host.reset();  // the trace closes

  std::ifstream in(file);
  std::vector<oculet::json::Value> lines;
  for (std::string line; std::getline(in, line);) {
    auto parsed = oculet::json::parse(line);
    ASSERT_TRUE(parsed) << line;
    lines.push_back(std::move(*parsed));
  }
  // One header line and three frame lines, so the index of a frame's line is also its number.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(*lines[0]["clock"].as_string(), "wall");
  EXPECT_EQ(*lines[0]["timestamp"].as_string(), "cpu-submit");
  EXPECT_EQ(lines[0]["width"].as_number(), viewport[0]);
  EXPECT_EQ(lines[0]["height"].as_number(), viewport[1]);
  for (int n = 1; n <= 3; ++n) {
    // The field `n` is 1 on each frame line; it doesn't count the frames up.
    EXPECT_EQ(lines[n]["n"].as_int(), 1) << n;
    EXPECT_TRUE(lines[n]["quality"].is_object()) << n;
  }
  // With --trace-all the root and its child get ids and samples in the first frame only.
  ASSERT_TRUE(lines[1]["m"].as_array());
  EXPECT_EQ(lines[1]["m"].as_array()->size(), 2u);
  EXPECT_FALSE(lines[2].contains("e"));
  EXPECT_TRUE(lines[1]["present_ms"].is_number());
  // A difference needs two present times, so it first appears on the second frame's line. The
  // third frame was never reported as presented, so its line has no present time.
  EXPECT_TRUE(lines[2]["present_dt_ms"].is_number());
  EXPECT_FALSE(lines[3].contains("present_ms"));
  std::filesystem::remove_all(dir);
}

// The minimum is applied first and the maximum last, so the maximum wins a conflict: 10 rises to
// 600 and then falls to 500. An option minimum replaces the fallback instead of adding to it: a
// height of 60 becomes 70, not 100. A width that isn't a number yields to the minimum, giving 100.
TEST_F(FramesTest, AFrameRequestsSizeIsClampedToTheWindowsBounds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    std::array<float, 2> asked;
    std::optional<std::array<float, 2>> min, max;
    std::array<float, 2> size;
  } cases[] = {
      {"inside", {300, 200}, std::nullopt, std::nullopt, {300, 200}},
      {"below the fallback minimum", {50, 60}, std::nullopt, std::nullopt, {100, 100}},
      {"below the options' minimum",
       {50, 60},
       std::array<float, 2>{150, 70},
       std::nullopt,
       {150, 70}},
      {"above the maximum", {900, 900}, std::nullopt, std::array<float, 2>{800, 500}, {800, 500}},
      {"a minimum above the maximum",
       {10, 10},
       std::array<float, 2>{600, 600},
       std::array<float, 2>{500, 400},
       {500, 400}},
      {"not a number: the other operand",
       {nan, 250},
       std::nullopt,
       std::array<float, 2>{800, 500},
       {100, 250}},
  };
  for (const auto& c : cases) {
    windows::WindowOptions options;
    options.min_size = c.min;
    options.max_size = c.max;
    auto host = start(blank_app(), options);
    // An earlier size from the arguments, planted to show that taking a request drops it.
    host->args.size = std::array<float, 2>{640, 480};
    runtime::RequestState::WindowFrameRequest request;
    request.kind = el::tx::FrameRequestKind::Full;
    request.frame = {0, 0, c.asked[0], c.asked[1]};
    drive::latch_window_frame(drive::of(*host->runtime), request);
    // The host was never resumed, so there is no window to move. The result goes to the options'
    // size, and the latched request is used up.
    host->take_frame_request(false, 0);
    EXPECT_EQ(host->options.size, c.size) << c.name;
    EXPECT_FALSE(host->args.size) << c.name;
    EXPECT_FALSE(drive::window_frame(drive::of(*host->runtime))) << c.name;
  }
}

// On the kit's stand-in: a primary screen of 1440 x 900 whose visible frame is y 25 to 830 in the
// framework's coordinates, and the window at (100, 100), 400 x 300, at scale 2.
TEST_F(FramesTest, AFrameRequestIsCentredKeptOnTheScreenAndSnapped) {
  namespace appkit = platform::appkit;
  // In the first two rows the width shrinks or grows about the middle, while the top moves by a
  // quarter of the height's change: 400 to 200 moves x from 100 to 200, and 300 to 100 moves y
  // from 100 to 150. In the third, both coordinates would leave the visible frame and stop at 0
  // and 25. In the fourth, 1440 - 300 gives 1140 and 830 - 200 gives 630.
  const struct {
    const char* name;
    quarl::Rect window;
    std::array<float, 2> asked;
    bool centre;
    quarl::Rect frame;
  } cases[] = {
      {"centred, smaller", {100, 100, 400, 300}, {200, 100}, true, {200, 150, 200, 100}},
      {"centred, larger", {100, 100, 400, 300}, {600, 500}, true, {0, 50, 600, 500}},
      {"centred past the screen's edges",
       {100, 100, 400, 300},
       {1000, 700},
       true,
       {0, 25, 1000, 700}},
      {"kept inside the far edges",
       {1300, 700, 400, 300},
       {300, 200},
       false,
       {1140, 630, 300, 200}},
      {"snapped to half points",
       {100, 100, 400, 300},
       {200.3f, 100},
       true,
       {199, 150, 200.5f, 100}},
  };
  for (const auto& c : cases) {
    // The kit is state shared by the whole process, so each row starts from an empty one, filled
    // in before the window opens.
    appkit::reset_kit();
    appkit::kit().screens = {{appkit::Rect{{0, 0}, {1440, 900}}, 1}};
    // The kit measures y upwards from the bottom: the top edge is at 900 - 70 - 805 = 25 in the
    // framework's coordinates and the bottom edge at 900 - 70 = 830.
    appkit::kit().visible_frames[1] = appkit::Rect{{0, 70}, {1440, 805}};
    auto host = shown();
    ASSERT_TRUE(host->win) << c.name;
    const appkit::Id view = host->win->window->kit_view();
    const appkit::Id kit_window = layer.windows.back()->kit_window;
    kit_window->put("backingScaleFactor", 2.0);
    // Flips the rectangle into the kit's coordinates. A window at y 100 with height 300 gets the
    // kit origin 900 - 100 - 300 = 500.
    kit_window->put("frame", appkit::Rect{{c.window.x, 900 - c.window.y - c.window.h},
                                          {c.window.w, c.window.h}});
    runtime::RequestState::WindowFrameRequest request;
    request.kind = el::tx::FrameRequestKind::Full;
    request.frame = {0, 0, c.asked[0], c.asked[1]};
    // This flag is what asks for the centred placement; without it the window keeps its corner
    // unless the screen's edges push it.
    request.second_flag = c.centre;
    drive::latch_window_frame(drive::of(*host->runtime), request);
    // With false as the first argument the new frame applies at once, so the geometry can be read
    // straight away. The spring tests pass true and then step.
    host->take_frame_request(false, 0);
    const auto geometry = platform::macos::window_geometry(view);
    ASSERT_TRUE(geometry) << c.name;
    EXPECT_EQ(geometry->frame, c.frame) << c.name;
  }
  // Leaves no screens behind for the tests that run afterwards.
  appkit::reset_kit();
}

// The window-frame spring on the kit's stand-in: the screen and window of the test above.
struct FrameSpringTest : FramesTest {
  FrameSpringTest() {
    platform::appkit::reset_kit();
    platform::appkit::kit().screens = {{platform::appkit::Rect{{0, 0}, {1440, 900}}, 1}};
    platform::appkit::kit().visible_frames[1] = platform::appkit::Rect{{0, 70}, {1440, 805}};
  }
  ~FrameSpringTest() override { platform::appkit::reset_kit(); }

  // Opens the window first and places it afterwards, so that later steps start from a known frame.
  // If creation failed, the unopened host is returned for the caller to notice. `kit_window` then
  // refers to the window opened last, the one that `move_to` moves.
  std::unique_ptr<Host> at(quarl::Rect frame) {
    auto host = shown();
    if (!host->win) return host;
    kit_window = layer.windows.back()->kit_window;
    kit_window->put("backingScaleFactor", 2.0);
    move_to(frame);
    return host;
  }
  // Where the platform puts the window, as the user would.
  void move_to(quarl::Rect frame) {
    kit_window->put("frame",
                    platform::appkit::Rect{{frame.x, 900 - frame.y - frame.h}, {frame.w, frame.h}});
  }
  // Reads the frame back through the platform's geometry, in the framework's top-down coordinates.
  // The host must have an open window.
  static quarl::Rect frame_of(Host& host) {
    return platform::macos::window_geometry(host.win->window->kit_view())->frame;
  }
  // The origin is left at (0, 0), yet the tests expect the window to keep its own corner: only the
  // size is taken from this request. Without an animation time, `animate` stays false.
  static runtime::RequestState::WindowFrameRequest sized(std::array<float, 2> size,
                                                         std::optional<double> animation) {
    runtime::RequestState::WindowFrameRequest request;
    request.kind = el::tx::FrameRequestKind::Full;
    request.frame = {0, 0, size[0], size[1]};
    request.animate = animation.has_value();
    request.animation = animation;
    return request;
  }
  // Doubling a float is exact here, so comparing with the rounded value needs no tolerance. Half a
  // point is one device pixel at scale 2.
  static bool on_half_points(const quarl::Rect& r) {
    for (float v : {r.x, r.y, r.w, r.h})
      if (v * 2 != std::round(v * 2)) return false;
    return true;
  }

  platform::appkit::Id kit_window;
};

// The first pass through the loop takes the latched request and starts the spring; later passes
// advance it until the host clears `frame_anim` on landing.
TEST_F(FrameSpringTest, DrawnFramesCarryTheWindowAlongItsSpringOntoTheTarget) {
  auto host = at({100, 100, 400, 300});
  ASSERT_TRUE(host->win);
  drive::latch_window_frame(drive::of(*host->runtime), sized({600, 500}, 0.3));
  const quarl::Rect target{100, 100, 600, 500};
  std::vector<quarl::Rect> seen;
  // A bound of 200 frames, or 3.2 s at 16 ms, so that a spring that never lands fails the test
  // instead of hanging it.
  for (int n = 0; n < 200; ++n) {
    // The display link's ticks, each a vsync ahead, drive the frames while the window moves.
    layer.now += 16ms;
    links.driver->clock = layer.now;
    links.driver->tick(layer.now + 16ms);
    host->draw(false);
    seen.push_back(frame_of(*host));
    if (!host->frame_anim) break;
    // While the spring runs, the host must not count as settled, or the frames that carry it would
    // stop.
    EXPECT_FALSE(host->settled) << "frame " << n;
  }
  ASSERT_FALSE(host->frame_anim);
  // About 0.3 s of frames, each on the device-pixel grid, growing without a bounce, then the
  // target.
  EXPECT_GT(seen.size(), 10u);
  // A time of 0.3 s at 16 ms a frame is about 19 frames; the wide limits allow for the spring's
  // tail without accepting a jump.
  EXPECT_LT(seen.size(), 100u);
  EXPECT_EQ(seen.back(), target);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_TRUE(on_half_points(seen[i])) << i;
    EXPECT_EQ(seen[i].x, 100) << i;
    if (i > 0) {
      EXPECT_GE(seen[i].w, seen[i - 1].w) << i;
    }
  }
  // Halfway through the frames the width is strictly between start and target, which rules out a
  // window that waits and then jumps.
  EXPECT_GT(seen[seen.size() / 2].w, 400);
  EXPECT_LT(seen[seen.size() / 2].w, 600);
}

TEST_F(FrameSpringTest, MovesLandingsAndRequestsWithoutASpring) {
  const quarl::Rect start{100, 100, 400, 300}, target{100, 100, 600, 500};
  const auto nan = std::numeric_limits<double>::quiet_NaN();
  {
    // Moved by the user half way: start and target move along.
    auto host = at(start);
    ASSERT_TRUE(host->win);
    drive::latch_window_frame(drive::of(*host->runtime), sized({600, 500}, 0.3));
    // True starts an animation from the second argument's time, in seconds on the same scale as
    // `step_frame`.
    host->take_frame_request(true, 0);
    EXPECT_EQ(frame_of(*host), start) << "a retarget itself moves nothing";
    host->step_frame(0.1);
    quarl::Rect moved = frame_of(*host);
    moved.x += 40;
    moved.y -= 20;
    move_to(moved);
    // The step notices that the window isn't where the previous one put it and shifts the whole
    // path by the difference: x goes from 100 to 140 and y from 100 to 80. The user's move
    // survives instead of being overwritten.
    host->step_frame(0.15);
    EXPECT_EQ(frame_of(*host).x, 140);
    EXPECT_EQ(frame_of(*host).y, 80);
    host->step_frame(host->frame_anim->end);
    EXPECT_EQ(frame_of(*host), (quarl::Rect{140, 80, 600, 500}));
    EXPECT_FALSE(host->frame_anim);
  }
  {
    // Landed early: at the target at once.
    auto host = at(start);
    drive::latch_window_frame(drive::of(*host->runtime), sized({600, 500}, 0.3));
    host->take_frame_request(true, 0);
    host->step_frame(0.05);
    EXPECT_NE(frame_of(*host), target);
    // Jumps to the target without waiting for the end time, and clears the animation just as a
    // normal landing does.
    host->land_frame();
    EXPECT_EQ(frame_of(*host), target);
    EXPECT_FALSE(host->frame_anim);
  }
  // Without a spring the next step lands; so does an animation time no spring can take.
  for (const std::optional<double> animation :
       {std::optional<double>(), std::optional(0.0), std::optional(-1.0), std::optional(nan)}) {
    auto host = at(start);
    drive::latch_window_frame(drive::of(*host->runtime), sized({600, 500}, animation));
    // Taken at time 5 with no usable spring, the animation ends at 5 too, so the step at that same
    // time lands it. Missing, zero, negative and not-a-number times share this path.
    host->take_frame_request(true, 5);
    ASSERT_TRUE(host->frame_anim);
    EXPECT_EQ(host->frame_anim->end, 5);
    host->step_frame(5);
    EXPECT_EQ(frame_of(*host), target);
    EXPECT_FALSE(host->frame_anim);
  }
  {
    // A request without a size while the spring runs keeps its spring and its target.
    auto host = at(start);
    drive::latch_window_frame(drive::of(*host->runtime), sized({600, 500}, 0.3));
    host->take_frame_request(true, 0);
    host->step_frame(0.05);
    // Latched while the spring is under way. It has no size of its own and must not replace the
    // running target with an empty one.
    runtime::RequestState::WindowFrameRequest keep;
    keep.kind = el::tx::FrameRequestKind::Absent;
    drive::latch_window_frame(drive::of(*host->runtime), keep);
    host->take_frame_request(true, 0.05);
    ASSERT_TRUE(host->frame_anim);
    EXPECT_TRUE(host->frame_anim->spring);
    EXPECT_EQ(host->frame_anim->target, target);
  }
}

// Each value is multiplied by the scale, rounded and divided back. At scale 2, 10.26 becomes
// 20.52, then 21, then 10.5, and -10.25 becomes -20.5, then -21, then -10.5. At scale 1, 2.5 gives
// 3, where rounding halves to even would give 2.
TEST(FrameSnap, ToDevicePixelsWithHalvesAwayFromZero) {
  EXPECT_EQ(window::frame::snap({10.26f, 10.24f, -10.25f, 3}, 2),
            (window::frame::Rect{10.5f, 10, -10.5f, 3}));
  EXPECT_EQ(window::frame::snap({0.5f, 1.49f, 2.5f, 7.3f}, 1), (window::frame::Rect{1, 1, 3, 7}));
}

// The host and the headless runner take a request's time the same way.
TEST(FrameSpring, ARequestsTimeIsTheSpringsDurationWhereASpringCanTakeIt) {
  // Zero, negative and not-a-number times give no spring. Very long and infinite ones are held to
  // 9999 s, so the duration stays finite.
  const struct {
    double seconds;
    std::optional<float> duration;
  } rows[] = {{0.3, 0.3f},        {0, std::nullopt},
              {-1, std::nullopt}, {std::nan(""), std::nullopt},
              {1e9, 9999.0f},     {std::numeric_limits<double>::infinity(), 9999.0f}};
  for (const auto& row : rows) {
    const auto spring = window::frame::frame_spring(row.seconds);
    ASSERT_EQ(spring.has_value(), row.duration.has_value()) << row.seconds;
    if (spring) {
      EXPECT_EQ(spring->duration(), *row.duration) << row.seconds;
    }
  }
}

// A link's period wins over the monitor's rate: the first row gives about 120 Hz although the
// monitor reports 59.94. Low power keeps the period from going below 16,666,666 ns, about 60 Hz,
// so a link at about 30 Hz is left as it is. The monitor's millihertz are divided by 1000.
TEST_F(FramesTest, DisplayRateFromTheLinkElseTheMonitor) {
  namespace dl = platform::display_link;
  const struct {
    const char* name;
    bool link;
    std::uint64_t period_ns;
    bool low_power;
    std::optional<std::uint32_t> millihertz;
    std::optional<double> hz;
  } cases[] = {
      {"the link's period", true, 8'333'333, false, 59'940, 1e9 / 8'333'333},
      {"capped under low power", true, 8'333'333, true, std::nullopt, 1e9 / 16'666'666},
      {"a slower link is not capped", true, 33'333'333, true, std::nullopt, 1e9 / 33'333'333},
      {"the monitor without a link", false, 0, false, 59'940, 59.94},
      {"no rate at all", false, 0, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // A bare window record is enough for this calculation, so no host or surface is opened.
    window::win::Win w;
    auto fake = std::make_shared<quarl_test::FakeWindow>(1, windows::Attributes{});
    fake->refresh = c.millihertz;
    w.window = fake;
    if (c.link) {
      w.display_link = dl::DisplayLink::create(std::nullopt, [] {});
      ASSERT_TRUE(w.display_link);
      // Written directly because no tick arrives here to supply a period.
      w.display_link->callback().period_ns = c.period_ns;
      w.display_link->low_power = c.low_power;
    }
    const std::optional<double> hz = window::draw::display_hz(w);
    ASSERT_EQ(hz.has_value(), c.hz.has_value()) << c.name;
    if (hz) {
      EXPECT_NEAR(*hz, *c.hz, 1e-9) << c.name;
    }
  }
}

// A window whose card asks for the system's glass while `glass` is set.
struct Glassy {
  // Tests flip this through the running app's state and then mark the runtime dirty, so that the
  // view is built again.
  bool glass = true;
};

// The card's fixed 100 x 60 size is what the material slot is expected to report. With `glass`
// false the same keyed card stays in place and just loses its material.
app::App<Glassy> glassy_app() {
  app::Definition<Glassy> def;
  def.name = "Glassy";
  def.size = {400, 300};
  def.init = [] { return Glassy{}; };
  def.view = [](Glassy& g, const runtime::ViewContext&) {
    el::El card = el::El().key("card").size(100, 60).rounded(8);
    if (g.glass)
      card.paint_mut().visual.make_mut().material =
          el::SystemMaterial{system_material::Kind::Glass, {}, 1};
    return el::El().child(std::move(card));
  };
  return app::App<Glassy>::make(std::move(def));
}

// A transparent window on a surface that composites premultiplied colour through a layer.
struct ShapedFrames : FramesTest {
  // The premultiplied mode is what lets a transparent window be granted; the creation test's
  // transparency row shows the opaque fallback without it. The layer is where switching to
  // presents inside transactions can be observed.
  std::shared_ptr<FakeSurface> surface = [] {
    auto s = std::make_shared<FakeSurface>();
    s->alpha_modes = {gpu::AlphaMode::opaque, gpu::AlphaMode::premultiplied};
    s->presentation_layer = std::make_shared<gpu::Layer>();
    return s;
  }();

  // Like `start`, this stops before the window opens. Materials are made available here so that
  // the first frame, drawn on resuming, can already attach them.
  template <class S>
  std::unique_ptr<Host> open_transparent(app::App<S> app) {
    windows::WindowOptions options;
    options.transparent = true;
    instance->next = surface;
    auto spec = windows::WindowSpec<S>::from_app("main", std::move(app));
    spec.options = options;
    auto any = window::start<S>(std::move(spec), std::nullopt, true, {}, context);
    std::unique_ptr<Host> host(dynamic_cast<Host*>(any.release()));
    host->turn_clock = [this] { return layer.now; };
    drive::settings(drive::of(*host->runtime), {.materials_available = true});
    return host;
  }
  void later() {
    layer.now += 50ms;
    links.driver->clock = layer.now;
  }
};

TEST_F(ShapedFrames, MaterialViewsAttachWithAFreshDrawableAndPresentWithTheFrame) {
  // The kit's transaction log is shared, so it is emptied to leave just what opening this window
  // records.
  platform::appkit::kit().transactions.clear();
  auto host = open_transparent(glassy_app());
  host->resumed(layer);
  ASSERT_TRUE(host->win);
  window::Win& w = *host->win;
  ASSERT_TRUE(drive::transparent(drive::of(*host->runtime)));
  // Attaching switched the layer to presenting inside transactions: a second drawable.
  EXPECT_EQ(surface->requests, 2);
  EXPECT_TRUE(w.materials.attached);
  EXPECT_TRUE(drive::materials_attached(drive::of(*host->runtime)));
  EXPECT_TRUE(surface->presentation_layer->presents_with_transaction);
  EXPECT_EQ(platform::appkit::kit().transactions,
            (std::vector<std::string>{"begin", "disableActions", "commit"}));
  // One material in the view gives one slot. The slot outlives the material: after the detach
  // below it is still there, but hidden.
  ASSERT_EQ(w.materials.slots.size(), 1u);
  EXPECT_TRUE(w.materials.slots[0].shown);
  EXPECT_EQ(w.materials.slots[0].size, (std::array<double, 2>{100, 60}));
  // The material views sit below the GPU's layer.
  const platform::appkit::Id view = w.window->kit_view();
  EXPECT_EQ(platform::appkit::as_id(w.materials.host->get("superview")), view);
  const platform::appkit::Id content_layer =
      platform::appkit::as_id(platform::appkit::send(view, "layer"));
  // Finds a layer among the content layer's children by identity, through the same messages the
  // kit answers, and gives the kit's not-found value when it is absent.
  const auto index_of = [&](const platform::appkit::Id& layer_id) {
    const platform::appkit::Id list =
        platform::appkit::as_id(platform::appkit::send(content_layer, "sublayers"));
    return platform::appkit::as_int(
        platform::appkit::send(list, "indexOfObjectIdenticalTo:", {layer_id}));
  };
  ASSERT_TRUE(w.materials.metal);
  EXPECT_NE(index_of(w.materials.metal), platform::appkit::kNotFound);
  // Raised above the default depth of 0, the GPU's layer draws over its siblings whatever their
  // order in the list.
  EXPECT_EQ(platform::appkit::as_double(w.materials.metal->get("zPosition")), 1.0);

  // The next frame with the material keeps the views attached and the layer inserted once.
  later();
  drive::mark_dirty(drive::of(*host->runtime));
  host->draw(false);
  // One more request, not two: the switch to transactional presents has already happened, so this
  // frame needs no second drawable.
  EXPECT_EQ(surface->requests, 3);
  EXPECT_EQ(
      platform::appkit::as_int(platform::appkit::send(
          platform::appkit::as_id(platform::appkit::send(content_layer, "sublayers")), "count")),
      1);

  // A frame without one detaches: its view hidden in one last transaction, plain presents on.
  drive::app<Glassy>(drive::of(*host->runtime)).glass = false;
  drive::mark_dirty(drive::of(*host->runtime));
  later();
  platform::appkit::kit().transactions.clear();
  // The frame that detaches still needs a transaction, so that hiding the view and showing the new
  // picture happen together.
  host->draw(false);
  EXPECT_FALSE(w.materials.attached);
  EXPECT_FALSE(w.materials.slots[0].shown);
  EXPECT_FALSE(surface->presentation_layer->presents_with_transaction);
  EXPECT_EQ(platform::appkit::kit().transactions,
            (std::vector<std::string>{"begin", "disableActions", "commit"}));
  later();
  drive::mark_dirty(drive::of(*host->runtime));
  platform::appkit::kit().transactions.clear();
  // A further frame shows that the detach is complete: the runtime no longer reports materials as
  // attached, and presenting records no transaction.
  host->draw(false);
  EXPECT_FALSE(drive::materials_attached(drive::of(*host->runtime)));
  EXPECT_TRUE(platform::appkit::kit().transactions.empty());
}

// The shadow goes from requested to waiting when a frame is handed over, and to idle once that
// frame is known to be on screen. Refreshing earlier would take the shadow from the old shape.
TEST_F(ShapedFrames, TheShadowIsRefreshedOnlyOnceTheReshapedFrameIsOnScreen) {
  auto host = open_transparent(blank_app());
  host->resumed(layer);
  ASSERT_TRUE(host->win);
  window::Win& w = *host->win;
  ASSERT_TRUE(w.shadow);
  const platform::appkit::Id kit_window =
      platform::appkit::as_id(platform::appkit::send(w.window->kit_view(), "window"));
  const auto invalidations = [&] {
    return platform::appkit::as_int(kit_window->get("shadowInvalidations"));
  };
  // Reports arrive on a worker thread, but the refresh is made in a turn of the host's loop, so
  // each check has to run one first.
  const auto turn = [&] { host->new_events(layer, window::layer::StartCause::WaitCancelled); };
  using State = platform::macos::window_shape::Shadow::State;
  // The first frame was handed over but has not reached the screen yet.
  EXPECT_EQ(w.shadow->state(), State::waiting);
  turn();
  EXPECT_EQ(invalidations(), 0);
  surface->present_on_worker(1.0);
  // Joining makes the report visible before the turn; otherwise that turn could run too early and
  // leave the count at 0.
  surface->join_workers();
  turn();
  EXPECT_EQ(invalidations(), 1);
  EXPECT_EQ(w.shadow->state(), State::idle);

  // A new size asks again; an unpresented frame (time 0) does not count.
  w.resize_surface(gpu->device, 500, 400);
  EXPECT_EQ(w.shadow->state(), State::requested);
  later();
  drive::mark_dirty(drive::of(*host->runtime));
  // Drawing hands over a frame of the new size and so moves the shadow from requested to waiting.
  // The resize alone doesn't.
  host->draw(false);
  EXPECT_EQ(w.shadow->state(), State::waiting);
  surface->present_on_worker(0);
  surface->join_workers();
  turn();
  EXPECT_EQ(invalidations(), 1);
  surface->present_on_worker(2.0);
  surface->join_workers();
  turn();
  EXPECT_EQ(invalidations(), 2);

  // Hiding drops a pending refresh; showing again refreshes after the frame last presented.
  w.resize_surface(gpu->device, 520, 400);
  // Hiding comes before any frame of the new size is drawn, so the pending request is dropped and
  // the next turn refreshes nothing.
  w.hide();
  EXPECT_EQ(w.shadow->state(), State::idle);
  turn();
  EXPECT_EQ(invalidations(), 2);
  // Showing needs no new present: the frame reported at 2.0 already counts as on screen, so the
  // very next turn raises the count from 2 to 3.
  w.show(false);
  EXPECT_EQ(w.shadow->state(), State::waiting);
  turn();
  EXPECT_EQ(invalidations(), 3);
}

}  // namespace window_frames_test
