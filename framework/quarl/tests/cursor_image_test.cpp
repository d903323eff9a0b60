// Picture cursors: sizes and hot spots at each scale, the triangle resize on premultiplied
// colour against numpy's computation of the same filter, bad pictures (over the limit, truncated,
// not a picture, a header claiming a huge size) shown as the arrow with one line each, and the
// cache's limits of 32 entries and 8 MiB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cursor/cursor.h"
#include "cursor/image.h"
#include "quarl_test/rgba_png.h"

namespace cursor_image_test {

using quarl::cursor::CursorImage;
using quarl::cursor::image::CursorBitmap;
using quarl::cursor::image::ImageCursors;

CursorImage picture_of(std::vector<std::uint8_t> bytes, float hot_x = 0, float hot_y = 0) {
  return {quarl::Rc<const std::vector<std::uint8_t>>::make(std::move(bytes)), hot_x, hot_y};
}

// A w x h picture whose pixels differ from one another, with alpha `alpha` (or varying).
std::vector<std::uint8_t> patterned(std::uint32_t w, std::uint32_t h, int alpha = -1) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      rgba.insert(rgba.end(),
                  {std::uint8_t(37 * x + 11 * y), std::uint8_t(200 - 23 * y + 5 * x),
                   std::uint8_t(90 + 41 * x * y), std::uint8_t(alpha >= 0 ? alpha : 80 + 25 * x)});
  return rgba;
}

// PNG's chunk checksum (CRC-32, reflected, polynomial 0xEDB88320).
std::uint32_t chunk_crc(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t crc = 0xffffffffu;
  for (const std::uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG signature, a header chunk of the given size and a data chunk that is never read.
std::vector<std::uint8_t> header_only_png(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const auto chunk = [&out](const char* type, std::vector<std::uint8_t> data) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(data.size() >> s));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    const std::uint32_t crc = chunk_crc(body);
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(crc >> s));
  };
  std::vector<std::uint8_t> ihdr;
  for (const std::uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(std::uint8_t(v >> s));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
  chunk("IHDR", ihdr);
  chunk("IDAT", {0x78, 0x9c, 0x01, 0x02});
  return out;
}

struct Built {
  int calls = 0;
  std::vector<CursorBitmap> seen;
};
// A builder that answers the bitmap's width, recording each bitmap.
ImageCursors<std::uint32_t>::Builder recording_builder(Built& b) {
  return [&b](const CursorBitmap& bitmap) -> std::expected<std::uint32_t, std::string> {
    ++b.calls;
    b.seen.push_back(bitmap);
    return bitmap.width;
  };
}

TEST(CursorPicture, SizesAndHotSpotsFollowTheScale) {
  const struct {
    std::uint32_t side;
    float scale;
    float hot_x, hot_y;
    std::uint32_t width;
    std::uint32_t hot_px, hot_py;
  } cases[] = {
      {64, 1, 3.5f, 4, 32, 3, 4},   // drawn at scale 2: half the size at scale 1
      {64, 2, 3.5f, 4, 64, 7, 8},   // kept at scale 2
      {64, 0, 3.5f, 4, 64, 7, 8},   // a scale that is not positive: 2
      {64, NAN, 0, 0, 64, 0, 0},    // nor a number: 2
      {5, 1, 0, 0, 3, 0, 0},        // 2.5 rounds away from zero
      {1, 0.25f, 9, 9, 1, 0, 0},    // at least one pixel, the hot spot inside it
      {10, 3, 100, -2, 15, 14, 0},  // clamped to the last pixel and to 0
  };
  for (const auto& c : cases) {
    const auto b = quarl::cursor::image::prepare(
        picture_of(quarl_test::rgba_png(patterned(c.side, c.side, 255), c.side, c.side), c.hot_x,
                   c.hot_y),
        c.scale);
    ASSERT_TRUE(b) << c.side << " at " << c.scale << ": " << b.error();
    EXPECT_EQ(b->width, c.width) << c.side << " at " << c.scale;
    EXPECT_EQ(b->height, c.width) << c.side << " at " << c.scale;
    EXPECT_EQ(b->rgba.size(), std::size_t(c.width) * c.width * 4);
    EXPECT_EQ(b->hot_x, c.hot_px) << c.side << " at " << c.scale;
    EXPECT_EQ(b->hot_y, c.hot_py) << c.side << " at " << c.scale;
  }
}

