// Drawing in AppKit: the current graphics context (a Core Graphics context and whether its user
// space is flipped), bitmap image representations with PNG encoding, and the drawing helpers that
// views use (rectangle fills and frames, strings).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/color.h"
#include "platform/appkit/font.h"
#include "platform/cg/image.h"
#include "platform/foundation/object.h"

namespace platform::appkit {

class BitmapImageRep;

class GraphicsContext : public foundation::Object {
 public:
  static std::shared_ptr<GraphicsContext> graphicsContextWithCGContext(
      std::shared_ptr<cg::Context> context, bool flipped);
  // Draws into the representation's pixels, at its pixels per point; null when no context can
  // be made over them.
  static std::shared_ptr<GraphicsContext> graphicsContextWithBitmapImageRep(
      const std::shared_ptr<BitmapImageRep>& rep);
  // Main thread: the context drawing goes to, or null.
  static std::shared_ptr<GraphicsContext> currentContext();
  static void setCurrentContext(std::shared_ptr<GraphicsContext> context);
  // Pushes the current context and saves its state; restore pops both.
  static void saveGraphicsState();
  static void restoreGraphicsState();

  cg::Context& cgContext() const { return *context_; }
  bool isFlipped() const { return flipped_; }
  std::string_view className() const override { return "NSBitmapGraphicsContext"; }

  GraphicsContext(std::shared_ptr<cg::Context> context, bool flipped)
      : context_(std::move(context)), flipped_(flipped) {}

 private:
  std::shared_ptr<cg::Context> context_;
  bool flipped_;
  std::shared_ptr<foundation::Object> keep_;
  friend class BitmapImageRep;
};

inline constexpr std::string_view deviceRGBColorSpaceName = "NSDeviceRGBColorSpace";
inline constexpr std::string_view calibratedRGBColorSpaceName = "NSCalibratedRGBColorSpace";

enum class BitmapImageFileType { tiff = 0, bmp = 1, gif = 2, jpeg = 3, png = 4, jpeg2000 = 5 };

// An image's pixels in memory: 8 bits per sample, red, green, blue and (with alpha) alpha,
// colour premultiplied. Its size in points says how many pixels a point covers when drawn into.
class BitmapImageRep : public foundation::Object {
 public:
  // initWithBitmapDataPlanes:...: `planes` must be null (the representation owns its memory);
  // `bytesPerRow` and `bitsPerPixel` 0 let it choose (rows are padded to 64 bytes). Null for
  // sizes below 1, samples other than 8 bits, 3 without alpha or 4 with alpha, planar data or a
  // colour space other than the RGB ones.
  static std::shared_ptr<BitmapImageRep> initWithBitmapDataPlanes(
      std::uint8_t** planes, long pixelsWide, long pixelsHigh, long bitsPerSample,
      long samplesPerPixel, bool hasAlpha, bool isPlanar, std::string_view colorSpaceName,
      long bytesPerRow, long bitsPerPixel);
  // A representation of the image's pixels; its size is its pixel size. Premultiplied or opaque
  // pixels are shared with the image until the representation is drawn into or its bitmap data is
  // asked for.
  static std::shared_ptr<BitmapImageRep> initWithCGImage(const std::shared_ptr<cg::Image>& image);

  long pixelsWide() const { return width_; }
  long pixelsHigh() const { return height_; }
  long bytesPerRow() const { return bytesPerRow_; }
  long samplesPerPixel() const { return hasAlpha_ ? 4 : 3; }
  long bitsPerPixel() const { return 32; }
  bool hasAlpha() const { return hasAlpha_; }
  cg::Size size() const { return size_; }
  void setSize(cg::Size size) { size_ = size; }
  std::uint8_t* bitmapData() { return writable(); }
  // The pixels as an image (a copy); null when none can be made.
  std::shared_ptr<cg::Image> CGImage() const;
  // The encoded file; only PNG is encoded here, every other type gives none. `properties` are
  // accepted and ignored.
  std::optional<std::vector<std::uint8_t>> representationUsingType(
      BitmapImageFileType type, const std::map<std::string, std::string>& properties = {}) const;
  std::string_view className() const override { return "NSBitmapImageRep"; }

  BitmapImageRep(long width, long height, long bytesPerRow, bool hasAlpha);
  BitmapImageRep(long width, long height, long bytesPerRow, bool hasAlpha,
                 std::shared_ptr<const std::vector<std::uint8_t>> shared);

 private:
  friend class GraphicsContext;
  // The pixels, for changing: copied first while an image still shares them.
  std::uint8_t* writable();
  std::span<const std::uint8_t> pixels() const { return shared_ ? *shared_ : bytes_; }
  long width_;
  long height_;
  long bytesPerRow_;
  bool hasAlpha_;
  cg::Size size_;
  std::vector<std::uint8_t> bytes_;
  // An image's pixels held instead of bytes_ until something writes.
  std::shared_ptr<const std::vector<std::uint8_t>> shared_;
};

// NSRectFill and NSFrameRectWithWidth: with the current context's fill colour.
void rectFill(cg::Rect rect);
void frameRectWithWidth(cg::Rect rect, double width);

struct StringAttributes {
  std::shared_ptr<Font> font;              // the system font when null
  std::shared_ptr<Color> foregroundColor;  // black when null
};
cg::Size sizeWithAttributes(std::string_view text, const StringAttributes& attributes);
// NSString's drawAtPoint:withAttributes:, one line: `point` is the top-left corner of the line
// in a flipped context and its bottom-left corner otherwise.
void drawAtPoint(std::string_view text, cg::Point point, const StringAttributes& attributes);
// One line, horizontally centred (or left-aligned) and vertically centred in `rect`.
void drawInRect(std::string_view text, cg::Rect rect, const StringAttributes& attributes,
                bool centred);

}  // namespace platform::appkit
