/*
 * Draws a window's content into an image and turns that into PNG data or raw pixels. render lays
 * the views' own drawing over the window's background and then has drawVibrancy repaint the
 * visual-effect views. screenshot resolves the window, renders it and crops to an element found in
 * a freshly built tree. Sizes are in points until multiplied by the scale, which has to be the
 * same for rendering and cropping.
 */
#include "mac/screenshots.h"

#include <cmath>
#include <functional>
#include <vector>

#include "mac/mac_platform.h"
#include "mac/tree_walk.h"
#include "platform/appkit/color.h"
#include "platform/appkit/graphics.h"
#include "platform/appkit/view.h"
#include "platform/appkit/visual_effect_view.h"
#include "platform/appkit/window.h"

namespace Oculet::Mac {

namespace appkit = platform::appkit;
namespace cg = platform::cg;

namespace {

long pixels(double points, double scale) {
  // At least one pixel, so an empty view still gets a valid bitmap size. At scale 2, 100.3 points
  // give 200.6, rounded to 201.
  return std::max(1L, static_cast<long>(std::round(points * scale)));
}

void collect(appkit::View& view, std::vector<appkit::VisualEffectView*>& into) {
  // Ends the descent, so everything below a hidden or nearly transparent view is left out too.
  if (view.isHidden() || view.alphaValue() < kHiddenAlpha) return;
  if (auto* effect = dynamic_cast<appkit::VisualEffectView*>(&view)) {
    into.push_back(effect);
    // Not searched further: rendering a layer also draws its sublayers, so a nested effect view
    // would be painted twice.
    return;
  }
  for (const auto& sub : view.subviews()) collect(*sub, into);
}

cg::Color backgroundColor(appkit::Window& window) {
  // Stays in use if the window's colour can't be converted to device RGB.
  cg::Color color = appkit::Color::windowBackgroundColor()->CGColor();
  auto resolve = [&] {
    auto own = window.backgroundColor();
    if (!own) own = appkit::Color::windowBackgroundColor();
    if (auto device = own->colorUsingColorSpace(*appkit::ColorSpace::deviceRGBColorSpace())) {
      color = device->CGColor();
    }
  };
  if (auto appearance = window.effectiveAppearance()) {
    // System colours depend on the current appearance, so they are resolved under the window's
    // own: a dark window gets its dark background. The callback runs before the call returns,
    // which lets it write to the local colour.
    appearance->performAsCurrentDrawingAppearance(resolve);
  } else {
    resolve();
  }
  return color;
}

}  // namespace

std::shared_ptr<cg::Image> render(appkit::Window& window, double scale) {
  const auto content = window.contentView();
  if (!content) return nullptr;
  const cg::Rect bounds = content->bounds();
  const long width = pixels(bounds.width(), scale);
  const long height = pixels(bounds.height(), scale);
  auto rep = appkit::BitmapImageRep::initWithBitmapDataPlanes(
      nullptr, width, height, 8, 4, true, false, appkit::deviceRGBColorSpaceName, 0, 0);
  if (!rep) return nullptr;
  // The bitmap is allocated in pixels but sized in points, and that ratio makes the views draw at
  // the scale: 400 by 300 points at scale 2 fill 800 by 600 pixels.
  rep->setSize(bounds.size);
  content->cacheDisplayInRect(bounds, *rep);
  auto drawn = rep->CGImage();
  if (!drawn) return nullptr;

  const cg::Color background = backgroundColor(window);
  auto space = cg::ColorSpace::createDeviceRGB();
  auto context = cg::Context::createBitmap(nullptr, drawn->width(), drawn->height(), 8, 0,
                                           space.get(), cg::ImageAlphaInfo::premultipliedLast);
  if (!context) return drawn;
  const cg::Rect all = cg::Rect::make(0, 0, static_cast<double>(drawn->width()),
                                      static_cast<double>(drawn->height()));
  // The order matters: the background goes under the drawing to fill its transparent parts, and
  // the effect views come last because they overwrite their rectangles.
  context->setFillColor(background);
  context->fillRect(all);
  context->drawImage(all, *drawn);
  drawVibrancy(*content, *context, scale, background);
  auto composed = context->makeImage();
  return composed ? composed : drawn;
}

void drawVibrancy(appkit::View& content, cg::Context& context, double scale,
                  const cg::Color& background) {
  std::vector<appkit::VisualEffectView*> effects;
  collect(content, effects);
  const double contentHeight = content.bounds().height();
  for (appkit::VisualEffectView* effect : effects) {
    const auto layer = effect->layer();
    if (!layer) continue;
    const cg::Rect r = effect->convertRectToView(effect->bounds(), &content);
    // The bitmap's y runs up from the bottom. In flipped content 300 high, a view whose maxY is
    // 100 has its bottom at 200, which is pixel 400 at scale 2.
    const double bottom = content.isFlipped() ? contentHeight - r.maxY() : r.minY();
    const cg::Rect d =
        cg::Rect::make(r.minX() * scale, bottom * scale, r.width() * scale, r.height() * scale);
    context.saveGState();
    context.clipToRect(d);
    // Wipes what the first pass drew here, so the layer isn't blended over it.
    context.setFillColor(background);
    context.fillRect(d);
    // The rectangle is already in pixels, so the origin moves before scaling; after that the layer
    // draws in points.
    context.translateCTM(d.minX(), d.minY());
    context.scaleCTM(scale, scale);
    // A layer with flipped geometry would come out upside down, so the axis is moved to the top
    // edge and mirrored.
    if (layer->isGeometryFlipped()) {
      context.translateCTM(0, r.height());
      context.scaleCTM(1, -1);
    }
    layer->renderInContext(context);
    // Drops this view's clip and transforms, which would otherwise carry over to the next one.
    context.restoreGState();
  }
}

std::optional<PixelBuffer> pixelBuffer(const cg::Image& image, double scale) {
  const std::size_t width = image.width();
  const std::size_t height = image.height();
  // Four bytes a pixel with no padding between rows: 800 by 600 takes 1,920,000 bytes.
  std::vector<std::uint8_t> bytes(width * height * 4, 0);
  auto space = cg::ColorSpace::createDeviceRGB();
  auto context = cg::Context::createBitmap(bytes.data(), width, height, 8, width * 4, space.get(),
                                           cg::ImageAlphaInfo::premultipliedLast);
  if (!context) return std::nullopt;
  context->drawImage(cg::Rect::make(0, 0, static_cast<double>(width), static_cast<double>(height)),
                     image);
  // The context draws into the vector's memory, so it is released before the vector is moved away.
  context.reset();
  return PixelBuffer(static_cast<int>(width), static_cast<int>(height), scale, std::move(bytes));
}

std::optional<Bytes> pngData(const std::shared_ptr<cg::Image>& image) {
  auto rep = appkit::BitmapImageRep::initWithCGImage(image);
  if (!rep) return std::nullopt;
  return rep->representationUsingType(appkit::BitmapImageFileType::png);
}

std::expected<Bytes, HarnessError> screenshot(MacPlatform& platform, const WindowId& windowId,
                                              const NodeId& node, double scale) {
  auto resolved = platform.resolveWindow(windowId, true);
  if (!resolved) return std::unexpected(resolved.error());
  appkit::Window& window = **resolved;
  if (!window.contentView()) {
    return std::unexpected(HarnessError::failed("window has no content view"));
  }
  std::optional<CGRect> crop;
  if (node) {
    platform.settleAccessibility();
    const Tree tree = build(window, false);
    auto found = tree.node(*node);
    if (!found) return std::unexpected(found.error());
    // The root frame is the content's bounds, so an element wholly outside the content is refused.
    const CGRect visible = (*found)->frame.intersection(tree.root->frame);
    if (!visible.isUsable()) {
      return std::unexpected(HarnessError::failed("element " + *node + " has no visible area"));
    }
    crop = visible;
  }
  auto image = render(window, scale);
  if (!image) return std::unexpected(HarnessError::failed("rendering produced no image"));
  if (crop) {
    // Element frames and image crops both count from the top left, so only scaling is needed, with
    // no turning of y as in drawVibrancy.
    const CGRect pixelsRect = CGRect{crop->origin.x * scale, crop->origin.y * scale,
                                     crop->size.width * scale, crop->size.height * scale}
                                  .integral();
    image = cg::Image::createWithImageInRect(image, pixelsRect);
    if (!image) return std::unexpected(HarnessError::failed("crop failed"));
  }
  auto png = pngData(image);
  if (!png) return std::unexpected(HarnessError::failed("PNG encoding failed"));
  return std::move(*png);
}

}  // namespace Oculet::Mac
