#include "screen_image.h"

#include <fmt/format.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace oculet_mcp::screen {
namespace {

// What libpng reads from and where its fault lands. Shared with the decode body through a pointer
// only, so nothing libpng's long jump passes over holds a value of its own.
struct Decoding {
  std::span<const std::uint8_t> input;
  std::size_t at = 0;
  char fault[200] = "";
  // Set once the header and the chunks before the image data are read.
  bool in_image = false;
  std::vector<std::uint8_t> rgba;
  std::vector<png_bytep> rows;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Ancillary chunks (profiles, text) larger than this are refused rather than held.
constexpr png_alloc_size_t kMaxChunk = 8u << 20;

void read_input(png_structp png, png_bytep out, png_size_t count) {
  auto* d = static_cast<Decoding*>(png_get_io_ptr(png));
  if (d->input.size() - d->at < count) png_error(png, "the data ends early");
  std::memcpy(out, d->input.data() + d->at, count);
  d->at += count;
}

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  auto* d = static_cast<Decoding*>(png_get_error_ptr(png));
  std::snprintf(d->fault, sizeof d->fault, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Gives false with `d->fault` set on any fault. Only trivial locals: libpng may jump out of it.
bool run_decoder(Decoding* d) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, d, on_error, on_warning);
  if (png == nullptr) {
    std::snprintf(d->fault, sizeof d->fault, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(d->fault, sizeof d->fault, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, d, read_input);
  png_set_chunk_malloc_max(png, kMaxChunk);
  png_read_info(png, info);

  png_uint_32 width = png_get_image_width(png, info);
  png_uint_32 height = png_get_image_height(png, info);
  if (std::uint64_t{width} * height > kMaxPixels) {
    std::snprintf(d->fault, sizeof d->fault,
                  "the image is %u x %u pixels, more than %llu pixels in all", width, height,
                  static_cast<unsigned long long>(kMaxPixels));
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  int type = png_get_color_type(png, info);
  int depth = png_get_bit_depth(png, info);
  bool transparent_colour = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (type == PNG_COLOR_TYPE_PALETTE || depth < 8 || transparent_colour) png_set_expand(png);
  if (depth == 16) png_set_strip_16(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if ((type & PNG_COLOR_MASK_ALPHA) == 0 && !transparent_colour) {
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != std::size_t{width} * 4) {
    std::snprintf(d->fault, sizeof d->fault, "rows of %zu bytes for %u pixels",
                  static_cast<std::size_t>(png_get_rowbytes(png, info)), width);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }

  d->in_image = true;
  d->width = width;
  d->height = height;
  d->rgba.assign(std::size_t{width} * height * 4, 0);
  d->rows.resize(height);
  for (std::size_t y = 0; y < height; ++y) d->rows[y] = d->rgba.data() + y * width * 4;
  png_read_image(png, d->rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// A float turned into an unsigned 32-bit number: negatives and NaN give 0, too large the maximum.
std::uint32_t saturate(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                       static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  out.insert(out.end(), b, b + 4);
}

// Appends a chunk whose data is already at the end of `out`, after room left for its length and
// type at `start`.
void close_chunk(std::vector<std::uint8_t>& out, std::size_t start) {
  auto length = static_cast<std::uint32_t>(out.size() - start - 8);
  for (int i = 0; i < 4; ++i) out[start + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
  uLong crc = crc32(0, out.data() + start + 4, static_cast<uInt>(length + 4));
  put32(out, static_cast<std::uint32_t>(crc));
}

std::size_t open_chunk(std::vector<std::uint8_t>& out, const char* type) {
  std::size_t start = out.size();
  out.insert(out.end(), 4, 0);
  out.insert(out.end(), type, type + 4);
  return start;
}

// Deflates `raw` onto the end of `out` at `level`; false when zlib fails.
bool deflate_into(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& raw, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  std::size_t base = out.size();
  z.next_in = const_cast<Bytef*>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  // The bound is not always enough for stored blocks, so the buffer grows until the stream ends.
  std::size_t room = deflateBound(&z, static_cast<uLong>(raw.size())) + 64;
  int status = Z_OK;
  while (status == Z_OK || status == Z_BUF_ERROR) {
    std::size_t used = base + z.total_out;
    out.resize(used + room);
    z.next_out = out.data() + used;
    z.avail_out = static_cast<uInt>(room);
    status = deflate(&z, Z_FINISH);
    if (status == Z_BUF_ERROR && z.avail_out == room) break;  // no progress at all
    room = std::max<std::size_t>(room, 1 << 16);
  }
  out.resize(base + z.total_out);
  deflateEnd(&z);
  return status == Z_STREAM_END;
}

// Before the decoder allocates what a chunk announces: every chunk up to the image data must fit
// in what is left of the input. A fault names itself; none when the walk reaches the image data
// or the end (where the decoder reports what is wrong).
std::optional<std::string> announced_too_much(std::span<const std::uint8_t> png) {
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint8_t* p = png.data() + at;
    std::uint32_t length = (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    std::string_view type(reinterpret_cast<const char*>(p + 4), 4);
    if (type == "IDAT") return std::nullopt;
    std::size_t left = png.size() - at - 8;
    if (std::size_t{length} + 4 > left) {
      return fmt::format("a chunk announces {} bytes where {} are left", length,
                         left < 4 ? 0 : left - 4);
    }
    at += std::size_t{length} + 12;
  }
  return std::nullopt;
}

}  // namespace

std::expected<Image, std::string> Image::decode(std::span<const std::uint8_t> png) {
  if (auto fault = announced_too_much(png)) {
    return std::unexpected("the screenshot isn't a PNG: " + *fault);
  }
  Decoding d;
  d.input = png;
  if (!run_decoder(&d)) {
    return std::unexpected(fmt::format(
        "{}{}",
        d.in_image ? "can't read the screenshot: " : "the screenshot isn't a PNG: ", d.fault));
  }
  Image image;
  image.pixels = std::move(d.rgba);
  image.width = d.width;
  image.height = d.height;
  if (image.pixels.size() != std::size_t{image.width} * image.height * 4) {
    return std::unexpected(std::string("the screenshot's size doesn't match its pixels"));
  }
  return image;
}

std::optional<Image> Image::crop(double x, double y, double w, double h) const {
  std::uint32_t left = saturate(std::floor(std::max(x, 0.0)));
  std::uint32_t top = saturate(std::floor(std::max(y, 0.0)));
  std::uint32_t right = std::min(saturate(std::ceil(x + w)), width);
  std::uint32_t bottom = std::min(saturate(std::ceil(y + h)), height);
  if (right <= left || bottom <= top) return std::nullopt;
  Image out;
  out.width = right - left;
  out.height = bottom - top;
  out.pixels.resize(std::size_t{out.width} * out.height * 4);
  std::size_t span = std::size_t{out.width} * 4;
  for (std::uint32_t row = top; row < bottom; ++row) {
    std::memcpy(out.pixels.data() + (row - top) * span,
                pixels.data() + (std::size_t{row} * width + left) * 4, span);
  }
  return out;
}

Image Image::downscale(double factor) const {
  if (!(factor > 1) || width == 0 || height == 0) return *this;
  Image out;
  out.width = std::max<std::uint32_t>(1, saturate(std::round(width / factor)));
  out.height = std::max<std::uint32_t>(1, saturate(std::round(height / factor)));
  // The box of output column (or row) i is [first[i], end[i]).
  auto boxes = [factor](std::uint32_t count, std::uint32_t size) {
    std::vector<std::uint32_t> first(count), end(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      first[i] = std::min(saturate(std::floor(i * factor)), size - 1);
      end[i] = std::max(first[i] + 1, std::min(saturate(std::floor((i + 1.0) * factor)), size));
    }
    return std::pair{std::move(first), std::move(end)};
  };
  auto [x0, x1] = boxes(out.width, width);
  auto [y0, y1] = boxes(out.height, height);
  out.pixels.resize(std::size_t{out.width} * out.height * 4);
  std::uint8_t* to = out.pixels.data();
  for (std::uint32_t oy = 0; oy < out.height; ++oy) {
    for (std::uint32_t ox = 0; ox < out.width; ++ox) {
      // 64-bit sums: a box may hold every pixel of the largest picture.
      std::uint64_t sum[4] = {0, 0, 0, 0};
      for (std::uint32_t y = y0[oy]; y < y1[oy]; ++y) {
        const std::uint8_t* p = pixels.data() + (std::size_t{y} * width + x0[ox]) * 4;
        for (std::uint32_t x = x0[ox]; x < x1[ox]; ++x, p += 4) {
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
          sum[3] += p[3];
        }
      }
      std::uint64_t count = std::uint64_t{x1[ox] - x0[ox]} * (y1[oy] - y0[oy]);
      for (int c = 0; c < 4; ++c) *to++ = static_cast<std::uint8_t>(sum[c] / count);
    }
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> Image::encode() const {
  if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu) {
    return std::unexpected(fmt::format("a PNG can't be {} x {} pixels", width, height));
  }
  std::size_t stride = std::size_t{width} * 4;
  if (pixels.size() != stride * height) {
    return std::unexpected(
        fmt::format("{} bytes of pixels for {} x {} pixels", pixels.size(), width, height));
  }
  if (stride * height > 0xffff0000u) {
    return std::unexpected(fmt::format("{} x {} pixels are too many for one PNG", width, height));
  }
  // Each row: the Sub filter's type byte, then every byte less the same byte one pixel before.
  std::vector<std::uint8_t> raw(height * (stride + 1));
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* from = pixels.data() + y * stride;
    std::uint8_t* to = raw.data() + y * (stride + 1);
    *to++ = 1;
    std::memcpy(to, from, 4);
    for (std::size_t i = 4; i < stride; ++i)
      to[i] = static_cast<std::uint8_t>(from[i] - from[i - 4]);
  }

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::size_t start = open_chunk(out, "IHDR");
  put32(out, width);
  put32(out, height);
  out.insert(out.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, adaptive filters, no interlace
  close_chunk(out, start);

  start = open_chunk(out, "IDAT");
  std::size_t data = out.size();
  if (!deflate_into(out, raw, 1)) return std::unexpected(std::string("deflate failed"));
  if (out.size() - data > raw.size()) {
    // Noise: stored blocks, unless even they come out larger.
    std::vector<std::uint8_t> stored;
    if (!deflate_into(stored, raw, 0)) return std::unexpected(std::string("deflate failed"));
    if (stored.size() < out.size() - data) {
      out.resize(data);
      out.insert(out.end(), stored.begin(), stored.end());
    }
  }
  close_chunk(out, start);
  close_chunk(out, open_chunk(out, "IEND"));
  return out;
}

}  // namespace oculet_mcp::screen
