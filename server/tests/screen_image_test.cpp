// The device screenshots' pictures: PNG decode checked against files written independently (python3
// with zlib and struct), crop and downscale by their rules, and encode checked by pngcheck and an
// independent decoder.
#include "screen_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "support/e2e.h"
#include "support/test_png.h"

namespace {

using namespace oculet_test;
using oculet_mcp::screen::Image;
using Bytes = std::vector<std::uint8_t>;

// Built from the source directory given at build time, so the tests don't depend on the directory
// they are started in.
const fs::path kPeer = fs::path(OCULET_SOURCE_DIR) / "tests/support/png_peer.py";

// Reads raw bytes, whitespace included. A file that can't be opened gives an empty result and no
// failure of its own; the comparison in the caller has to notice.
Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
  // The stream is a temporary, so the file is flushed and closed when this statement ends, before
  // another program is given its path.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Runs the Python script and returns what it printed. A failed run is recorded without stopping
// the test, so callers must cope with empty or partial text.
std::string run_peer(std::initializer_list<std::string_view> args) {
  auto out = oculet::process::Command(kPython).arg(kPeer.string()).args(args).output();
  EXPECT_TRUE(out && out->status.success()) << (out ? out->err : "cannot run python3");
  return out ? out->out : "";
}

// An image whose every pixel differs from its neighbours in every channel.
Image pattern(std::uint32_t width, std::uint32_t height) {
  // Four bytes per pixel. The size_t comes first so that the whole product is computed in size_t
  // and not in 32 bits.
  Image image{Bytes(std::size_t{width} * height * 4), width, height};
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    // The same byte of the next pixel is 4 further on, which adds 28 or 29 modulo 256, so a shift
    // by one pixel can't go unnoticed. The i / 13 term keeps the values from simply repeating
    // every 256 bytes.
    image.pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
  }
  return image;
}

TEST(ScreenImageDecode, EveryColourTypeDepthAndInterlaceAsWrittenIndependently) {
  TempDir dir;
  // The script writes a pair of files per case into dir, name.png and the expected pixels in
  // name.rgba, and prints the names one to a line.
  std::istringstream names(run_peer({"cases", dir.path().string()}));
  int count = 0;
  for (std::string name; std::getline(names, name); ++count) {
    SCOPED_TRACE(name);
    auto image = Image::decode(read_bytes(dir / (name + ".png")));
    ASSERT_TRUE(image) << image.error();
    Bytes expected = read_bytes(dir / (name + ".rgba"));
    EXPECT_EQ(std::size_t{image->width} * image->height * 4, expected.size());
    EXPECT_EQ(image->pixels, expected);
  }
  // Without this the test would pass with nothing checked if the script printed no names.
  EXPECT_GE(count, 60);
}

// The offset of the first chunk of `type`.
std::size_t chunk_at(const Bytes& png, std::string_view type) {
  // Starts behind the 8-byte signature. The returned offset is that of the chunk's length field,
  // so its type is at + 4 and its data at + 8.
  for (std::size_t at = 8; at + 8 <= png.size();) {
    // PNG stores lengths with the most significant byte first.
    std::uint32_t length = (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    if (std::string_view(reinterpret_cast<const char*>(&png[at + 4]), 4) == type) return at;
    // The length counts the data alone; the length field, type and checksum add 4 bytes each.
    at += 12 + length;
  }
  ADD_FAILURE() << "no " << type;
  return 0;
}

// Gives a signature and an IHDR chunk and stops there, so callers append the chunks they want to
// be wrong. The defaults mean 8 bits per channel and RGBA.
Bytes with_header(std::uint32_t width, std::uint32_t height, std::uint8_t depth = 8,
                  std::uint8_t colour = 6) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  put32(header, width);
  put32(header, height);
  // The three zeros are the compression method, the filter method and no interlacing.
  header.insert(header.end(), {depth, colour, 0, 0, 0});
  chunk(png, "IHDR", header);
  return png;
}

