// Screenshots drawn by the app itself: the window's content view draws into a bitmap over the
// window's background colour, visual-effect views are painted from their layers, and the image is
// cropped to an element and encoded as PNG. The same rendering gives contrast measurement its
// pixels.
#pragma once

#include <expected>
#include <memory>
#include <optional>

#include "core/contrast.h"
#include "core/error.h"
#include "core/platform.h"
#include "platform/cg/image.h"

namespace platform::appkit {
class View;
class Window;
}  // namespace platform::appkit

namespace Oculet {
class MacPlatform;
}

namespace Oculet::Mac {

// Views more transparent than this count as hidden: the walk leaves them out and so does the
// visual-effect repaint.
inline constexpr double kHiddenAlpha = 0.01;

// Main thread. The PNG of the window's content, or of one element of it.
std::expected<Bytes, HarnessError> screenshot(MacPlatform& platform, const WindowId& window,
                                              const NodeId& node, double scale);
// The content view drawn at `scale` pixels per point; none when no image can be made.
std::shared_ptr<platform::cg::Image> render(platform::appkit::Window& window, double scale);
void drawVibrancy(platform::appkit::View& content, platform::cg::Context& context, double scale,
                  const platform::cg::Color& background);
// The image's pixels for contrast measurement; none when no bitmap context can be made.
std::optional<PixelBuffer> pixelBuffer(const platform::cg::Image& image, double scale);
// PNG through the platform's bitmap image representation; none when encoding fails.
std::optional<Bytes> pngData(const std::shared_ptr<platform::cg::Image>& image);

}  // namespace Oculet::Mac
