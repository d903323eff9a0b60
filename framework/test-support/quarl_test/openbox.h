// Openbox managing a test's own X server: started on the server's display, ready once its startup
// command has marked the root window and it has answered a request, stopped when dropped. Its
// check window (_NET_SUPPORTING_WM_CHECK) comes too early: a window mapped between it and the end
// of the startup is never managed, and never mapped. For files that include Xlib (its macros stay
// in them).
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "quarl_test/xvfb.h"

namespace quarl_test {

class Openbox {
 public:
  explicit Openbox(const std::string& display,
                   std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    ::Display* d = XOpenDisplay(display.c_str());
    if (!d) return;
    const ::Window root = DefaultRootWindow(d);
    const Atom check = XInternAtom(d, "_QUARL_TEST_WM_STARTED", False);
    XSelectInput(d, root, PropertyChangeMask);
    XSync(d, False);
    child_.pid = ::fork();
    if (child_.pid == 0) {
      ::setenv("DISPLAY", display.c_str(), 1);
      ::execlp("openbox", "openbox", "--sm-disable", "--startup",
               "xprop -root -f _QUARL_TEST_WM_STARTED 32c -set _QUARL_TEST_WM_STARTED 1",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!announced(d, root, check)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      // Woken by the root's property changes.
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
      }
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      ::poll(&p, 1, int(left.count()));
    }
    ready_ = announced(d, root, check) && round_trip(d, bound);
    XCloseDisplay(d);
  }
  bool ok() const { return ready_; }

  // Returns once the manager has handled every request sent before: it answers a request for a
  // new window's frame extents in turn. False when no answer came within the bound.
  static bool round_trip(::Display* d, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const ::Window root = DefaultRootWindow(d);
    const ::Window probe = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, probe, PropertyChangeMask);
    const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    XEvent ask{};
    ask.xclient.type = ClientMessage;
    ask.xclient.window = probe;
    ask.xclient.message_type = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
    ask.xclient.format = 32;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ask);
    XFlush(d);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool answered = false;
    while (!answered) {
      XEvent e;
      while (!answered && XCheckTypedWindowEvent(d, probe, PropertyNotify, &e))
        answered = e.xproperty.atom == extents;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (answered || left.count() <= 0) break;
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      ::poll(&p, 1, int(left.count()));
      XEventsQueued(d, QueuedAfterReading);
    }
    XDestroyWindow(d, probe);
    XFlush(d);
    return answered;
  }

 private:
  static bool announced(::Display* d, ::Window root, Atom check) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(d, root, check, 0, 1, False, XA_CARDINAL, &type, &format,
                                          &count, &after, &data) == Success &&
                       count == 1;
    if (data) XFree(data);
    return found;
  }

  ChildProcess child_;
  bool ready_ = false;
};

}  // namespace quarl_test
