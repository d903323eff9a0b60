/*
 * Turns one window into a node tree or a PNG. A tree request with a11y set waits for stillness,
 * walks the views, then measures contrast on a drawing of the same window; a node screenshot walks
 * the views just to learn which rectangle to draw. The search for the first responder passes its
 * result through one shared weak slot that the probe method fills while the action is being sent,
 * so installFirstResponderProbe must have run before a search can find anything.
 */
#include "ios/capture.h"

#include <chrono>
#include <mutex>

#include "core/contrast.h"
#include "ios/carplay_bridge.h"
#include "ios/ios_platform.h"
#include "ios/tree_walk.h"
#include "platform/uikit/graphics.h"
#include "platform/uikit/window.h"

namespace Oculet::IOS {

namespace uikit = platform::uikit;
namespace cg = platform::cg;
namespace foundation = platform::foundation;

namespace {

constexpr auto kStillnessLimit = std::chrono::milliseconds(1500);
constexpr double kStillnessSlice = 0.05;
constexpr int kAnimationDepth = 40;
constexpr int kControllerDepth = 20;
constexpr double kContrastScale = 2;

// Held weakly, so that a past search never keeps a responder alive after the app lets it go.
std::weak_ptr<uikit::Responder>& found() {
  static std::weak_ptr<uikit::Responder> responder;
  return responder;
}

// Depth-first search for a layer with running animations. A hidden view counts as still together
// with its subviews, and so does anything nested deeper than kAnimationDepth.
bool animating(const uikit::View& v, int depth) {
  if (depth > kAnimationDepth || v.isHidden()) return false;
  // Caret and selection views may blink for as long as a field has focus. Without this exception a
  // focused text field could use up the whole stillness limit.
  const std::string_view name = v.className();
  for (std::string_view part : {"Caret", "Cursor", "TextSelection"}) {
    if (name.find(part) != std::string_view::npos) return false;
  }
  if (!v.layer().animationKeys().empty()) return true;
  for (const auto& subview : v.subviews()) {
    if (animating(*subview, depth + 1)) return true;
  }
  return false;
}

// Looks at the controller, its children and then whatever it presents. The presented controller is
// passed on unchecked, so the null test is what ends that chain.
bool transitioning(const uikit::ViewController* c, int depth) {
  if (c == nullptr || depth >= kControllerDepth) return false;
  if (c->hasTransitionCoordinator()) return true;
  for (const auto& child : c->childViewControllers()) {
    if (transitioning(child.get(), depth + 1)) return true;
  }
  return transitioning(c->presentedViewController().get(), depth + 1);
}

}  // namespace

void installFirstResponderProbe() {
  static std::once_flag once;
  std::call_once(once, [] {
    uikit::Responder::addInstanceMethod(
        "oculet_captureFirstResponder:",
        [](Object& self, foundation::Arguments) -> foundation::Argument {
          found() = std::static_pointer_cast<uikit::Responder>(self.shared_from_this());
          return {};
        });
  });
}

std::shared_ptr<uikit::Responder> findFirstResponder() {
  // Cleared first, so that when no responder takes the action the answer is null and not the
  // result of an earlier search.
  found().reset();
  uikit::Application::shared().sendActionToFirstResponder("oculet_captureFirstResponder:", nullptr);
  return found().lock();
}

bool isTransitioning(const uikit::Window& window) {
  return transitioning(window.rootViewController().get(), 0);
}

void waitForWindowStillness(const WindowRef& window) {
  const auto deadline = std::chrono::steady_clock::now() + kStillnessLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!animating(*window, 0) && !isTransitioning(*window)) return;
    // The run loop has to turn between checks: a plain sleep on the main thread would hold up the
    // very animations being waited for.
    runLoopFor(kStillnessSlice);
  }
}

Tree build(const IOSPlatform& platform, const WindowRef& window, bool a11y) {
  Context ctx;
  ctx.window = window;
  // The cast gives null when the first responder is not a view, for example a view controller.
  ctx.focused = std::dynamic_pointer_cast<uikit::View>(findFirstResponder());
  ctx.a11y = a11y;
  auto root = Node::make("window", window->bounds());
  if (auto scene = window->windowScene(); scene && scene->title() && !scene->title()->empty()) {
    root->name = scene->title();
  }
  root->element = refOf(window);
  root->view = refOf(window);
  ctx.visited.emplace(window.get(), window);
  for (const Id& child : children(*window)) {
    visit(child, *root, window->bounds(), window, 1, ctx);
  }
  Tree tree(IOSPlatform::windowId(window), std::move(root));
  markCovered(platform, tree, window);
  return tree;
}

