/*
 * Sorts window events into user input and the rest, and ends the process if the loop is being set
 * up off the main thread.
 */
#include "window/layer/layer.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "quarl_base/fatal.h"

namespace quarl::window::layer {

bool WindowEvent::is_input() const {
  switch (kind) {
    case Kind::KeyboardInput:
    case Kind::ModifiersChanged:
    case Kind::TextInput:
    case Kind::CursorMoved:
    case Kind::CursorEntered:
    case Kind::CursorLeft:
    case Kind::MouseInput:
    case Kind::MouseWheel:
    case Kind::Touch:
    case Kind::Gesture:
      return true;
    default:
      return false;
  }
}

void require_main_thread() {
  // On Linux only the main thread's id equals the process id.
  if (static_cast<pid_t>(syscall(SYS_gettid)) != getpid())
    fatal("quarl: the event loop must be created on the main thread");
}

}  // namespace quarl::window::layer
