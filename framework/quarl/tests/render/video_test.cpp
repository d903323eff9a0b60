// The video-frame pipeline: placement as a table; imports, reuse, skipped surfaces, timing slots
// and the fatal misuses on the recording backend; and on lavapipe the colour bars and the eight
// orientations against numpy (video_reference.py), texel-exact copies and timing reports with
// GPU times.
#include "native_surface/pipeline.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gpu/recording.h"
#include "quarl_test/gpu/fixture.h"
#include "recorded_frames.h"
#include "render/offscreen.h"
#include "text/atlas.h"

namespace quarl::native_surface::pipeline {
namespace {

using gpu::TextureFormat;

// Every timing report a surface gets, waited for without sleeping.
struct Reports {
  // Guards `got`: a report may arrive on the pipeline's own thread while the test thread reads the
  // list.
  std::mutex mutex;
  std::condition_variable arrived;
  // Kept in arrival order and never cleared, so the count given to `wait_for` runs from the start
  // of the test, not from the previous wait.
  std::vector<FrameTiming> got;

  // Appends under the lock and notifies after releasing it, so a woken waiter does not run
  // straight into a mutex that is still held.
  void add(const FrameTiming& t) {
    {
      std::lock_guard lock(mutex);
      got.push_back(t);
    }
    arrived.notify_all();
  }
  // The callback captures `this`, so the `Reports` must outlive any report the surface can still
  // send. The tests declare it before the renderer, which makes it the last of the two to be
  // destroyed.
  void listen(NativeSurface& s) {
    s.set_on_report([this](const FrameTiming& t) { add(t); });
  }
  // Blocks until at least `n` reports have arrived in total and returns a copy of the whole list,
  // which may hold more than `n`. There is no timeout: a report that never comes hangs the test
  // instead of failing it.
  std::vector<FrameTiming> wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    // The predicate is checked before sleeping, so reports that arrived earlier count, and a
    // spurious wake-up goes back to waiting.
    arrived.wait(lock, [&] { return got.size() >= n; });
    return got;
  }
};

// Opaque white, four bytes a pixel with no row padding: `bgra(4, 2)` holds 32 bytes. The product
// is widened to `std::size_t` first, so it is not computed in 32 bits.
ByteFrame bgra(std::uint32_t w, std::uint32_t h) {
  return {
      .plane0 = std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255), .width = w, .height = h};
}

// Builds a `Frame` directly, without the checks of `push_bytes`. The pixels are zeros with an
// empty second plane; the placement table needs the size and orientation, and the orientation test
// writes its own colours over plane 0.
Frame frame_of(std::uint32_t w, std::uint32_t h, Orient orient = {}) {
  Frame f;
  f.content = Bytes{std::vector<std::uint8_t>(std::size_t{w} * h * 4), {}};
  f.width = w;
  f.height = h;
  f.orient = orient;
  return f;
}

// The surface is a handle whose copies share state. A test may therefore push a new frame or set
// the mirror flag on its own copy after building the draw, and the next `prepare` sees the change.
SurfaceDraw draw_of(NativeSurface s, quarl::Rect rect, std::uint32_t position = 0) {
  SurfaceDraw d;
  d.surface = std::move(s);
  d.rect = rect;
  d.position = position;
  return d;
}

// Each case starts from a fresh surface holding a valid 1x1 frame with serial 1 and then pushes
// serial 2, so the serial left in place tells whether the push took effect.
TEST(VideoSurface, PushedBytesAreCheckedBeforeTheyReplaceTheFrame) {
  struct Case {
    const char* name;
    ByteFrame frame;
    std::optional<std::string> error;
  };
  // Plane lengths are given apart from the dimensions, so a case can make them disagree.
  const auto planes = [](std::size_t a, std::size_t b, std::uint32_t w, std::uint32_t h,
                         PixelFormat format) {
    return ByteFrame{.plane0 = std::vector<std::uint8_t>(a),
                     .plane1 = std::vector<std::uint8_t>(b),
                     .width = w,
                     .height = h,
                     .format = format};
  };
  // BGRA needs w * h * 4 bytes and an empty second plane; NV12 needs w * h bytes of luma and half
  // as many of chroma, so 4x4 takes 16 and 8, and 7 is one short. The 16385-wide frame has the
  // right length, which leaves its size as the reason for refusal. The 641-wide one is wrong in
  // both parity and lengths, so its message shows which check runs first.
  const Case cases[] = {
      {"the widest BGRA frame", planes(16384 * 2 * 4, 0, 16384, 2, PixelFormat::Bgra),
       std::nullopt},
      {"the tallest NV12 frame", planes(2 * 16384, 16384, 2, 16384, PixelFormat::Nv12Video),
       std::nullopt},
      {"one pixel too wide", planes(16385 * 4, 0, 16385, 1, PixelFormat::Bgra),
       "video size must be 1..16384"},
      {"no rows", planes(0, 0, 4, 0, PixelFormat::Bgra), "video size must be 1..16384"},
      {"odd NV12 before its lengths", planes(1, 1, 641, 480, PixelFormat::Nv12Video),
       "NV12 requires even dimensions"},
      {"BGRA with a second plane", planes(16, 1, 2, 2, PixelFormat::Bgra),
       "video plane length does not match dimensions"},
      {"NV12 with a short chroma plane", planes(16, 7, 4, 4, PixelFormat::Nv12Full),
       "video plane length does not match dimensions"},
      {"NV12 as laid out", planes(16, 8, 4, 4, PixelFormat::Nv12Full), std::nullopt},
  };
  for (const Case& c : cases) {
    NativeSurface s;
    ASSERT_EQ(s.push_bytes(bgra(1, 1), 1), std::nullopt);
    EXPECT_EQ(s.push_bytes(c.frame, 2), c.error) << c.name;
    // A refused frame leaves the previous one in place.
    EXPECT_EQ(s.latest_mirrored()->first->serial, c.error ? 1u : 2u) << c.name;
  }
}

