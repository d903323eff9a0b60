/*
 * Implements pixel images and the bitmap contexts that draw into them. A drawing call turns its
 * user rectangle into device space, cuts it with the clip, snaps it to whole pixels and flips it
 * to rows counted from the top; only then are bytes written. The transformation, clip, colours and
 * alpha sit in one state that can be saved and restored. An image made from a context that owns
 * its memory shares the buffer, so a writer must call willWrite before it computes any pixel
 * address.
 */
#include "platform/cg/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/foundation/failures.h"

namespace platform::cg {
namespace {

// Halves round upwards. Used on both edges of a span, this makes a pixel whose centre lies exactly
// on a shared edge belong to one neighbour only: for an edge at 2.5 both sides snap to 3, so pixel
// 2 goes to the left rectangle.
long snap(double v) { return static_cast<long>(std::floor(v + 0.5)); }

// Out-of-range components are clamped after scaling; 0.5 gives 127.5 and so 128.
std::uint8_t byteOf(double v) {
  return static_cast<std::uint8_t>(std::clamp(snap(v * 255), 0L, 255L));
}

}  // namespace

std::shared_ptr<ColorSpace> ColorSpace::createDeviceRGB() { return std::make_shared<ColorSpace>(); }

Image::Image(std::size_t width, std::size_t height, std::size_t bytesPerRow,
             ImageAlphaInfo alphaInfo, std::vector<std::uint8_t> bytes)
    : width_(width),
      height_(height),
      bytesPerRow_(bytesPerRow),
      alphaInfo_(alphaInfo),
      bytes_(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}

// Used by Context::makeImage to lend its buffer. Holding the pointer raises the use count that
// willWrite looks at, which is what protects this image from later drawing.
Image::Image(std::size_t width, std::size_t height, std::size_t bytesPerRow,
             ImageAlphaInfo alphaInfo, std::shared_ptr<const std::vector<std::uint8_t>> bytes)
    : width_(width),
      height_(height),
      bytesPerRow_(bytesPerRow),
      alphaInfo_(alphaInfo),
      bytes_(std::move(bytes)) {}

std::shared_ptr<Image> Image::createWithImageInRect(const std::shared_ptr<Image>& image,
                                                    Rect rect) {
  if (!image || rect.isNull() || switches::failing(switches::Failure::imageCrop)) return nullptr;
  rect = rect.standardized();
  // Edges round outwards before they are limited to the image: x 1.2 to 3.7 takes columns 1 to 3.
  // Limiting them here also keeps the conversions to unsigned below from seeing a negative value.
  double x0 = std::max(0.0, std::floor(rect.minX()));
  double y0 = std::max(0.0, std::floor(rect.minY()));
  double x1 = std::min(static_cast<double>(image->width()), std::ceil(rect.maxX()));
  double y1 = std::min(static_cast<double>(image->height()), std::ceil(rect.maxY()));
  if (!(x1 > x0) || !(y1 > y0)) return nullptr;
  auto left = static_cast<std::size_t>(x0);
  auto top = static_cast<std::size_t>(y0);
  auto width = static_cast<std::size_t>(x1 - x0);
  auto height = static_cast<std::size_t>(y1 - y0);
  std::vector<std::uint8_t> bytes(width * 4 * height);
  for (std::size_t row = 0; row < height; ++row) {
    // Rows are copied one by one because the source may have padding after each row; the result is
    // packed at width * 4.
    std::memcpy(&bytes[row * width * 4],
                image->data().data() + (top + row) * image->bytesPerRow() + left * 4, width * 4);
  }
  return std::make_shared<Image>(width, height, width * 4, image->alphaInfo(), std::move(bytes));
}

std::shared_ptr<Context> Context::createBitmap(std::uint8_t* data, std::size_t width,
                                               std::size_t height, std::size_t bitsPerComponent,
                                               std::size_t bytesPerRow, const ColorSpace* space,
                                               ImageAlphaInfo alphaInfo) {
  if (switches::failing(switches::Failure::bitmapContext)) return nullptr;
  if (bitsPerComponent != 8 || width == 0 || height == 0 || space == nullptr ||
      alphaInfo == ImageAlphaInfo::last) {
    return nullptr;
  }
  // Each side is limited to 32768 pixels, before any memory is sized from it.
  if (width > (1u << 15) || height > (1u << 15)) return nullptr;
  std::vector<std::uint8_t> owned;
  // Width 17 needs 68 bytes a row: over the caller's bytes the row stays 68, over the context's
  // own memory it becomes 128.
  if (bytesPerRow == 0) bytesPerRow = data != nullptr ? width * 4 : (width * 4 + 63) / 64 * 64;
  if (bytesPerRow < width * 4) return nullptr;
  if (data == nullptr) {
    owned.assign(bytesPerRow * height, 0);
    data = owned.data();
  }
  return std::make_shared<Context>(data, std::move(owned), width, height, bytesPerRow, alphaInfo);
}

// An empty `owned` means that the pixels belong to the caller. pixels_ is derived from owned_, so
// owned_ must stay declared before it in the class: members are initialised in declaration order.
Context::Context(std::uint8_t* data, std::vector<std::uint8_t> owned, std::size_t width,
                 std::size_t height, std::size_t bytesPerRow, ImageAlphaInfo alphaInfo)
    : owned_(owned.empty() ? nullptr
                           : std::make_shared<std::vector<std::uint8_t>>(std::move(owned))),
      pixels_(owned_ ? owned_->data() : data),
      width_(width),
      height_(height),
      bytesPerRow_(bytesPerRow),
      alphaInfo_(alphaInfo) {
  state_.clip = Rect::make(0, 0, static_cast<double>(width), static_cast<double>(height));
}

// A use count above one means an image still holds the buffer. The context moves to a copy and the
// image keeps the old bytes. pixels_ changes with it, so row addresses taken earlier no longer
// point into the context's buffer.
void Context::willWrite() {
  if (owned_ && owned_.use_count() > 1) {
    owned_ = std::make_shared<std::vector<std::uint8_t>>(*owned_);
    pixels_ = owned_->data();
  }
}

void Context::saveGState() { saved_.push_back(state_); }

void Context::restoreGState() {
  // A restore without a matching save leaves the state as it is.
  if (saved_.empty()) return;
  state_ = saved_.back();
  saved_.pop_back();
}

void Context::translateCTM(double tx, double ty) {
  // The offset is in current user units: after a scale of 2, translating by 10 moves the device
  // origin by 20. The order of scaleCTM and translateCTM calls therefore matters.
  state_.tx += state_.sx * tx;
  state_.ty += state_.sy * ty;
}

void Context::scaleCTM(double sx, double sy) {
  state_.sx *= sx;
  state_.sy *= sy;
}

Point Context::convertPointToDeviceSpace(Point p) const {
  return {state_.sx * p.x + state_.tx, state_.sy * p.y + state_.ty};
}

Rect Context::convertRectToDeviceSpace(Rect rect) const {
  if (rect.isNull()) return rect;
  rect = rect.standardized();
  // Two opposite corners are converted and then sorted, since a negative scale swaps them. With sy
  // -1 and ty 100, y 10 to 30 maps to 90 and 70, giving y 70 and height 20.
  Point a = convertPointToDeviceSpace(rect.origin);
  Point b = convertPointToDeviceSpace({rect.maxX(), rect.maxY()});
  return Rect::make(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x),
                    std::abs(b.y - a.y));
}

