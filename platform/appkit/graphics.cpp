/*
 * Routes drawing to a per-thread current context and keeps bitmaps that such a context can draw
 * into. A caller wraps a bitmap or a Core Graphics context, makes it current, and the fill, frame
 * and text helpers then look it up on each call; with no current context they draw nothing. Bitmap
 * pixels sit either in the representation's own buffer or in one shared with an image, and the
 * first request for writable memory turns the second into the first. Reading, PNG encoding and
 * image creation work from whichever is held.
 */
#include "platform/appkit/graphics.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "platform/cg/png.h"
#include "platform/cg/text.h"
#include "platform/foundation/failures.h"
#include "platform/foundation/thread.h"

namespace platform::appkit {
namespace {

// The saved list may hold null entries, since saving with no current context still pushes one;
// that keeps every save paired with its restore.
struct ContextStack {
  std::shared_ptr<GraphicsContext> current;
  std::vector<std::shared_ptr<GraphicsContext>> saved;
};

// Each thread gets its own current context and saved list, so a context made current on one thread
// is not seen by helpers running on another.
ContextStack& stack() {
  static thread_local ContextStack s;
  return s;
}

}  // namespace

std::shared_ptr<GraphicsContext> GraphicsContext::graphicsContextWithCGContext(
    std::shared_ptr<cg::Context> context, bool flipped) {
  if (!context) return nullptr;
  return std::make_shared<GraphicsContext>(std::move(context), flipped);
}

// Taking writable() here detaches the pixels from any image sharing them, so drawing cannot alter
// that image. The context starts unflipped.
std::shared_ptr<GraphicsContext> GraphicsContext::graphicsContextWithBitmapImageRep(
    const std::shared_ptr<BitmapImageRep>& rep) {
  if (!rep) return nullptr;
  auto space = cg::ColorSpace::createDeviceRGB();
  auto context = cg::Context::createBitmap(
      rep->writable(), static_cast<std::size_t>(rep->width_),
      static_cast<std::size_t>(rep->height_), 8, static_cast<std::size_t>(rep->bytesPerRow_),
      space.get(),
      rep->hasAlpha_ ? cg::ImageAlphaInfo::premultipliedLast : cg::ImageAlphaInfo::noneSkipLast);
  if (!context) return nullptr;
  // Makes one user-space unit equal one point: 200 pixels across a size of 100 points scales x by
  // 2. An empty size skips this, which avoids dividing by zero and leaves one unit per pixel. The
  // size is read once, so a later setSize does not rescale this context.
  if (rep->size_.width > 0 && rep->size_.height > 0) {
    context->scaleCTM(static_cast<double>(rep->width_) / rep->size_.width,
                      static_cast<double>(rep->height_) / rep->size_.height);
  }
  auto result = std::make_shared<GraphicsContext>(std::move(context), false);
  // The Core Graphics context was given a bare pointer into the representation's buffer, so the
  // representation has to live as long as this wrapper.
  result->keep_ = rep;
  return result;
}

std::shared_ptr<GraphicsContext> GraphicsContext::currentContext() { return stack().current; }

void GraphicsContext::setCurrentContext(std::shared_ptr<GraphicsContext> context) {
  stack().current = std::move(context);
}

void GraphicsContext::saveGraphicsState() {
  auto& s = stack();
  s.saved.push_back(s.current);
  if (s.current) s.current->cgContext().saveGState();
}

// A restore without a matching save does nothing. The graphics state is popped from the context
// that was current at the save, even if setCurrentContext chose another one in between.
void GraphicsContext::restoreGraphicsState() {
  auto& s = stack();
  if (s.saved.empty()) return;
  s.current = std::move(s.saved.back());
  s.saved.pop_back();
  if (s.current) s.current->cgContext().restoreGState();
}

// Starts with one point per pixel and a zeroed buffer, which means fully transparent when there is
// alpha.
BitmapImageRep::BitmapImageRep(long width, long height, long bytesPerRow, bool hasAlpha)
    : width_(width),
      height_(height),
      bytesPerRow_(bytesPerRow),
      hasAlpha_(hasAlpha),
      size_{static_cast<double>(width), static_cast<double>(height)},
      bytes_(static_cast<std::size_t>(bytesPerRow * height), 0) {
  if (!hasAlpha) {
    // Opaque black until drawn into.
    for (long row = 0; row < height; ++row) {
      // Only the fourth byte of real pixels is set, not the row padding: with 64 bytes per row,
      // pixel 2 of row 1 has it at 64 + 8 + 3 = 75.
      for (long x = 0; x < width; ++x)
        bytes_[static_cast<std::size_t>(row * bytesPerRow + x * 4 + 3)] = 255;
    }
  }
}

// Takes the image's buffer without copying and leaves bytes_ empty, so bytesPerRow has to be the
// stride of that buffer.
BitmapImageRep::BitmapImageRep(long width, long height, long bytesPerRow, bool hasAlpha,
                               std::shared_ptr<const std::vector<std::uint8_t>> shared)
    : width_(width),
      height_(height),
      bytesPerRow_(bytesPerRow),
      hasAlpha_(hasAlpha),
      size_{static_cast<double>(width), static_cast<double>(height)},
      shared_(std::move(shared)) {}

// The copy comes before the reset because this may be the last owner of the shared buffer. Later
// calls skip the copy and return the same pointer, as bytes_ is not resized again.
std::uint8_t* BitmapImageRep::writable() {
  if (shared_) {
    bytes_.assign(shared_->begin(), shared_->end());
    shared_.reset();
  }
  return bytes_.data();
}

std::shared_ptr<BitmapImageRep> BitmapImageRep::initWithBitmapDataPlanes(
    std::uint8_t** planes, long pixelsWide, long pixelsHigh, long bitsPerSample,
    long samplesPerPixel, bool hasAlpha, bool isPlanar, std::string_view colorSpaceName,
    long bytesPerRow, long bitsPerPixel) {
  // Recorded before any check, so refused requests show up in the record too.
  foundation::record(fmt::format("NSBitmapImageRep initWithBitmapDataPlanes: {}x{} {} samples",
                                 pixelsWide, pixelsHigh, samplesPerPixel));
  if (switches::failing(switches::Failure::bitmapImageRep)) return nullptr;
  if (planes != nullptr || isPlanar || pixelsWide < 1 || pixelsHigh < 1 || bitsPerSample != 8) {
    return nullptr;
  }
  // Sides of up to 32768 pixels are accepted.
  if (pixelsWide > (1 << 15) || pixelsHigh > (1 << 15)) return nullptr;
  if (!((samplesPerPixel == 4 && hasAlpha) || (samplesPerPixel == 3 && !hasAlpha))) return nullptr;
  if (colorSpaceName != deviceRGBColorSpaceName && colorSpaceName != calibratedRGBColorSpaceName) {
    return nullptr;
  }
  // A pixel takes 32 bits even with three samples; the fourth byte is then filler that the
  // constructor sets to 255.
  if (bitsPerPixel != 0 && bitsPerPixel != 32) return nullptr;
  // Rounds the row up to a multiple of 64: 17 pixels need 68 bytes and get (68 + 63) / 64 * 64 =
  // 128, while 16 pixels need exactly 64 and stay there.
  if (bytesPerRow == 0) bytesPerRow = (pixelsWide * 4 + 63) / 64 * 64;
  if (bytesPerRow < pixelsWide * 4) return nullptr;
  return std::make_shared<BitmapImageRep>(pixelsWide, pixelsHigh, bytesPerRow, hasAlpha);
}

std::shared_ptr<BitmapImageRep> BitmapImageRep::initWithCGImage(
    const std::shared_ptr<cg::Image>& image) {
  if (!image || switches::failing(switches::Failure::bitmapImageRep)) return nullptr;
  bool alpha = image->alphaInfo() != cg::ImageAlphaInfo::noneSkipLast;
  auto width = static_cast<long>(image->width());
  auto height = static_cast<long>(image->height());
  // Every layout except straight alpha can be shared as it is, with the image's own stride.
  // Straight alpha has to be converted, because the rest of the class treats colour as
  // premultiplied.
  if (image->alphaInfo() != cg::ImageAlphaInfo::last) {
    return std::make_shared<BitmapImageRep>(width, height, static_cast<long>(image->bytesPerRow()),
                                            alpha, image->buffer());
  }
  auto rep = std::make_shared<BitmapImageRep>(width, height, width * 4, alpha);
  auto source = image->data();
  // Goes row by row because the image's rows may be padded while the new ones are packed at width
  // * 4. The new representation shares nothing, so bytes_ can be written directly.
  for (long row = 0; row < height; ++row) {
    const std::uint8_t* from = source.data() + static_cast<std::size_t>(row) * image->bytesPerRow();
    std::uint8_t* to = rep->bytes_.data() + static_cast<std::size_t>(row * width * 4);
    std::memcpy(to, from, static_cast<std::size_t>(width * 4));
    for (long x = 0; x < width; ++x) {
      std::uint8_t* p = to + x * 4;
      // Adding 127 rounds to the nearest value: colour 200 at alpha 127 gives (25400 + 127) / 255
      // = 100, where plain truncation would give 99. Alpha itself is left alone.
      for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>((p[i] * p[3] + 127) / 255);
    }
  }
  return rep;
}

// Keeps the stride, padding included, so the copied bytes can be used without repacking.
std::shared_ptr<cg::Image> BitmapImageRep::CGImage() const {
  return std::make_shared<cg::Image>(
      static_cast<std::size_t>(width_), static_cast<std::size_t>(height_),
      static_cast<std::size_t>(bytesPerRow_),
      hasAlpha_ ? cg::ImageAlphaInfo::premultipliedLast : cg::ImageAlphaInfo::noneSkipLast,
      std::vector<std::uint8_t>(pixels().begin(), pixels().end()));
}

std::optional<std::vector<std::uint8_t>> BitmapImageRep::representationUsingType(
    BitmapImageFileType type, const std::map<std::string, std::string>& /*properties*/) const {
  foundation::record(fmt::format("NSBitmapImageRep representationUsingType: {}x{} type {}", width_,
                                 height_, static_cast<int>(type)));
  if (type != BitmapImageFileType::png || switches::failing(switches::Failure::pngEncoding)) {
    return std::nullopt;
  }
  return cg::encodePNG(pixels(), width_, height_, bytesPerRow_, hasAlpha_);
}

void rectFill(cg::Rect rect) {
  if (auto context = GraphicsContext::currentContext()) context->cgContext().fillRect(rect);
}

// A 100 x 50 rectangle with width 2 gets two strips of 100 x 2 and two of 2 x 46.
void frameRectWithWidth(cg::Rect rect, double width) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  auto& cg = context->cgContext();
  rect = rect.standardized();
  // Inside the rectangle, as NSFrameRect draws.
  cg.fillRect(cg::Rect::make(rect.minX(), rect.minY(), rect.width(), width));
  cg.fillRect(cg::Rect::make(rect.minX(), rect.maxY() - width, rect.width(), width));
  // The side strips leave out the corners the horizontal strips have already filled; painting
  // those twice would show with a translucent colour.
  cg.fillRect(cg::Rect::make(rect.minX(), rect.minY() + width, width, rect.height() - 2 * width));
  cg.fillRect(
      cg::Rect::make(rect.maxX() - width, rect.minY() + width, width, rect.height() - 2 * width));
}

