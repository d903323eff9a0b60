// Scrolling: with a finger when touches can be synthesized, else by setting the offset.
#include <chrono>
#include <cmath>

#include "core/main_thread.h"
#include "core/params.h"
#include "ios/act.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/window.h"
#include "touch/touch_sequence.h"

namespace Oculet::IOS {

namespace uikit = platform::uikit;

namespace {

using ScrollRef = std::shared_ptr<uikit::ScrollView>;

// Longest scroll of one drag, as a share of the visible size. Drags start at the centre, so for a
// height of 300 the finger travels at most 105 plus 10 of slop, which stays inside the 150 points
// to the edge.
constexpr double kStepShare = 0.35;
// Bounds the work of one request: at a height of 300, twelve drags cover at most 1260 points.
constexpr int kMaxDrags = 12;
// A remainder under this on both axes is not worth a drag, so a request for 3 points puts no
// finger down.
constexpr double kDoneBelow = 4;
constexpr double kStuckBelow = 0.5;
// The first points of a touch go into recognising the pan and do not scroll the content, so they
// are added on top of the wanted distance.
constexpr double kSlop = 10;
constexpr int kMoveSteps = 12;
constexpr double kMovePause = 0.016;
// Repeated moves at the end point hold the finger still for about 0.12 seconds, so that it has no
// speed when it lifts and the content does not fly on.
constexpr int kEndMoves = 4;
constexpr double kEndPause = 0.03;
constexpr double kSettleAfterDrag = 0.15;

// Lengthens the drag in its own direction: 100 becomes 110, -40 becomes -50. Zero stays zero, or a
// vertical scroll would also pull sideways.
double slop(double d) {
  if (d == 0) return 0;
  return d > 0 ? d + kSlop : d - kSlop;
}

// Starts with the view itself. The walk uses raw pointers, so the result is turned into an owning
// reference before it is returned.
ScrollRef ancestorScrollView(uikit::View* view) {
  for (uikit::View* v = view; v != nullptr; v = v->superview()) {
    if (auto* scroll = dynamic_cast<uikit::ScrollView*>(v)) {
      return std::static_pointer_cast<uikit::ScrollView>(scroll->shared_from_this());
    }
  }
  return nullptr;
}

void scrollViews(const ViewRef& view, std::vector<ScrollRef>& out) {
  // A hidden or transparent view ends the walk for its whole subtree, since nothing in it can be
  // seen.
  if (view->isHidden() || view->alpha() < 0.01) return;
  // Text views are scroll views too but are no candidates for the main one; a caller can still
  // reach one by naming its node.
  if (auto scroll = std::dynamic_pointer_cast<uikit::ScrollView>(view);
      scroll && scroll->isScrollEnabled() && !dynamic_cast<uikit::TextView*>(scroll.get())) {
    out.push_back(scroll);
  }
  for (const ViewRef& subview : view->subviews()) scrollViews(subview, out);
}

double visibleArea(const uikit::ScrollView& scroll, const WindowRef& window) {
  const CGRect r = scroll.convertRectToWindow(scroll.bounds()).intersection(window->bounds());
  return r.isNull() ? 0 : r.width() * r.height();
}

}  // namespace

std::expected<ScrollRef, HarnessError> findScrollView(Node* node, const WindowRef& window) {
  return onMain([&]() -> std::expected<ScrollRef, HarnessError> {
    // The node's own view comes first, then whatever a touch at the centre of its visible part
    // would hit, then its ancestors. The hit test precedes the ancestors because the finger moves
    // what lies under it.
    if (node != nullptr) {
      const ViewRef start = startView(*node);
      if (auto scroll = std::dynamic_pointer_cast<uikit::ScrollView>(start)) return scroll;
      const CGRect area = node->frame.intersection(window->bounds());
      if (!area.isNull()) {
        if (auto hit = window->hitTest(area.center())) {
          if (auto scroll = ancestorScrollView(hit.get())) return scroll;
        }
      }
      if (auto scroll = ancestorScrollView(start.get())) return scroll;
      return std::unexpected(
          HarnessError::unsupported(nodeLabel(*node) + " is not in a scroll view"));
    }
    std::vector<ScrollRef> found;
    scrollViews(window, found);
    ScrollRef best;
    // Starting below zero lets a scroll view with no visible area be chosen when there is nothing
    // better; scroll() then reports that. On equal areas the first one found stays.
    double bestArea = -1;
    for (const ScrollRef& scroll : found) {
      const double area = visibleArea(*scroll, window);
      if (area > bestArea) {
        best = scroll;
        bestArea = area;
      }
    }
    if (!best) return std::unexpected(HarnessError::unsupported("no scroll view on screen"));
    return best;
  });
}

std::expected<void, HarnessError> drag(CGPoint from, CGPoint by, const WindowRef& window) {
  auto sequence = onMain([&] { return OculetTouchSequence::initWithWindow(window, from); });
  if (!sequence) return std::unexpected(HarnessError::failed("could not start a touch"));
  // The pauses lie between the onMain calls, not inside them. The share is worked out from i
  // instead of being summed up, so the last step lands exactly on the end point.
  for (int i = 1; i <= kMoveSteps; ++i) {
    sleepFor(kMovePause);
    const double share = static_cast<double>(i) / kMoveSteps;
    onMain([&] { sequence->moveTo({from.x + by.x * share, from.y + by.y * share}); });
  }
  for (int i = 0; i < kEndMoves; ++i) {
    sleepFor(kEndPause);
    onMain([&] { sequence->moveTo({from.x + by.x, from.y + by.y}); });
  }
  // The touch sequence is let go inside onMain, together with what it holds.
  onMain([&] {
    sequence->end();
    sequence.reset();
  });
  settle(kSettleAfterDrag);
  return {};
}

std::expected<std::string, HarnessError> scroll(Node* node, double dx, double dy,
                                                const WindowRef& window) {
  auto found = findScrollView(node, window);
  if (!found) return std::unexpected(found.error());
  ScrollRef scrollView = std::move(*found);
  // Drops the view reference on the main thread on each way out, errors included. It is declared
  // after scrollView, so it is destroyed first and leaves an empty pointer for scrollView's own
  // destructor.
  struct Release {
    ScrollRef& ref;
    ~Release() {
      onMain([this] { ref.reset(); });
    }
  } release{scrollView};

  struct Start {
    CGRect visible;
    CGPoint offset;
  };
  const Start start = onMain([&] {
    const uikit::EdgeInsets safe = window->safeAreaInsets();
    CGRect r = scrollView->convertRectToWindow(scrollView->bounds()).intersection(window->bounds());
    // The safe area is taken off so that drags start where the app receives them. A null rectangle
    // is left as it is and caught by the isUsable() test.
    if (!r.isNull()) {
      r = CGRect::make(r.minX() + safe.left, r.minY() + safe.top,
                       r.width() - safe.left - safe.right, r.height() - safe.top - safe.bottom);
    }
    return Start{r, scrollView->contentOffset()};
  });
  if (!start.visible.isUsable()) {
    return std::unexpected(HarnessError::failed("the scroll view has no visible area"));
  }
  const auto offset = [&] { return onMain([&] { return scrollView->contentOffset(); }); };

  if (!touchUnavailable()) {
    const double limitX = kStepShare * start.visible.width();
    const double limitY = kStepShare * start.visible.height();
    double remainingX = dx;
    double remainingY = dy;
    for (int i = 0; i < kMaxDrags; ++i) {
      if (std::abs(remainingX) < kDoneBelow && std::abs(remainingY) < kDoneBelow) break;
      const double stepX = std::clamp(remainingX, -limitX, limitX);
      const double stepY = std::clamp(remainingY, -limitY, limitY);
      const CGPoint before = offset();
      // The finger goes against the scroll: to move the offset down by 100 it travels up by 110.
      if (auto dragged = drag(start.visible.center(), {-slop(stepX), -slop(stepY)}, window);
          !dragged) {
        return std::unexpected(dragged.error());
      }
      const CGPoint after = offset();
      const double movedX = after.x - before.x;
      const double movedY = after.y - before.y;
      // No movement on either axis means the content is at its end or cannot follow, so more drags
      // would change nothing. Movement on one axis keeps the loop going.
      if (std::abs(movedX) < kStuckBelow && std::abs(movedY) < kStuckBelow) break;
      // Subtracts what really moved, not what was asked for, so the next drag makes up for one
      // that fell short or went too far.
      remainingX -= movedX;
      remainingY -= movedY;
    }
    const CGPoint end = offset();
    return "dragged " + className(*scrollView) + " by (" + wholeText(end.x - start.offset.x) +
           ", " + wholeText(end.y - start.offset.y) + ")";
  }
  const CGPoint applied = onMain([&] {
    const uikit::EdgeInsets in = scrollView->adjustedContentInset();
    const CGSize content = scrollView->contentSize();
    const CGRect bounds = scrollView->bounds();
    // 880 points of content in 300 without insets allow offsets from 0 to 580, so a request for
    // 1000 stops at 580. Content smaller than the bounds would give a negative maximum; the outer
    // max then leaves the start edge as the only offset.
    const double maxX = std::max(-in.left, content.width - bounds.width() + in.right);
    const double maxY = std::max(-in.top, content.height - bounds.height() + in.bottom);
    const CGPoint target{std::min(std::max(start.offset.x + dx, -in.left), maxX),
                         std::min(std::max(start.offset.y + dy, -in.top), maxY)};
    scrollView->setContentOffset(target, false);
    // Reports the distance after clamping, so the answer shows when the end was reached.
    return CGPoint{target.x - start.offset.x, target.y - start.offset.y};
  });
  return "scrolled by (" + wholeText(applied.x) + ", " + wholeText(applied.y) + ") without touches";
}

}  // namespace Oculet::IOS