void Context::clipToRect(Rect rect) {
  // The clip can only shrink here; restoreGState is the way back to a wider one. Once null it
  // stays null, and cover then yields no pixels.
  state_.clip = state_.clip.intersection(convertRectToDeviceSpace(rect));
}

Rect Context::clipBoundingBox() const {
  if (state_.clip.isNull()) return Rect::null();
  Rect c = state_.clip;
  // Back through the inverse transformation.
  double x0 = (c.minX() - state_.tx) / state_.sx;
  double x1 = (c.maxX() - state_.tx) / state_.sx;
  double y0 = (c.minY() - state_.ty) / state_.sy;
  double y1 = (c.maxY() - state_.ty) / state_.sy;
  // Sorted again, as a negative scale reverses the edges on the way back too.
  return Rect::make(std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0));
}

void Context::setAlpha(double alpha) { state_.alpha = std::clamp(alpha, 0.0, 1.0); }

void Context::setFillColor(Color color) { state_.fill = color; }

void Context::setStrokeColor(Color color) { state_.stroke = color; }

void Context::setLineWidth(double width) { state_.lineWidth = width; }

// Limits the columns and rows to the bitmap, so callers can index pixels without further checks.
// An empty result has equal ends, which makes their loops do nothing.
Context::Span Context::cover(Rect device) const {
  Rect r = device.intersection(state_.clip);
  if (r.isNull()) return {0, 0, 0, 0};
  long x0 = std::max(0L, snap(r.minX()));
  long x1 = std::min(static_cast<long>(width_), snap(r.maxX()));
  long y0 = std::max(0L, snap(r.minY()));
  long y1 = std::min(static_cast<long>(height_), snap(r.maxY()));
  if (x1 <= x0 || y1 <= y0) return {0, 0, 0, 0};
  auto h = static_cast<long>(height_);
  // Device y runs upwards but rows run downwards, so the two edges trade places: in a bitmap 100
  // high, y 10 to 30 becomes rows 70 to 90.
  return {x0, x1, h - y1, h - y0};
}