TEST(ScreenImageDecode, DamagedInputsNameTheirStage) {
  // The prefix tells at which stage decoding stopped: "isn't a PNG" for faults met before any
  // image data is decoded, "can't read the screenshot" for faults in the image data itself.
  const Bytes good = make_png(40, 30);
  struct Case {
    std::string name;
    Bytes input;
    std::string prefix;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, "the screenshot isn't a PNG: "});
  cases.push_back({"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'},
                   "the screenshot isn't a PNG: "});
  cases.push_back(
      {"signature only", Bytes(good.begin(), good.begin() + 8), "the screenshot isn't a PNG: "});
  // The damage is done 8 bytes past the chunk's start, behind the length and the type, so the data
  // changes while the chunk can still be found.
  Bytes bad_header = good;
  bad_header[chunk_at(good, "IHDR") + 8] ^= 0x40;  // width changed, checksum kept
  cases.push_back({"header checksum", bad_header, "the screenshot isn't a PNG: "});
  // PNG allows no bit depth of 3 for any colour type.
  Bytes bad_depth = with_header(4, 4, 3, 6);
  chunk(bad_depth, "IEND", {});
  cases.push_back({"bit depth 3", bad_depth, "the screenshot isn't a PNG: "});
  // 8193 * 8193 is 67125249, just over the cap of 67108864, which is 8192 * 8192.
  Bytes huge = with_header(8193, 8193);  // more pixels than the cap allows
  chunk(huge, "IDAT", {0x78, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  chunk(huge, "IEND", {});
  cases.push_back({"too many pixels", huge,
                   "the screenshot isn't a PNG: the image is 8193 x 8193 "
                   "pixels, more than 67108864 pixels in all"});
  Bytes long_chunk = with_header(4, 4);
  put32(long_chunk, 0x7ffffff0u);  // a text chunk announcing almost 2 GiB, holding nothing
  long_chunk.insert(long_chunk.end(), {'z', 'T', 'X', 't', 'a', 0, 0});
  cases.push_back({"announced chunk", long_chunk, "the screenshot isn't a PNG: "});
  // The cut leaves the whole header and the first 92 bytes of image data, since the chunk's length
  // and type take 8 of the 100. The header is accepted, so the error must come from the second
  // stage.
  std::size_t idat = chunk_at(good, "IDAT");
  cases.push_back({"cut in the image data", Bytes(good.begin(), good.begin() + idat + 100),
                   "can't read the screenshot: "});
  // Flips one byte of the data, 52 bytes in, and leaves the stored checksum as it was.
  Bytes bad_crc = good;
  bad_crc[idat + 60] ^= 0xff;
  cases.push_back({"image data checksum", bad_crc, "can't read the screenshot: "});
  Bytes bad_zlib = with_header(4, 4);
  chunk(bad_zlib, "IDAT", {0x78, 0x01, 0xff, 0xff, 0xff, 0xff, 0xff});
  chunk(bad_zlib, "IEND", {});
  cases.push_back({"broken deflate", bad_zlib, "can't read the screenshot: "});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = Image::decode(c.input);
    ASSERT_FALSE(image);
    EXPECT_TRUE(image.error().starts_with(c.prefix)) << image.error();
    // A prefix that ends in ": " accepts any description, but not an empty one. The case with too
    // many pixels gives its full message, so nothing has to follow it.
    if (c.prefix.ends_with(": ")) {
      EXPECT_GT(image.error().size(), c.prefix.size()) << "no description of the fault";
    }
  }
}

