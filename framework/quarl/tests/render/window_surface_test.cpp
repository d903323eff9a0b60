// A window's surface: the configuration chosen for what it offers, configuration errors as one
// line, the acquire outcomes as missed-frame kinds with one reconfigure-and-retry, the blend
// switch, and the same on a real swapchain of an Xvfb window, with present times from its worker.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "frame/present_time.h"
#include "frame/surface_stats.h"
#include "quarl_test/fake_surface.h"
#include "quarl_test/gpu/fixture.h"
#include "window/surface/surface.h"
#include "window/win.h"

namespace {

namespace gpu = quarl::gpu;
namespace ss = quarl::frame::surface_stats;
using gpu::AlphaMode;
using gpu::SurfaceStatus;
using gpu::TextureFormat;
using quarl::window::pacing::Missed;
using quarl_test::FakeAdapter;
using quarl_test::FakeSurface;

// Each case gives the surface a list of formats and a blend flag, then checks the chosen format.
// The part after the loop reuses one surface and changes it step by step, so its checks depend on
// their order.
TEST(SurfaceConfig, ChosenFromWhatTheSurfaceOffers) {
  const struct {
    const char* name;
    // The order matters: in the first case Rgba8UnormSrgb wins over Bgra8UnormSrgb because it is
    // listed earlier, although a linear format stands at the front.
    std::vector<TextureFormat> formats;
    bool srgb_blend;
    TextureFormat format;
    // Filled when blending wants the linear twin but the surface does not list it: the surface
    // keeps its sRGB format and the twin is reached through a view. If the twin is listed, it
    // becomes the format itself and this stays empty.
    std::vector<TextureFormat> view_formats;
  } cases[] = {
      {"first sRGB format",
       {TextureFormat::Bgra8Unorm, TextureFormat::Rgba8UnormSrgb, TextureFormat::Bgra8UnormSrgb},
       false,
       TextureFormat::Rgba8UnormSrgb,
       {}},
      {"blend: the listed twin",
       {TextureFormat::Bgra8UnormSrgb, TextureFormat::Bgra8Unorm},
       true,
       TextureFormat::Bgra8Unorm,
       {}},
      {"blend: the twin as a view",
       {TextureFormat::Bgra8UnormSrgb},
       true,
       TextureFormat::Bgra8UnormSrgb,
       {TextureFormat::Bgra8Unorm}},
      {"no sRGB format: the default",
       {TextureFormat::Rgba8Unorm, TextureFormat::Bgra8Unorm},
       false,
       TextureFormat::Rgba8Unorm,
       {}},
      {"no sRGB format, blend: its own twin",
       {TextureFormat::Rgba8Unorm},
       true,
       TextureFormat::Rgba8Unorm,
       {}},
  };
  FakeAdapter adapter;
  for (const auto& c : cases) {
    // A fresh surface per case, so the formats of one case do not leak into the next.
    FakeSurface surface;
    surface.formats = c.formats;
    auto config = quarl::window::surface_config(surface, adapter, 800, 600, c.srgb_blend);
    // An assertion rather than an expectation, because the lines below dereference the optional.
    ASSERT_TRUE(config) << c.name;
    EXPECT_EQ(config->gpu.format, c.format) << c.name;
    EXPECT_EQ(config->view_formats, c.view_formats) << c.name;
    EXPECT_EQ(config->gpu.width, 800u);
    EXPECT_EQ(config->gpu.present_mode, gpu::PresentMode::auto_vsync);
    EXPECT_EQ(config->gpu.desired_maximum_frame_latency, 2u);
  }

  FakeSurface surface;
  // A zero width or height is raised to 1, so a window without area still gets a configuration.
  auto zero = quarl::window::surface_config(surface, adapter, 0, 0, false);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->gpu.width, 1u);
  EXPECT_EQ(zero->gpu.height, 1u);
  EXPECT_EQ(zero->gpu.usage, gpu::texture_usage::render_attachment);
  EXPECT_EQ(zero->gpu.alpha_mode, AlphaMode::opaque);
  // The translucency is empty while the surface offers no alpha mode that lets the background
  // through.
  EXPECT_EQ(zero->translucency, std::nullopt);

  // Reading back is added to the usage when the surface offers it. Before this line the same
  // surface gave render_attachment alone.
  surface.usages |= gpu::texture_usage::copy_src;
  // With a second mode on offer, postmultiplied is remembered as the translucent choice.
  surface.alpha_modes = {AlphaMode::opaque, AlphaMode::postmultiplied};
  auto readable = quarl::window::surface_config(surface, adapter, 10, 10, false);
  EXPECT_EQ(readable->gpu.usage,
            gpu::texture_usage::render_attachment | gpu::texture_usage::copy_src);
  EXPECT_EQ(readable->translucency, AlphaMode::postmultiplied);

