// Core Graphics images and bitmap contexts, 8 bits per component in the device RGB space.
// An image's pixels are rows of red, green, blue and alpha bytes, the first row at the top;
// colour is premultiplied by alpha (or alpha is ignored and stored as 255). A bitmap context
// draws into such rows with a transformation of scale and translation (its user space has y
// upwards, its origin at the bottom-left corner), rectangular clips and a global alpha. Shapes
// cover the pixels whose centres they contain; nothing is antialiased, so drawings are exact.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/cg/geometry.h"
#include "platform/foundation/object.h"

namespace platform::cg {

// A colour in the device RGB space, components from 0 to 1, not premultiplied.
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  bool operator==(const Color&) const = default;
};

class ColorSpace : public foundation::Object {
 public:
  static std::shared_ptr<ColorSpace> createDeviceRGB();
  std::string_view className() const override { return "CGColorSpace"; }
};

enum class ImageAlphaInfo {
  premultipliedLast,  // kCGImageAlphaPremultipliedLast
  last,               // kCGImageAlphaLast (not premultiplied; images only, never contexts)
  noneSkipLast,       // kCGImageAlphaNoneSkipLast
};

class Image : public foundation::Object {
 public:
  // `bytes` holds `height` rows of `bytesPerRow` bytes (at least width * 4 each).
  Image(std::size_t width, std::size_t height, std::size_t bytesPerRow, ImageAlphaInfo alphaInfo,
        std::vector<std::uint8_t> bytes);
  // Shares `bytes`, which nothing changes any more.
  Image(std::size_t width, std::size_t height, std::size_t bytesPerRow, ImageAlphaInfo alphaInfo,
        std::shared_ptr<const std::vector<std::uint8_t>> bytes);

  std::size_t width() const { return width_; }
  std::size_t height() const { return height_; }
  std::size_t bitsPerComponent() const { return 8; }
  std::size_t bitsPerPixel() const { return 32; }
  std::size_t bytesPerRow() const { return bytesPerRow_; }
  ImageAlphaInfo alphaInfo() const { return alphaInfo_; }
  // The pixel bytes (CGDataProviderCopyData of the image's provider).
  std::span<const std::uint8_t> data() const { return *bytes_; }
  // The same bytes, for holders that keep them without copying.
  const std::shared_ptr<const std::vector<std::uint8_t>>& buffer() const { return bytes_; }

  // CGImageCreateWithImageInRect: the part of `image` inside `rect` (pixels, origin at the top
  // left), after the rectangle is made integral; null when nothing of it lies in the image.
  static std::shared_ptr<Image> createWithImageInRect(const std::shared_ptr<Image>& image,
                                                      Rect rect);
  std::string_view className() const override { return "CGImage"; }

 private:
  std::size_t width_;
  std::size_t height_;
  std::size_t bytesPerRow_;
  ImageAlphaInfo alphaInfo_;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};

class Context : public foundation::Object {
 public:
  // CGBitmapContextCreate. With `data` null the context owns zeroed memory; with `data` it
  // draws into the caller's bytes, which must outlive it. `bytesPerRow` 0 lets the context choose
  // (width * 4 over the caller's bytes, rounded up to 64 bytes over its own). Null for anything
  // but 8 bits per component, a zero width or height, too short rows, or non-premultiplied alpha.
  static std::shared_ptr<Context> createBitmap(std::uint8_t* data, std::size_t width,
                                               std::size_t height, std::size_t bitsPerComponent,
                                               std::size_t bytesPerRow, const ColorSpace* space,
                                               ImageAlphaInfo alphaInfo);

  std::size_t width() const { return width_; }
  std::size_t height() const { return height_; }
  std::size_t bytesPerRow() const { return bytesPerRow_; }
  std::uint8_t* data() {
    willWrite();
    return pixels_;
  }

  void saveGState();
  void restoreGState();
  void translateCTM(double tx, double ty);
  void scaleCTM(double sx, double sy);
  // User space to device space (pixels, y upwards from the bottom edge).
  Point convertPointToDeviceSpace(Point point) const;
  Rect convertRectToDeviceSpace(Rect rect) const;
  // Intersects the clip with `rect` (user space).
  void clipToRect(Rect rect);
  Rect clipBoundingBox() const;
  void setAlpha(double alpha);
  double alpha() const { return state_.alpha; }
  void setFillColor(Color color);
  void setStrokeColor(Color color);
  void setLineWidth(double width);

  void fillRect(Rect rect);
  // The outline of `rect`, centred on its edges, line width wide.
  void strokeRect(Rect rect);
  // Makes the pixels of `rect` transparent black, ignoring alpha.
  void clearRect(Rect rect);
  // Scales `image` into `rect` (nearest pixel), its top row at the top of the rectangle.
  void drawImage(Rect rect, const Image& image);

  // The pixels as an image; null when the context cannot make one. Over its own memory the
  // context lends the image its buffer and copies it only when it is drawn into again while the
  // image lives (copy on write, as CGBitmapContextCreateImage does); over the caller's memory the
  // image is a copy.
  std::shared_ptr<Image> makeImage() const;
  std::string_view className() const override { return "CGBitmapContext"; }

  Context(std::uint8_t* data, std::vector<std::uint8_t> owned, std::size_t width,
          std::size_t height, std::size_t bytesPerRow, ImageAlphaInfo alphaInfo);

 private:
  struct State {
    double sx = 1, sy = 1, tx = 0, ty = 0;
    Rect clip;  // device space
    double alpha = 1;
    Color fill{0, 0, 0, 1};
    Color stroke{0, 0, 0, 1};
    double lineWidth = 1;
  };
  // Pixel columns and rows (rows counted from the top) that a device rectangle covers, clipped.
  struct Span {
    long x0, x1, row0, row1;
  };
  Span cover(Rect device) const;
  void blend(std::uint8_t* pixel, const std::uint8_t source[4], double alpha);
  // Before the pixels change: takes a buffer of its own when an image shares the current one.
  void willWrite();

  std::shared_ptr<std::vector<std::uint8_t>> owned_;
  std::uint8_t* pixels_;
  std::size_t width_;
  std::size_t height_;
  std::size_t bytesPerRow_;
  ImageAlphaInfo alphaInfo_;
  State state_;
  std::vector<State> saved_;
};

}  // namespace platform::cg
