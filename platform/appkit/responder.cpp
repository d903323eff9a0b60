/*
 * Gives the event handlers their default behaviour: pass the event along the responder chain until
 * an override takes it or the chain ends.
 */
#include "platform/appkit/responder.h"

#include "platform/foundation/thread.h"

namespace platform::appkit {

// Calls the same method on the next responder, so an override further up gets the unchanged event.
// The responder without a successor calls its own noResponderFor, with the type fixed per handler
// and not read from the event.
#define OCULET_FORWARD(method, type)           \
  void Responder::method(const Event& event) { \
    if (Responder* next = nextResponder()) {   \
      next->method(event);                     \
    } else {                                   \
      noResponderFor(type);                    \
    }                                          \
  }

OCULET_FORWARD(mouseDown, EventType::leftMouseDown)
OCULET_FORWARD(mouseUp, EventType::leftMouseUp)
OCULET_FORWARD(mouseDragged, EventType::leftMouseDragged)
OCULET_FORWARD(rightMouseDown, EventType::rightMouseDown)
OCULET_FORWARD(rightMouseUp, EventType::rightMouseUp)
OCULET_FORWARD(scrollWheel, EventType::scrollWheel)
OCULET_FORWARD(keyDown, EventType::keyDown)
OCULET_FORWARD(keyUp, EventType::keyUp)
OCULET_FORWARD(flagsChanged, EventType::flagsChanged)
#undef OCULET_FORWARD

bool Responder::performKeyEquivalent(const Event& /*event*/) { return false; }

// Event types other than key-down are dropped silently.
void Responder::noResponderFor(EventType type) {
  if (type == EventType::keyDown) foundation::record("NSBeep");
}

}  // namespace platform::appkit