  // An unsupported surface gives an empty optional, which callers must check before they
  // dereference.
  surface.supported = false;
  EXPECT_EQ(quarl::window::surface_config(surface, adapter, 10, 10, false), std::nullopt);
}

// Each entry pushed to refusals is the list of errors that one later configure call meets; with
// nothing queued the call succeeds and returns no message.
TEST(SurfaceConfigure, ErrorsAsOneLine) {
  FakeAdapter adapter;
  auto device = adapter.request_device({});
  FakeSurface surface;
  auto config = *quarl::window::surface_config(surface, adapter, 800, 600, false);
  EXPECT_EQ(quarl::window::configure(surface, device, config), std::nullopt);
  // The text has blank lines, indentation, a "Caused by:" heading and a trailing line of spaces,
  // so that each of them has to be cleaned away.
  surface.refusals.push_back(
      {{gpu::ErrorFilter::validation,
        "Validation Error\n\nCaused by:\n    In Surface::configure\n      Surface size 0 is "
        "invalid\n  \n"}});
  // The heading and the blank lines are gone, the remaining three lines are trimmed and joined
  // with ": ", and the size, format, alpha mode and present mode follow in parentheses.
  EXPECT_EQ(quarl::window::configure(surface, device, config),
            "Validation Error: In Surface::configure: Surface size 0 is invalid (800x600, "
            "Bgra8UnormSrgb, Opaque, AutoVsync)");
  // The internal scope's error comes first.
  surface.refusals.push_back({{gpu::ErrorFilter::validation, "checked"},
                              {gpu::ErrorFilter::internal, "Internal\nCaused by:\nlost"}});
  // Of the two queued errors only the internal one is reported, although the validation error was
  // queued first; "checked" does not appear in the line.
  EXPECT_EQ(quarl::window::configure(surface, device, config),
            "Internal: lost (800x600, Bgra8UnormSrgb, Opaque, AutoVsync)");
  // The fake records refused attempts too: one success and two refusals make three.
  EXPECT_EQ(surface.configured.size(), 3u);
}

