// Native surfaces: byte frames and platform pixel buffers checked and published with their exact
// failure texts, orientations from transforms, timing reports, and videos pulled by the build.
#include "native_surface/surface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "el/el.h"
#include "live/source.h"
#include "platform/corevideo/pixel_buffer.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/settled.h"
#include "quarl_test/video_backend.h"
#include "render/instance.h"
#include "runtime/focus/elements.h"
#include "runtime/state/window.h"
#include "video/video.h"

namespace native_surface_test {

namespace cv = quarl::platform::corevideo;
using quarl::native_surface::ByteFrame;
using quarl::native_surface::Matrix;
using quarl::native_surface::NativeSurface;
using quarl::native_surface::Orient;
using quarl::native_surface::PixelBuffer;
using quarl::native_surface::PixelFormat;
using quarl::native_surface::Transfer;
using quarl::native_surface::macos::PixelBufferInfo;

// Takes the plane lengths separately from the dimensions, so a case can pass lengths that do not
// fit them. The planes hold different bytes, 1 and 2, and both colour tags are BT.709.
ByteFrame planes(std::uint32_t w, std::uint32_t h, PixelFormat format, std::size_t len0,
                 std::size_t len1) {
  return {std::vector<std::uint8_t>(len0, 1),
          std::vector<std::uint8_t>(len1, 2),
          w,
          h,
          Matrix::Bt709,
          Transfer::Bt709,
          format};
}

TEST(NativeSurface, ByteFramesAreCheckedBeforeTheyArePublished) {
  struct Case {
    std::string name;
    ByteFrame frame;
    std::optional<std::string> error;
  };
  // The checks run in this order and the first that fails gives the text: a 2 x 0 NV12 frame
  // reports the size, and 641 x 480 with wrong lengths reports the odd width.
  const std::string size = "video size must be 1..16384";
  const std::string even = "NV12 requires even dimensions";
  const std::string length = "video plane length does not match dimensions";
  // BGRA needs width * height * 4 bytes in the first plane and nothing in the second, so 2 x 2
  // takes 16 and 15 is refused. NV12 needs width * height bytes, then half as many: 640 x 480
  // takes 307200 and 153600. The limit of 16384 is itself allowed.
  std::vector<Case> cases;
  cases.push_back(
      {"BGRA 16384 wide", planes(16384, 2, PixelFormat::Bgra, 16384 * 2 * 4, 0), std::nullopt});
  cases.push_back(
      {"BGRA 16384 high", planes(1, 16384, PixelFormat::Bgra, 16384 * 4, 0), std::nullopt});
  cases.push_back({"16385 wide", planes(16385, 2, PixelFormat::Bgra, 16385 * 2 * 4, 0), size});
  cases.push_back({"16385 high", planes(2, 16385, PixelFormat::Bgra, 16385 * 2 * 4, 0), size});
  cases.push_back({"0 wide", planes(0, 2, PixelFormat::Bgra, 0, 0), size});
  cases.push_back({"0 high", planes(2, 0, PixelFormat::Nv12Video, 0, 0), size});
  cases.push_back(
      {"NV12 641 x 480, lengths wrong too", planes(641, 480, PixelFormat::Nv12Video, 3, 3), even});
  cases.push_back(
      {"NV12 640 x 481", planes(640, 481, PixelFormat::Nv12Full, 640 * 481, 640 * 481 / 2), even});
  cases.push_back({"NV12 640 x 480", planes(640, 480, PixelFormat::Nv12Video, 640 * 480, 640 * 240),
                   std::nullopt});
  cases.push_back({"NV12 full range", planes(2, 2, PixelFormat::Nv12Full, 4, 2), std::nullopt});
  cases.push_back({"NV12 short chroma", planes(2, 2, PixelFormat::Nv12Video, 4, 1), length});
  cases.push_back({"BGRA with a second plane", planes(2, 2, PixelFormat::Bgra, 16, 1), length});
  cases.push_back({"BGRA one byte short", planes(2, 2, PixelFormat::Bgra, 15, 0), length});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    NativeSurface s;
    // Publishes a good frame with serial 7 first, so that a refused push can be seen to leave it
    // in place.
    ASSERT_EQ(s.push_bytes(planes(2, 2, PixelFormat::Bgra, 16, 0), 7), std::nullopt);
    // Read before the push, because the frame is moved from there and its fields should not be
    // relied on afterwards.
    const auto w = c.frame.width, h = c.frame.height;
    const auto format = c.frame.format;
    EXPECT_EQ(s.push_bytes(std::move(c.frame), 8), c.error);
    const auto latest = s.latest_mirrored();
    ASSERT_TRUE(latest);
    // Refers into the frame that latest holds, so it is good only while latest lives.
    const quarl::native_surface::Frame& f = *latest->first;
    if (c.error) {
      EXPECT_EQ(f.serial, 7u);  // the previous frame stays
      continue;
    }
    EXPECT_EQ(f.serial, 8u);
    EXPECT_EQ(f.width, w);
    EXPECT_EQ(f.height, h);
    EXPECT_EQ(f.format, format);
    // Byte frames carry no transform, so they are published with the default orientation.
    EXPECT_EQ(f.orient, Orient{});
  }
}