namespace {
double fontSizeOf(const StringAttributes& attributes) {
  return attributes.font ? attributes.font->pointSize() : Font::systemFontSize();
}
}  // namespace

cg::Size sizeWithAttributes(std::string_view text, const StringAttributes& attributes) {
  double size = fontSizeOf(attributes);
  return {cg::textWidth(text, size), cg::textLineHeight(size)};
}

void drawAtPoint(std::string_view text, cg::Point point, const StringAttributes& attributes) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  double size = fontSizeOf(attributes);
  cg::Color color =
      attributes.foregroundColor ? attributes.foregroundColor->CGColor() : cg::Color{0, 0, 0, 1};
  bool flipped = context->isFlipped();
  // drawText is given the top of the line. In an unflipped context y grows upwards, so a
  // bottom-left y of 10 with a line height of 16 becomes 26.
  cg::Point top = flipped ? point : cg::Point{point.x, point.y + cg::textLineHeight(size)};
  cg::drawText(context->cgContext(), text, top, size, color, flipped);
}

void drawInRect(std::string_view text, cg::Rect rect, const StringAttributes& attributes,
                bool centred) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  rect = rect.standardized();
  cg::Size size = sizeWithAttributes(text, attributes);
  double x = centred ? rect.midX() - size.width / 2 : rect.minX();
  // One formula serves both orientations: half a line from the middle towards smaller y is the top
  // edge when flipped and the bottom edge when not, which is the corner drawAtPoint expects in
  // each case. Text wider than the rectangle sticks out equally on both sides when centred, as
  // nothing here clips it.
  double top = rect.midY() - size.height / 2;
  cg::Point point = context->isFlipped() ? cg::Point{x, top} : cg::Point{x, top};
  drawAtPoint(text, point, attributes);
}

}  // namespace platform::appkit