// Each case scripts what the surface answers and what its configure calls refuse, then checks the
// result, the number of calls, the meter and the text on stderr.
TEST(SurfaceAcquire, OutcomesAsMissedKinds) {
  const gpu::Error refusal{gpu::ErrorFilter::validation, "no"};
  const struct {
    const char* name;
    bool shown;
    // Given out one per request. Once the list is used up the fake hands out a texture, which is
    // why "outdated once" succeeds on its second request.
    std::vector<SurfaceStatus> answers;
    // One inner list per configure call. An empty inner list lets that call pass, so {{},
    // {refusal}} accepts the first and refuses the second.
    std::vector<std::vector<gpu::Error>> refusals;
    std::optional<Missed::Kind> missed;  // none: a texture
    int requests;
    // At most two: in "lost then outdated" the second bad answer still reconfigures the surface,
    // but no third request follows and the frame is missed as reconfigured.
    std::size_t configures;
    // A short list leaves the remaining counters at zero. The fourth counts frames skipped for a
    // hidden window, the fifth the surface's own occluded answer, the sixth timeouts and other
    // errors, and the seventh outdated and lost together. The seventh rises even when the
    // configuration that follows is refused.
    ss::Counters counted;  // in the meter's order
    std::string err;
  } cases[] = {
      {"platform occluded", false, {}, {}, Missed::occluded, 0, 0, {0, 0, 0, 1}, ""},
      {"a texture", true, {}, {}, std::nullopt, 1, 0, {}, ""},
      {"surface occluded",
       true,
       {SurfaceStatus::occluded},
       {},
       Missed::occluded,
       1,
       0,
       {0, 0, 0, 0, 1},
       ""},
      {"timeout",
       true,
       {SurfaceStatus::timeout},
       {},
       Missed::not_ready,
       1,
       0,
       {0, 0, 0, 0, 0, 1},
       ""},
      {"other error",
       true,
       {SurfaceStatus::error},
       {},
       Missed::not_ready,
       1,
       0,
       {0, 0, 0, 0, 0, 1},
       ""},
      {"outdated once",
       true,
       {SurfaceStatus::outdated},
       {},
       std::nullopt,
       2,
       1,
       {0, 0, 0, 0, 0, 0, 1},
       ""},
      {"lost then outdated",
       true,
       {SurfaceStatus::lost, SurfaceStatus::outdated},
       {},
       Missed::reconfigured,
       2,
       2,
       {0, 0, 0, 0, 0, 0, 2},
       ""},
      {"refused at first",
       true,
       {SurfaceStatus::outdated},
       {{refusal}},
       Missed::refused,
       1,
       1,
       {0, 0, 0, 0, 0, 0, 1},
       "quarl: a surface refused its configuration: no (64x48, Bgra8UnormSrgb, Opaque, "
       "AutoVsync)\n"},
      {"refused at the retry",
       true,
       {SurfaceStatus::outdated, SurfaceStatus::lost},
       {{}, {refusal}},
       Missed::refused,
       2,
       2,
       {0, 0, 0, 0, 0, 0, 2},
       "quarl: a surface refused its configuration: no (64x48, Bgra8UnormSrgb, Opaque, "
       "AutoVsync)\n"},
  };
  FakeAdapter adapter;
  auto device = adapter.request_device({});
  for (const auto& c : cases) {
    FakeSurface surface;
    surface.shown = c.shown;
    surface.answers.assign(c.answers.begin(), c.answers.end());
    surface.refusals.assign(c.refusals.begin(), c.refusals.end());
    auto config = *quarl::window::surface_config(surface, adapter, 64, 48, false);
    auto stats = std::make_shared<ss::Shared>();
    // A new meter and new shared totals per case, so the counts compared below come from a single
    // acquire.
    ss::SurfaceMeter meter("w", stats);
    testing::internal::CaptureStderr();
    auto got = quarl::window::pacing::acquire(surface, device, config, 1, meter);
    // The capture is read before the first fatal assertion of the loop body. Googletest allows one
    // stderr capture at a time, so one left open by an early return would break the next test that
    // starts its own.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.name;
    if (c.missed) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().kind, *c.missed) << c.name;
    } else {
      ASSERT_TRUE(got) << c.name;
      EXPECT_TRUE(got->texture) << c.name;
    }
    EXPECT_EQ(surface.requests, c.requests) << c.name;
    EXPECT_EQ(surface.configured.size(), c.configures) << c.name;
    EXPECT_EQ(ss::read(*stats).totals, c.counted) << c.name;
  }
  // Without the occlusion check the surface is asked.
  FakeSurface hidden;
  hidden.shown = false;
  auto config = *quarl::window::surface_config(hidden, adapter, 64, 48, false);
  ss::SurfaceMeter meter("w", std::make_shared<ss::Shared>());
  // The last argument turns the occlusion check off. The fake has no scripted answers, so the
  // hidden surface hands out a texture where acquire would report the frame as occluded.
  EXPECT_TRUE(quarl::window::pacing::acquire_checked(hidden, device, config, 1, meter, false));
}

