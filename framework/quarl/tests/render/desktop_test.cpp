// The virtual desktop: the backdrop's crop, resampling (against ImageMagick) and flattening; the
// texts a bad backdrop ends the program with; slots and passes on the recording backend; and on
// lavapipe a window whose radius exceeds half its height, against numpy's stadium.
#include "headless/desktop/composite.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "gpu/recording.h"
#include "headless/desktop/backdrop.h"
#include "quarl_test/gpu/fixture.h"
#include "render/offscreen.h"
#include "render/png.h"

namespace quarl::desktop {
namespace {

namespace fs = std::filesystem;

// Owns a fresh directory and deletes it on scope exit, also when a failed ASSERT returns early.
// Pass it by reference: a copy would delete the directory when it went out of scope.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp overwrites the X's in place, so the template has to be a writable string; the path
    // then takes its own copy.
    std::string name = (fs::temp_directory_path() / "quarl-desktop-XXXXXX").string();
    path = ::mkdtemp(name.data());
  }
  ~TempDir() { fs::remove_all(path); }
  std::string file(const char* name) const { return (path / name).string(); }
};

// Opaque pixels that vary along both axes.
backdrop::Image pattern(std::uint32_t w, std::uint32_t h) {
  backdrop::Image out{w, h, {}};
  // The fixed seed makes every call with the same size give the same image. Red and green are
  // smooth ramps, while blue is the top byte of a generator that wraps modulo 2^32, so it jumps
  // from pixel to pixel. The first pixel is (0, 0, 70, 255).
  std::uint32_t seed = 99;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      seed = seed * 1664525 + 1013904223;
      out.rgba.insert(out.rgba.end(), {static_cast<std::uint8_t>(x * 255 / w),
                                       static_cast<std::uint8_t>(y * 255 / h),
                                       static_cast<std::uint8_t>(seed >> 24), 255});
    }
  }
  return out;
}

std::string written(const TempDir& dir, const char* name, const backdrop::Image& image) {
  const std::string path = dir.file(name);
  EXPECT_TRUE(render::write_png(path, image.width, image.height, image.rgba));
  return path;
}

TEST(DesktopBackdrop, AWiderImageIsCutAboutItsCentreAndCopied) {
  TempDir dir;
  const backdrop::Image image = pattern(1600, 900);
  auto loaded = backdrop::load(written(dir, "wide.png", image), 1200, 900);
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->width, 1200u);
  ASSERT_EQ(loaded->height, 900u);
  for (std::uint32_t y = 0; y < 900; ++y) {
    // Covering 1200 x 900 leaves 400 columns too many, 200 on each side, so output column 0 is
    // source column 200. The crop already has the output's size, so the bytes must match exactly.
    const auto* want = &image.rgba[(std::size_t{y} * 1600 + 200) * 4];
    ASSERT_TRUE(std::equal(want, want + 1200 * 4, &loaded->rgba[std::size_t{y} * 1200 * 4])) << y;
  }
}

TEST(DesktopBackdrop, CropsKeepTheOutputsAspect) {
  struct Case {
    std::uint32_t W, H, w, h, cw, ch;
  };
  // The first two cut the width and then the height, and the third cuts nothing. In the last two
  // the exact crop would be a thousandth of a pixel on one side, and it must stay at one pixel
  // rather than become empty.
  const Case cases[] = {{1600, 900, 1200, 900, 1200, 900},
                        {900, 1600, 900, 1200, 900, 1200},
                        {100, 100, 100, 100, 100, 100},
                        {10, 1, 1, 1000, 1, 1},
                        {1, 10, 1000, 1, 1, 1}};
  for (const Case& c : cases) {
    const backdrop::Image cut = backdrop::cover_crop(pattern(c.W, c.H), c.w, c.h);
    EXPECT_EQ(cut.width, c.cw) << c.W << "x" << c.H << " on " << c.w << "x" << c.h;
    EXPECT_EQ(cut.height, c.ch) << c.W << "x" << c.H << " on " << c.w << "x" << c.h;
  }
}