std::shared_ptr<uikit::Image> renderImage(const WindowRef& window, cg::Rect bounds, double scale) {
  const uikit::UserInterfaceStyle style = window->userInterfaceStyle();
  const cg::Color base = uikit::Color::systemBackgroundColor().resolvedColorWithStyle(style);
  const cg::Color fill =
      window->backgroundColor() ? window->backgroundColor()->resolvedColorWithStyle(style) : base;
  uikit::GraphicsImageRenderer renderer(bounds, {scale, false});
  return renderer.image([&](cg::Context& context) {
    // The system background goes down first, so that a translucent window background blends over
    // it as it would on screen.
    context.setFillColor(base);
    context.fillRect(bounds);
    context.setFillColor(fill);
    context.fillRect(bounds);
    if (IOSPlatform::isForeground(*window)) {
      // The whole window is drawn even when only part of it is wanted; the renderer's bounds cut
      // out the rest.
      window->drawViewHierarchyInRect(window->bounds(), true);
    } else {
      window->layer().renderInContext(context);
    }
  });
}

std::expected<Tree, HarnessError> tree(IOSPlatform& platform, const WindowId& window, bool a11y) {
  if (window && *window == CarPlayBridge::windowId) return CarPlayBridge::shared().tree();
  platform.settleAccessibility();
  auto resolved = platform.resolveWindow(window);
  if (!resolved) return std::unexpected(resolved.error());
  const WindowRef& w = *resolved;
  if (a11y) waitForWindowStillness(w);
  Tree t = build(platform, w, a11y);
  if (a11y) {
    std::optional<PixelBuffer> pixels;
    if (auto image = renderImage(w, w->bounds(), kContrastScale); image && image->CGImage()) {
      const auto& cgImage = *image->CGImage();
      const auto width = cgImage.width();
      const auto height = cgImage.height();
      std::vector<std::uint8_t> rgba(width * height * 4);
      // Rows are copied one by one because bytesPerRow may include padding: with a width of 100
      // and a stride of 448, 400 bytes are taken per row and the result is tightly packed.
      for (std::size_t y = 0; y < height; ++y) {
        std::copy_n(cgImage.data().data() + y * cgImage.bytesPerRow(), width * 4,
                    rgba.data() + y * width * 4);
      }
      pixels.emplace(static_cast<int>(width), static_cast<int>(height), kContrastScale,
                     std::move(rgba));
    }
    // Runs without a drawing too, with a null pointer in place of the pixels.
    measureContrast(*t.root, pixels ? &*pixels : nullptr);
  }
  return t;
}

std::expected<Bytes, HarnessError> screenshot(IOSPlatform& platform, const WindowId& window,
                                              const NodeId& node, double scale) {
  if (window && *window == CarPlayBridge::windowId) {
    return std::unexpected(HarnessError::unsupported(
        "CarPlay templates are drawn by the system, outside the app, so they can't be rendered "
        "in-process; inspect window carplay instead (a navigation app's map window can be "
        "captured)"));
  }
  auto resolved = platform.resolveWindow(window);
  if (!resolved) return std::unexpected(resolved.error());
  const WindowRef& w = *resolved;
  cg::Rect drawn = w->bounds();
  if (node) {
    platform.settleAccessibility();
    Tree t = build(platform, w);
    auto found = t.node(*node);
    if (!found) return std::unexpected(found.error());
    // Clipped to the window: a frame at x 300 and 200 wide in a 390-wide window is drawn 90 wide.
    // A node wholly outside leaves nothing to draw and fails below.
    drawn = w->bounds().intersection((*found)->frame);
    if (!drawn.isUsable()) {
      return std::unexpected(HarnessError::failed("element " + *node + " has no visible area"));
    }
  }
  auto image = renderImage(w, drawn, scale);
  std::optional<Bytes> png = image ? uikit::pngData(*image) : std::nullopt;
  if (!png) return std::unexpected(HarnessError::failed("PNG encoding failed"));
  return std::move(*png);
}

}  // namespace Oculet::IOS
