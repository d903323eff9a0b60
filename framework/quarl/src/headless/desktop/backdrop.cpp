/*
 * Turns an image file into opaque RGBA pixels of exactly the size asked for. load() drives the
 * chain: read() fetches the bytes, decode() picks a decoder by signature, cover_crop() cuts to the
 * aspect ratio, resample() scales and flatten() removes the alpha. Cropping comes first so that
 * both axes are then scaled by nearly the same ratio. Failures travel back as finished message
 * strings, and both decoders compare the header's size with the limit before making the pixel
 * buffer.
 */
#include "headless/desktop/backdrop.h"

// clang-format off
#include <cstdio>
#include <csetjmp>
#include <jpeglib.h>
// clang-format on
#include <fmt/format.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace quarl::desktop::backdrop {

namespace {

std::string too_large(std::string_view path, std::uint64_t w, std::uint64_t h, std::uint32_t most) {
  return fmt::format("{}: {}x{} pixels; a backdrop is at most {} pixels a side", path, w, h, most);
}

// Whether every chunk before the image end lies within the bytes. libpng sets aside a chunk's
// stated length before it finds the data short, so a few bytes could claim gigabytes.
bool chunks_fit(std::span<const std::uint8_t> bytes) {
  // Starts after the signature. decode() has matched those 8 bytes already, so the subtraction
  // below cannot wrap.
  std::size_t at = 8;
  while (bytes.size() - at >= 8) {
    // The length is big-endian: 00 00 01 02 is 258. The top byte is widened first because shifting
    // it by 24 as an int could run into the sign bit.
    const std::uint32_t length = (std::uint32_t{bytes[at]} << 24) | (bytes[at + 1] << 16) |
                                 (bytes[at + 2] << 8) | bytes[at + 3];
    // Compared with what remains rather than added to `at`, so a huge length cannot overflow the
    // test.
    if (length > bytes.size() - at - 8) return false;
    if (std::memcmp(&bytes[at + 4], "IEND", 4) == 0) return true;
    // Length and type, data, then a 4-byte checksum: a first chunk with 13 data bytes puts the
    // next one at 8 + 8 + 13 + 4 = 33.
    at += 8 + std::size_t{length} + 4;
    // The data may fit while its checksum does not; going on would wrap the unsigned subtraction
    // in the loop condition.
    if (at > bytes.size()) return false;
  }
  // Data that runs out without an end chunk passes here and is left to libpng to judge.
  return true;
}

std::expected<Image, std::string> decode_png(std::string_view path,
                                             std::span<const std::uint8_t> bytes,
                                             std::uint32_t most) {
  if (!chunks_fit(bytes)) return std::unexpected(fmt::format("{}: read beyond end of data", path));
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  // Reads the header alone: the size is judged before any pixel is decoded.
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    std::string message = fmt::format("{}: {}", path, png.message);
    png_image_free(&png);
    return std::unexpected(std::move(message));
  }
  if (std::max(png.width, png.height) > most) {
    png_image_free(&png);
    return std::unexpected(too_large(path, png.width, png.height, most));
  }
  // Set after the header read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which computes the buffer size from it.
  png.format = PNG_FORMAT_RGBA;
  Image out{png.width, png.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
  // A row stride of 0 means tightly packed rows. On success libpng releases its own state, so no
  // free follows.
  if (!png_image_finish_read(&png, nullptr, out.rgba.data(), 0, nullptr)) {
    std::string message = fmt::format("{}: {}", path, png.message);
    png_image_free(&png);
    return std::unexpected(std::move(message));
  }
  return out;
}

// `manager` has to stay the first member: libjpeg holds a pointer to it, and jpeg_fail casts that
// pointer back to the whole struct.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return, so this saves the text and jumps back into
// decode_jpeg.
void jpeg_fail(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  info->err->format_message(info, error->message);
  std::longjmp(error->jump, 1);
}

// Drops warnings and traces, so damage that libjpeg can work around neither prints nor stops the
// decoding.
void jpeg_quiet(j_common_ptr, int) {}

// A decoding error jumps back to the setjmp with the library's message.
std::expected<Image, std::string> decode_jpeg(std::string_view path,
                                              std::span<const std::uint8_t> bytes,
                                              std::uint32_t most) {
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpeg_fail;
  error.manager.emit_message = jpeg_quiet;
  // Made before the jump is set and never moved, so its value survives a jump.
  const auto out = std::make_unique<Image>();
  // Zero on the direct call, non-zero after jpeg_fail. It has to precede the first libjpeg call
  // that can fail, jpeg_create_decompress included.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return std::unexpected(fmt::format("{}: {}", path, error.message));
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  if (std::max(info.image_width, info.image_height) > most) {
    std::string refused = too_large(path, info.image_width, info.image_height, most);
    jpeg_destroy_decompress(&info);
    return std::unexpected(std::move(refused));
  }
  // Reading the header resets this choice, so it is made between the header and the start. The
  // rows then arrive in Image's own layout, with alpha 255.
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  // The output size is settled by jpeg_start_decompress, so the buffer can only be sized from here
  // on.
  out->width = info.output_width;
  out->height = info.output_height;
  out->rgba.resize(std::size_t{out->width} * out->height * 4);
  // jpeg_read_scanlines advances output_scanline, which both ends the loop and places the next
  // row.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out->rgba.data() + std::size_t{info.output_scanline} * out->width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return std::move(*out);
}

// Catmull-Rom: the cubic with B = 0, C = 1/2.
double catrom(double x) {
  // The weight is 1 at 0, 0.5625 at 0.5, 0 at 1 and -0.0625 at 1.5. The negative part can push
  // results past the pixel range, so resample() clamps after each pass.
  x = std::fabs(x);
  if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
  if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
  return 0;
}

// The weights belong to consecutive input samples, beginning at `first`.
struct Taps {
  std::size_t first = 0;
  std::vector<double> weights;
};

// For each of `to` samples, the span of the `from` samples it reads and their weights.
std::vector<Taps> taps(std::uint32_t from, std::uint32_t to) {
  const double scale = static_cast<double>(to) / from;
  const double widen = std::max(1.0, 1.0 / scale);
  const double support = 2 * widen;
  std::vector<Taps> out(to);
  for (std::uint32_t i = 0; i < to; ++i) {
    // Centres are in input samples, sample j lying at j + 0.5. For 4 to 2, output 0 has centre 1
    // and support 4, which the input's ends cut to samples 0 to 3.
    const double centre = (i + 0.5) / scale;
    const auto start = static_cast<std::int64_t>(std::max(centre - support + 0.5, 0.0));
    const auto stop = static_cast<std::int64_t>(std::min(centre + support + 0.5, double(from)));
    Taps& t = out[i];
    t.first = static_cast<std::size_t>(start);
    double total = 0;
    for (std::int64_t j = start; j < stop; ++j) {
      const double w = catrom((static_cast<double>(j) + 0.5 - centre) / widen);
      t.weights.push_back(w);
      total += w;
    }
    // Widening and cut-off ends change the sum of the weights, 1.890625 in the 4 to 2 case;
    // dividing by it keeps a flat colour unchanged.
    if (total != 0) {
      for (double& w : t.weights) w /= total;
    }
  }
  return out;
}

std::uint8_t to_byte(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}

}  // namespace