TEST(DesktopBackdrop, CatmullRomMatchesImageMagick) {
  TempDir dir;
  const backdrop::Image image = pattern(40, 30);
  const std::string in = written(dir, "in.png", image);
  // The sizes shrink both axes, enlarge both, and change the height alone.
  for (const auto& [w, h] : {std::pair{17u, 11u}, std::pair{73u, 52u}, std::pair{40u, 13u}}) {
    const std::string out = dir.file("out.png");
    const std::string command =
        fmt::format("convert '{}' -filter Catrom -resize {}x{}! '{}'", in, w, h, out);
    // The '!' in the command makes ImageMagick take the size as given; without it the aspect would
    // be kept and the byte counts below would differ.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream file(out, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    auto peer = backdrop::decode(out, bytes);
    ASSERT_TRUE(peer) << peer.error();
    const backdrop::Image ours = backdrop::resample(image, w, h);
    ASSERT_EQ(peer->rgba.size(), ours.rgba.size());
    int worst = 0;
    for (std::size_t i = 0; i < ours.rgba.size(); ++i) {
      worst = std::max(worst, std::abs(int(ours.rgba[i]) - int(peer->rgba[i])));
    }
    // The two may round differently, so each channel may be off by up to 3 levels out of 255.
    EXPECT_LE(worst, 3) << w << "x" << h;
  }
}

TEST(DesktopBackdrop, TranslucentPixelsAreFlattenedOverBlack) {
  TempDir dir;
  const backdrop::Image image{2, 1, {200, 100, 0, 128, 10, 20, 30, 255}};
  auto loaded = backdrop::load(written(dir, "half.png", image), 2, 1);
  ASSERT_TRUE(loaded) << loaded.error();
  // Alpha 128 scales the encoded bytes: 200 * 128/255 is 100.4 and 100 * 128/255 is 50.2, giving
  // 100 and 50. The result is opaque, and a pixel that was opaque already keeps its bytes.
  EXPECT_EQ(loaded->rgba, (std::vector<std::uint8_t>{100, 50, 0, 255, 10, 20, 30, 255}));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // PNG stores integers with the high byte first, so 20000 becomes 00 00 4E 20.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type, std::vector<std::uint8_t> data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  // The length written above counts the data alone, while the checksum covers the type and the
  // data, hence one body holding both. The type is exactly four characters, without its
  // terminator.
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put_u32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A PNG whose header claims w x h and whose image data is not even deflate: decoding it would
// fail with another text.
std::vector<std::uint8_t> claiming(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put_u32(header, w);
  put_u32(header, h);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  // The checksum is right, so a decoder has no cause to refuse the header before its size is
  // looked at.
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", {1, 2, 3, 4});
  put_chunk(out, "IEND", {});
  return out;
}

// GoogleTest runs suites whose names end in DeathTest ahead of the others, so the child processes
// are started before the tests that use the GPU device.
TEST(DesktopBackdropDeathTest, BadBackdropsEndTheProgramWithTheirText) {
  TempDir dir;
  const std::string png = written(dir, "good.png", pattern(30, 20));
  std::ifstream in(png, std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto put = [&](const char* name, std::string_view bytes) {
    const std::string path = dir.file(name);
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  };
  const auto header = claiming(20000, 10);
  // The view is given its length explicitly, since the PNG contains zero bytes that would end a C
  // string early.
  const std::string huge =
      put("huge.png", {reinterpret_cast<const char*>(header.data()), header.size()});
  const std::string cut = put("cut.png", std::string_view(whole).substr(0, whole.size() / 2));
  const std::string text = put("notes.txt", "not a picture\n");
  const std::string missing = dir.file("missing.png");
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {missing, missing + ": No such file or directory"},
      {huge, huge + ": 20000x10 pixels; a backdrop is at most 16384 pixels a side"},
      {cut, cut + ": read beyond end of data"},
      {text, text + ": the image format could not be determined (PNG or JPEG)"},
  };
  // Each case is expected to end while the backdrop loads, so a recording device is enough and no
  // GPU is needed.
  auto device = std::make_shared<gpu::recording::Device>(gpu::DeviceDescriptor{});
  for (const Case& c : cases) {
    // The constructor runs in a child process, whose exit does not unwind this function, so the
    // directory is still there for the next case. Eq compares everything the child wrote to
    // stderr, so one extra line would fail the test.
    EXPECT_EXIT(composite::Composite(device, c.path, 8, 8), testing::ExitedWithCode(2),
                testing::Eq(c.message + "\n"))
        << c.path;
  }
}

TEST(DesktopComposite, SlotsAndPassesOnTheRecordingBackend) {
  TempDir dir;
  auto device = std::make_shared<gpu::recording::Device>(gpu::DeviceDescriptor{});
  composite::Composite c(device, written(dir, "b.png", pattern(8, 8)), 64, 48);
  const composite::Slot big(*device, c, 100, 60, 2);
  EXPECT_EQ(big.shadow_pad, 84u);
  // The mask covers the window and its padding at a quarter of the size: (100 + 2 * 84) / 4 = 67
  // and (60 + 2 * 84) / 4 = 57.
  EXPECT_EQ(big.mask_size, (std::array<std::uint32_t, 2>{67, 57}));
  EXPECT_EQ(big.masks[0].texture->size().width, 67u);
  EXPECT_EQ(big.masks[1].texture->size().height, 57u);
  EXPECT_EQ(big.masks[0].texture->format(), gpu::TextureFormat::R16Float);
  const composite::Slot small(*device, c, 10, 6, 1);
  EXPECT_EQ(small.shadow_pad, 44u);
  // Here the quarter is not whole and is rounded up: (10 + 88) / 4 = 24.5 gives 25, and (6 + 88) /
  // 4 = 23.5 gives 24.
  EXPECT_EQ(small.mask_size, (std::array<std::uint32_t, 2>{25, 24}));

  const auto passes = [&](bool shadowed) {
    auto encoder = device->create_command_encoder();
    auto out = device->create_texture({.size = {64, 48, 1},
                                       .format = gpu::TextureFormat::Rgba8UnormSrgb,
                                       .usage = gpu::texture_usage::render_attachment});
    const std::pair<const composite::Slot*, bool> windows[] = {{&small, false}, {&big, shadowed}};
    // The log holds everything the device has done so far, so only entries after this point belong
    // to this call's draw.
    const std::size_t before = device->log().size();
    c.draw(*encoder, out->create_view({}), windows);
    std::vector<std::string> lines;
    const auto log = device->log();
    for (std::size_t i = before; i < log.size(); ++i) {
      // Drops each entry's first word, which leaves the operation's name at the front. An entry
      // without a space stays whole, as npos + 1 wraps to 0.
      const auto at = log[i].find(' ');
      const std::string line = log[i].substr(at + 1);
      if (line.starts_with("begin_render_pass") || line.starts_with("pass draw")) {
        lines.push_back(line);
      }
    }
    return lines;
  };
  // Without a shadow there is one pass: a three-vertex draw for the backdrop, then six vertices
  // for each window.
  EXPECT_EQ(passes(false),
            (std::vector<std::string>{"begin_render_pass 1 desktop", "pass draw 3 1 0 0",
                                      "pass draw 6 1 0 0", "pass draw 6 1 0 0"}));
  // One shadowed window adds three passes of a single three-vertex draw ahead of the final pass,
  // and one more six-vertex draw within it. The unshadowed window adds nothing.
  EXPECT_EQ(passes(true),
            (std::vector<std::string>{
                "begin_render_pass 1 desktop", "pass draw 3 1 0 0", "begin_render_pass 1 desktop",
                "pass draw 3 1 0 0", "begin_render_pass 1 desktop", "pass draw 3 1 0 0",
                "begin_render_pass 1 desktop", "pass draw 3 1 0 0", "pass draw 6 1 0 0",
                "pass draw 6 1 0 0", "pass draw 6 1 0 0"}));
}

// Returns one row for each line the script prints. When the pipe can't be opened the result is
// empty, so callers check the row count before indexing. A line has to fit in the buffer, or fgets
// would split it into two rows.
std::vector<std::vector<double>> stadium(int W, int H, int x, int y, int w, int h) {
  const std::string command = fmt::format(
      "/usr/bin/python3 {}/framework/quarl/tests/render/desktop_reference.py {} {} {} {} {} {}",
      OCULET_SOURCE_DIR, W, H, x, y, w, h);
  FILE* pipe = ::popen(command.c_str(), "r");
  std::vector<std::vector<double>> rows;
  if (!pipe) return rows;
  char buffer[8192];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    std::istringstream in(buffer);
    rows.emplace_back();
    double v;
    while (in >> v) rows.back().push_back(v);
  }
  EXPECT_EQ(::pclose(pipe), 0);
  return rows;
}

