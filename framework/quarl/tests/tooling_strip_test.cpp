// Contact sheets: a frame's crops stacked into a tile, tiles laid out in rows, the PNG checked by
// pngcheck and decoded by a small reader of python3's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "headless/strip.h"
#include "quarl_test/command.h"

namespace tooling_strip_test {

using quarl::tooling::strip::PixelRect;

// A frame whose pixel (x, y) is (x, y, 7, 255).
std::vector<std::uint8_t> frame(std::uint32_t w, std::uint32_t h) {
  // The casts wrap at 256, so a frame must stay within 256 pixels each way for every pixel to name
  // its own place; the largest here is 200 by 100.
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      out.insert(out.end(), {std::uint8_t(x), std::uint8_t(y), 7, 255});
  return out;
}

// Reads one pixel as ints, for comparison with the expected arrays. The width has to be that of
// the buffer passed in, so a tile is read with the tile's width and not the frame's. There is no
// bounds check.
std::array<int, 4> at(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t x,
                      std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * w + x) * 4;
  return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

constexpr std::array<int, 4> kGrey{128, 128, 128, 255};

TEST(ToolingStrip, CropsStackWithGreyGaps) {
  const auto f = frame(200, 100);
  // With no crops the tile is the whole frame, and the gap of 8 has nothing to separate.
  EXPECT_EQ(quarl::tooling::strip::tile(f, 200, 100, {}, 8), f);
  const std::vector<PixelRect> crops{{10, 5, 100, 40}, {150, 80, 50, 20}};
  const auto t = quarl::tooling::strip::tile(f, 200, 100, crops, 8);
  // The tile is as wide as its widest crop, 100, and as high as the crops plus the gap between
  // them: 40 + 8 + 20 = 68.
  ASSERT_EQ(t.size(), 100u * 68 * 4);
  EXPECT_EQ(at(t, 100, 0, 0), (std::array<int, 4>{10, 5, 7, 255}));
  EXPECT_EQ(at(t, 100, 99, 39), (std::array<int, 4>{109, 44, 7, 255}));
  EXPECT_EQ(at(t, 100, 0, 40), kGrey);  // the gap
  EXPECT_EQ(at(t, 100, 0, 48), (std::array<int, 4>{150, 80, 7, 255}));
  // The second crop ends exactly on the frame's edges, 150 + 50 = 200 and 80 + 20 = 100, which is
  // still inside. Its last pixel is (150 + 49, 80 + 19).
  EXPECT_EQ(at(t, 100, 49, 67), (std::array<int, 4>{199, 99, 7, 255}));
  EXPECT_EQ(at(t, 100, 50, 67), kGrey);  // right of the narrower crop
}

TEST(ToolingStripDeathTest, ACropOutsideTheFrameEndsTheRun) {
  const auto f = frame(20, 10);
  // One crop is a pixel too wide (11 + 10 > 20) and one a pixel too tall (5 + 6 > 10). In the
  // third, 4294967295 + 2 wraps to 1 in 32 bits, so a sum of that width would let it pass.
  for (const PixelRect crop :
       {PixelRect{11, 0, 10, 1}, PixelRect{0, 5, 1, 6}, PixelRect{4294967295u, 0, 2, 1}})
    EXPECT_EXIT(quarl::tooling::strip::tile(f, 20, 10, std::vector{crop}, 0),
                testing::ExitedWithCode(2), "^--crop outside the frame\n$");
}

TEST(ToolingStrip, TilesGoInRowsOfColumns) {
  const std::string dir = testing::TempDir() + "strip_" + std::to_string(::getpid());
  const std::string path = dir + "/strip.png";
  const std::vector<PixelRect> crops{{0, 0, 3, 2}};
  std::vector<std::vector<std::uint8_t>> tiles;
  for (std::uint8_t i = 0; i < 3; ++i) {
    auto f = frame(4, 4);
    f[2] = i;  // the first pixel names the tile
    tiles.push_back(quarl::tooling::strip::tile(f, 4, 4, crops, 1));
  }
  // An empty list of tiles leaves no file behind. This has to run before the real write to the
  // same path.
  quarl::tooling::strip::write_strip(path, {}, 4, 4, crops, 1, 2);
  EXPECT_FALSE(std::filesystem::exists(path));
  // Two columns with a gap of 1 and tiles of 3 by 2 give a sheet of 3 + 1 + 3 = 7 by 2 + 1 + 2 =
  // 5.
  quarl::tooling::strip::write_strip(path, tiles, 4, 4, crops, 1, 2);
  EXPECT_EQ(quarl_test::command_output("pngcheck -q " + path + " >/dev/null && echo ok"), "ok\n");
  // Decoded outside the project: size, then the pixels at the probes.
  const std::string reader = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
pos, idat, w, h = 8, b'', 0, 0
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b'IHDR': w, h = struct.unpack('>II', body[:8])
    if kind == b'IDAT': idat += body
    pos += 12 + n
raw, rows, prev = zlib.decompress(idat), [], bytearray(w * 4)
for y in range(h):
    f, line = raw[y * (w * 4 + 1)], bytearray(raw[y * (w * 4 + 1) + 1:(y + 1) * (w * 4 + 1)])
    for i in range(len(line)):
        a = line[i - 4] if i >= 4 else 0
        b, c = prev[i], prev[i - 4] if i >= 4 else 0
        p = a + b - c
        pred = [0, a, b, (a + b) // 2, a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else (b if abs(p - b) <= abs(p - c) else c)][f]
        line[i] = (line[i] + pred) & 255
    rows.append(line); prev = line
print(w, h)
for x, y in [(0, 0), (4, 0), (0, 3), (3, 0), (2, 4), (4, 3)]:
    print(*rows[y][x * 4:x * 4 + 4])
)PY";
  {
    std::FILE* out = std::fopen((dir + "/read.py").c_str(), "w");
    std::fputs(reader.c_str(), out);
    std::fclose(out);
  }
  // Tile 1 starts at x = 3 + 1 and tile 2 at y = 2 + 1. The probe at (4, 3) falls where a fourth
  // tile would start and finds the fill.
  EXPECT_EQ(quarl_test::command_output("/usr/bin/python3 " + dir + "/read.py " + path),
            "7 5\n"
            "0 0 0 255\n"          // tile 0
            "0 0 1 255\n"          // tile 1, right of the gap column
            "0 0 2 255\n"          // tile 2, below the gap row
            "128 128 128 255\n"    // the gap column
            "2 1 7 255\n"          // tile 2's last pixel
            "128 128 128 255\n");  // no fourth tile
  std::filesystem::remove_all(dir);
}

TEST(ToolingStripDeathTest, AnUnwritableStripEndsTheRun) {
  const std::vector<std::vector<std::uint8_t>> tiles{frame(2, 2)};
  // Files can't be created in /proc even by root, so the failure doesn't depend on who runs the
  // test.
  EXPECT_EXIT(quarl::tooling::strip::write_strip("/proc/strip.png", tiles, 2, 2, {}, 0, 10),
              testing::ExitedWithCode(2), "^/proc/strip.png: .+\n$");
}

}  // namespace tooling_strip_test