std::expected<Image, std::string> decode(std::string_view path, std::span<const std::uint8_t> bytes,
                                         std::uint32_t most_side) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::expected<Image, std::string> out;
  if (bytes.size() >= sizeof kPng && std::equal(std::begin(kPng), std::end(kPng), bytes.begin())) {
    out = decode_png(path, bytes, most_side);
  } else if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) {
    out = decode_jpeg(path, bytes, most_side);
  } else {
    return std::unexpected(
        fmt::format("{}: the image format could not be determined (PNG or JPEG)", path));
  }
  // Without this check resample() would turn such an image into a plain black backdrop instead of
  // an error.
  if (out && (out->width == 0 || out->height == 0)) {
    return std::unexpected(fmt::format("{}: the image has no pixels", path));
  }
  return out;
}

Image cover_crop(const Image& image, std::uint32_t w, std::uint32_t h) {
  const std::uint64_t W = image.width, H = image.height;
  if (w == 0 || h == 0 || W == 0 || H == 0) return image;
  std::uint64_t cw = W, ch = H;
  // Compares the aspect ratios without dividing. A 400x300 image for 160x90 has 48000 against
  // 36000, so the height is cut to 90 * 400 / 160 = 225, starting at row 37.
  if (H * w < W * h) {
    // The lower bound keeps one column when an extreme ratio makes the division give 0.
    cw = std::clamp<std::uint64_t>(w * H / h, 1, W);
  } else {
    ch = std::clamp<std::uint64_t>(h * W / w, 1, H);
  }
  const std::uint64_t x0 = (W - cw) / 2, y0 = (H - ch) / 2;
  Image out{static_cast<std::uint32_t>(cw), static_cast<std::uint32_t>(ch), {}};
  out.rgba.reserve(cw * ch * 4);
  for (std::uint64_t y = y0; y < y0 + ch; ++y) {
    const auto* row = image.rgba.data() + (y * W + x0) * 4;
    out.rgba.insert(out.rgba.end(), row, row + cw * 4);
  }
  return out;
}