// `source` must already be premultiplied; the extra alpha scales its colour and alpha alike.
// Adding 127 before dividing by 255 rounds to nearest. A source of 128 with alpha 128 over 255
// gives 128 + 127 = 255.
void Context::blend(std::uint8_t* pixel, const std::uint8_t source[4], double alpha) {
  // Source over, premultiplied.
  unsigned sa = static_cast<unsigned>(std::lround(source[3] * alpha));
  if (sa == 0) return;
  for (int i = 0; i < 3; ++i) {
    unsigned s = static_cast<unsigned>(std::lround(source[i] * alpha));
    // The cap stops a sum above 255 from wrapping round to a dark value.
    pixel[i] = static_cast<std::uint8_t>(std::min(255u, s + (pixel[i] * (255 - sa) + 127) / 255));
  }
  if (alphaInfo_ == ImageAlphaInfo::noneSkipLast) {
    pixel[3] = 255;
  } else {
    pixel[3] = static_cast<std::uint8_t>(std::min(255u, sa + (pixel[3] * (255 - sa) + 127) / 255));
  }
}

void Context::fillRect(Rect rect) {
  if (rect.isNull()) return;
  Span span = cover(convertRectToDeviceSpace(rect));
  // An empty span skips this, so a drawing that is clipped away does not cost a buffer copy.
  if (span.x1 > span.x0) willWrite();
  const Color& c = state_.fill;
  // Only the fill colour's own alpha is multiplied in here; the global alpha is applied by blend.
  std::uint8_t source[4] = {byteOf(c.red * c.alpha), byteOf(c.green * c.alpha),
                            byteOf(c.blue * c.alpha), byteOf(c.alpha)};
  for (long row = span.row0; row < span.row1; ++row) {
    std::uint8_t* line = pixels_ + static_cast<std::size_t>(row) * bytesPerRow_;
    for (long x = span.x0; x < span.x1; ++x) blend(line + x * 4, source, state_.alpha);
  }
}

void Context::strokeRect(Rect rect) {
  if (rect.isNull()) return;
  rect = rect.standardized();
  double w = state_.lineWidth;
  double h = w / 2;
  Color keep = state_.fill;
  // fillRect paints with the fill colour, so the stroke colour takes its place for the four bars
  // and is swapped back at the end.
  state_.fill = state_.stroke;
  fillRect(Rect::make(rect.minX() - h, rect.minY() - h, rect.width() + w, w));
  fillRect(Rect::make(rect.minX() - h, rect.maxY() - h, rect.width() + w, w));
  // The side bars run between the horizontal ones so that corners are not blended twice, which
  // would show with a translucent colour. With height 20 and line width 2 they are 18 high.
  fillRect(Rect::make(rect.minX() - h, rect.minY() + h, w, rect.height() - w));
  fillRect(Rect::make(rect.maxX() - h, rect.minY() + h, w, rect.height() - w));
  state_.fill = keep;
}

void Context::clearRect(Rect rect) {
  if (rect.isNull()) return;
  Span span = cover(convertRectToDeviceSpace(rect));
  if (span.x1 > span.x0) willWrite();
  for (long row = span.row0; row < span.row1; ++row) {
    std::uint8_t* line = pixels_ + static_cast<std::size_t>(row) * bytesPerRow_;
    // Writes zeros directly instead of blending, so the fill colour and global alpha play no part;
    // the clip still does, through cover.
    std::memset(line + span.x0 * 4, 0, static_cast<std::size_t>(span.x1 - span.x0) * 4);
  }
}

