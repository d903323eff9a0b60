// The base of everything that takes part in event handling: applications, windows and views.
#pragma once

#include "platform/foundation/object.h"

namespace platform::appkit {

class Responder : public foundation::Object {
 public:
  // A view's next responder is its superview; a window's content root answers its window.
  virtual Responder* nextResponder() const { return nullptr; }
  std::string_view className() const override { return "NSResponder"; }
};

}  // namespace platform::appkit
