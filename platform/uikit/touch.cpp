#include "platform/uikit/touch.h"

#include <fmt/format.h>

#include <cmath>

#include "platform/foundation/classes.h"
#include "platform/foundation/thread.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/window.h"

namespace platform::uikit {

namespace {

using foundation::Argument;
using foundation::Arguments;
using foundation::Id;

constexpr double kScrollSlop = 10;

template <typename T>
T arg(Arguments arguments, std::size_t index) {
  if (index < arguments.size()) {
    if (const T* value = std::get_if<T>(&arguments[index])) return *value;
  }
  return T{};
}

Touch& self(foundation::Object& object) { return static_cast<Touch&>(object); }

double distance(cg::Point a, cg::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

Touch::Touch() = default;

cg::Point Touch::locationInView(const View* view) const {
  return view ? view->convertPointFromWindow(location_) : location_;
}

const foundation::MethodTable& Touch::methods() {
  static const foundation::MethodTable table{
      {"setWindow:",
       [](foundation::Object& o, Arguments a) -> Argument {
         self(o).window_ = std::dynamic_pointer_cast<Window>(arg<Id>(a, 0));
         return {};
       }},
      {"setView:",
       [](foundation::Object& o, Arguments a) -> Argument {
         self(o).view_ = std::dynamic_pointer_cast<View>(arg<Id>(a, 0));
         return {};
       }},
      {"setPhase:",
       [](foundation::Object& o, Arguments a) -> Argument {
         self(o).phase_ = static_cast<TouchPhase>(arg<std::int64_t>(a, 0));
         return {};
       }},
      {"_setLocationInWindow:resetPrevious:",
       [](foundation::Object& o, Arguments a) -> Argument {
         Touch& t = self(o);
         t.previous_ = arg<bool>(a, 1) ? arg<cg::Point>(a, 0) : t.location_;
         t.location_ = arg<cg::Point>(a, 0);
         return {};
       }},
      {"setTimestamp:",
       [](foundation::Object& o, Arguments a) -> Argument {
         self(o).timestamp_ = arg<double>(a, 0);
         return {};
       }},
      {"setTapCount:",
       [](foundation::Object& o, Arguments a) -> Argument {
         self(o).tapCount_ = arg<std::int64_t>(a, 0);
         return {};
       }},
      {"_setHidEvent:",
       [](foundation::Object& o, Arguments a) -> Argument {
         self(o).hid_ = arg<Id>(a, 0);
         return {};
       }},
      {"_setIsTapToClick:",
       [](foundation::Object& o, Arguments a) -> Argument {
         self(o).tapToClick_ = arg<bool>(a, 0);
         return {};
       }},
      {"_setIsFirstTouchForView:",
       [](foundation::Object& o, Arguments a) -> Argument {
         self(o).firstForView_ = arg<bool>(a, 0);
         return {};
       }},
      {"setIsTap:",
       [](foundation::Object& o, Arguments a) -> Argument {
         self(o).isTap_ = arg<bool>(a, 0);
         return {};
       }},
      {"setGestureView:",
       [](foundation::Object& o, Arguments a) -> Argument {
         self(o).gestureView_ = std::dynamic_pointer_cast<View>(arg<Id>(a, 0));
         return {};
       }},
  };
  return table;
}

const foundation::Implementation* Touch::instanceMethod(std::string_view selector) const {
  return foundation::methodUnlessTakenAway(methods(), className(), selector);
}

const foundation::MethodTable& TouchesEvent::methods() {
  static const foundation::MethodTable table{
      {"_clearTouches",
       [](foundation::Object& o, Arguments) -> Argument {
         static_cast<TouchesEvent&>(o).touches_.clear();
         return {};
       }},
      {"_setHIDEvent:",
       [](foundation::Object& o, Arguments a) -> Argument {
         static_cast<TouchesEvent&>(o).hid_ = arg<Id>(a, 0);
         return {};
       }},
      {"_addTouch:forDelayedDelivery:",
       [](foundation::Object& o, Arguments a) -> Argument {
         if (auto touch = std::dynamic_pointer_cast<Touch>(arg<Id>(a, 0))) {
           static_cast<TouchesEvent&>(o).touches_.push_back(std::move(touch));
         }
         return {};
       }},
  };
  return table;
}

const foundation::Implementation* TouchesEvent::instanceMethod(std::string_view selector) const {
  return foundation::methodUnlessTakenAway(methods(), className(), selector);
}

void GestureRecognizer::recognize(const Touch& touch) {
  windowLocation_ = touch.locationInWindow();
  foundation::record(fmt::format("{} recognized", className_));
  if (action_) {
    auto keep = std::static_pointer_cast<GestureRecognizer>(shared_from_this());
    action_(*this);
  }
}

void Responder::touchesBegan(Touch& touch) {
  if (Responder* next = nextResponder()) next->touchesBegan(touch);
}

void Responder::touchesMoved(Touch& touch) {
  if (Responder* next = nextResponder()) next->touchesMoved(touch);
}

void Responder::touchesEnded(Touch& touch) {
  if (Responder* next = nextResponder()) next->touchesEnded(touch);
}

void Responder::touchesCancelled(Touch& touch) {
  if (Responder* next = nextResponder()) next->touchesCancelled(touch);
}

const foundation::MethodTable& Application::methods() {
  static const foundation::MethodTable table{
      {"_touchesEvent",
       [](foundation::Object& o, Arguments) -> Argument {
         // A system without the class has no touches event to hand out.
         if (foundation::classTakenAway("UITouchesEvent")) return Id();
         return Id(static_cast<Application&>(o).touchesEvent());
       }},
      {"sendEvent:",
       [](foundation::Object& o, Arguments a) -> Argument {
         if (auto event = std::dynamic_pointer_cast<TouchesEvent>(arg<Id>(a, 0))) {
           static_cast<Application&>(o).sendEvent(*event);
         }
         return {};
       }},
  };
  return table;
}

const foundation::Implementation* Application::instanceMethod(std::string_view selector) const {
  if (auto* method = foundation::methodUnlessTakenAway(methods(), className(), selector)) {
    return method;
  }
  return Responder::instanceMethod(selector);
}

std::shared_ptr<TouchesEvent> Application::touchesEvent() {
  if (!touchesEvent_) touchesEvent_ = std::make_shared<TouchesEvent>();
  return touchesEvent_;
}

void Application::sendEvent(TouchesEvent& event) {
  foundation::checkMainThread("-[UIApplication sendEvent:]");
  const auto touches = event.allTouches();
  for (const auto& touch : touches) deliver(*touch);
}

void Application::deliver(Touch& touch) {
  std::shared_ptr<View> view = touch.view();
  if (!view) return;
  Touch::Tracking& t = touch.tracking_;
  const cg::Point at = touch.locationInWindow();
  foundation::record(fmt::format("sendEvent: phase {} at ({}, {}) to {}",
                                 static_cast<int>(touch.phase()), at.x, at.y, view->className()));
  switch (touch.phase()) {
    case TouchPhase::began: {
      t = {};
      t.started = true;
      t.start = at;
      for (View* v = view.get(); v != nullptr; v = v->superview()) {
        for (const auto& r : v->gestureRecognizers()) {
          if (r->isEnabled() && r->isTap()) t.recognizers.push_back(r);
        }
        auto* scroll = dynamic_cast<ScrollView*>(v);
        if (scroll != nullptr && scroll->isScrollEnabled() && t.scroll.expired()) {
          t.scroll = std::static_pointer_cast<ScrollView>(scroll->shared_from_this());
        }
      }
      view->touchesBegan(touch);
      break;
    }
    case TouchPhase::moved:
    case TouchPhase::stationary: {
      auto scroll = t.scroll.lock();
      if (scroll && !t.panning && distance(at, t.start) > kScrollSlop) {
        // The pan starts where the finger left the slop, so the content does not jump.
        const double d = distance(at, t.start);
        t.panning = true;
        t.anchor = {t.start.x + (at.x - t.start.x) / d * kScrollSlop,
                    t.start.y + (at.y - t.start.y) / d * kScrollSlop};
        t.scrollStart = scroll->contentOffset();
        scroll->beginDragging(t.start);
        if (!t.viewCancelled) {
          t.viewCancelled = true;
          view->touchesCancelled(touch);
        }
      }
      if (t.panning && scroll) {
        scroll->setContentOffset(scroll->clampedOffset(
            {t.scrollStart.x - (at.x - t.anchor.x), t.scrollStart.y - (at.y - t.anchor.y)}));
      } else if (!t.viewCancelled) {
        view->touchesMoved(touch);
      }
      break;
    }
    case TouchPhase::ended: {
      if (t.panning) {
        if (auto scroll = t.scroll.lock()) scroll->endDragging(at);
        break;
      }
      std::shared_ptr<GestureRecognizer> tap;
      for (const auto& r : t.recognizers) {
        if (r->isEnabled() && distance(at, t.start) <= r->allowableMovement()) {
          tap = r;
          break;
        }
      }
      if (tap) {
        tap->recognize(touch);
        if (!t.viewCancelled && tap->cancelsTouchesInView()) {
          t.viewCancelled = true;
          view->touchesCancelled(touch);
        }
      }
      if (!t.viewCancelled) view->touchesEnded(touch);
      break;
    }
    case TouchPhase::cancelled:
      if (!t.viewCancelled) view->touchesCancelled(touch);
      break;
  }
}

}  // namespace platform::uikit