// Entries close to -1, 0 or 1 snap to a quarter turn or mirror; whatever does not fit one of those
// becomes the identity.
TEST(VideoSurface, OrientationsFromTransforms) {
  struct Case {
    std::array<double, 4> m;
    Orient want;
  };
  // The tolerance lies between two rows: 0.9995 is 0.0005 off and snaps to 1, while 0.995 is 0.005
  // off and the whole matrix falls back to the identity. A 45 degree turn, a zero matrix and a
  // scale of two fall back as well.
  const Case cases[] = {
      {{0, 1, -1, 0}, {0, 1, -1, 0}},
      {{0.9995, 0, 0, 1}, {1, 0, 0, 1}},
      {{0.7071, 0.7071, -0.7071, 0.7071}, {1, 0, 0, 1}},
      {{-1, 0, 0, 1}, {-1, 0, 0, 1}},
      {{0, 0.995, -1, 0}, {1, 0, 0, 1}},
      {{0, 0, 0, 0}, {1, 0, 0, 1}},
      {{2, 0, 0, 2}, {1, 0, 0, 1}},
      {{0, -1, -1, 0}, {0, -1, -1, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Orient::from_transform(c.m[0], c.m[1], c.m[2], c.m[3]), c.want)
        << c.m[0] << " " << c.m[1] << " " << c.m[2] << " " << c.m[3];
  }
}

// The callback sees reports in arrival order, 2 then 1, while `last_report` keeps serial 2. The
// counters still move for the report that is not stored: one without `completed` counts as
// pending, one with it as completed.
TEST(VideoSurface, AnOlderReportIsPassedOnButNotStored) {
  NativeSurface s;
  std::vector<std::uint64_t> seen;
  s.set_on_report([&](const FrameTiming& t) { seen.push_back(t.serial); });
  const Clock::time_point now = Clock::now();
  s.report({.submitted = now, .serial = 2});
  // Older both by serial and by submission time, yet it arrives second, as a late completion
  // would.
  s.report({.submitted = now - std::chrono::seconds(1), .completed = now, .serial = 1});
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{2, 1}));
  EXPECT_EQ(s.last_report()->serial, 2u);
  EXPECT_EQ(s.pending_reports(), 1u);
  EXPECT_EQ(s.completed_reports(), 1u);
}

// Checks the rectangle the whole image is laid over, which may reach outside the node when it is
// cropped, and whether the image lands unscaled on whole pixels so its texels can be copied
// without filtering.
TEST(VideoPlacement, FitAlignmentAndExactness) {
  using pixels::AxisAlign;
  using pixels::Fit;
  struct Case {
    const char* name;
    std::uint32_t w, h;
    Orient orient;
    quarl::Rect node;
    bool natural;
    Fit fit;
    AxisAlign align_x, align_y;
    quarl::Rect image;
    bool exact;
  };
  // A turn that swaps width and height: a 1920x1080 frame is placed as 1080x1920.
  const Orient quarter{0, 1, -1, 0};
  // Contain takes the smaller of the two scales and cover the larger. For 200x100 in a 100x100
  // node, cover picks max(0.5, 1) = 1, so the image stays 200 wide and centring puts it at (100 -
  // 200) / 2 = -50. For 4x4 in 5x4, contain picks min(1.25, 1) = 1, and the centred offset of 0.5
  // rounds to 1. An unscaled image is exact after rounding; a scale of 0.5, 1.5 or 2 is not.
  const Case cases[] = {
      {"a quarter-turned 1080p frame contained",
       1920,
       1080,
       quarter,
       {0, 0, 540, 960},
       false,
       Fit::Contain,
       AxisAlign::Centre,
       AxisAlign::Centre,
       {0, 0, 540, 960},
       false},
      {"the same unscaled on whole pixels",
       1920,
       1080,
       quarter,
       {10, 20, 1080, 1920},
       true,
       Fit::Contain,
       AxisAlign::Centre,
       AxisAlign::Centre,
       {10, 20, 1080, 1920},
       true},
      {"cover crops a wider frame about the centre",
       200,
       100,
       {},
       {0, 0, 100, 100},
       false,
       Fit::Cover,
       AxisAlign::Centre,
       AxisAlign::Centre,
       {-50, 0, 200, 100},
       true},
      {"cover at the start keeps the left edge",
       200,
       100,
       {},
       {0, 0, 100, 100},
       false,
       Fit::Cover,
       AxisAlign::Start,
       AxisAlign::Centre,
       {0, 0, 200, 100},
       true},
      {"contain at the end of a taller node",
       100,
       50,
       {},
       {0, 0, 100, 100},
       false,
       Fit::Contain,
       AxisAlign::Centre,
       AxisAlign::End,
       {0, 50, 100, 50},
       true},
      {"natural rounds halves away from zero",
       4,
       4,
       {},
       {10.5f, -2.5f, 5, 5},
       true,
       Fit::Contain,
       AxisAlign::Start,
       AxisAlign::Start,
       {11, -3, 4, 4},
       true},
      {"scaled by two is not exact",
       4,
       4,
       {},
       {0, 0, 8, 8},
       false,
       Fit::Contain,
       AxisAlign::Centre,
       AxisAlign::Centre,
       {0, 0, 8, 8},
       false},
      {"unscaled and centred on a half pixel rounds to the next",
       4,
       4,
       {},
       {0, 0, 5, 4},
       false,
       Fit::Contain,
       AxisAlign::Centre,
       AxisAlign::Centre,
       {1, 0, 4, 4},
       true},
      {"scaled to a fraction is not exact",
       4,
       4,
       {},
       {0, 0, 6, 6},
       false,
       Fit::Contain,
       AxisAlign::Centre,
       AxisAlign::Centre,
       {0, 0, 6, 6},
       false},
  };
  for (const Case& c : cases) {
    // An empty surface is enough here, because `place` gets the frame as its own argument.
    SurfaceDraw d = draw_of({}, c.node);
    d.natural = c.natural;
    d.fit = c.fit;
    d.align_x = c.align_x;
    d.align_y = c.align_y;
    const Placement p = place(d, frame_of(c.w, c.h, c.orient));
    EXPECT_EQ(p.image, c.image) << c.name;
    EXPECT_EQ(p.exact, c.exact) << c.name;
  }
}