// numpy's triangle filter over premultiplied colour, as hex of the straight-alpha result.
std::string numpy_resize(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h,
                         std::uint32_t tw, std::uint32_t th) {
  std::ostringstream hex;
  for (const std::uint8_t v : rgba) hex << std::hex << (v >> 4) << (v & 15);
  const std::string script = ::testing::TempDir() + "cursor_resize_reference.py";
  std::ofstream(script) << R"(import sys
import numpy as np
w, h, tw, th = (int(v) for v in sys.argv[1:5])
px = np.frombuffer(bytes.fromhex(sys.argv[5]), np.uint8).reshape(h, w, 4).astype(np.int64)
a = px[..., 3:4]
pre = np.concatenate([(px[..., :3] * a + 127) // 255, a], axis=2).astype(np.float64)
def weights(n, m):
    r = n / m
    s = max(r, 1.0)
    centres = (np.arange(m) + 0.5) * r
    k = np.clip(1 - np.abs((np.arange(n)[None, :] + 0.5 - centres[:, None]) / s), 0, None)
    return k / k.sum(axis=1, keepdims=True)
out = np.einsum('yi,xj,ijc->yxc', weights(h, th), weights(w, tw), pre)
out = np.clip(np.floor(out + 0.5), 0, 255).astype(np.int64)
a = out[..., 3:4]
col = np.where(a == 0, 0, np.minimum(255, (out[..., :3] * 255 + a // 2) // np.maximum(a, 1)))
print(np.concatenate([col, a], axis=2).astype(np.uint8).tobytes().hex())
)";
  const std::string command = "/usr/bin/python3 " + script + " " + std::to_string(w) + " " +
                              std::to_string(h) + " " + std::to_string(tw) + " " +
                              std::to_string(th) + " " + hex.str();
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  if (!pipe) return out;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  EXPECT_EQ(::pclose(pipe), 0);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(CursorPicture, TheResizeMatchesNumpysTriangleFilterOnPremultipliedColour) {
  const struct {
    std::uint32_t w, h;
    float scale;
    int alpha;
  } cases[] = {
      {7, 5, 1, -1},  // down to 4 x 3, alphas varying across
      {7, 5, 3, -1},  // up to 11 x 8
      {9, 6, 1.3f, 255},
      {6, 4, 1, 0},  // fully transparent: colour 0
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> rgba = patterned(c.w, c.h, c.alpha);
    const auto b =
        quarl::cursor::image::prepare(picture_of(quarl_test::rgba_png(rgba, c.w, c.h)), c.scale);
    ASSERT_TRUE(b) << b.error();
    const std::string want = numpy_resize(rgba, c.w, c.h, b->width, b->height);
    ASSERT_EQ(want.size(), b->rgba.size() * 2) << c.w << "x" << c.h << " at " << c.scale;
    for (std::size_t i = 0; i < b->rgba.size(); ++i) {
      const int expected = std::stoi(want.substr(i * 2, 2), nullptr, 16);
      EXPECT_NEAR(int(b->rgba[i]), expected, 1)
          << c.w << "x" << c.h << " at " << c.scale << ", byte " << i;
    }
  }
}

TEST(CursorPicture, BadPicturesShowTheArrowWithOneLineEach) {
  const std::vector<std::uint8_t> big = quarl_test::rgba_png(patterned(257, 257, 255), 257, 257);
  const std::vector<std::uint8_t> wide = quarl_test::rgba_png(patterned(300, 20, 255), 300, 20);
  std::vector<std::uint8_t> truncated = quarl_test::rgba_png(patterned(16, 16), 16, 16);
  truncated.resize(truncated.size() / 2);
  const std::string text = "not a picture at all\n";
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> reason;  // none: whatever the decoder says
  } cases[] = {
      {"257 px", big, "257\u00d7257 px is over the 256 px limit"},
      {"300 x 20", wide, "300\u00d720 px is over the 256 px limit"},
      {"a header claiming 100,000 px", header_only_png(100000, 100000),
       "100000\u00d7100000 px is over the 256 px limit"},
      {"truncated", truncated, std::nullopt},
      {"a text file", std::vector<std::uint8_t>(text.begin(), text.end()), std::nullopt},
  };
  for (const auto& c : cases) {
    ImageCursors<std::uint32_t> cursors;
    Built built;
    const CursorImage image = picture_of(c.bytes);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cursors.get(image, 2, recording_builder(built))) << c.name;
    const std::string line = testing::internal::GetCapturedStderr();
    const std::string prefix = "quarl: cursor image (" + std::to_string(c.bytes.size()) +
                               " bytes) shows the arrow instead: ";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << c.name << ": " << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << c.name;
    if (c.reason) {
      EXPECT_EQ(line, prefix + *c.reason + "\n") << c.name;
    }
    EXPECT_EQ(built.calls, 0) << c.name;
    // Asked again: the recorded failure answers, silently.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cursors.get(image, 2, recording_builder(built))) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
    const auto hit = cursors.cached(image, 2);
    ASSERT_TRUE(hit) << c.name;
    EXPECT_FALSE(*hit) << c.name;
    EXPECT_EQ(cursors.bytes(), 0u) << c.name;
  }
}

TEST(CursorPicture, TheCacheKeepsThirtyTwoEntriesAndEightMebibytes) {
  const std::vector<std::uint8_t> small = quarl_test::rgba_png(patterned(4, 4), 4, 4);
  {
    ImageCursors<std::uint32_t> cursors;
    Built built;
    for (int i = 0; i < 32; ++i)
      cursors.get(picture_of(small, float(i)), 2, recording_builder(built));
    EXPECT_EQ(cursors.size(), 32u);
    // The first is used again: the second is now the least recently used, and leaves at the 33rd.
    EXPECT_TRUE(cursors.cached(picture_of(small, 0), 2));
    cursors.get(picture_of(small, 32), 2, recording_builder(built));
    EXPECT_EQ(cursors.size(), 32u);
    EXPECT_TRUE(cursors.cached(picture_of(small, 0), 2));
    EXPECT_FALSE(cursors.cached(picture_of(small, 1), 2));
    EXPECT_EQ(built.calls, 33);
    // Bit-for-bit scales: another scale is another entry.
    EXPECT_FALSE(cursors.cached(picture_of(small, 0), 2.0000002f));
  }
  {
    // 31 pictures of 256 px at scale 2 cost 256 KiB each; one at scale 2.5 (320 px, 400 KiB)
    // passes the 8 MiB budget and the least recently used leaves.
    const std::vector<std::uint8_t> large = quarl_test::rgba_png(patterned(256, 256), 256, 256);
    ImageCursors<std::uint32_t> cursors;
    Built built;
    for (int i = 0; i < 31; ++i)
      cursors.get(picture_of(large, float(i)), 2, recording_builder(built));
    EXPECT_EQ(cursors.bytes(), 31u * 0x40000);
    cursors.get(picture_of(large, 31), 2.5f, recording_builder(built));
    EXPECT_EQ(cursors.size(), 31u);
    EXPECT_EQ(cursors.bytes(), 30u * 0x40000 + 320 * 320 * 4);
    EXPECT_FALSE(cursors.cached(picture_of(large, 0), 2));
    EXPECT_TRUE(cursors.cached(picture_of(large, 1), 2));
  }
}

}  // namespace cursor_image_test
