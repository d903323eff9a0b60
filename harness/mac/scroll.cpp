/*
 * Scrolls by moving the origin of a scroll view's clip view. The target comes from the node's
 * view, checked by a hit test where that is ambiguous, or else is the scroll view with the largest
 * visible area. The requested position is clamped to the scrollable range, and the reply gives the
 * distance really moved.
 */
#include "mac/scroll.h"

#include <algorithm>
#include <cmath>

#include "mac/actions.h"
#include "mac/walk_context.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/window.h"

namespace Oculet::Mac {

namespace appkit = platform::appkit;
namespace cg = platform::cg;

namespace {

std::shared_ptr<appkit::ScrollView> scrollViewOf(const std::shared_ptr<appkit::View>& view) {
  if (!view) return nullptr;
  if (auto scroll = std::dynamic_pointer_cast<appkit::ScrollView>(view)) return scroll;
  return view->enclosingScrollView();
}

std::shared_ptr<appkit::ScrollView> hitScrollView(const Node& node, appkit::View& content,
                                                  std::shared_ptr<appkit::ScrollView> candidate) {
  const auto size = content.bounds().size;
  const CGRect middle = node.frame.intersection({0, 0, size.width, size.height});
  // A node wholly outside the content has no point to test, so the candidate stands.
  if (middle.isNull()) return candidate;
  const CGPoint c = middle.center();
  const double y = content.isFlipped() ? c.y : size.height - c.y;
  const cg::Point at = content.convertPointToView({c.x, y}, content.superview());
  const std::shared_ptr<appkit::View> hit = content.hitTest(at);
  if (!hit) return candidate;
  if (auto found = scrollViewOf(hit)) return found;
  return candidate;
}

}  // namespace

void scrollViews(appkit::View& view, std::vector<std::shared_ptr<appkit::ScrollView>>& into) {
  if (view.isHidden()) return;
  if (auto* scroll = dynamic_cast<appkit::ScrollView*>(&view)) {
    // The search continues inside a scroll view, so nested ones are collected after their outer
    // one.
    into.push_back(platform::foundation::retain(scroll));
  }
  for (const auto& sub : view.subviews()) scrollViews(*sub, into);
}

std::expected<std::string, HarnessError> scroll(Node* node, double dx, double dy,
                                                appkit::Window& window) {
  const auto content = window.contentView();
  if (!content) return std::unexpected(HarnessError::failed("window has no content"));

  std::shared_ptr<appkit::ScrollView> target;
  if (node != nullptr) {
    target = scrollViewOf(std::dynamic_pointer_cast<appkit::View>(objectOf(node->view)));
    // An element that isn't a view carries the view of an ancestor, whose scroll view may be an
    // outer one. For a list or scroll view the hit test at its middle finds the one really there.
    if (!target || node->role == "scrollview" || node->role == "list") {
      target = hitScrollView(*node, *content, target);
    }
  } else {
    std::vector<std::shared_ptr<appkit::ScrollView>> all;
    scrollViews(*content, all);
    double best = 0;
    for (const auto& candidate : all) {
      const cg::Rect visible = candidate->visibleRect();
      if (visible.isEmpty()) continue;
      const double area = visible.width() * visible.height();
      // Compares what is visible, not the full size: 300 by 400 beats 1000 by 50. On a tie the
      // first found stays.
      if (!target || area > best) {
        target = candidate;
        best = area;
      }
    }
  }
  if (!target || !target->documentView()) {
    return std::unexpected(
        HarnessError::unsupported(node != nullptr ? nodeLabel(*node) + " is not in a scroll view"
                                                  : "no scroll view on screen"));
  }

  const auto clip = target->contentView();
  const auto document = target->documentView();
  const auto insets = target->contentInsets();
  const bool flipped = clip->isFlipped();
  const cg::Point start = clip->bounds().origin;
  const cg::Size clipSize = clip->bounds().size;
  const cg::Size docSize = document->frame().size;

  const double lowX = -insets.left;
  const double highX = std::max(lowX, docSize.width - clipSize.width + insets.right);
  // In an unflipped clip view the lowest y is the bottom of the document, so the top and bottom
  // insets swap ends.
  const double lowY = flipped ? -insets.top : -insets.bottom;
  // A flipped document 1000 high in a clip 400 high with a top inset of 50 ranges from -50 to 600.
  // A document smaller than the clip gets equal limits instead of a reversed range.
  const double highY =
      std::max(lowY, docSize.height - clipSize.height + (flipped ? insets.bottom : insets.top));
  const double x = std::min(std::max(start.x + dx, lowX), highX);
  // From 580, a dy of 100 asks for 680 and is held at 600, reported as 20.
  const double y = std::min(std::max(flipped ? start.y + dy : start.y - dy, lowY), highY);

  clip->scrollToPoint({x, y});
  // Moving the clip view alone doesn't update the scroll bars.
  target->reflectScrolledClipView(*clip);
  const cg::Point end = clip->bounds().origin;
  const double movedX = end.x - start.x;
  const double movedY = flipped ? end.y - start.y : start.y - end.y;
  return "scrolled " + className(*target) + " by (" +
         std::to_string(static_cast<long long>(std::trunc(movedX))) + ", " +
         std::to_string(static_cast<long long>(std::trunc(movedY))) + ")";
}

}  // namespace Oculet::Mac