// A recording device with its queue, and one whole frame's worth of calls in the order the
// renderer needs them. Nothing is rendered: tests read the log and decide through `finish` when
// submitted work counts as done.
struct Recorded {
  std::shared_ptr<gpu::recording::Device> device;
  std::shared_ptr<gpu::Queue> queue;
  // With the default features there is no `timestamp_query`, so frames go untimed; the slot test
  // passes that feature in.
  explicit Recorded(gpu::Features features = {}) {
    gpu::Limits limits = gpu::table_limits();
    // Lowered so that a small frame can cross the limit: 512 pixels wide fits and 513 does not.
    limits.max_texture_dimension_2d = 512;
    device = std::make_shared<gpu::recording::Device>(
        gpu::DeviceDescriptor{.required_features = features, .required_limits = limits});
    queue = device->queue();
  }
  // Draws every prepared entry in one pass and submits.
  std::uint64_t frame(SurfaceRenderer& r, std::span<const SurfaceDraw> draws) {
    // Must come first, since it fills `prepared()` and settles whether this frame has
    // `timestamp_writes()`, both used below.
    r.prepare(*device, *queue, draws, 64, 64);
    auto encoder = device->create_command_encoder();
    auto texture = device->create_texture({.size = {64, 64, 1},
                                           .format = TextureFormat::Rgba8UnormSrgb,
                                           .usage = gpu::texture_usage::render_attachment});
    {
      gpu::RenderPassDescriptor d;
      d.color_attachments.push_back(
          gpu::RenderPassColorAttachment{.view = texture->create_view({})});
      d.timestamp_writes = r.timestamp_writes();
      auto pass = encoder->begin_render_pass(d);
      // Indices run over the prepared entries, not over `draws`: a skipped surface has no entry,
      // so the two lists can differ in length.
      for (std::size_t i = 0; i < r.prepared().size(); ++i) {
        r.draw_blended(*pass, i, TextureFormat::Rgba8UnormSrgb, false);
      }
    }
    // Tells the renderer before `submit` whether a pass of this frame really carried its timestamp
    // writes.
    r.set_timestamps_written(r.timestamp_writes().has_value());
    // The index returned is what a test hands to `finish` to complete this frame.
    return r.submit(*queue, *encoder);
  }
};

// One surface is too wide and one holds a pixel buffer that this device cannot import. Each gets
// its own error text, while the third surface is still prepared and drawn.
TEST(VideoImport, TextureLimitAndPixelBuffersSkipOnlyTheirSurface) {
  Recorded rec;
  SurfaceRenderer r(rec.device, TextureFormat::Rgba8UnormSrgb);
  NativeSurface fits, wide, buffer;
  ASSERT_EQ(fits.push_bytes(bgra(512, 2), 1), std::nullopt);
  ASSERT_EQ(wide.push_bytes(bgra(513, 2), 1), std::nullopt);
  // Stands in for a platform pixel buffer; `alive()` shows whether a reference to it is still
  // held.
  quarl::platform::corevideo::PixelBufferObject stand_in;
  Frame held{PixelBuffer(&stand_in)};
  held.width = held.height = 2;
  buffer.replace(std::move(held));

  // The two failing surfaces come first, so the good one ends up at prepared index 0 while keeping
  // position 2. Position is taken from the draw, not from the index.
  const std::vector<SurfaceDraw> draws = {draw_of(wide, {0, 0, 8, 8}, 0),
                                          draw_of(buffer, {0, 0, 8, 8}, 1),
                                          draw_of(fits, {0, 0, 8, 8}, 2)};
  const std::uint64_t index = rec.frame(r, draws);
  EXPECT_EQ(wide.error(), "video dimensions exceed this GPU device's texture limit");
  EXPECT_EQ(buffer.error(), "NativeSurface needs a Metal device");
  EXPECT_EQ(fits.error(), std::nullopt);
  ASSERT_EQ(r.prepared().size(), 1u);
  EXPECT_EQ(r.prepared()[0].position, 2u);
  EXPECT_EQ(r.cached(), 1u);
  const auto log = rec.device->log();
  // One quad of four vertices and one instance: the skipped surfaces leave no draw behind.
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.ends_with(" pass draw 4 1 0 0"); }),
            1);

  // The failed surface keeps no planes of the pipeline's: its buffer goes with its frame.
  rec.device->finish(index);
  // Still alive after the GPU work is finished, because the surface holds its current frame. The
  // push below replaces that frame and drops the last reference.
  EXPECT_TRUE(stand_in.alive());
  ASSERT_EQ(buffer.push_bytes(bgra(2, 2), 2), std::nullopt);
  EXPECT_FALSE(stand_in.alive());
  // The next import succeeds and clears the text.
  rec.frame(r, draws);
  // `draws` holds handles to the same surfaces, so this second frame picks up the pushed bytes.
  // The 513-wide surface still fails, which leaves two entries.
  EXPECT_EQ(buffer.error(), std::nullopt);
  EXPECT_EQ(r.prepared().size(), 2u);
}

// BGRA lives in one texture; NV12 gets a full-size one-channel luma texture and a half-size
// two-channel chroma texture.
TEST(VideoImport, PlanesByFormat) {
  Recorded rec;
  SurfaceRenderer r(rec.device, TextureFormat::Rgba8UnormSrgb);
  NativeSurface a, b;
  ASSERT_EQ(a.push_bytes(bgra(4, 2), 1), std::nullopt);
  // For 8x4 the luma takes 32 bytes. The chroma is 4x2 texels of two bytes each, 16 bytes in all.
  ASSERT_EQ(b.push_bytes({.plane0 = std::vector<std::uint8_t>(8 * 4),
                          .plane1 = std::vector<std::uint8_t>(8 * 2),
                          .width = 8,
                          .height = 4,
                          .format = PixelFormat::Nv12Full},
                         1),
            std::nullopt);
  const std::vector<SurfaceDraw> draws = {draw_of(a, {0, 0, 4, 2}), draw_of(b, {0, 0, 8, 4})};
  r.prepare(*rec.device, *rec.queue, draws, 64, 64);
  const auto& p = r.prepared();
  ASSERT_EQ(p.size(), 2u);
  // A BGRA frame has one plane, and both slots refer to it, so `plane1` is set for either format.
  EXPECT_EQ(p[0].imported->plane0, p[0].imported->plane1);
  EXPECT_EQ(p[0].imported->plane0->format(), TextureFormat::Bgra8Unorm);
  EXPECT_EQ(p[1].imported->plane0->format(), TextureFormat::R8Unorm);
  EXPECT_EQ(p[1].imported->plane1->format(), TextureFormat::Rg8Unorm);
  EXPECT_EQ(p[1].imported->plane1->size().width, 4u);
  EXPECT_EQ(p[1].imported->plane1->size().height, 2u);
}