// The target stores sRGB-encoded bytes, while coverage mixes in linear light, so bytes are decoded
// before they are compared. Byte 128 becomes about 0.216, not 0.5.
double from_srgb(std::uint8_t b) {
  const double v = b / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The red channel in linear light of every output pixel after compositing one white window over
// a backdrop of one colour.
std::vector<std::vector<double>> composited(std::uint8_t backdrop_level, std::uint32_t w,
                                            std::uint32_t h, const composite::WindowBlock& shape,
                                            std::array<std::uint32_t, 2> window, bool shadowed) {
  TempDir dir;
  const std::shared_ptr<gpu::Device>& device = quarl_test::gpu::device();
  gpu::Device& d = *device;
  const std::uint8_t v = backdrop_level;
  composite::Composite c(device, written(dir, "plain.png", backdrop::Image{1, 1, {v, v, v, 255}}),
                         w, h);
  const composite::Slot slot(d, c, window[0], window[1], 1);
  // The caller chooses the origin, radius and shadow. The sizes and padding are filled in from the
  // slot and the output, so the uniforms can't disagree with the textures they describe.
  composite::WindowBlock block = shape;
  block.size = {float(window[0]), float(window[1])};
  block.out_size = {float(w), float(h)};
  block.mask_size = {float(slot.mask_size[0]), float(slot.mask_size[1])};
  block.pad = float(slot.shadow_pad);
  d.queue()->write_buffer(slot.uniforms, 0, std::as_bytes(std::span(&block, 1)));
  render::Offscreen out =
      render::Offscreen::with_format(d, w, h, gpu::TextureFormat::Rgba8UnormSrgb);
  auto encoder = d.create_command_encoder();
  {
    // This pass draws nothing: its clear alone turns the window's texture white. It is recorded
    // before the composite's draw, which samples that texture.
    gpu::RenderPassDescriptor white;
    white.color_attachments.push_back(
        gpu::RenderPassColorAttachment{.view = slot.sample_view, .clear_value = {1, 1, 1, 1}});
    encoder->begin_render_pass(white);
  }
  const std::pair<const composite::Slot*, bool> windows[] = {{&slot, shadowed}};
  c.draw(*encoder, out.view, windows);
  out.copy_to(*encoder, out.readback);
  d.queue()->submit({encoder->finish()});
  std::promise<void> mapped;
  out.readback->map_async(gpu::MapMode::read, 0, out.readback->size(), [&] { mapped.set_value(); });
  d.poll({.wait = true});
  mapped.get_future().wait();
  std::vector<std::vector<double>> red(h);
  for (std::uint32_t y = 0; y < h; ++y) {
    auto row = out.readback->mapped_range(std::uint64_t{y} * out.bytes_per_row, w * 4);
    for (std::uint32_t x = 0; x < w; ++x) {
      // Backdrop and window are both grey, so the red byte at x * 4 stands for the whole pixel.
      red[y].push_back(from_srgb(reinterpret_cast<const std::uint8_t*>(row.data())[x * 4]));
    }
  }
  out.readback->unmap();
  return red;
}

TEST(DesktopPixels, ARadiusOverHalfTheShortSideGivesSemicircularEnds) {
  constexpr std::uint32_t kW = 48, kH = 24;
  composite::WindowBlock block;
  block.origin = {4, 4};
  // Half the window's height is 8, so a radius of 100 must act as 8. With a white window on a
  // black backdrop, the linear red of a pixel is the share of it that the window covers.
  block.radius = 100;
  const auto got = composited(0, kW, kH, block, {40, 16}, false);
  const auto want = stadium(kW, kH, 4, 4, 40, 16);
  // Stops the test when the script gave no rows or the wrong number, since the loop below indexes
  // `want` by output row.
  ASSERT_EQ(want.size(), kH);
  double worst = 0;
  for (std::uint32_t y = 0; y < kH; ++y) {
    for (std::uint32_t x = 0; x < kW; ++x)
      worst = std::max(worst, std::fabs(got[y][x] - want[y][x]));
  }
  // A square corner would cover its corner pixel whole, where the stadium covers about a third.
  EXPECT_LT(worst, 0.08);
}

TEST(DesktopPixels, AShadowFallsBelowItsWindowAndFadesAway) {
  composite::WindowBlock block;
  // The window covers columns 24 to 39 and rows 12 to 19. Its shadow, moved down by 4, covers rows
  // 16 to 23, so row 22 lies in the shadow but outside the window.
  block.origin = {24, 12};
  block.shadow_offset = {0, 4};
  block.radius = 2;
  block.sigma = 0.5f;
  block.opacity = 1;
  const auto lit = composited(255, 64, 48, block, {16, 8}, false);
  const auto shaded = composited(255, 64, 48, block, {16, 8}, true);
  // Under the window's lower edge, where the offset mask lies whole.
  EXPECT_NEAR(lit[22][32], 1.0, 0.01);
  // The indices are row first, then column. Without the shadow this same pixel is the white
  // backdrop, so the darkening comes from the shadow alone.
  EXPECT_LT(shaded[22][32], 0.5);
  // The window itself and the far corner are as they were.
  EXPECT_NEAR(shaded[16][32], 1.0, 0.01);
  // The window is drawn over its own shadow, so row 16, which both cover, has to stay white.
  EXPECT_NEAR(shaded[1][1], 1.0, 0.01);
  EXPECT_NEAR(shaded[46][62], 1.0, 0.01);
}

}  // namespace
}  // namespace quarl::desktop
