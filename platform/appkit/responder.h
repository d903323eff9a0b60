// The base of everything that takes part in event handling: applications, windows and views.
// An event a responder does not handle goes to its next responder; at the end of the chain a key
// event makes the system beep (recorded as "NSBeep").
#pragma once

#include "platform/appkit/event.h"
#include "platform/foundation/object.h"

namespace platform::appkit {

class Responder : public foundation::Object {
 public:
  // A view's next responder is its superview; a window's content root answers its window.
  virtual Responder* nextResponder() const { return nullptr; }
  std::string_view className() const override { return "NSResponder"; }

  virtual bool acceptsFirstResponder() const { return false; }
  virtual bool becomeFirstResponder() { return true; }
  virtual bool resignFirstResponder() { return true; }

  virtual void mouseDown(const Event& event);
  virtual void mouseUp(const Event& event);
  virtual void mouseDragged(const Event& event);
  virtual void rightMouseDown(const Event& event);
  virtual void rightMouseUp(const Event& event);
  virtual void scrollWheel(const Event& event);
  virtual void keyDown(const Event& event);
  virtual void keyUp(const Event& event);
  virtual void flagsChanged(const Event& event);
  // Whether the responder handled the event as a key equivalent; none does by default.
  virtual bool performKeyEquivalent(const Event& event);
  // The end of the chain: a key-down beeps.
  virtual void noResponderFor(EventType type);
};

}  // namespace platform::appkit
