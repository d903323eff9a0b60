/*
 * Makes the window through SDL, then drives it with Xlib on the display and window id that create
 * reads back from SDL. All of that sits in Native, whose destructor also hands an adopted child
 * back to the root. adopt records the child and set_frame keeps it at the window's size. Except
 * for x_window and alpha, the methods use native_ unchecked, so a moved-from object must not be
 * shown, moved or otherwise changed.
 */
#include "platform/x11/overlay_window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cmath>

namespace quarl::platform::x11 {

struct OverlayWindow::Native {
  SDL_Window* window = nullptr;
  ::Display* display = nullptr;
  ::Window xwindow = 0;
  ::Window child = 0;
  ~Native() {
    // Destroying the window would destroy the window it holds.
    if (child) {
      // Unmapped first, because the server maps a window again after reparenting it if it was
      // mapped, and the child would flash up at the root's corner.
      XUnmapWindow(display, child);
      XReparentWindow(display, child, DefaultRootWindow(display), 0, 0);
      XSync(display, False);
    }
    if (window) SDL_DestroyWindow(window);
  }
};

namespace {

// False has the server create a name it does not know yet, so callers need not handle None.
Atom atom(::Display* d, const char* name) { return XInternAtom(d, name, False); }

}  // namespace

std::expected<OverlayWindow, std::string> OverlayWindow::create(const std::string& title,
                                                                std::array<int, 2> position,
                                                                std::array<int, 2> size) {
  // SDL hints hold for the whole process, so windows shown later see this one too.
  SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
  const Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_UTILITY |
                       SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_ALWAYS_ON_TOP;
  SDL_Window* w = SDL_CreateWindow(title.c_str(), position[0], position[1], std::max(1, size[0]),
                                   std::max(1, size[1]), flags);
  if (!w) return std::unexpected(std::string("the overlay window was refused: ") + SDL_GetError());
  OverlayWindow out;
  out.native_ = std::make_unique<Native>();
  // Owned from here on: the error return below destroys the window through ~Native.
  out.native_->window = w;
  SDL_SysWMinfo info;
  // SDL reads the version to learn which layout of the struct the caller was built with, so it is
  // filled in before the call.
  SDL_VERSION(&info.version);
  // SDL may be running on another video driver, and then the x11 members of the union mean
  // nothing.
  if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11)
    return std::unexpected("the overlay window is not an X11 window");
  out.native_->display = info.info.x11.display;
  out.native_->xwindow = info.info.x11.window;
  return out;
}

OverlayWindow::OverlayWindow(OverlayWindow&& other) noexcept
    : native_(std::move(other.native_)), alpha_(other.alpha_) {}

// Defined here because unique_ptr can delete Native only where the type is complete.
OverlayWindow::~OverlayWindow() = default;

std::uint64_t OverlayWindow::x_window() const { return native_ ? native_->xwindow : 0; }

void OverlayWindow::show() {
  ::Display* d = native_->display;
  const ::Window w = native_->xwindow;
  // A user time of 0 asks the window manager not to focus the window it maps; SDL's own show
  // would give it the focus when no window manager runs.
  const long zero = 0;
  // Xlib takes format 32 data as an array of long, even where a long has 64 bits, hence the type
  // of zero.
  XChangeProperty(d, w, atom(d, "_NET_WM_USER_TIME"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&zero), 1);
  // The whole state, written anew: a manager drops it when the window is hidden and reads it
  // again as it maps the window; without one it stays, and is not added to.
  const Atom states[] = {atom(d, "_NET_WM_STATE_SKIP_TASKBAR"), atom(d, "_NET_WM_STATE_SKIP_PAGER"),
                         atom(d, "_NET_WM_STATE_ABOVE"), atom(d, "_NET_WM_STATE_STICKY")};
  XChangeProperty(d, w, atom(d, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(states), int(std::size(states)));
  // Every desktop: sticky, and the desktop of all desktops for managers without the state.
  const long all_desktops = 0xFFFFFFFF;
  XChangeProperty(d, w, atom(d, "_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&all_desktops), 1);
  XMapRaised(d, w);
  XFlush(d);
}

void OverlayWindow::hide() {
  XUnmapWindow(native_->display, native_->xwindow);
  XFlush(native_->display);
}

std::expected<void, std::string> OverlayWindow::set_click_through(bool through) {
  ::Display* d = native_->display;
  int event_base = 0, error_base = 0;
  if (!XFixesQueryExtension(d, &event_base, &error_base))
    return std::unexpected("the X server has no XFixes extension");
  if (through) {
    // The server copies the region into the window's shape, so it can be destroyed straight after.
    const XserverRegion empty = XFixesCreateRegion(d, nullptr, 0);
    XFixesSetWindowShapeRegion(d, native_->xwindow, ShapeInput, 0, 0, empty);
    XFixesDestroyRegion(d, empty);
  } else {
    // A region of 0 is None, which removes the input shape; an empty region would instead leave no
    // point that takes the pointer.
    XFixesSetWindowShapeRegion(d, native_->xwindow, ShapeInput, 0, 0, 0);
  }
  XFlush(d);
  return {};
}

void OverlayWindow::set_frame(std::array<int, 2> position, std::array<int, 2> size) {
  // Xlib's own move: SDL's waits for the window manager and leaks what it asked the server.
  const unsigned width = unsigned(std::max(1, size[0])), height = unsigned(std::max(1, size[1]));
  XMoveResizeWindow(native_->display, native_->xwindow, position[0], position[1], width, height);
  // X does not resize children along with their parent.
  if (native_->child) XResizeWindow(native_->display, native_->child, width, height);
  XFlush(native_->display);
}

namespace {

// An Xlib error handler gets no user pointer, so the result goes through this flag. Xlib's default
// handler would end the process.
bool x_failed = false;
int note_x_error(::Display*, XErrorEvent*) {
  x_failed = true;
  return 0;
}

}  // namespace

bool OverlayWindow::adopt(std::uint64_t child) {
  ::Display* d = native_->display;
  // Errors of earlier requests are drawn out here, under the old handler, so they do not count
  // against the adoption.
  XSync(d, False);
  x_failed = false;
  auto* previous = XSetErrorHandler(note_x_error);
  XReparentWindow(d, ::Window(child), native_->xwindow, 0, 0);
  XMapWindow(d, ::Window(child));
  // Errors arrive asynchronously; this round trip brings in those of the two requests above before
  // the old handler returns and the flag is read.
  XSync(d, False);
  XSetErrorHandler(previous);
  if (x_failed) return false;
  // Recorded only on success, so set_frame and ~Native leave a refused window alone.
  native_->child = ::Window(child);
  return true;
}

int OverlayWindow::screen_height() const {
  return DisplayHeight(native_->display, DefaultScreen(native_->display));
}

void OverlayWindow::set_alpha(double alpha) {
  // NaN passes through clamp unchanged, so it is replaced first; like the infinities it becomes 1,
  // fully opaque.
  alpha_ = std::clamp(std::isfinite(alpha) ? alpha : 1.0, 0.0, 1.0);
  ::Display* d = native_->display;
  // Scales to the full 32-bit range: 0 gives 0, 0.5 gives 2147483648 and 1 gives 4294967295.
  const unsigned long opacity = static_cast<unsigned long>(std::lround(alpha_ * 0xffffffffu));
  XChangeProperty(d, native_->xwindow, atom(d, "_NET_WM_WINDOW_OPACITY"), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&opacity), 1);
  XFlush(d);
}

}  // namespace quarl::platform::x11