// A stand-in buffer: NV12 with two planes unless asked otherwise.
struct StandIn {
  cv::PixelBufferObject object;
  // The surface is given the address of this object and not a copy, so a StandIn has to be
  // declared before the surface that takes it and thereby outlive it.
  StandIn(std::uint32_t format, std::uint32_t w, std::uint32_t h, std::uint32_t planes = 2,
          std::optional<std::string> matrix = std::nullopt,
          std::optional<std::string> transfer = std::nullopt) {
    object.format = format;
    object.width = w;
    object.height = h;
    object.planes = planes;
    object.matrix = std::move(matrix);
    object.transfer = std::move(transfer);
  }
};

TEST(NativeSurface, PixelBuffersAreDescribedOrRefusedWithTheirTexts) {
  // Either info is set and the push must succeed with exactly those values, or it is empty and
  // error holds the expected text.
  struct Case {
    std::string name;
    std::uint32_t format, w, h, planes;
    std::optional<std::string> matrix, transfer;
    std::optional<PixelBufferInfo> info;
    std::string error;
  };
  const std::string m601(cv::kMatrix601), m709(cv::kMatrix709), srgb(cv::kTransferSrgb),
      t709(cv::kTransfer709);
  // Without attachments the matrix follows the height (576 lines give BT.601, 720 give BT.709) and
  // the transfer follows the format (BGRA gives sRGB, NV12 gives BT.709). An attachment overrides
  // its default, as in the 1080-line case tagged BT.601. An unknown attachment is refused, not
  // replaced by the default. The format code is printed as hex with the first letter in the top
  // byte: 'y' is 79, so 'yuvs' reads 79757673. BGRA may have odd sizes.
  const std::vector<Case> cases = {
      {"'yuvs'",
       cv::fourcc("yuvs"),
       4,
       4,
       1,
       {},
       {},
       {},
       "unsupported CVPixelBuffer format 0x79757673; use BGRA, 420v or 420f"},
      {"0 wide", cv::kFormatBGRA, 0, 4, 1, {}, {}, {}, "invalid video dimensions"},
      {"16385 high", cv::kFormat420v, 4, 16385, 2, {}, {}, {}, "invalid video dimensions"},
      {"NV12 odd",
       cv::kFormat420f,
       5,
       4,
       2,
       {},
       {},
       {},
       "NV12 requires two planes and even dimensions"},
      {"NV12 one plane",
       cv::kFormat420v,
       4,
       4,
       1,
       {},
       {},
       {},
       "NV12 requires two planes and even dimensions"},
      {"BGRA odd, one plane",
       cv::kFormatBGRA,
       5,
       3,
       1,
       {},
       {},
       PixelBufferInfo{5, 3, PixelFormat::Bgra, Matrix::Bt601, Transfer::Srgb},
       ""},
      {"576 lines: BT.601",
       cv::kFormat420v,
       720,
       576,
       2,
       {},
       {},
       PixelBufferInfo{720, 576, PixelFormat::Nv12Video, Matrix::Bt601, Transfer::Bt709},
       ""},
      {"720 lines: BT.709",
       cv::kFormat420f,
       1280,
       720,
       2,
       {},
       {},
       PixelBufferInfo{1280, 720, PixelFormat::Nv12Full, Matrix::Bt709, Transfer::Bt709},
       ""},
      {"BGRA defaults to sRGB",
       cv::kFormatBGRA,
       1280,
       720,
       1,
       {},
       {},
       PixelBufferInfo{1280, 720, PixelFormat::Bgra, Matrix::Bt709, Transfer::Srgb},
       ""},
      {"attachments win", cv::kFormat420v, 1920, 1080, 2, m601, srgb,
       PixelBufferInfo{1920, 1080, PixelFormat::Nv12Video, Matrix::Bt601, Transfer::Srgb}, ""},
      {"BT.709 attachments", cv::kFormatBGRA, 8, 8, 1, m709, t709,
       PixelBufferInfo{8, 8, PixelFormat::Bgra, Matrix::Bt709, Transfer::Bt709}, ""},
      {"another matrix",
       cv::kFormat420v,
       8,
       8,
       2,
       std::string("SMPTE_240M_1995"),
       {},
       {},
       "unsupported YCbCr matrix; use BT.601 or BT.709"},
      {"HDR",
       cv::kFormat420v,
       8,
       8,
       2,
       {},
       std::string("SMPTE_ST_2084_PQ"),
       {},
       "unsupported transfer function; use sRGB or BT.709 (HDR is not supported)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared ahead of the surface, so the surface lets go of the buffer before the object is
    // destroyed.
    StandIn buffer(c.format, c.w, c.h, c.planes, c.matrix, c.transfer);
    NativeSurface s;
    // Serial 1 marks the earlier frame, which must still be the latest after a refused buffer.
    ASSERT_EQ(s.push_bytes(planes(2, 2, PixelFormat::Bgra, 16, 0), 1), std::nullopt);
    // The temporary PixelBuffer hands its retain over with the call. On refusal nobody is left
    // holding it; on success the published frame does.
    const std::optional<std::string> got =
        s.push_oriented(PixelBuffer(&buffer.object), 5, Orient{0, 1, -1, 0});
    // Every attachment copied was released again, whatever the outcome.
    EXPECT_EQ(buffer.object.attachments_copied.load(), buffer.object.attachments_released.load());
    auto latest = s.latest_mirrored();
    ASSERT_TRUE(latest);
    if (!c.info) {
      EXPECT_EQ(got, c.error);
      EXPECT_FALSE(buffer.object.alive());  // the handed-over retain was let go
      EXPECT_EQ(latest->first->serial, 1u);
      continue;
    }
    ASSERT_EQ(got, std::nullopt);
    const quarl::native_surface::Frame& f = *latest->first;
    // Rebuilds the description from the published frame, which checks that the values derived from
    // the buffer reach the frame unchanged.
    EXPECT_EQ((PixelBufferInfo{f.width, f.height, f.format, f.matrix, f.transfer}), *c.info);
    EXPECT_EQ(f.orient, (Orient{0, 1, -1, 0}));
    EXPECT_TRUE(std::holds_alternative<PixelBuffer>(f.content));
    EXPECT_TRUE(buffer.object.alive());
    // This copy of the frame also holds the buffer, so it must go before the check below can see
    // the surface release it. From here on f refers to nothing usable.
    latest.reset();
    // A next frame releases the buffer, outside the surface's lock.
    ASSERT_EQ(s.push_bytes(planes(2, 2, PixelFormat::Bgra, 16, 0), 6), std::nullopt);
    EXPECT_FALSE(buffer.object.alive());
  }
}

TEST(NativeSurface, OrientationsFromTransforms) {
  struct Case {
    double a, b, c, d;
    Orient want;
  };
  // Each entry may be slightly off 0, 1 or -1: 0.9995 and -1.0004 are rounded, while 0.995 is too
  // far away and gives the default Orient. Quarter turns, half turns and mirrors are kept; a 45
  // degree turn, a scale of 2, a shear and the zero matrix all fall back to the default.
  const std::vector<Case> cases = {
      {0, 1, -1, 0, {0, 1, -1, 0}},
      {0.9995, 0, 0, 1, {1, 0, 0, 1}},
      {0.7071, 0.7071, -0.7071, 0.7071, {}},
      {-1, 0, 0, 1, {-1, 0, 0, 1}},
      {0, 0.995, -1, 0, {}},
      {0, 0, 0, 0, {}},
      {2, 0, 0, 2, {}},
      {-1, 0, 0, -1, {-1, 0, 0, -1}},
      {0, -1.0004, -1, 0, {0, -1, -1, 0}},
      {1, 1, 0, 1, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Orient::from_transform(c.a, c.b, c.c, c.d), c.want)
        << c.a << " " << c.b << " " << c.c << " " << c.d;
  }
}

TEST(NativeSurface, AnOlderReportIsPassedOnButNotStored) {
  NativeSurface s;
  std::vector<std::uint64_t> heard;
  // The callback hears reports in the order they arrive, without sorting or dropping by serial, so
  // it gets 2 and then 1.
  s.set_on_report([&](const quarl::native_surface::FrameTiming& t) { heard.push_back(t.serial); });
  const auto now = quarl::native_surface::Clock::now();
  s.report({.submitted = now, .serial = 2});
  // This report has the lower serial and an earlier submit time. It carries a completion time, so
  // it counts as completed, while the report for serial 2, which has none, counts as pending.
  s.report({.submitted = now - std::chrono::milliseconds(5), .completed = now, .serial = 1});
  EXPECT_EQ(heard, (std::vector<std::uint64_t>{2, 1}));
  // A late report for an older frame must not replace the newer one, or a reader of last_report
  // would see time run backwards.
  EXPECT_EQ(s.last_report()->serial, 2u);
  EXPECT_EQ(s.pending_reports(), 1u);
  EXPECT_EQ(s.completed_reports(), 1u);
}

TEST(NativeSurface, PullingWithoutAVideoTouchesNothing) {
  NativeSurface s;
  EXPECT_EQ(s.video(), nullptr);
  // With no video there is no version to return, so the result is empty and not a pair of zeros. A
  // null wake is accepted as well.
  EXPECT_EQ(s.pull_video(1.0, nullptr), std::nullopt);
  EXPECT_FALSE(s.latest_mirrored());

  // With one: its version and whether it plays; the wake kept once while it lives.
  auto backend = quarl_test::VideoBackend::make();
  backend->add("clip", quarl_test::VideoBackend::clip(60, 1.0 / 30));
  auto video = backend->video("clip");
  s.set_video(video);
  auto wake = quarl::live::Wake::create([] {});
  // The pair holds the version and whether the video plays. It was never started, so the second
  // value is false, and the later pull finds no newer picture and stays at version 1.
  EXPECT_EQ(s.pull_video(0.5, wake), (std::pair<std::uint64_t, bool>{1, false}));
  EXPECT_EQ(s.pull_video(0.51, wake), (std::pair<std::uint64_t, bool>{1, false}));
  // Both pulls passed the same wake, which must be registered once; a second entry would wake the
  // window twice for one frame.
  EXPECT_EQ(video->windows(), 1u);
  const auto latest = s.latest_mirrored();
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->first->serial, 1u);
  // Drops the test's own reference. The count reaching 0 below shows that the video does not keep
  // a wake alive, so a closed window is forgotten without having to unregister.
  wake.reset();
  EXPECT_EQ(s.pull_video(1.0, nullptr).value().first, 1u);
  EXPECT_EQ(video->windows(), 0u);
}

