/*
 * Turns packed 8-bit pixels into PNG bytes with libpng and, on request, puts them in a file. Both
 * public calls first compare the buffer's length with the image's dimensions, since the encoder
 * reads rows by pointer and has no bound of its own. libpng's callbacks append to one Sink or
 * leave their error text in it, and failures come back as strings. The file path encodes
 * completely in memory before the target is touched.
 */
#include "render/png.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "common/io.h"

namespace quarl::render {

namespace {

// What the encoder writes, collected in memory, and its error text when it fails.
struct Sink {
  std::string bytes;
  char message[256] = {};
};

void put(png_structp png, png_bytep data, png_size_t length) {
  static_cast<Sink*>(png_get_io_ptr(png))
      ->bytes.append(reinterpret_cast<const char*>(data), length);
}

void flush(png_structp) {}

// libpng does not allow this handler to return, so it jumps back to the setjmp in encode. The text
// is copied into the fixed array first, cut to 255 characters if longer.
void on_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// libpng's part, apart so that nothing with a destructor lives across its long jumps. Answers
// false on an encoding error (in sink.message).
bool encode(Sink& sink, std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels,
            PngChannels channels) {
  const std::size_t stride = std::size_t{width} * static_cast<std::size_t>(channels);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
  if (!png) {
    std::snprintf(sink.message, sizeof sink.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // Volatile because it changes after setjmp: a plain local would have an indeterminate value
  // after a long jump.
  volatile bool ok = false;
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, &sink, put, flush);
    png_set_IHDR(png, info, width, height, 8,
                 channels == PngChannels::Rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y) {
      // The row offset is computed in size_t: 100 RGB pixels make a stride of 300, so row 2 starts
      // at byte 600.
      png_write_row(png, pixels + y * stride);
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  // Reached on success and after a jump alike, so both structs are released either way.
  png_destroy_write_struct(&png, &info);
  return ok;
}

// ": N bytes for W x H RGBA pixels" when the buffer does not hold the image.
std::optional<std::string> wrong_size(std::uint32_t width, std::uint32_t height,
                                      std::span<const std::uint8_t> pixels, PngChannels channels) {
  // Widened before multiplying, so the product is not cut to 32 bits: 2 x 3 RGBA pixels need
  // exactly 24 bytes, and a longer buffer is refused too.
  if (pixels.size() == std::size_t{width} * height * static_cast<std::size_t>(channels))
    return std::nullopt;
  return ": " + std::to_string(pixels.size()) + " bytes for " + std::to_string(width) + " x " +
         std::to_string(height) + (channels == PngChannels::Rgb ? " RGB" : " RGBA") + " pixels";
}

}  // namespace

std::expected<std::string, std::string> encode_png(std::uint32_t width, std::uint32_t height,
                                                   std::span<const std::uint8_t> pixels,
                                                   PngChannels channels) {
  if (auto wrong = wrong_size(width, height, pixels, channels))
    return std::unexpected("PNG" + *wrong);
  Sink sink;
  if (!encode(sink, width, height, pixels.data(), channels))
    return std::unexpected(std::string("PNG: ") + sink.message);
  return std::move(sink.bytes);
}

std::expected<void, std::string> write_png(const std::string& path, std::uint32_t width,
                                           std::uint32_t height,
                                           std::span<const std::uint8_t> pixels,
                                           PngChannels channels) {
  // Checked here as well as in encode_png, so a wrong buffer creates no folders.
  if (auto wrong = wrong_size(width, height, pixels, channels))
    return std::unexpected(path + *wrong);
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare file name has an empty parent, and there is no folder to make.
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return std::unexpected(parent.string() + ": " + error.message());
  }
  std::expected<std::string, std::string> png = encode_png(width, height, pixels, channels);
  if (!png) return std::unexpected(path + ": " + png.error());
  // Written beside the old file and renamed over it: a failed write keeps the old one.
  if (auto done = oculet::io::replace_file(path, *png); !done)
    return std::unexpected(path + ": " + std::strerror(done.error()));
  return {};
}

}  // namespace quarl::render