TEST(SurfaceReblend, SwitchesSurfaceAndRendererOnlyWhenTheFormatMoves) {
  auto adapter = std::make_shared<FakeAdapter>();
  // The renderer and the alpha surface create real resources, so they need the real device; the
  // surface and the adapter remain fakes whose answers the test controls.
  quarl::render::Gpu gpu{nullptr, adapter, quarl_test::gpu::device(),
                         quarl_test::gpu::device()->queue()};
  FakeSurface surface;
  surface.formats = {TextureFormat::Bgra8UnormSrgb};
  std::optional<quarl::window::SurfaceConfig> config =
      quarl::window::surface_config(surface, *adapter, 32, 32, false);
  // Both start in the sRGB format of the unblended configuration, so the switch below has
  // something to change.
  quarl::render::Renderer renderer(gpu.device, config->gpu.format);
  auto alpha = std::make_shared<quarl::render::surface_alpha::AlphaSurface>(
      *gpu.device, config->gpu.format, 32, 32);
  // The twin is not listed: a view format, so the surface is reconfigured.
  ASSERT_TRUE(quarl::window::reblend(surface, gpu, config, renderer, alpha, true));
  // The first configuration was computed but never applied to the surface, so this one call comes
  // from the switch.
  EXPECT_EQ(surface.configured.size(), 1u);
  EXPECT_EQ(config->view_formats, std::vector{TextureFormat::Bgra8Unorm});
  // The renderer and the alpha surface follow the view format. The surface's own format stays
  // Bgra8UnormSrgb, as the refusal message further down shows.
  EXPECT_EQ(renderer.format(), TextureFormat::Bgra8Unorm);
  EXPECT_TRUE(renderer.srgb_blend());
  EXPECT_EQ(alpha->format(), TextureFormat::Bgra8Unorm);
  // The same blend again: nothing reconfigured.
  ASSERT_TRUE(quarl::window::reblend(surface, gpu, config, renderer, alpha, true));
  EXPECT_EQ(surface.configured.size(), 1u);
  // Refused (on a device that takes the error): false, with the message.
  surface.refusals.push_back({{gpu::ErrorFilter::validation, "no"}});
  const quarl::render::Gpu refusing{nullptr, adapter, adapter->request_device({}), nullptr};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(quarl::window::reblend(surface, refusing, config, renderer, alpha, false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quarl: could not reconfigure a surface for a blend switch: no (32x32, "
            "Bgra8UnormSrgb, Opaque, AutoVsync)\n");
  std::optional<quarl::window::SurfaceConfig> none;
  // Without a configuration there is nothing to switch, so the result is false.
  EXPECT_FALSE(quarl::window::reblend(surface, gpu, none, renderer, alpha, false));
}

TEST(SurfacePresentTimes, ReportedFromAWorkerThroughTheHook) {
  auto surface = std::make_shared<FakeSurface>();
  auto log = std::make_shared<quarl::frame::present_time::metal::Log>();
  log->attached(true);
  {
    // The block bounds the life of the hook: destroying it must take the observer off the surface,
    // which is checked after the block.
    auto hook = quarl::frame::present_time::metal::LayerHook::attach(surface, log);
    ASSERT_TRUE(hook);
    // Each report arrives before the next image is asked for, so they come in order.
    gpu::SurfaceTexture a = surface->get_current_texture();
    // The report comes from another thread; joining it at once makes sure the log has it before
    // the test goes on.
    surface->present_on_worker(7.5);
    surface->join_workers();
    gpu::SurfaceTexture b = surface->get_current_texture();
    // A time of zero means that no present time is known. The log still keeps an entry for the
    // image, with an empty time.
    surface->present_on_worker(0);
    surface->join_workers();
    EXPECT_EQ(log->acquired(), 2u);
    quarl::frame::present_time::Taken taken;
    log->take(taken);
    ASSERT_EQ(taken.size(), 2u);
    // Images are numbered from 1 in the order they were acquired.
    EXPECT_EQ(taken[0].first, 1u);
    EXPECT_TRUE(taken[0].second);
    EXPECT_EQ(taken[1],
              (std::pair<std::uint64_t, std::optional<quarl::frame::present_time::Instant>>{
                  2, std::nullopt}));
    // The second image had no time, so latest stays at the first.
    EXPECT_EQ(log->latest.load(), 1u);
  }
  EXPECT_FALSE(surface->observer);  // unhooked
}

TEST(SurfaceResize, ConfiguresOnlyANewSizeOfAtLeastOne) {
  FakeAdapter adapter;
  auto device = adapter.request_device({});
  auto surface = std::make_shared<FakeSurface>();
  quarl::window::win::Win w;
  w.surface = surface;
  EXPECT_FALSE(w.resize_surface(device, 10, 10));  // nothing configured yet
  // Set directly, without a configure call, so the fake's list of configurations is still empty
  // when the equal size is checked.
  w.config = quarl::window::surface_config(*surface, adapter, 800, 600, false);
  EXPECT_FALSE(w.resize_surface(device, 800, 600));
  EXPECT_TRUE(surface->configured.empty());
  // Zero is raised to 1 before the comparison: 0x0 becomes 1x1, which differs from 800x600 and is
  // configured.
  EXPECT_TRUE(w.resize_surface(device, 0, 0));
  ASSERT_EQ(surface->configured.size(), 1u);
  EXPECT_EQ(surface->configured[0].width, 1u);
  EXPECT_EQ(surface->configured[0].height, 1u);
  // 0x1 also becomes 1x1, which is already the current size, so nothing happens.
  EXPECT_FALSE(w.resize_surface(device, 0, 1));
  EXPECT_TRUE(w.resize_surface(device, 1024, 1));
  EXPECT_EQ(surface->configured.back().width, 1024u);
  // The stored configuration has to follow the surface, because the next resize is compared with
  // it.
  EXPECT_EQ(w.config->gpu.width, 1024u);
}

// A real swapchain on a window of the test's own X server, on lavapipe.
TEST(SurfaceXvfb, ConfigureAcquireResizeAndPresentTimes) {
  // Declared first and so destroyed last: the surface and the hook must be gone before the
  // connection to the X server closes.
  quarl_test::gpu::Xvfb x;
  ASSERT_TRUE(x.connection());
  const std::uint32_t window = x.window(64, 48);
  std::shared_ptr<gpu::Surface> surface = quarl_test::gpu::instance()->create_surface(
      {gpu::SurfaceTarget::Kind::xcb, x.connection(), window});
  std::string error;
  auto adapter = quarl_test::gpu::instance()->request_adapter({}, &error);
  ASSERT_TRUE(adapter) << error;
  const auto& device = quarl_test::gpu::device();
  const gpu::SurfaceCapabilities caps = adapter->surface_capabilities(*surface);
  TextureFormat first_srgb = TextureFormat::Bgra8Unorm;
  for (TextureFormat f : caps.formats) {
    // A format counts as sRGB when its linear twin is a different format; a linear format is its
    // own twin.
    if (quarl::window::linear_twin(f) != f) {
      first_srgb = f;
      break;
    }
  }
  auto config = quarl::window::surface_config(*surface, *adapter, 64, 48, false);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->gpu.format, first_srgb);
  auto blend = quarl::window::surface_config(*surface, *adapter, 64, 48, true);
  // This expects the surface to list the twin as well. Otherwise the format would stay sRGB and
  // the twin would be a view format.
  EXPECT_EQ(blend->gpu.format, quarl::window::linear_twin(first_srgb));
  ASSERT_EQ(quarl::window::configure(*surface, device, *config), std::nullopt);

  auto log = std::make_shared<quarl::frame::present_time::metal::Log>();
  log->attached(true);
  std::mutex mutex;
  std::condition_variable arrived;
  log->wake = true;
  log->wake_main = [&] {
    // Taking the mutex keeps the notification from falling between the waiter's check of latest
    // and its sleep, where it would be lost.
    std::lock_guard lock(mutex);
    arrived.notify_all();
  };
  // Attached after the wake callback is set, so no report meets a half-prepared log. It is also
  // declared after the mutex and the condition variable, so it is destroyed before them.
  auto hook = quarl::frame::present_time::metal::LayerHook::attach(surface, log);
  auto stats = std::make_shared<ss::Shared>();
  ss::SurfaceMeter meter("w", stats);
  auto queue = device->queue();
  const auto draw = [&](gpu::SurfaceTexture texture) { queue->present(std::move(texture)); };
  for (int i = 0; i < 3; ++i) {
    auto got = quarl::window::pacing::acquire(*surface, device, *config, 1, meter);
    ASSERT_TRUE(got) << int(got.error().kind);
    draw(std::move(*got));
  }
  {
    std::unique_lock lock(mutex);
    // The reports arrive at their own pace, so the test waits until the third image has a time
    // before it takes the log.
    arrived.wait(lock, [&] { return log->latest.load() == 3; });
  }
  quarl::frame::present_time::Taken taken;
  log->take(taken);
  ASSERT_EQ(taken.size(), 3u);
  for (std::size_t i = 0; i < taken.size(); ++i) {
    EXPECT_EQ(taken[i].first, i + 1);
    ASSERT_TRUE(taken[i].second);
    if (i > 0) {
      // Strictly later, not just equal: two images cannot share a present time here.
      EXPECT_GT(*taken[i].second, *taken[i - 1].second);
    }
  }

  // Unmapped: missed as occluded without asking the surface.
  x.set_mapped(window, false);
  auto hidden = quarl::window::pacing::acquire(*surface, device, *config, 1, meter);
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error().kind, Missed::occluded);
  // The window check counts a skipped frame; the occluded counter belongs to the surface's own
  // answer and stays at zero.
  EXPECT_EQ(ss::read(*stats).totals[ss::skipped_frames], 1u);
  EXPECT_EQ(ss::read(*stats).totals[ss::occluded], 0u);
  x.set_mapped(window, true);

  // Resized: outdated, reconfigured once, then a texture of the new size.
  x.resize(window, 80, 60);
  // The configuration was made for 64x48 and the test does not change it, yet the texture has the
  // window's new size.
  auto resized = quarl::window::pacing::acquire(*surface, device, *config, 1, meter);
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized->texture->size().width, 80u);
  EXPECT_EQ(resized->texture->size().height, 60u);
  EXPECT_EQ(ss::read(*stats).totals[ss::outdated], 1u);
  draw(std::move(*resized));
  // Waits for the submitted work to finish before the surface and the window are torn down.
  device->poll({.wait = true});
}

}  // namespace