// Object identity shows what is reused: the uniform buffer and bind group stay the same while the
// frame does, even when the values written into the buffer change.
TEST(VideoPrepare, SameFrameReusesItsEntryAndANewFrameRebinds) {
  Recorded rec;
  SurfaceRenderer r(rec.device, TextureFormat::Rgba8UnormSrgb);
  NativeSurface s;
  ASSERT_EQ(s.push_bytes(bgra(4, 4), 1), std::nullopt);
  SurfaceDraw d = draw_of(s, {0, 0, 4, 4}, 3);
  d.opacity = 0.5f;
  r.prepare(*rec.device, *rec.queue, std::span(&d, 1), 64, 32);
  const auto uniforms = r.prepared()[0].uniforms;
  const auto group = r.prepared()[0].group;
  // The recording device lets the test read back the bytes `prepare` wrote. The draw's opacity of
  // 0.5 appears as the last value of `color`, and the last value of `sampling` is 0 while the
  // surface is not mirrored.
  Block block;
  std::memcpy(&block, uniforms->mapped_range(0, sizeof block).data(), sizeof block);
  EXPECT_EQ(block.viewport, (std::array<float, 4>{64, 32, 0, 0}));
  EXPECT_EQ(block.color, (std::array<float, 4>{0, 0, 0, 0.5f}));
  EXPECT_EQ(block.sampling, (std::array<float, 4>{1, 4, 4, 0}));
  EXPECT_EQ(block.orient, (std::array<float, 4>{1, 0, 0, 1}));

  // A target that is not sRGB leaves the frame's values undecoded; the entry is rewritten.
  r.set_encoded_target(true);
  s.set_mirrored(true);
  // The frame is unchanged, so the entry is kept, but its uniforms are written again: both the
  // encoded target and the mirror flag must take effect without a new push.
  r.prepare(*rec.device, *rec.queue, std::span(&d, 1), 64, 32);
  EXPECT_EQ(r.prepared()[0].uniforms, uniforms);
  EXPECT_EQ(r.prepared()[0].group, group);
  std::memcpy(&block, uniforms->mapped_range(0, sizeof block).data(), sizeof block);
  EXPECT_EQ(block.color[2], 2.0f);
  EXPECT_EQ(block.sampling[3], 1.0f);

  // Same size and format as before, so it is the new frame itself that calls for a new bind group.
  ASSERT_EQ(s.push_bytes(bgra(4, 4), 2), std::nullopt);
  r.prepare(*rec.device, *rec.queue, std::span(&d, 1), 64, 32);
  EXPECT_NE(r.prepared()[0].group, group);

  // A surface that stops appearing loses its planes.
  r.prepare(*rec.device, *rec.queue, {}, 64, 32);
  EXPECT_EQ(r.cached(), 0u);
  EXPECT_TRUE(r.prepared().empty());
}

// A frame reports once at submission, without `completed`, and once when the GPU is done. Until
// that second report the unfinished work must keep the frame's memory alive, even if the surface
// has moved on.
TEST(VideoTiming, WithoutTimestampsTwoReportsAndTheFrameLivesUntilTheSecond) {
  Reports reports;
  Recorded rec;
  // Held by pointer so the test can destroy the renderer before its end and look at what that
  // releases.
  auto r = std::make_unique<SurfaceRenderer>(rec.device, TextureFormat::Rgba8UnormSrgb);
  NativeSurface s;
  ASSERT_EQ(s.push_bytes(bgra(2, 2), 7), std::nullopt);
  // Weak, so the test can watch the frame's lifetime without prolonging it.
  const std::weak_ptr<const Frame> first = s.latest_mirrored()->first;
  std::atomic<bool> alive_at_completion = false;
  // The flag is set before `reports.add`, so once `wait_for(2)` returns its value is final. It is
  // atomic because this may run on the pipeline's thread.
  s.set_on_report([&](const FrameTiming& t) {
    if (t.completed) alive_at_completion = !first.expired();
    reports.add(t);
  });
  SurfaceDraw d = draw_of(s, {0, 0, 2, 2});
  const std::uint64_t index = rec.frame(*r, std::span(&d, 1));
  EXPECT_FALSE(r->timestamp_writes());
  auto got = reports.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].completed);
  EXPECT_EQ(got[0].serial, 7u);

  // A newer frame replaces the first everywhere but in the unfinished work.
  ASSERT_EQ(s.push_bytes(bgra(2, 2), 8), std::nullopt);
  // Moves the cached entry on to frame 8 as well; the pending submission is then what still holds
  // frame 7.
  r->prepare(*rec.device, *rec.queue, std::span(&d, 1), 64, 64);
  EXPECT_FALSE(first.expired());
  rec.device->finish(index);
  got = reports.wait_for(2);
  ASSERT_EQ(got.size(), 2u);
  ASSERT_TRUE(got[1].completed);
  EXPECT_GE(*got[1].completed, got[1].submitted);
  EXPECT_FALSE(got[1].gpu_start);
  EXPECT_FALSE(got[1].gpu_end);
  EXPECT_EQ(s.pending_reports(), 1u);
  EXPECT_EQ(s.completed_reports(), 1u);
  EXPECT_TRUE(alive_at_completion);
  // Dropping the pipeline ends and joins its thread, and the first frame is let go.
  r.reset();
  EXPECT_TRUE(first.expired());
}