Image resample(const Image& image, std::uint32_t w, std::uint32_t h) {
  Image out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  // An empty side leaves the output zero-filled; taps() would otherwise divide by zero.
  if (w == 0 || h == 0 || image.width == 0 || image.height == 0) return out;
  const auto across = taps(image.width, w);
  const auto down = taps(image.height, h);
  // Rows first, kept in floating point between the passes but within the range of a pixel, so a
  // ringing overshoot of the first pass is not carried into the second.
  std::vector<double> wide(std::size_t{w} * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const Taps& t = across[x];
      double* to = &wide[(std::size_t{y} * w + x) * 4];
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const auto* from = &image.rgba[(std::size_t{y} * image.width + t.first + k) * 4];
        for (int c = 0; c < 4; ++c) to[c] += t.weights[k] * from[c];
      }
      for (int c = 0; c < 4; ++c) to[c] = std::clamp(to[c], 0.0, 255.0);
    }
  }
  for (std::uint32_t y = 0; y < h; ++y) {
    const Taps& t = down[y];
    for (std::uint32_t x = 0; x < w; ++x) {
      double sum[4] = {};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const double* from = &wide[((t.first + k) * w + x) * 4];
        for (int c = 0; c < 4; ++c) sum[c] += t.weights[k] * from[c];
      }
      for (int c = 0; c < 4; ++c) out.rgba[(std::size_t{y} * w + x) * 4 + c] = to_byte(sum[c]);
    }
  }
  return out;
}

void flatten(Image& image) {
  // Integer products stay within 65025: colour 200 at alpha 128 gives 25600 / 255 = 100. A second
  // run changes nothing, since alpha is then 255.
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    const unsigned a = image.rgba[i + 3];
    for (int c = 0; c < 3; ++c)
      image.rgba[i + c] = static_cast<std::uint8_t>(image.rgba[i + c] * a / 255);
    image.rgba[i + 3] = 255;
  }
}

std::expected<Image, std::string> read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("{}: {}", path, std::strerror(errno)));
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(fmt::format("{}: {}", path, std::strerror(errno)));
  return decode(path, bytes);
}

std::expected<Image, std::string> load(const std::string& path, std::uint32_t w, std::uint32_t h) {
  // Judged before anything of that size is made.
  if (std::uint64_t{w} * h >= (std::uint64_t{1} << 62)) {
    // Below this limit the byte count, four times the pixel count, still fits in 64 bits.
    return std::unexpected(fmt::format("{}x{} pixels is too large", w, h));
  }
  auto image = read(path);
  if (!image) return image;
  Image cropped = cover_crop(*image, w, h);
  // A crop that already has the right size keeps its exact pixels. If w or h is 0, cover_crop()
  // returns the whole image and this yields an empty one.
  if (cropped.width != w || cropped.height != h) cropped = resample(cropped, w, h);
  flatten(cropped);
  return cropped;
}

}  // namespace quarl::desktop::backdrop
