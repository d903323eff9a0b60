#include "drag_out/drag_out.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <utility>

namespace quarl::drag_out {

namespace {

// The kit's drag operation bits.
constexpr std::uint64_t kCopy = 1, kLink = 2, kGeneric = 4, kMove = 16, kDelete = 32;

double decode(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double encode(double l) {
  return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
}

// A file path as a file URL: percent-encoded but for the unreserved characters and "/".
std::string file_url(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The width and height a PNG's header gives; none when it is not a PNG.
std::optional<std::array<float, 2>> png_size(const std::vector<std::uint8_t>& bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return std::nullopt;
  const std::array<float, 2> size{float(png.width), float(png.height)};
  png_image_free(&png);
  return size;
}

// The session's items and frames for a start and its drag image (none: the visible rectangle).
void lay_out(Session& s, const DragOutStart& start, const std::optional<DragImage>& image) {
  const DragItem& item = start.item;
  for (const std::string& path : item.files) {
    SessionItem p;
    p.file_url = file_url(path);
    if (!item.text) p.string = path;
    s.items.push_back(std::move(p));
  }
  if (item.png || item.text) {
    if (s.items.empty()) s.items.emplace_back();
    if (item.png) s.items.front().png = item.png;
    if (item.text) s.items.front().string = item.text;
  }
  Rect frame = start.visible_rect;
  if (image) {
    // Without a size of its own an image shows at its pixel size (one point a pixel), over the
    // element at the element's.
    std::array<float, 2> size{start.rect.w, start.rect.h};
    if (image->size) {
      size = *image->size;
    } else if (image->placement != DragImagePlacement::Element) {
      if (const auto pixels = png_size(image->png)) size = *pixels;
    }
    switch (image->placement) {
      case DragImagePlacement::Origin:
        frame = {image->origin[0], image->origin[1], size[0], size[1]};
        break;
      case DragImagePlacement::Element:
        frame = {start.rect.x, start.rect.y, std::max(size[0], 1.0f), std::max(size[1], 1.0f)};
        break;
      case DragImagePlacement::Pointer:
        frame = {start.pointer[0] - size[0] / 2, start.pointer[1] - size[1] / 2, size[0], size[1]};
        break;
    }
  } else if (!item.files.empty()) {
    frame = {start.pointer[0] - 32, start.pointer[1] - 32, 64, 64};
  } else {
    frame.w = std::max(frame.w, 1.0f);
    frame.h = std::max(frame.h, 1.0f);
  }
  for (std::size_t n = 0; n < s.items.size(); ++n) {
    const float shift = 3.0f * float(std::min<std::size_t>(n, 4));
    s.frames.push_back({frame.x + shift, frame.y + shift, frame.w, frame.h});
  }
  s.image = image;
  s.mask = item.operations & (operation::copy | operation::move | operation::link);
}

}  // namespace

DragOutcome outcome_for(std::uint64_t op) {
  if (op & kCopy) return DragOutcome::Copied;
  if (op & (kGeneric | kMove | kDelete)) return DragOutcome::Moved;
  if (op & kLink) return DragOutcome::Linked;
  return DragOutcome::Cancelled;
}

void Session::end(std::uint64_t op) {
  if (Completion done = std::exchange(completion, nullptr)) done(outcome_for(op));
}

Session::~Session() {
  if (Completion done = std::exchange(completion, nullptr)) done(DragOutcome::Cancelled);
}

std::shared_ptr<SessionHost>& session_host() {
  thread_local std::shared_ptr<SessionHost> host;
  return host;
}

std::vector<DragOutStart>& started() {
  thread_local std::vector<DragOutStart> list;
  return list;
}

void begin(DragOutStart start, std::optional<DragImage> snapshot, Completion done) {
  std::optional<DragImage> image = start.item.image ? start.item.image : std::move(snapshot);
  if (image && start.item.background) image = flatten(std::move(*image), *start.item.background);
  started().push_back(start);
  const std::shared_ptr<SessionHost> host = session_host();
  // No dragging session on this platform's windows.
  if (!host) return done(DragOutcome::Cancelled);
  auto session = std::make_shared<Session>();
  lay_out(*session, start, image);
  if (session->items.empty()) return done(DragOutcome::Cancelled);
  session->completion = std::move(done);
  host->sessions.push_back(std::move(session));
}

std::optional<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height,
                                                    const std::vector<std::uint8_t>& rgba) {
  if (width == 0 || height == 0 || rgba.size() != std::size_t(width) * height * 4)
    return std::nullopt;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  std::vector<std::uint8_t> out;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return std::nullopt;
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        bytes->insert(bytes->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y)
    png_write_row(png, rgba.data() + std::size_t(y) * width * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

DragImage flatten(DragImage image, std::array<float, 3> background) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, image.png.data(), image.png.size())) {
    png_image_free(&png);
    return image;
  }
  png.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    return image;
  }
  for (std::size_t p = 0; p + 3 < rgba.size(); p += 4) {
    const double a = rgba[p + 3] / 255.0;
    for (int c = 0; c < 3; ++c) {
      const double mixed = background[c] * (1 - a) + decode(rgba[p + c] / 255.0) * a;
      rgba[p + c] = std::uint8_t(std::clamp(std::round(encode(mixed) * 255), 0.0, 255.0));
    }
    rgba[p + 3] = 255;
  }
  if (auto encoded = encode_png(png.width, png.height, rgba)) image.png = std::move(*encoded);
  return image;
}

}  // namespace quarl::drag_out