// Each slot is a pair of timestamp queries, so eight slots span queries 0 to 15. A frame that
// finds them all in use is drawn and reported as usual, just without GPU times.
TEST(VideoTiming, AllEightSlotsInFlightLeaveAFrameUntimed) {
  Reports reports;
  Recorded rec(gpu::Features{}.add(gpu::Feature::timestamp_query));
  SurfaceRenderer r(rec.device, TextureFormat::Rgba8UnormSrgb);
  NativeSurface s;
  reports.listen(s);
  ASSERT_EQ(s.push_bytes(bgra(2, 2), 1), std::nullopt);
  SurfaceDraw d = draw_of(s, {0, 0, 2, 2});
  std::vector<std::uint32_t> bases;
  for (int i = 0; i < 8; ++i) {
    // Not finished on purpose: each slot must stay taken for the next frame to move on to another.
    rec.frame(r, std::span(&d, 1));
    ASSERT_TRUE(r.timestamp_writes()) << i;
    bases.push_back(*r.timestamp_writes()->beginning);
  }
  // Slots are handed out from the last to the first, each with its even query as the beginning:
  // slot 7 gives 14, slot 0 gives 0.
  EXPECT_EQ(bases, (std::vector<std::uint32_t>{14, 12, 10, 8, 6, 4, 2, 0}));
  const std::uint64_t last = rec.frame(r, std::span(&d, 1));
  EXPECT_FALSE(r.timestamp_writes());
  // Each timed frame's readback follows its completion; the recording resolves no ticks, so
  // the reports come without GPU times.
  rec.device->finish(last);
  // Nine submission reports plus at least one completion. Waiting here lets the pipeline react to
  // the finished frames before the test finishes whatever was submitted since.
  reports.wait_for(9 + 1);
  rec.device->finish(rec.device->last_submitted());
  // Nine frames with two reports each, the untimed ninth included.
  const auto got = reports.wait_for(18);
  for (const FrameTiming& t : got) EXPECT_FALSE(t.gpu_start);
  EXPECT_EQ(s.completed_reports(), 9u);
  // The slots are back: the next frame is timed again.
  rec.frame(r, std::span(&d, 1));
  EXPECT_TRUE(r.timestamp_writes());
  rec.device->finish(rec.device->last_submitted());
}

// Pipelines are made per target format, and the plus-lighter blend needs one of its own. Drawing
// without the right one must abort with a message that names what was not set up.
TEST(VideoDraw, MisusesAreFatal) {
  Recorded rec;
  SurfaceRenderer r(rec.device, TextureFormat::Rgba8UnormSrgb);
  NativeSurface s;
  ASSERT_EQ(s.push_bytes(bgra(2, 2), 1), std::nullopt);
  SurfaceDraw d = draw_of(s, {0, 0, 2, 2});
  r.prepare(*rec.device, *rec.queue, std::span(&d, 1), 8, 8);
  auto encoder = rec.device->create_command_encoder();
  // Differs from the format the renderer was constructed with, so no pipeline for it exists yet.
  auto texture = rec.device->create_texture({.size = {8, 8, 1},
                                             .format = TextureFormat::Rgba16Float,
                                             .usage = gpu::texture_usage::render_attachment});
  gpu::RenderPassDescriptor pd;
  pd.color_attachments.push_back(gpu::RenderPassColorAttachment{.view = texture->create_view({})});
  auto pass = encoder->begin_render_pass(pd);
  // The death test runs its statement in a child process, so the same renderer and pass remain
  // usable for the checks after it.
  EXPECT_DEATH(r.draw_blended(*pass, 0, TextureFormat::Rgba16Float, true),
               "prepared dissolve surface");
  EXPECT_DEATH(r.draw_blended(*pass, 0, TextureFormat::Rgba16Float, false),
               "SurfaceRenderer::add_format first");
  r.add_format(*rec.device, TextureFormat::Rgba16Float);
  r.add_plus_lighter(*rec.device, TextureFormat::Rgba16Float);
  // The two calls that were fatal now go through, each served by the pipeline added for it.
  r.draw_blended(*pass, 0, TextureFormat::Rgba16Float, true);
  r.draw_blended(*pass, 0, TextureFormat::Rgba16Float, false);
}

// The frame's draws and passes in order, a draw with a video pipeline named "video".
std::vector<std::string> sequence(const std::vector<std::string>& all,
                                  const std::vector<std::string>& frame) {
  // Built from the whole device log, not just the frame's part, because an object's number depends
  // on its position in the full log: a creation at index 0 is `pipeline1`.
  std::set<std::string> video;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Objects are numbered by their log line, from 1.
    if (all[i] == "create_render_pipeline video") video.insert(fmt::format("pipeline{}", i + 1));
  }
  std::vector<std::string> out;
  // Holds across draws until the next `set_pipeline`, since several draws may follow one pipeline
  // change.
  bool in_video = false;
  for (const std::string& line : frame) {
    if (const auto at = line.find("begin_render_pass 1 "); at != std::string::npos) {
      // 20 is the length of the text searched for, which leaves the rest of the line, such as
      // `frame`.
      out.push_back("pass " + line.substr(at + 20));
    } else if (const auto set = line.find("set_pipeline "); set != std::string::npos) {
      in_video = video.contains(line.substr(set + 13));
    } else if (const auto draw = line.find("pass draw "); draw != std::string::npos) {
      // Skipping five characters drops `pass ` and keeps the arguments, as in `draw 4 1 0 5`. A
      // video draw loses its arguments, since only its place in the order matters.
      out.push_back(in_video ? "video" : line.substr(draw + 5));
    }
  }
  return out;
}