void Context::drawImage(Rect rect, const Image& image) {
  if (rect.isNull() || image.width() == 0 || image.height() == 0) return;
  Rect device = convertRectToDeviceSpace(rect);
  if (device.width() <= 0 || device.height() <= 0) return;
  Span span = cover(device);
  // Must come before the rows are addressed. It also lets a context draw an image made from
  // itself: the image keeps the old buffer and its pixels do not change during the copy.
  if (span.x1 > span.x0) willWrite();
  auto h = static_cast<long>(height_);
  bool straight = image.alphaInfo() == ImageAlphaInfo::last;
  bool opaque = image.alphaInfo() == ImageAlphaInfo::noneSkipLast;
  // An image drawn at its own size on whole pixels maps pixel to pixel: the same picks as the
  // scaling below, without its arithmetic.
  const bool oneToOne = device.width() == static_cast<double>(image.width()) &&
                        device.height() == static_cast<double>(image.height()) &&
                        device.minX() == std::floor(device.minX()) &&
                        device.minY() == std::floor(device.minY());
  const long left = static_cast<long>(device.minX());
  // Bitmap row of the image's first row, used only for one-to-one drawing. When clipping cuts off
  // the top, span.row0 lies below it and the difference skips the hidden image rows.
  const long top = h - static_cast<long>(device.maxY());
  const std::uint8_t* pixels = image.data().data();
  for (long row = span.row0; row < span.row1; ++row) {
    std::size_t sy;
    if (oneToOne) {
      sy = static_cast<std::size_t>(row - top);
    } else {
      // The device y of this row's centre, measured down from the rectangle's top.
      double fromTop = device.maxY() - (static_cast<double>(h - row) - 0.5);
      sy = static_cast<std::size_t>(std::clamp(
          static_cast<long>(fromTop / device.height() * static_cast<double>(image.height())), 0L,
          static_cast<long>(image.height()) - 1));
    }
    std::uint8_t* line = pixels_ + static_cast<std::size_t>(row) * bytesPerRow_;
    for (long x = span.x0; x < span.x1; ++x) {
      std::size_t sx;
      if (oneToOne) {
        sx = static_cast<std::size_t>(x - left);
      } else {
        double fromLeft = static_cast<double>(x) + 0.5 - device.minX();
        // Samples at the pixel's centre: 4 image columns over 8 pixels give 0.25, so column 0, for
        // the first pixel and 3.75, so column 3, for the last. The clamp matters when a centre
        // lies on the right edge: 2 columns drawn from x 0.5 to 2.5 give 2 at pixel 2, which
        // becomes 1.
        sx = static_cast<std::size_t>(std::clamp(
            static_cast<long>(fromLeft / device.width() * static_cast<double>(image.width())), 0L,
            static_cast<long>(image.width()) - 1));
      }
      const std::uint8_t* s = pixels + sy * image.bytesPerRow() + sx * 4;
      std::uint8_t source[4] = {s[0], s[1], s[2], opaque ? std::uint8_t{255} : s[3]};
      // blend expects premultiplied colour, so straight colour is converted first: 200 at alpha
      // 128 becomes 100.
      if (straight) {
        for (int i = 0; i < 3; ++i)
          source[i] = static_cast<std::uint8_t>((s[i] * s[3] + 127) / 255);
      }
      std::uint8_t* pixel = line + x * 4;
      if (source[3] == 255 && state_.alpha == 1) {
        // Source over with an opaque source is the source.
        pixel[0] = source[0];
        pixel[1] = source[1];
        pixel[2] = source[2];
        pixel[3] = 255;
        continue;
      }
      blend(pixel, source, state_.alpha);
    }
  }
}

std::shared_ptr<Image> Context::makeImage() const {
  // Passes on the buffer with its row padding, so the image has the context's bytesPerRow, which
  // may exceed width * 4.
  if (owned_) return std::make_shared<Image>(width_, height_, bytesPerRow_, alphaInfo_, owned_);
  // The caller can write to its memory at any time without willWrite, so sharing it would let the
  // image change.
  std::vector<std::uint8_t> bytes(pixels_, pixels_ + bytesPerRow_ * height_);
  return std::make_shared<Image>(width_, height_, bytesPerRow_, alphaInfo_, std::move(bytes));
}

}  // namespace platform::cg