TEST(NativeSurface, TheBuildListsEachShownVideoAtItsPlaceInTheDrawList) {
  // Declared before the Settled window because its build function captures them by reference and
  // runs again on each later build.
  NativeSurface first, hidden;
  auto backend = quarl_test::VideoBackend::make();
  backend->add("clip", quarl_test::VideoBackend::clip(20, 0.1, 8, 4));
  auto video = backend->video("clip");
  first.set_video(video);
  quarl_test::Settled s(
      [&] {
        // At scale 2 these 20 x 10 points become the 40 x 20 rect expected below, and the red fill
        // lets the test recognise this element's record in the draw list.
        quarl::el::El e = quarl::el::El().key("v").size(20, 10).fill({1, 0, 0, 1});
        e.paint_mut().visual.make_mut().surface = first;
        e.paint_mut().visual.make_mut().fit = quarl::pixels::Fit::Cover;
        quarl::el::El gone = quarl::el::El().key("gone").size(20, 10);
        // Fully transparent, so its surface must not be listed even though it is set and the
        // element has a size.
        gone.paint_mut().opacity = 0;
        gone.paint_mut().visual.make_mut().surface = hidden;
        quarl::el::El c;
        c.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
        return std::move(c).child(std::move(e)).child(std::move(gone));
      },
      100, 100, 2);
  auto& rt = s.rt();
  ASSERT_EQ(quarl_test::drive::paint(rt).surface_draws.size(), 1u);
  // Refers into the current draw list, so it is read here, before the builds further down produce
  // new ones.
  const auto& d = quarl_test::drive::paint(rt).surface_draws[0];
  EXPECT_EQ(d.surface.id(), first.id());
  EXPECT_EQ(d.rect, (quarl::Rect{0, 0, 40, 20}));
  EXPECT_EQ(d.fit, quarl::pixels::Fit::Cover);
  EXPECT_FLOAT_EQ(d.opacity, 1);
  // Drawn under the node's own records: its fill is the record it comes before.
  ASSERT_LT(d.position, quarl_test::drive::paint(rt).instances.size());
  const quarl::render::Vec4 under = quarl_test::drive::paint(rt).instances[d.position].fill;
  EXPECT_NEAR(under.x, 1, 1e-5);
  EXPECT_EQ(under.y, 0);
  EXPECT_EQ(under.w, 1);
  // The test never pulls the video itself, so this frame was put there by the build.
  EXPECT_TRUE(first.latest_mirrored());
  const auto videos = quarl::runtime::elements::videos(quarl_test::drive::layout(rt));
  ASSERT_EQ(videos.size(), 1u);
  EXPECT_EQ(videos.begin()->first, quarl_test::drive::nodes(rt)[s.index("v")].path);
  // The size listed is that of the video, 8 x 4, and not the 20 x 10 of the element. The key is
  // the path of the node that shows it.
  EXPECT_EQ(videos.begin()->second.size, (quarl::video::Size{8, 4}));

  // The build asks for further frames while the video plays, and not once it is paused.
  EXPECT_FALSE(quarl::runtime::build(rt));
  video->play();
  EXPECT_TRUE(quarl::runtime::build(rt));
  // Moves the window's media clock on by a tenth of a second, as a displayed frame would.
  quarl_test::drive::video_frame(rt, quarl_test::drive::motion(rt).media_clock.clock() + 0.1);
  EXPECT_TRUE(quarl::runtime::build(rt));
  video->pause();
  EXPECT_TRUE(quarl::runtime::build(rt));  // the pause is a change the frame shows
  EXPECT_FALSE(quarl::runtime::build(rt));
}