// A surface at position p is drawn before list entry p. Inside a layer's range it goes into that
// layer's target; at the entry where the layer begins it goes into the frame, ahead of the layer.
TEST(VideoInterleave, SurfacesDrawAtTheirPositionsAndBeforeALayerThatBeginsThere) {
  render::RecordedFrames rig;
  const auto shape = [](float x) {
    render::Instance r;
    r.rect = {x, 0, 4, 4};
    r.fill = {1, 0, 0, 1};
    r.params = {0, render::kind::kRect, 0, 1};
    r.clip = render::as_vec(render::kUnclipped);
    return r;
  };
  render::Instance close;
  close.params.y = render::kind::kScopeEnd;
  // Indices matter here: 0 is a shape, 1 opens the layer, 2 and 3 are its shapes, 4 closes it and
  // 5 is a shape after it.
  const std::vector<render::Instance> list = {
      shape(0),
      render::Instance::begin_layer({10, 10, 20, 20}, render::kUnclipped, {.opacity = 0.5f}),
      shape(12),
      shape(14),
      close,
      shape(40)};
  std::vector<NativeSurface> surfaces(4);
  std::vector<SurfaceDraw> draws;
  // Position 0 is before everything, 1 is where the layer begins, 4 is still inside it just before
  // its close, and 6 equals the list's length, so it comes after everything.
  const std::uint32_t positions[] = {0, 1, 4, 6};
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(surfaces[i].push_bytes(bgra(2, 2), 1), std::nullopt);
    draws.push_back(draw_of(surfaces[i], {12, 12, 2, 2}, positions[i]));
  }
  rig.renderer.prepare_surfaces(rig.device, rig.device->queue(), draws, 64, 64);
  const auto frame = rig.record(list, 64, 64);
  // The group's pass comes first: instances 2 and 3 in one draw, then the surface at 4. The frame
  // then draws surface 0, instance 0, surface 1, the group, instance 5 and surface 6.
  EXPECT_EQ(sequence(rig.device->log(), frame),
            (std::vector<std::string>{"pass isolated group", "draw 4 2 0 2", "video", "pass frame",
                                      "video", "draw 4 1 0 0", "video", "draw 4 1 0 0",
                                      "draw 4 1 0 5", "video"}));
  // The surface inside the group draws into its target, placed at the group's origin.
  const auto& bounds = rig.renderer.layers().layers.at(0).bounds;
  std::array<float, 4> viewport;
  const auto* pipeline = rig.renderer.surface_pipeline();
  ASSERT_NE(pipeline, nullptr);
  // The first 16 bytes of the uniforms are the viewport, as size then origin. Entry 2 is the
  // surface at position 4, inside the group; entry 3 draws straight into the 64x64 frame, so its
  // origin is 0.
  std::memcpy(viewport.data(), pipeline->prepared().at(2).uniforms->mapped_range(0, 16).data(), 16);
  EXPECT_EQ(viewport, (std::array<float, 4>{bounds.w, bounds.h, bounds.x, bounds.y}));
  std::memcpy(viewport.data(), pipeline->prepared().at(3).uniforms->mapped_range(0, 16).data(), 16);
  EXPECT_EQ(viewport, (std::array<float, 4>{64, 64, 0, 0}));
}

// When a frame takes several passes, its beginning and end timestamps have to sit in different
// ones, so that the span measured covers them all.
TEST(VideoInterleave, TheFramesPassesAreTimedThroughThePipelinesSlot) {
  auto device = std::make_shared<gpu::recording::Device>(gpu::DeviceDescriptor{
      .required_features = gpu::Features{}.add(gpu::Feature::timestamp_query)});
  text::atlas::Atlas atlas;
  render::Renderer renderer(device, TextureFormat::Rgba8UnormSrgb);
  auto target = device->create_texture({.size = {64, 64, 1},
                                        .format = TextureFormat::Rgba8UnormSrgb,
                                        .usage = gpu::texture_usage::render_attachment});
  NativeSurface s;
  ASSERT_EQ(s.push_bytes(bgra(2, 2), 1), std::nullopt);
  const SurfaceDraw d = draw_of(s, {0, 0, 2, 2}, 0);
  // Renders and finishes one whole frame for `list`, with the surface at position 0, and returns
  // its passes as the log describes them.
  const auto passes = [&](std::span<const render::Instance> list) {
    // Marks where this frame's lines start, so passes of an earlier call are not returned again.
    const std::size_t from = device->log().size();
    renderer.prepare_surfaces(device, device->queue(), std::span(&d, 1), 64, 64);
    renderer.prepare(device, device->queue(), atlas, list, 64, 64);
    auto encoder = device->create_command_encoder();
    renderer.draw_load(*encoder, target->create_view({}), TextureFormat::Rgba8UnormSrgb,
                       gpu::LoadOp::clear, {}, std::nullopt);
    renderer.submit(*device->queue(), *encoder);
    device->finish(device->last_submitted());
    device->poll({});
    std::vector<std::string> out;
    const auto log = device->log();
    for (std::size_t i = from; i < log.size(); ++i) {
      if (const auto at = log[i].find("begin_render_pass 1 "); at != std::string::npos) {
        out.push_back(log[i].substr(at + 20));
      }
    }
    return out;
  };
  // With a single pass both queries of the slot, 14 and 15, are written by it.
  EXPECT_EQ(passes({}), (std::vector<std::string>{"frame timestamps 14 15"}));
  // With an isolated group the span starts at the group's pass.
  render::Instance shape;
  shape.rect = {10, 10, 4, 4};
  shape.fill = {1, 0, 0, 1};
  shape.params = {0, render::kind::kRect, 0, 1};
  shape.clip = render::as_vec(render::kUnclipped);
  render::Instance close;
  close.params.y = render::kind::kScopeEnd;
  const std::vector<render::Instance> grouped = {
      render::Instance::begin_layer({10, 10, 20, 20}, render::kUnclipped, {.opacity = 0.5f}), shape,
      shape, close};
  // The next slot's pair is split: the group's pass writes only the beginning, 12, and the frame's
  // pass only the end, 13.
  EXPECT_EQ(passes(grouped),
            (std::vector<std::string>{"isolated group timestamps 12 -", "frame timestamps - 13"}));
}

// --- lavapipe ---

using quarl_test::gpu::device;

// Runs the numpy script and returns its output line by line, newlines included. If the pipe cannot
// be opened the result is empty, which the callers' checks on the line count catch; a failing
// script is caught by its exit status. A line must stay under 4096 characters, or it would come
// back in pieces.
std::vector<std::string> reference(const char* mode) {
  const std::string command = std::string("/usr/bin/python3 ") + OCULET_SOURCE_DIR +
                              "/framework/quarl/tests/render/video_reference.py " + mode;
  FILE* pipe = ::popen(command.c_str(), "r");
  std::vector<std::string> lines;
  if (!pipe) return lines;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) lines.emplace_back(buffer);
  EXPECT_EQ(::pclose(pipe), 0);
  return lines;
}

// Splits a line into groups of integers at each `:` that stands alone between spaces: `0 1 : 5 6`
// gives {0, 1} and {5, 6}. It starts with one group, so two colons make three. `std::stoi` throws
// on a word that does not begin with a number.
std::vector<std::vector<int>> fields(const std::string& line) {
  std::vector<std::vector<int>> out(1);
  std::istringstream in(line);
  std::string word;
  while (in >> word) {
    if (word == ":") {
      out.emplace_back();
    } else {
      out.back().push_back(std::stoi(word));
    }
  }
  return out;
}