TEST(ScreenImageCrop, Rectangles) {
  Image image = pattern(100, 100);
  struct Case {
    const char* name;
    double x, y, w, h;
    std::optional<std::array<std::uint32_t, 4>> kept;  // left, top, width, height
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A crop keeps every pixel it touches: left and top round down, right and bottom round up, then
  // the image's edges cut it. From 10.2, a width of 5.1 ends at 15.3, so columns 10 to 15 are
  // kept, 6 in all. A zero width at 10.5 still touches column 10, but at exactly 10 it touches
  // nothing. When nothing is left, or a coordinate is NaN, there is no picture at all.
  const Case cases[] = {
      {"over the top left corner", -10, -10, 20, 20, {{0, 0, 10, 10}}},
      {"touched pixels count", 10.2, 10.7, 5.1, 5.1, {{10, 10, 6, 6}}},
      {"right of the image", 100, 0, 5, 5, std::nullopt},
      {"zero width at a whole x", 10, 10, 0, 5, std::nullopt},
      {"zero width inside a pixel", 10.5, 10, 0, 5, {{10, 10, 1, 5}}},
      {"over the bottom right", 95, 98, 50, 50, {{95, 98, 5, 2}}},
      {"huge", -1e300, -1e300, 1e301, 1e301, {{0, 0, 100, 100}}},
      {"not a number", nan, nan, 5, 5, std::nullopt},
      {"above the image", 10, -30, 5, 20, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cut = image.crop(c.x, c.y, c.w, c.h);
    ASSERT_EQ(cut.has_value(), c.kept.has_value());
    if (!cut) continue;
    auto [left, top, width, height] = *c.kept;
    ASSERT_EQ(cut->width, width);
    ASSERT_EQ(cut->height, height);
    ASSERT_EQ(cut->pixels.size(), std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width * 4; ++x) {
        // x counts bytes, not pixels. The source row is found with 100, the source's width, and
        // the cut's row with its own.
        ASSERT_EQ(cut->pixels[(y * width) * 4 + x], image.pixels[((top + y) * 100 + left) * 4 + x]);
      }
    }
  }
  // crop() must leave its source alone. The pattern depends only on the size, so a fresh one shows
  // what the pixels were.
  EXPECT_EQ(image.pixels, pattern(100, 100).pixels);
}

TEST(ScreenImageDownscale, Boxes) {
  Image small = pattern(3, 3);
  // A factor of 1 or less returns the picture unchanged; downscale never enlarges.
  EXPECT_EQ(small.downscale(1.0).pixels, small.pixels);
  EXPECT_EQ(small.downscale(0.5).pixels, small.pixels);

  // round(1.5) is 2; the last column's box is source column 2 alone.
  Image half = small.downscale(2.0);
  ASSERT_EQ(half.width, 2u);
  ASSERT_EQ(half.height, 2u);
  // Reads channel c of the pixel at (x, y), using the picture's own width, so it works on both the
  // source and the result.
  auto at = [](const Image& i, std::uint32_t x, std::uint32_t y, int c) {
    return unsigned{i.pixels[(std::size_t{y} * i.width + x) * 4 + c]};
  };
  for (int c = 0; c < 4; ++c) {
    // Averages are cut down to whole numbers, not rounded. A box at the edge divides by the pixels
    // it really covers: 4 here, then 2 in the last column and 1 in the corner. Dividing by 4
    // everywhere would darken the edges.
    unsigned box =
        at(small, 0, 0, c) + at(small, 1, 0, c) + at(small, 0, 1, c) + at(small, 1, 1, c);
    EXPECT_EQ(at(half, 0, 0, c), box / 4);
    EXPECT_EQ(at(half, 1, 0, c), (at(small, 2, 0, c) + at(small, 2, 1, c)) / 2);
    EXPECT_EQ(at(half, 1, 1, c), at(small, 2, 2, c));
  }

  Image big = pattern(300, 200);
  // 300 / 1000 and 200 / 1000 both round to 0, so each side is raised to 1 and the whole picture
  // becomes one box of 60000 pixels.
  Image one = big.downscale(1000.0);
  ASSERT_EQ(one.width, 1u);
  ASSERT_EQ(one.height, 1u);
  for (int c = 0; c < 4; ++c) {
    std::uint64_t sum = 0;
    // Starting at c and stepping by 4 stays in one channel.
    for (std::size_t i = c; i < big.pixels.size(); i += 4) sum += big.pixels[i];
    EXPECT_EQ(one.pixels[c], sum / (300 * 200));
  }

  // A factor of 3 maps 1179 pixels to 393; uneven factors leave whole boxes.
  Image phone{Bytes(1179 * 6 * 4, 90), 1179, 6};
  Image points = phone.downscale(3.0);
  EXPECT_EQ(points.width, 393u);
  EXPECT_EQ(points.height, 2u);
  EXPECT_EQ(points.pixels, Bytes(393 * 2 * 4, 90));
  // 10 / 2.5 gives 4 pixels a side, though a box of 2.5 source pixels can't be whole. Only the
  // size is checked here, 4 * 4 * 4 = 64 bytes.
  Image odd = pattern(10, 10).downscale(2.5);
  EXPECT_EQ(odd.width, 4u);
  EXPECT_EQ(odd.pixels.size(), 4u * 4 * 4);
}

// What the independent decoder read of an encoded picture.
struct Read {
  // What the script printed as JSON, or null when it couldn't be parsed.
  json::Value facts;
  Bytes pixels;
};

// Passes the file through two programs: pngcheck judges its structure, and the Python script
// decodes the pixels. Using Image::decode alone could hide a mistake shared by encoder and
// decoder.
Read read_independently(const Bytes& png) {
  TempDir dir;
  write_bytes(dir / "out.png", png);
  auto checked = oculet::process::Command("pngcheck").arg((dir / "out.png").string()).output();
  EXPECT_TRUE(checked && checked->status.success()) << (checked ? checked->out : "no pngcheck");
  std::string said = run_peer({"read", (dir / "out.png").string(), (dir / "out.rgba").string()});
  auto facts = json::parse(said);
  EXPECT_TRUE(facts) << said;
  return {facts ? *facts : json::Value(), read_bytes(dir / "out.rgba")};
}

TEST(ScreenImageEncode, IndependentDecodersReadWhatWasWritten) {
  // A picture with flat areas, edges and gradients, like a screen.
  Image ui{Bytes(97 * 61 * 4), 97, 61};
  for (std::uint32_t y = 0; y < 61; ++y) {
    for (std::uint32_t x = 0; x < 97; ++x) {
      std::uint8_t* p = &ui.pixels[(y * 97 + x) * 4];
      // The bar fills the top 12 rows; the button covers columns 21 to 49 of rows 31 to 39.
      bool bar = y<12, button = x> 20 && x < 50 && y > 30 && y < 40;
      p[0] = bar ? 240 : button ? 0 : static_cast<std::uint8_t>(255 - y);
      p[1] = bar ? 240 : button ? 122 : 255;
      p[2] = bar ? 245 : 255;
      // The first column is fully transparent but keeps its colours, so an encoder that clears or
      // premultiplies hidden pixels fails the comparison.
      p[3] = x == 0 ? 0 : 255;
    }
  }
  // The fixed seed gives the same noise in every run. Noise hardly compresses, so it puts the size
  // limit below to the test.
  std::mt19937 rng(5);
  Image noise{Bytes(64 * 64 * 4), 64, 64};
  for (auto& b : noise.pixels) b = static_cast<std::uint8_t>(rng());

  Image one_pixel{Bytes{1, 2, 3, 4}, 1, 1};
  for (const Image* image : {&ui, &noise, &one_pixel}) {
    const Image& source = *image;
    SCOPED_TRACE(source.width);
    auto png = source.encode();
    ASSERT_TRUE(png) << png.error();
    Read read = read_independently(*png);
    // All image data must be in a single IDAT, with no extra chunks.
    EXPECT_EQ(json::dump(read.facts["chunks"]), R"(["IHDR","IDAT","IEND"])");
    // Filter type 1, Sub, is the only one used, whatever the picture holds.
    EXPECT_EQ(json::dump(read.facts["filters"]), "[1]");
    EXPECT_EQ(read.pixels, source.pixels);
    auto back = Image::decode(*png);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->pixels, source.pixels);
    // Never larger than the filtered rows themselves and the chunks around them.
    std::size_t raw = source.height * (std::size_t{source.width} * 4 + 1);
    // The 57 bytes are the signature with 8, IHDR with 25, and 12 each around IDAT and for IEND.
    // For the noise, raw is 64 * 257 = 16448, so the limit is 16448 + 5 * 2 + 6 + 57 = 16521.
    EXPECT_LE(png->size(), raw + 5 * (raw / 16000 + 1) + 6 + 57);
  }
  // The flat picture must shrink to under a quarter of its 23668 pixel bytes, so an encoder that
  // merely stores the rows fails.
  EXPECT_LT(ui.encode()->size(), 97u * 61 * 4 / 4);
}

TEST(ScreenImageEncode, RefusesPicturesPngCannotHold) {
  // A side of zero is refused, and so is a buffer that doesn't fit the size: 2 x 2 pixels need 16
  // bytes, not 12. Encoding that one would read past the end of its pixels.
  EXPECT_EQ((Image{{}, 0, 0}).encode().error(), "a PNG can't be 0 x 0 pixels");
  EXPECT_EQ((Image{Bytes(12), 2, 2}).encode().error(), "12 bytes of pixels for 2 x 2 pixels");
}

}  // namespace
