// TIFF images from the clipboard and from drops become PNG: libtiff decodes, libpng encodes, and
// the header is bounded before either runs, so a hostile header cannot make the decoder allocate.
#include <png.h>
#include <tiffio.h>

#include "image/tiff.h"

#include <algorithm>
#include <cstring>

namespace quarl::image {

namespace tiff_detail {

struct Reader {
  std::span<const std::uint8_t> bytes;
  bool little = true;
  std::uint16_t u16(std::size_t at) const {
    const std::uint8_t* p = bytes.data() + at;
    return little ? std::uint16_t(p[0] | p[1] << 8) : std::uint16_t(p[0] << 8 | p[1]);
  }
  std::uint32_t u32(std::size_t at) const {
    const std::uint8_t* p = bytes.data() + at;
    return little ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24
                  : std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 |
                        std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
  }
};

// libtiff reads the bytes in memory through these.
struct Source {
  std::span<const std::uint8_t> bytes;
  toff_t at = 0;
};

tmsize_t source_read(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<Source*>(h);
  if (size < 0 || s->at >= s->bytes.size()) return 0;
  const auto n = std::min<toff_t>(static_cast<toff_t>(size), s->bytes.size() - s->at);
  std::memcpy(buf, s->bytes.data() + s->at, n);
  s->at += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t source_write(thandle_t, void*, tmsize_t) { return 0; }
// Over a Source or a Sink.
template <class Stream>
toff_t seek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<Stream*>(h);
  const toff_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? s->bytes.size() : 0;
  s->at = base + off;
  return s->at;
}
template <class Stream>
toff_t size_of(thandle_t h) {
  return static_cast<Stream*>(h)->bytes.size();
}
int source_close(thandle_t) { return 0; }
int source_map(thandle_t, void**, toff_t*) { return 0; }
void source_unmap(thandle_t, void*, toff_t) {}

void quiet(const char*, const char*, va_list) {}

// Where libtiff writes a file in memory; it seeks back to patch its directory offsets.
struct Sink {
  std::vector<std::uint8_t> bytes;
  toff_t at = 0;
};

tmsize_t sink_write(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<Sink*>(h);
  if (size < 0) return 0;
  const auto n = static_cast<std::size_t>(size);
  if (s->at + n > s->bytes.size()) s->bytes.resize(s->at + n);
  std::memcpy(s->bytes.data() + s->at, buf, n);
  s->at += n;
  return size;
}
tmsize_t sink_read(thandle_t, void*, tmsize_t) { return 0; }

void png_append(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// Straight-alpha RGBA rows as a PNG.
std::optional<std::vector<std::uint8_t>> encode_png(const std::vector<std::uint32_t>& abgr,
                                                    std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return std::nullopt;
  }
  png_set_write_fn(png, &out, png_append, nullptr);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // libtiff's packed pixels hold R in the low byte: in memory order on a little-endian host.
  for (std::uint32_t y = 0; y < height; ++y) {
    png_write_row(png, reinterpret_cast<png_const_bytep>(abgr.data() + std::size_t(y) * width));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace tiff_detail
using namespace tiff_detail;

std::optional<std::pair<std::uint32_t, std::uint32_t>> tiff_claimed_size(
    std::span<const std::uint8_t> tiff) {
  if (tiff.size() < 8 || tiff.size() > MAX_TIFF_BYTES) return std::nullopt;
  Reader r{tiff};
  if (std::memcmp(tiff.data(), "II*\0", 4) == 0) {
    r.little = true;
  } else if (std::memcmp(tiff.data(), "MM\0*", 4) == 0) {
    r.little = false;
  } else {
    return std::nullopt;
  }
  const std::uint64_t dir = r.u32(4);
  if (dir + 2 > tiff.size()) return std::nullopt;
  const std::uint64_t fit = (tiff.size() - dir - 2) / 12;
  const std::uint64_t entries = std::min<std::uint64_t>({r.u16(dir), 4096, fit});
  std::optional<std::uint32_t> width, height;
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::size_t e = dir + 2 + i * 12;
    const std::uint16_t tag = r.u16(e), type = r.u16(e + 2);
    if ((tag != 256 && tag != 257) || r.u32(e + 4) != 1) continue;
    std::optional<std::uint32_t> value;
    if (type == 1) value = tiff[e + 8];
    if (type == 3) value = r.u16(e + 8);
    if (type == 4) value = r.u32(e + 8);
    if (!value) continue;
    (tag == 256 ? width : height) = *value;
  }
  if (!width || !height || *width == 0 || *height == 0) return std::nullopt;
  if (std::uint64_t(*width) * *height > MAX_IMAGE_PIXELS) return std::nullopt;
  return std::pair(*width, *height);
}

std::optional<std::vector<std::uint8_t>> tiff_to_png(std::span<const std::uint8_t> tiff) {
  if (!tiff_claimed_size(tiff)) return std::nullopt;
  TIFFSetErrorHandler(quiet);
  TIFFSetWarningHandler(quiet);
  Source source{tiff};
  TIFF* t = TIFFClientOpen("clipboard", "rm", &source, source_read, source_write, seek<Source>,
                           source_close, size_of<Source>, source_map, source_unmap);
  if (!t) return std::nullopt;
  std::uint32_t width = 0, height = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  std::optional<std::vector<std::uint8_t>> png;
  if (width > 0 && height > 0 && std::uint64_t(width) * height <= MAX_IMAGE_PIXELS) {
    std::vector<std::uint32_t> pixels(std::size_t(width) * height);
    if (TIFFReadRGBAImageOriented(t, width, height, pixels.data(), ORIENTATION_TOPLEFT, 0)) {
      png = encode_png(pixels, width, height);
    }
  }
  TIFFClose(t);
  if (!png || png->size() > MAX_IMAGE_BYTES) return std::nullopt;
  return png;
}

std::optional<std::vector<std::uint8_t>> png_to_tiff(std::span<const std::uint8_t> png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  if (std::uint64_t(image.width) * image.height > MAX_IMAGE_PIXELS) {
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return std::nullopt;
  TIFFSetErrorHandler(quiet);
  TIFFSetWarningHandler(quiet);
  Sink sink;
  TIFF* t = TIFFClientOpen("clipboard", "wm", &sink, sink_read, sink_write, seek<Sink>,
                           source_close, size_of<Sink>, source_map, source_unmap);
  if (!t) return std::nullopt;
  const std::uint16_t alpha[] = {EXTRASAMPLE_UNASSALPHA};
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, image.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, alpha);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  bool ok = true;
  const std::size_t stride = std::size_t(image.width) * 4;
  for (std::uint32_t y = 0; ok && y < image.height; ++y)
    ok = TIFFWriteScanline(t, rgba.data() + y * stride, y, 0) == 1;
  ok = ok && TIFFWriteDirectory(t);
  TIFFClose(t);
  if (!ok) return std::nullopt;
  return std::move(sink.bytes);
}

}  // namespace quarl::image