// On these formats the GPU encodes to sRGB when writing; `drawn` tells the renderer when the
// target does not.
bool is_srgb(TextureFormat f) {
  return f == TextureFormat::Rgba8UnormSrgb || f == TextureFormat::Bgra8UnormSrgb;
}

// Draws `draws` into a cleared w x h target of `format` and reads it back as RGBA bytes.
std::vector<std::uint8_t> drawn(SurfaceRenderer& r, std::span<const SurfaceDraw> draws,
                                std::uint32_t w, std::uint32_t h, TextureFormat format) {
  gpu::Device& d = *device();
  auto queue = d.queue();
  render::Offscreen out = render::Offscreen::with_format(d, w, h, format);
  // Has to precede `prepare`, which writes the setting into the uniforms.
  r.set_encoded_target(!is_srgb(format));
  r.prepare(d, *queue, draws, w, h);
  auto encoder = d.create_command_encoder();
  {
    gpu::RenderPassDescriptor pd;
    pd.color_attachments.push_back(gpu::RenderPassColorAttachment{.view = out.view});
    pd.timestamp_writes = r.timestamp_writes();
    auto pass = encoder->begin_render_pass(pd);
    for (std::size_t i = 0; i < r.prepared().size(); ++i) r.draw_blended(*pass, i, format, false);
  }
  r.set_timestamps_written(r.timestamp_writes().has_value());
  out.copy_to(*encoder, out.readback);
  r.submit(*queue, *encoder);
  // The completion thread may be the one that runs the callback.
  std::promise<void> mapped;
  // The callback refers to the local `mapped`, so the wait below also keeps that promise alive
  // until the callback has run.
  out.readback->map_async(gpu::MapMode::read, 0, out.readback->size(), [&] { mapped.set_value(); });
  d.poll({.wait = true});
  mapped.get_future().wait();
  std::vector<std::uint8_t> pixels;
  for (std::uint32_t y = 0; y < h; ++y) {
    // Rows in the readback buffer are `bytes_per_row` apart, which may exceed the `w * 4` bytes of
    // pixels, so each row is fetched at its own offset.
    auto row = out.readback->mapped_range(std::uint64_t{y} * out.bytes_per_row, w * 4);
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto* t = reinterpret_cast<const std::uint8_t*>(row.data()) + x * 4;
      // Red and blue swap places in a BGRA target; swapping them back lets callers compare RGBA
      // whatever the format.
      const bool bgr = format == TextureFormat::Bgra8Unorm;
      pixels.insert(pixels.end(), {bgr ? t[2] : t[0], t[1], bgr ? t[0] : t[2], t[3]});
    }
  }
  out.readback->unmap();
  return pixels;
}

// Each reference line has three groups: format, matrix, transfer and an sRGB-target flag; then the
// source values per bar; then the expected RGB per bar.
TEST(VideoPixels, ColourBarsMatchTheReference) {
  const auto lines = reference("bars");
  ASSERT_EQ(lines.size(), 10u);
  SurfaceRenderer r(device(), TextureFormat::Rgba8UnormSrgb);
  r.add_format(*device(), TextureFormat::Bgra8Unorm);
  // Eight bars of eight pixels make a 64x4 frame. The bar width is even, so no 2x2 chroma block
  // straddles two bars.
  constexpr std::uint32_t kBar = 8, kW = 8 * kBar, kH = 4;
  for (const std::string& line : lines) {
    const auto f = fields(line);
    ASSERT_EQ(f.size(), 3u) << line;
    const int format = f[0][0], matrix = f[0][1], transfer = f[0][2];
    const TextureFormat target =
        f[0][3] ? TextureFormat::Rgba8UnormSrgb : TextureFormat::Bgra8Unorm;
    ByteFrame frame{.width = kW, .height = kH};
    // The script's numbers are cast straight to the enums, so the values on both sides must stay
    // in step.
    frame.matrix = static_cast<quarl::native_surface::Matrix>(matrix);
    frame.transfer = static_cast<quarl::native_surface::Transfer>(transfer);
    frame.format = static_cast<PixelFormat>(format);
    for (std::uint32_t y = 0; y < kH; ++y) {
      for (std::uint32_t x = 0; x < kW; ++x) {
        const std::size_t bar = x / kBar;
        // BGRA lines give four values a bar; the NV12 formats give three, one luma and a chroma
        // pair.
        if (format == 0) {
          for (int k = 0; k < 4; ++k) frame.plane0.push_back(f[1][bar * 4 + k]);
        } else {
          frame.plane0.push_back(f[1][bar * 3]);
          // One chroma pair per 2x2 block, taken at its top-left pixel: 32 * 2 pairs, or 128
          // bytes, half of the 256 luma bytes.
          if (y % 2 == 0 && x % 2 == 0) {
            frame.plane1.push_back(f[1][bar * 3 + 1]);
            frame.plane1.push_back(f[1][bar * 3 + 2]);
          }
        }
      }
    }
    NativeSurface s;
    ASSERT_EQ(s.push_bytes(std::move(frame), 1), std::nullopt) << line;
    SurfaceDraw d = draw_of(s, {0, 0, kW, kH});
    const auto pixels = drawn(r, std::span(&d, 1), kW, kH, target);
    for (std::uint32_t y = 0; y < kH; ++y) {
      for (std::uint32_t x = 0; x < kW; ++x) {
        const std::size_t bar = x / kBar;
        for (int k = 0; k < 3; ++k) {
          // Two steps of slack in 8 bits absorb rounding differences between the shader and the
          // script.
          EXPECT_NEAR(pixels[(y * kW + x) * 4 + k], f[2][bar * 3 + k], 2)
              << line << " bar " << bar << " channel " << k;
        }
        EXPECT_EQ(pixels[(y * kW + x) * 4 + 3], 255);
      }
    }
  }
}

