// UIKit's touches: UITouch with the private setters that a synthesized touch needs, the
// application's touches event (UITouchesEvent), and delivery through UIApplication's
// sendEvent:. Delivery does what UIKit documents: a touch goes to the view it began in; the tap
// recognizers of that view and its ancestors see it first and, when one recognizes a tap, the
// view's touches are cancelled; a scroll view under the touch follows the finger once it has
// moved 10 points (the slop is not part of the scroll), clamped to its content, and cancels the
// touches of the view inside it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/foundation/object.h"
#include "platform/uikit/view.h"

namespace platform::uikit {

class ScrollView;

enum class TouchPhase : std::int64_t {
  began = 0,
  moved = 1,
  stationary = 2,
  ended = 3,
  cancelled = 4
};

// UITouch. Its setters are private methods reached by selector, and the switches can take each
// away (OCULET_PLATFORM_ABSENT_SELECTORS, "UITouch setWindow:").
class Touch : public foundation::Object {
 public:
  Touch();
  std::shared_ptr<Window> window() const { return window_.lock(); }
  std::shared_ptr<View> view() const { return view_; }
  TouchPhase phase() const { return phase_; }
  cg::Point locationInWindow() const { return location_; }
  cg::Point previousLocationInWindow() const { return previous_; }
  // locationInView: the location in `view`'s bounds space (window space for null).
  cg::Point locationInView(const View* view) const;
  double timestamp() const { return timestamp_; }
  std::int64_t tapCount() const { return tapCount_; }
  bool isTap() const { return isTap_; }
  foundation::Id hidEvent() const { return hid_; }

  const foundation::Implementation* instanceMethod(std::string_view selector) const override;
  std::string_view className() const override { return "UITouch"; }

 private:
  friend class Application;
  friend class TouchesEvent;
  struct Tracking {
    bool started = false;
    cg::Point start;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
    std::weak_ptr<ScrollView> scroll;
    bool panning = false;
    cg::Point anchor;
    cg::Point scrollStart;
    bool viewCancelled = false;
  };
  static const foundation::MethodTable& methods();

  std::weak_ptr<Window> window_;
  std::shared_ptr<View> view_;
  std::shared_ptr<View> gestureView_;
  TouchPhase phase_ = TouchPhase::began;
  cg::Point location_;
  cg::Point previous_;
  double timestamp_ = 0;
  std::int64_t tapCount_ = 0;
  bool isTap_ = false;
  bool tapToClick_ = false;
  bool firstForView_ = false;
  foundation::Id hid_;
  Tracking tracking_;
};

// UITouchesEvent: the one event object the application reuses for every touch delivery.
class TouchesEvent : public foundation::Object {
 public:
  const std::vector<std::shared_ptr<Touch>>& allTouches() const { return touches_; }
  foundation::Id hidEvent() const { return hid_; }
  const foundation::Implementation* instanceMethod(std::string_view selector) const override;
  std::string_view className() const override { return "UITouchesEvent"; }

 private:
  static const foundation::MethodTable& methods();
  std::vector<std::shared_ptr<Touch>> touches_;
  foundation::Id hid_;
};

}  // namespace platform::uikit
