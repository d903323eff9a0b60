/*
 * Runs a drawing block over a fresh bitmap, wraps the result as an image, and encodes such images
 * as PNG. `image` publishes its context through a per-thread pointer while the block runs, so
 * `currentContext` answers on that thread alone. Failures come back as null or no value.
 */
#include "platform/uikit/graphics.h"

#include <cmath>

#include "platform/cg/png.h"
#include "platform/foundation/failures.h"
#include "platform/foundation/thread.h"
#include "platform/uikit/view.h"

namespace platform::uikit {

namespace {

thread_local cg::Context* current = nullptr;

}  // namespace

cg::Context* currentContext() { return current; }

std::shared_ptr<Image> GraphicsImageRenderer::image(
    const std::function<void(cg::Context&)>& actions) const {
  // Sizes round to whole pixels: 10.25 points at scale 2 give 20.5, so 21. Below one pixel the
  // block never runs.
  const long width = std::lround(bounds_.width() * format_.scale);
  const long height = std::lround(bounds_.height() * format_.scale);
  if (width < 1 || height < 1) return nullptr;
  auto space = cg::ColorSpace::createDeviceRGB();
  auto context = cg::Context::createBitmap(
      nullptr, static_cast<std::size_t>(width), static_cast<std::size_t>(height), 8, 0, space.get(),
      format_.opaque ? cg::ImageAlphaInfo::noneSkipLast : cg::ImageAlphaInfo::premultipliedLast);
  if (!context) return nullptr;
  // UIKit's drawing space: y downwards from the top of the bounds, in points.
  context->translateCTM(0, static_cast<double>(height));
  // With 50 points at scale 2, y = 0 lands on 100, the bitmap's top edge, and y = 50 on 0.
  context->scaleCTM(format_.scale, -format_.scale);
  context->translateCTM(-bounds_.minX(), -bounds_.minY());
  // Saved so that a render started inside another's block hands the outer context back.
  cg::Context* outer = current;
  current = context.get();
  actions(*context);
  current = outer;
  auto image = context->makeImage();
  if (!image) return nullptr;
  return std::make_shared<Image>(std::move(image), format_.scale);
}

std::optional<std::vector<std::uint8_t>> pngData(const Image& image) {
  foundation::record("UIImagePNGRepresentation");
  const auto& cgImage = image.CGImage();
  if (!cgImage || switches::failing(switches::Failure::pngEncoding)) return std::nullopt;
  return cg::encodePNG(cgImage->data(), static_cast<long>(cgImage->width()),
                       static_cast<long>(cgImage->height()),
                       static_cast<long>(cgImage->bytesPerRow()),
                       cgImage->alphaInfo() != cg::ImageAlphaInfo::noneSkipLast);
}

}  // namespace platform::uikit