// Each reference line gives the four orientation entries and a mirror flag, then the rows and
// columns of the result, then the source pixel number expected at each place. Sixteen lines pair
// the eight orientations with the mirror off and on.
TEST(VideoPixels, OrientationsAndMirrorsMatchNumpy) {
  const auto lines = reference("orient");
  ASSERT_EQ(lines.size(), 16u);
  SurfaceRenderer r(device(), TextureFormat::Rgba8Unorm);
  // Six colours, numbered as the reference numbers the frame's pixels (BGRA bytes).
  const std::array<std::array<std::uint8_t, 4>, 6> colours{{{10, 20, 30, 255},
                                                            {40, 50, 60, 255},
                                                            {70, 80, 90, 255},
                                                            {100, 110, 120, 255},
                                                            {130, 140, 150, 255},
                                                            {160, 170, 180, 255}}};
  for (const std::string& line : lines) {
    const auto f = fields(line);
    const Orient orient{static_cast<std::int8_t>(f[0][0]), static_cast<std::int8_t>(f[0][1]),
                        static_cast<std::int8_t>(f[0][2]), static_cast<std::int8_t>(f[0][3])};
    const auto rows = static_cast<std::uint32_t>(f[1][0]);
    const auto cols = static_cast<std::uint32_t>(f[1][1]);
    // Three by two with six different colours, so a wrong turn or flip shows up as a wrong size or
    // a misplaced colour.
    Frame frame = frame_of(3, 2, orient);
    auto& plane = std::get<Bytes>(frame.content).plane0;
    for (std::size_t i = 0; i < 6; ++i) std::copy_n(colours[i].begin(), 4, plane.begin() + i * 4);
    NativeSurface s;
    s.replace(std::move(frame));
    s.set_mirrored(f[0][4] != 0);
    // One pixel of margin: outside the image nothing is drawn.
    SurfaceDraw d = draw_of(s, {1, 1, static_cast<float>(cols), static_cast<float>(rows)});
    // Unscaled on whole pixels, so colours arrive unfiltered and can be compared for equality.
    d.natural = true;
    const auto pixels = drawn(r, std::span(&d, 1), cols + 2, rows + 2, TextureFormat::Rgba8Unorm);
    for (std::uint32_t y = 0; y < rows + 2; ++y) {
      for (std::uint32_t x = 0; x < cols + 2; ++x) {
        const std::uint8_t* got = &pixels[(y * (cols + 2) + x) * 4];
        // Stays all zero in the margin, matching the cleared target.
        std::array<std::uint8_t, 4> want{};
        if (x >= 1 && y >= 1 && x <= cols && y <= rows) {
          // The margin shifts the image by one, hence the `- 1` on both axes before the lookup.
          // Colours are stored as BGRA and read back as RGBA, so {10, 20, 30, 255} is expected as
          // {30, 20, 10, 255}.
          const auto& c = colours[f[2][(y - 1) * cols + (x - 1)]];
          want = {c[2], c[1], c[0], c[3]};
        }
        EXPECT_EQ((std::array<std::uint8_t, 4>{got[0], got[1], got[2], got[3]}), want)
            << line << " at " << x << "," << y;
      }
    }
  }
}

// An unscaled image on whole pixels must reach the target without filtering or rounding, so this
// compares for equality, with no tolerance.
TEST(VideoPixels, ExactModeCopiesTexelsByteForByte) {
  SurfaceRenderer r(device(), TextureFormat::Rgba8Unorm);
  constexpr std::uint32_t kW = 7, kH = 5;
  ByteFrame frame{.width = kW, .height = kH};
  // A fixed seed gives the same noise on each run. The unsigned arithmetic wraps by definition,
  // and bits 16 to 23 are used for each byte.
  std::uint32_t seed = 12345;
  for (std::uint32_t i = 0; i < kW * kH; ++i) {
    for (int k = 0; k < 3; ++k) {
      seed = seed * 1103515245 + 12345;
      frame.plane0.push_back(static_cast<std::uint8_t>(seed >> 16));
    }
    // Opaque, so blending leaves the colour bytes as they are.
    frame.plane0.push_back(255);
  }
  // Copied now because the frame is moved into the surface below.
  const auto bytes = frame.plane0;
  NativeSurface s;
  ASSERT_EQ(s.push_bytes(std::move(frame), 1), std::nullopt);
  SurfaceDraw d = draw_of(s, {3, 2, kW, kH});
  d.natural = true;
  const auto pixels = drawn(r, std::span(&d, 1), 12, 8, TextureFormat::Rgba8Unorm);
  for (std::uint32_t y = 0; y < kH; ++y) {
    for (std::uint32_t x = 0; x < kW; ++x) {
      // The image sits at (3, 2) in a target 12 pixels wide, so its first pixel is at byte (2 * 12
      // + 3) * 4 = 108.
      const std::uint8_t* got = &pixels[((y + 2) * 12 + x + 3) * 4];
      const std::uint8_t* want = &bytes[(y * kW + x) * 4];
      EXPECT_EQ((std::array<int, 3>{got[0], got[1], got[2]}),
                (std::array<int, 3>{want[2], want[1], want[0]}))
          << x << "," << y;
    }
  }
}

// Runs on a real device, where timestamps resolve, so the completion report carries a GPU start
// and end as well as the CPU times.
TEST(VideoPixels, ADrawnFrameReportsGpuTimesAtCompletion) {
  Reports reports;
  SurfaceRenderer r(device(), TextureFormat::Rgba8UnormSrgb);
  // Asserted, not skipped: without the feature the GPU times checked below could not be reported.
  ASSERT_TRUE(device()->features().has(gpu::Feature::timestamp_query));
  NativeSurface s;
  reports.listen(s);
  ASSERT_EQ(s.push_bytes(bgra(4, 4), 3), std::nullopt);
  SurfaceDraw d = draw_of(s, {0, 0, 4, 4});
  drawn(r, std::span(&d, 1), 4, 4, TextureFormat::Rgba8UnormSrgb);
  // `drawn` waits for the pixels, not for the reports, so the completion report may still be on
  // its way.
  const auto got = reports.wait_for(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].completed);
  EXPECT_FALSE(got[0].gpu_start);
  ASSERT_TRUE(got[1].completed);
  ASSERT_TRUE(got[1].gpu_start);
  ASSERT_TRUE(got[1].gpu_end);
  // Equality is allowed, as a tiny pass may begin and end on the same tick.
  EXPECT_GE(*got[1].gpu_end, *got[1].gpu_start);
  EXPECT_EQ(got[1].serial, 3u);
}

}  // namespace
}  // namespace quarl::native_surface::pipeline