TEST(NativeSurface, AnAudioElementTheBuildMeetsFollowsTheWindowsClock) {
  NativeSurface s;
  auto backend = quarl_test::VideoBackend::make();
  // The clip is 0 x 0, so there is no picture to publish, and the last check expects the surface
  // to stay without a frame.
  backend->add("song", quarl_test::VideoBackend::clip(30, 0.1, 0, 0));
  auto audio = backend->video("song", true);
  s.set_video(audio);
  quarl_test::Settled settled(
      [&] {
        quarl::el::El e = quarl::el::El().key("a").size(1, 1);
        e.paint_mut().visual.make_mut().surface = s;
        return e;
      },
      10, 10, 1);
  auto& rt = settled.rt();
  audio->play();
  // Times are given relative to the window's own clock, since its value after settling is not
  // known here.
  const double t = quarl_test::drive::motion(rt).media_clock.clock();
  quarl_test::drive::video_frame(rt, t + 0.5);
  // Playback counts from the first frame time seen after play(), not from the call itself: 1.25 -
  // 0.5 leaves 0.75 seconds. The element must be met by the build for its audio to move at all
  // with this clock.
  quarl_test::drive::video_frame(rt, t + 1.25);
  EXPECT_EQ(audio->snapshot().state, quarl::video::State::Playing);
  EXPECT_NEAR(audio->snapshot().time, 0.75, 1e-9);
  EXPECT_FALSE(s.latest_mirrored());
}

}  // namespace native_surface_test
