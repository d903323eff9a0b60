// The headless run's pixel plumbing without a GPU: ffmpeg's command line per container, rows
// without their padding, the frame writer's PNG pool and its finishing, the --crop rectangles in
// pixels and the snapshot's element box.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "el/el.h"
#include "headless/crop.h"
#include "headless/record.h"
#include "quarl_test/drive.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/runtime_for.h"
#include "runtime/state/window.h"
#include "tooling/args/args.h"

namespace tooling_record_test {

namespace record = quarl::tooling::record;
namespace crop = quarl::tooling::crop;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// What follows "-i" "-" for a container, and the output path last.
Strings after_input(const Strings& all) {
  // Comparing i + 1 with the size keeps the pair lookup in range and lets an empty or one-entry
  // list fall through to the empty result. The + 2 steps over the pair, so the result starts at
  // the codec options.
  for (std::size_t i = 0; i + 1 < all.size(); ++i)
    if (all[i] == "-i" && all[i + 1] == "-") return Strings(all.begin() + long(i) + 2, all.end());
  return {};
}

TEST(ToolingVideoArguments, EachContainerAndThePathAsFfmpegReadsIt) {
  // The upper-case extension still selects the MP4 options, while the path itself is passed on
  // with its case unchanged.
  const auto mp4 = record::video_arguments("out/v.MP4", 640, 480, 60);
  ASSERT_TRUE(mp4) << mp4.error();
  // The first 15 entries describe the raw input and end with "-i" "-". The list has to be at least
  // that long for the iterator range to be valid.
  EXPECT_EQ(Strings(mp4->begin(), mp4->begin() + 15),
            (Strings{"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "rawvideo",
                     "-pix_fmt", "rgba", "-s", "640x480", "-r", "60", "-i", "-"}));
  // Shared by MP4 and WebM, whose yuv420p halves the colour planes and so needs even sides. The
  // pad rounds up: a width of 3 gives ceil(1.5) * 2 = 4, and 640 stays 640.
  const std::string even =
      "pad=ceil(iw/2)*2:ceil(ih/2)*2,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p";
  EXPECT_EQ(after_input(*mp4),
            (Strings{"-c:v", "libx264", "-preset", "medium", "-crf", "18", "-vf", even,
                     "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                     "-movflags", "+faststart", "out/v.MP4"}));
  const auto mov = record::video_arguments("/abs/-v.mov", 3, 5, 29.97);
  ASSERT_TRUE(mov);
  // Entry 12 is the value after "-r": a fractional rate is written out as it is, not rounded to
  // 30.
  EXPECT_EQ((*mov)[12], "29.97");
  // The 3 x 5 frame is odd on both sides, yet no pad is expected, because yuva444p10le keeps
  // colour at full resolution. An absolute path needs no prefix even though its file name starts
  // with a dash.
  EXPECT_EQ(after_input(*mov),
            (Strings{"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le", "-vf",
                     "scale=out_color_matrix=bt709:out_range=tv", "-vendor", "apl0", "-colorspace",
                     "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "/abs/-v.mov"}));
  const auto webm = record::video_arguments("-v.webm", 2, 2, 30);
  ASSERT_TRUE(webm);
  // A relative path that starts with a dash would be read by ffmpeg as an option, so it is
  // expected with "./" in front.
  EXPECT_EQ(after_input(*webm), (Strings{"-c:v",
                                         "libvpx-vp9",
                                         "-crf",
                                         "30",
                                         "-b:v",
                                         "0",
                                         "-row-mt",
                                         "1",
                                         "-deadline",
                                         "good",
                                         "-cpu-used",
                                         "4",
                                         "-vf",
                                         even,
                                         "-colorspace",
                                         "bt709",
                                         "-color_primaries",
                                         "bt709",
                                         "-color_trc",
                                         "bt709",
                                         "./-v.webm"}));
  // The last extension decides, so "a.mp4.txt" is refused although it contains ".mp4". The error
  // repeats the path as given.
  for (const char* bad : {"x.gif", "video", "a.mp4.txt"})
    EXPECT_EQ(record::video_arguments(bad, 2, 2, 60).error(),
              std::string("--video ") + bad + ": use a .mp4, .mov or .webm file");
}

TEST(ToolingUnpad, RowsLoseTheirPadding) {
  // Two cases are tight and two are padded. With width 2 and row_bytes 12, each row keeps 8 bytes
  // and drops 4, so the result is bytes 0-7, 12-19 and 24-31.
  const struct {
    std::uint32_t width, height, row_bytes;
  } cases[] = {{2, 3, 8}, {2, 3, 12}, {1, 2, 256}, {3, 1, 12}};
  for (const auto& c : cases) {
    std::vector<std::uint8_t> mapped(std::size_t{c.row_bytes} * c.height);
    // Counting modulo 251 keeps rows 256 bytes apart distinguishable: the second one starts with
    // 256 % 251 = 5, not 0, so reading the wrong row would show.
    for (std::size_t i = 0; i < mapped.size(); ++i) mapped[i] = std::uint8_t(i % 251);
    std::vector<std::uint8_t> expected;
    for (std::uint32_t y = 0; y < c.height; ++y)
      for (std::uint32_t x = 0; x < c.width * 4; ++x)
        expected.push_back(mapped[std::size_t{y} * c.row_bytes + x]);
    EXPECT_EQ(record::unpad(mapped, c.width, c.height, c.row_bytes), expected) << c.row_bytes;
    // A cross-check of the expectation itself: with no padding, the loop above must have copied
    // the input whole.
    if (c.row_bytes == c.width * 4) {
      EXPECT_EQ(expected, mapped);
    }
  }
}

TEST(ToolingUnpadDeath, ASourceShortOfARowIsFatal) {
  // Rows 0 and 1 use 16 of the 20 bytes; row 2 would need bytes up to 24, so it is the row named
  // in the message.
  const std::vector<std::uint8_t> mapped(20);
  EXPECT_DEATH(record::unpad(mapped, 2, 3, 8), "unpad: row 2");
}

TEST(ToolingWriter, FinishingWhatNeverStartedAndFramesWithoutAVideo) {
  // A writer with no work finishes successfully, a frame given without a video being started is
  // accepted, and a second finish repeats the success. The 16 bytes are 2 x 2 pixels of 4 bytes.
  record::Writer idle(4, 4);
  EXPECT_TRUE(idle.finish());
  record::Writer frames(2, 2);
  EXPECT_TRUE(frames.frame(std::vector<std::uint8_t>(16, 7)));
  EXPECT_TRUE(frames.finish());
  EXPECT_TRUE(frames.finish());
}

TEST(ToolingWriter, ThePoolWritesEveryQueuedFileAndReportsAFailedOne) {
  // mkdtemp fills in the X characters in place, so the name has to be a writable array, not a
  // pointer to a literal.
  char name[] = "/tmp/tooling-writer-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const fs::path dir = name;
  {
    // The "sub" directory does not exist yet, so the writer has to create it. Files are queued by
    // png and can be relied on only after finish, which is why they are checked below and not in
    // the loop. Each buffer is 3 x 2 x 4 = 24 bytes.
    record::Writer w(3, 2);
    for (int i = 0; i < 9; ++i)
      ASSERT_TRUE(w.png((dir / "sub" / ("f" + std::to_string(i) + ".png")).string(),
                        std::vector<std::uint8_t>(24, std::uint8_t(i * 20))));
    EXPECT_TRUE(w.finish());
  }
  for (int i = 0; i < 9; ++i) {
    const fs::path p = dir / "sub" / ("f" + std::to_string(i) + ".png");
    EXPECT_EQ(std::system(("pngcheck -q '" + p.string() + "' > /dev/null").c_str()), 0) << p;
  }
  record::Writer w(1, 1);
  // f0.png is a regular file by now, so it cannot serve as a directory. Queueing still succeeds;
  // the failure comes out of finish, with the path that blocked the creation at the front of its
  // text.
  ASSERT_TRUE(w.png((dir / "sub" / "f0.png" / "x.png").string(), {1, 2, 3, 4}));
  const auto done = w.finish();
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with((dir / "sub" / "f0.png").string() + ": ")) << done.error();
  fs::remove_all(dir);
}

TEST(ToolingCrop, RectanglesRoundTheirEdgesAndKeepToTheFrame) {
  // Edges are scaled and rounded first, and the size is their difference. In the first case the
  // width alone would be 5.1 * 2 = 10.2, so 10, but the edges 20 and 31 give 11. In the second,
  // 0.5 becomes 1 and 2.5 becomes 3, which leaves 2.
  const struct {
    quarl::Rect crop;
    float scale;
    crop::PixelRect expected;
  } cases[] = {
      {{10.2f, 0, 5.1f, 10}, 2, {20, 0, 11, 20}},  // 20.4 -> 20, 30.6 -> 31
      {{0.25f, 0.25f, 1, 1}, 2, {1, 1, 2, 2}},     // halves away from zero
      {{90, 30, 50, 50}, 1, {90, 30, 10, 10}},     // clamped to the 100 x 40 frame
      {{-5, -5, 10, 10}, 1, {0, 0, 5, 5}},         // negative edges are 0
      {{0, 0, 1000, 1000}, 4, {0, 0, 100, 40}},
  };
  for (const auto& c : cases) {
    const quarl::Rect one[] = {c.crop};
    EXPECT_EQ(crop::pixel_rects(one, c.scale, 100, 40), std::vector{c.expected})
        << c.crop.x << "," << c.crop.y;
  }
}

TEST(ToolingCropDeath, ARectangleEmptyInTheFrameEndsTheRun) {
  // Three ways to end up empty: starting exactly at the right edge of 100, a width of 0.2 that
  // rounds to 0, and both horizontal edges negative, so that both become 0.
  for (const quarl::Rect bad :
       {quarl::Rect{100, 0, 10, 10}, quarl::Rect{0, 0, 0.2f, 10}, quarl::Rect{-20, 0, 10, 10}}) {
    const quarl::Rect one[] = {bad};
    EXPECT_EXIT(crop::pixel_rects(one, 1, 100, 40), ::testing::ExitedWithCode(2),
                "^--crop outside the frame\n$");
  }
}

struct CropApp {};

// A row whose second box starts at x 10.2 and is 5.1 points wide, and a box past the right edge.
std::unique_ptr<quarl::runtime::Runtime> crop_window() {
  // The window is 50 x 20 points at scale 2, which matches the 100 x 40 pixel frame the tests
  // below pass in. The single frame step lays the row out before anything asks for an element's
  // box.
  auto rt = quarl::runtime::runtime_for(
      CropApp{},
      [](CropApp&, const quarl::runtime::ViewContext&) {
        using quarl::el::El;
        El row;
        row.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Row);
        return std::move(row)
            .key("root")
            .child(El().key("lead").size(10.2f, 8))
            .child(El().key("thin").size(5.1f, 8))
            .child(El().key("wide").size(200, 8));
      },
      quarl::runtime::WindowFor{std::nullopt, "crop", 50, 20, 2, {}}, [] {});
  quarl::runtime::frame_split(quarl_test::drive::of(*rt), 0, 0);
  return rt;
}

quarl::tooling::args::Args crop_args(const char* key) {
  quarl::tooling::args::Args a;
  // A null key leaves crop_key unset, the case in which snap_rect returns no rectangle.
  if (key) a.crop_key = key;
  return a;
}

TEST(ToolingSnapRect, TheElementBoxFlooredAndCeiledInTheFrame) {
  const auto rt = crop_window();
  EXPECT_EQ(crop::snap_rect(*rt, crop_args(nullptr), 100, 40, 2), std::nullopt);
  // The box spans 10.2 to 15.3 points, or 20.4 to 30.6 pixels: floor 20, ceiling 31, so 11 wide.
  // The height is 8 * 2 = 16.
  EXPECT_EQ(crop::snap_rect(*rt, crop_args("thin"), 100, 40, 2), (crop::PixelRect{20, 0, 11, 16}));
  // From 15.3 points on, past the window's right edge: cut at the frame.
  EXPECT_EQ(crop::snap_rect(*rt, crop_args("wide"), 100, 40, 2), (crop::PixelRect{30, 0, 70, 16}));
}

TEST(ToolingSnapRectDeath, NoSuchElementEndsTheRun) {
  const auto rt = crop_window();
  EXPECT_EXIT(crop::snap_rect(*rt, crop_args("nope"), 100, 40, 2), ::testing::ExitedWithCode(2),
              "^--crop nope: no element has that key or path\n$");
  // The box starts at pixel 30, so nothing of it is left in a frame only 20 pixels wide.
  EXPECT_EXIT(crop::snap_rect(*rt, crop_args("wide"), 20, 40, 2), ::testing::ExitedWithCode(2),
              "^--crop wide: the element is empty or outside the frame\n$");
}

}  // namespace tooling_record_test
