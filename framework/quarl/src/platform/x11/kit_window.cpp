/*
 * Gives an X11 window the face of a kit window: a window object and a layer object whose added
 * methods talk to the X server. Both share one Record, which owns the connection and holds the
 * corner radius, so a radius set on the layer is applied again when the window's frame is set.
 * Requests on the window run under a Guard, and coordinates are flipped between the kit's
 * bottom-left origin and X's top-left one. `kit_window` builds the pair; `reshape` cuts the
 * outline anew for the window's current size.
 */
#include "platform/x11/kit_window.h"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace quarl::platform::x11 {

using appkit::Args;
using appkit::Caller;
using appkit::Class;
using appkit::Id;
using appkit::Object;
using appkit::Rect;
using appkit::Value;

namespace {

// Each kit window has a connection of its own, closed with it: shapes and geometry belong to the
// server, not to a client.
struct Record {
  Record(::Display* d, ::Window w) : display(d), window(w) {}
  ~Record() { XCloseDisplay(display); }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  ::Display* display = nullptr;
  ::Window window = 0;
  double radius = 0;  // pixels; 0 keeps the window rectangular
};

// A window that went away makes a request fail: the failure is noted, not the process's end.
bool kit_x_failed = false;
int kit_note_x_error(::Display*, XErrorEvent*) {
  kit_x_failed = true;
  return 0;
}
// The X error handler is process-wide and errors arrive late, so a sync at each end keeps earlier
// errors with the previous handler and this scope's errors with the noting one.
class Guard {
 public:
  explicit Guard(::Display* d) : d_(d) {
    XSync(d_, False);
    kit_x_failed = false;
    previous_ = XSetErrorHandler(kit_note_x_error);
  }
  ~Guard() {
    XSync(d_, False);
    XSetErrorHandler(previous_);
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  ::Display* d_;
  int (*previous_)(::Display*, XErrorEvent*) = nullptr;
};

std::shared_ptr<Record> record(const Object& self) {
  const auto* r = std::any_cast<std::shared_ptr<Record>>(&self.ivar);
  return r ? *r : nullptr;
}

// The height about which y is flipped; with no kit screens, the height of the X default screen
// stands in.
double primary_height(::Display* d) {
  const auto screens = appkit::screens();
  if (!screens.empty()) return appkit::as_rect(appkit::send(screens.front(), "frame")).size.height;
  return DisplayHeight(d, DefaultScreen(d));
}

// Rows of the rounded rectangle: a pixel is in when its centre is inside the corner's circle.
void shape(const Record& r) {
  const Guard guard(r.display);
  ::Window root = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  if (!XGetGeometry(r.display, r.window, &root, &x, &y, &w, &h, &border, &depth)) return;
  // Clamped to half the shorter side: radius 30 on a 40 by 20 window becomes 10.
  const double radius = std::min({r.radius, w * 0.5, h * 0.5});
  if (radius <= 0) {
    // An empty mask with ShapeSet removes the bounding shape, so the window is its plain rectangle
    // again.
    XShapeCombineMask(r.display, r.window, ShapeBounding, 0, 0, 0L, ShapeSet);
    XFlush(r.display);
    return;
  }
  std::vector<XRectangle> rows;
  for (unsigned row = 0; row < h; ++row) {
    const double from_edge = std::min(row, h - 1 - row) + 0.5;
    int inset = 0;
    if (from_edge < radius) {
      const double dy = radius - from_edge;
      // With radius 8, row 0 has from_edge 0.5 and dy 7.5, so the circle starts at 8 - sqrt(7.75),
      // about 5.22; less the half pixel to a pixel's centre and rounded up, the inset is 5.
      inset = int(std::ceil(radius - std::sqrt(radius * radius - dy * dy) - 0.5));
    }
    // A row with nothing left is skipped; its width would otherwise be zero or wrap when made
    // unsigned.
    if (2 * inset >= int(w)) continue;
    rows.push_back(
        XRectangle{short(inset), short(row), (unsigned short)(w - 2 * inset), (unsigned short)1});
  }
  // One rectangle per row in rising y meets the order that YXBanded promises to the server.
  XShapeCombineRectangles(r.display, r.window, ShapeBounding, 0, 0, rows.data(), int(rows.size()),
                          ShapeSet, YXBanded);
  XFlush(r.display);
}

Class* window_class() {
  static Class* const cls = [] {
    Class* c = appkit::allocate_class(appkit::class_named("NSWindow"), "QuarlX11Window");
    c->add_method("frame", "{CGRect}@:", [](Object& self, const Class&, const Args&, Caller) {
      const auto r = record(self);
      if (!r) return Value{Rect{}};
      const Guard guard(r->display);
      ::Window root = 0, child = 0;
      int x = 0, y = 0;
      unsigned w = 0, h = 0, border = 0, depth = 0;
      if (!XGetGeometry(r->display, r->window, &root, &x, &y, &w, &h, &border, &depth))
        return Value{Rect{}};
      // XGetGeometry gives a position relative to the parent, which may be a window manager's
      // frame; this replaces it with root coordinates.
      XTranslateCoordinates(r->display, r->window, root, 0, 0, &x, &y, &child);
      return Value{
          Rect{{double(x), primary_height(r->display) - y - double(h)}, {double(w), double(h)}}};
    });
    c->add_method("setFrame:display:", "v@:{CGRect}c",
                  [](Object& self, const Class&, const Args& args, Caller) {
                    const auto r = record(self);
                    const Rect f = appkit::as_rect(args.at(0));
                    if (!r) return Value{};
                    {
                      const Guard guard(r->display);
                      // Undoes the flip in `frame`: on a primary height of 1080, y 380 with height
                      // 600 gives top 100.
                      const double top = primary_height(r->display) - f.origin.y - f.size.height;
                      // X rejects a zero width or height, hence the minimum of 1.
                      XMoveResizeWindow(r->display, r->window, int(std::lround(f.origin.x)),
                                        int(std::lround(top)),
                                        unsigned(std::max(1L, std::lround(f.size.width))),
                                        unsigned(std::max(1L, std::lround(f.size.height))));
                    }
                    if (r->radius > 0) shape(*r);
                    return Value{};
                  });
    return c;
  }();
  return cls;
}

Class* layer_class() {
  static Class* const cls = [] {
    Class* c = appkit::allocate_class(appkit::class_named("CALayer"), "QuarlX11Layer");
    // The shape follows the radius once the layer masks to it.
    const auto apply = [](Object& self) {
      const auto r = record(self);
      if (!r) return;
      // Either setter may come first: the radius stays 0 until `masksToBounds` is true, then takes
      // the stored value.
      r->radius = appkit::as_bool(self.get("masksToBounds"))
                      ? appkit::as_double(self.get("cornerRadius"))
                      : 0;
      shape(*r);
    };
    c->add_method("setCornerRadius:", "v@:d",
                  [apply](Object& self, const Class&, const Args& args, Caller) {
                    self.put("cornerRadius", args.at(0));
                    apply(self);
                    return Value{};
                  });
    c->add_method("setMasksToBounds:", "v@:c",
                  [apply](Object& self, const Class&, const Args& args, Caller) {
                    self.put("masksToBounds", args.at(0));
                    apply(self);
                    return Value{};
                  });
    return c;
  }();
  return cls;
}

}  // namespace

std::vector<appkit::Screen> sdl_screens() {
  std::vector<appkit::Screen> out;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return out;
  const int n = SDL_GetNumVideoDisplays();
  SDL_Rect first{};
  for (int i = 0; i < n; ++i) {
    SDL_Rect b{};
    if (SDL_GetDisplayBounds(i, &b) != 0) continue;
    if (out.empty()) first = b;
    // Here y is measured up from the bottom edge of the first display: below one 1080 high, a
    // display at y 1080 and 900 high lands at -900. The id is the SDL index plus one, so a skipped
    // display leaves a gap.
    out.push_back({Rect{{double(b.x), double(first.h - b.y - b.h)}, {double(b.w), double(b.h)}},
                   std::uint32_t(i + 1)});
  }
  return out;
}

Id kit_window(std::uint64_t window) {
  ::Display* d = XOpenDisplay(nullptr);
  // Without a connection or the Shape extension no window object is made, and the caller gets an
  // empty Id.
  if (!d) return {};
  int event_base = 0, error_base = 0;
  if (!XShapeQueryExtension(d, &event_base, &error_base)) {
    XCloseDisplay(d);
    return {};
  }
  auto r = std::make_shared<Record>(d, ::Window(window));
  Id w = appkit::make(window_class());
  w->ivar = r;
  Id view = appkit::make(appkit::class_named("NSView"));
  Id layer = appkit::make(layer_class());
  layer->ivar = r;
  view->put("layer", layer);
  appkit::send(w, "setContentView:", {view});
  return w;
}

void reshape(const Id& kit_window) {
  const auto r = kit_window ? record(*kit_window) : nullptr;
  // A rectangular window has no outline to renew, so radius 0 does nothing.
  if (r && r->radius > 0) shape(*r);
}

}  // namespace quarl::platform::x11
