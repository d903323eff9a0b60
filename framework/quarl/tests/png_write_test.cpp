// write_png checked by independent readers: pngcheck for the chunks, python3's zlib for the pixels.
#include "render/png.h"

#include "common/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quarl::render {
namespace {

namespace fs = std::filesystem;

// The tool's standard output and error.
std::string run(std::initializer_list<std::string> command) {
  // The first word is the program and the rest its arguments, so the list must hold at least one
  // string: args[0] and begin() + 1 both need it.
  std::vector<std::string> args(command);
  auto done = oculet::process::Command(args[0])
                  .args(std::vector<std::string>(args.begin() + 1, args.end()))
                  .output();
  // A tool that does not start is reported as text, not asserted here; the caller's search or
  // comparison then fails and prints the reason.
  return done ? done->out + done->err : "could not run " + args[0];
}

// Inflates the IDAT chunks with zlib, undoes each row's filter and prints "w h" and the pixels in
// hexadecimal.
constexpr const char* kDecode = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat = 8, b''
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b'IHDR':
        w, h, depth, colour = struct.unpack('>IIBB', body[:10])
        assert (depth, colour) == (8, 6)
    if kind == b'IDAT':
        idat += body
    pos += 12 + n
raw, stride, prev, out = zlib.decompress(idat), w * 4, bytearray(w * 4), bytearray()
for y in range(h):
    f, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = row[i - 4] if i >= 4 else 0
        b, c = prev[i], prev[i - 4] if i >= 4 else 0
        if f == 1: row[i] = (row[i] + a) & 255
        elif f == 2: row[i] = (row[i] + b) & 255
        elif f == 3: row[i] = (row[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    out += row
    prev = row
print(w, h, out.hex())
)";

// Writes the script anew on each call and runs it on the file. A failed assert or a zlib error in
// Python puts a traceback in the returned text, so the comparison with expected_text fails and
// shows it.
std::string decoded(const std::string& path) {
  const std::string script = ::testing::TempDir() + "png_decode.py";
  // The temporary stream closes at the end of this statement, which flushes the script to disk
  // before python3 opens it.
  std::ofstream(script) << kDecode;
  return run({"python3", script, path});
}

// Builds exactly what the script's print gives: the numbers and the hexadecimal parted by spaces,
// with a final newline. The 1 by 2 picture with seed 9 gives "1 2 0910171e252c333a".
std::string expected_text(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& px) {
  std::string hex;
  for (std::uint8_t b : px) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // The high half comes first, as in Python's hex(): 0x1e gives '1' and then 'e'.
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return std::to_string(w) + " " + std::to_string(h) + " " + hex + "\n";
}

std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  // The width is widened first, so the product is computed in size_t and not in 32 bits; each
  // pixel takes four bytes.
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  // 7 shares no factor with 256, so the bytes pass through all 256 values before they repeat; the
  // 780 bytes of a 65 by 3 picture contain every one.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return px;
}

class PngWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("png_write_" + std::to_string(::getpid()));
    // Only clears what an earlier process with the same id may have left. The folder is not
    // created, so a test that needs it must make it.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(PngWrite, MakesFoldersReplacesAndReadsBackThroughIndependentTools) {
  const std::string path = (dir_ / "a" / "b" / "frame.png").string();
  const auto first = pattern(65, 3, 1);
  ASSERT_TRUE(write_png(path, 65, 3, first).has_value());
  const std::string check = run({"pngcheck", "-v", path});
  EXPECT_NE(check.find("chunk sRGB"), std::string::npos) << check;
  EXPECT_NE(check.find("perceptual"), std::string::npos) << check;
  EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;
  EXPECT_EQ(decoded(path), expected_text(65, 3, first));

  // A smaller picture over it replaces the whole file.
  const auto second = pattern(1, 2, 9);
  // The script reads chunks up to the end of the file, so a tail left from the larger picture
  // would reach its loop.
  ASSERT_TRUE(write_png(path, 1, 2, second).has_value());
  EXPECT_EQ(decoded(path), expected_text(1, 2, second));
}

TEST_F(PngWrite, FailuresAreReturned) {
  fs::create_directories(dir_);
  const std::string file = (dir_ / "plain").string();
  std::ofstream(file) << "x";
  const auto px = pattern(2, 2, 0);
  struct Case {
    std::string path;
    std::uint32_t width, height;
    std::size_t bytes;
  };
  // A 2 by 2 picture needs 16 bytes, so the third case is one byte short. The last passes 0 bytes
  // for 0 by 0, so its length does agree with its size.
  const Case cases[] = {
      {file + "/below/frame.png", 2, 2, px.size()},  // a folder that is a file
      {dir_.string(), 2, 2, px.size()},              // the path is a folder
      {(dir_ / "short.png").string(), 2, 2, px.size() - 1},
      {(dir_ / "empty.png").string(), 0, 0, 0},  // libpng refuses a zero width
  };
  for (const Case& c : cases) {
    // The span shows the first c.bytes of the shared 16-byte buffer; no case may ask for more than
    // px holds.
    auto written = write_png(c.path, c.width, c.height, std::span(px.data(), c.bytes));
    ASSERT_FALSE(written.has_value()) << c.path;
    // rfind with position 0 can match only at the start, so the message must begin with the
    // folder, which is the prefix of all the paths in the table.
    EXPECT_EQ(written.error().rfind(c.path.substr(0, dir_.string().size()), 0), 0u)
        << written.error();
  }
}

}  // namespace
}  // namespace quarl::render
