/*
 * Runs the window layer on SDL2, with direct X11 calls where SDL has no equivalent. The layer
 * starts SDL's video, creates windows and runs the one loop that polls SDL, turns its events into
 * WindowEvents and hands them to the Handler, passing itself as the ActiveLoop. Other threads
 * reach the loop through the shared inbox: they queue work under its mutex and push one SDL event
 * that wakes the loop, which then drains the queue outside the lock. Windows belong to their
 * callers, and the layer keeps weak references to route events by SDL or X window id. A session
 * must be started before the loop is created, which create_loop does itself if needed, and the
 * loop created before it runs. Key events depend on order: the raw X event is noted first, then
 * read when SDL's own key event follows.
 */
#include "window/layer/sdl2.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "cursor/sdl.h"
#include "platform/display_link.h"
#include "platform/native.h"
#include "quarl_base/secret.h"
#include "window/keys/keys.h"
#include "window/keys/route.h"
#include "window/keys/xkb.h"

namespace quarl::window::layer {

namespace {

// Shared with every proxy: the wake events and main-queue work waiting for the loop.
struct Inbox {
  // Guards the fields below. It is not recursive, so no handler or posted work may run while it is
  // held.
  std::mutex mutex;
  std::deque<WakeEvent> events;
  std::deque<std::function<void()>> mains;
  bool signalled = false;  // one SDL event tells the loop that the inbox is not empty
  bool closed = false;
  Uint32 type = 0;

  // Under the lock: the loop is told once until it empties the inbox.
  void signal() {
    if (signalled) return;
    // SDL_PushEvent returns 1 only when the event was queued. If the queue is full or a filter
    // drops it, signalled stays false and the next sender tries again, so a failed push does not
    // silence later ones.
    SDL_Event e{};
    e.type = type;
    if (SDL_PushEvent(&e) == 1) signalled = true;
  }
};

// The current mode's rate of a monitor (SDL's display index plus one), as XRandR tells SDL.
std::optional<std::uint32_t> display_millihertz(windows::MonitorHandle monitor) {
  // Handle 0 stands for no monitor, so SDL's index is the handle minus one: handle 1 asks for
  // display 0. SDL gives whole hertz, and 60 becomes 60000. A rate of 0 is SDL's way of saying it
  // is unknown and gives no value.
  SDL_DisplayMode mode{};
  if (monitor == 0 || SDL_GetCurrentDisplayMode(int(monitor - 1), &mode) != 0 ||
      mode.refresh_rate <= 0)
    return std::nullopt;
  return std::uint32_t(mode.refresh_rate) * 1000;
}

// The sending end given to other threads. It shares ownership of the inbox, not of the layer, so a
// proxy kept after the layer is gone still has a valid mutex to lock and finds closed set.
class InboxProxy final : public Proxy {
 public:
  explicit InboxProxy(std::shared_ptr<Inbox> inbox) : inbox_(std::move(inbox)) {}
  bool send(WakeEvent event) override {
    std::lock_guard lock(inbox_->mutex);
    // Checked under the same lock that run and the layer's destructor take to close the inbox, so
    // an event is either queued before the close or refused with false, never added afterwards.
    if (inbox_->closed) return false;
    inbox_->events.push_back(event);
    inbox_->signal();
    return true;
  }

 private:
  std::shared_ptr<Inbox> inbox_;
};

// One flag for the process, not for a layer: create_loop sets it and nothing here clears it.
std::atomic<bool> loop_created{false};

// Owns one SDL_Window and destroys it with itself. State such as visible, minimized or focused is
// read from SDL's flags on each call rather than cached, because the window manager can change it
// at any time. Sizes pass between pixels and SDL's own window units through scale_factor().
class SdlWindow final : public Window {
 public:
  SdlWindow(SDL_Window* w, const windows::Attributes& a)
      : window_(w),
        minimize_button_(a.minimize_button),
        zoom_button_(a.zoom_button),
        own_buttons_(a.full_size_content && a.decorations) {}
  ~SdlWindow() override {
    // The hit test carries this object as its data pointer, so it is removed before the window
    // goes and before drag_test_ is destroyed. The xcb connection, being a member, is released
    // after this body, once the window is already destroyed.
    SDL_SetWindowHitTest(window_, nullptr, nullptr);
    SDL_DestroyWindow(window_);
  }
  SDL_Window* sdl() const { return window_; }
  WindowId id() const override { return SDL_GetWindowID(window_); }
  bool on_x11() const override { return number().has_value(); }
  std::optional<std::int64_t> number() const override {
    SDL_SysWMinfo info;
    // SDL reads the version in the struct to learn which layout the caller was built with, so it
    // must be filled in before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11)
      return std::nullopt;
    return static_cast<std::int64_t>(info.info.x11.window);
  }
  void set_title(const std::string& title) override { SDL_SetWindowTitle(window_, title.c_str()); }
  std::string title() const override { return SDL_GetWindowTitle(window_); }
  void set_visible(bool visible) override {
    visible ? SDL_ShowWindow(window_) : SDL_HideWindow(window_);
  }
  // A window whose last user time is 0 is not focused when it maps.
  void show_without_focus() override {
    if (const auto x = x11()) {
      // For format 32 Xlib reads an array of long, whatever the size of a long is, so the value
      // must be a long and not a 32-bit integer. The property is set before the window is shown
      // because the window manager reads it when the window maps.
      const long never = 0;
      XChangeProperty(x->display, x->window, XInternAtom(x->display, "_NET_WM_USER_TIME", False),
                      XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&never), 1);
    }
    SDL_ShowWindow(window_);
  }
  bool is_visible() const override { return SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN; }
  void focus() override { SDL_RaiseWindow(window_); }
  void set_minimized(bool minimized) override {
    minimized ? SDL_MinimizeWindow(window_) : SDL_RestoreWindow(window_);
  }
  bool is_minimized() const override { return SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED; }
  void set_maximized(bool maximized) override {
    maximized ? SDL_MaximizeWindow(window_) : SDL_RestoreWindow(window_);
  }
  bool is_maximized() const override { return SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED; }
  void set_fullscreen(bool fullscreen) override {
    SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }
  bool is_fullscreen() const override {
    // SDL_WINDOW_FULLSCREEN_DESKTOP contains the bit of SDL_WINDOW_FULLSCREEN, so this test is
    // true for either kind of full screen.
    return SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  }
  std::array<std::uint32_t, 2> inner_size() const override {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    return {std::uint32_t(std::max(w, 0)), std::uint32_t(std::max(h, 0))};
  }
  void request_inner_size(std::array<std::uint32_t, 2> pixels) override {
    // SDL sets sizes in its own units, not pixels. At a scale of 2, a request for 1600 by 1200
    // pixels asks SDL for 800 by 600.
    const double scale = scale_factor();
    SDL_SetWindowSize(window_, int(std::lround(pixels[0] / scale)),
                      int(std::lround(pixels[1] / scale)));
  }
  std::optional<std::array<std::int32_t, 2>> outer_position() const override {
    int x = 0, y = 0, top = 0, left = 0;
    // SDL's position is that of the content, so the decorations are subtracted to reach the
    // frame's corner. Content at (102, 130) with a left border of 2 and a top border of 30 gives
    // (100, 100). SDL sets the borders to 0 when it cannot tell them, and the two positions then
    // agree.
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowBordersSize(window_, &top, &left, nullptr, nullptr);
    return std::array<std::int32_t, 2>{x - left, y - top};
  }
  std::optional<std::array<std::int32_t, 2>> inner_position() const override {
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    return std::array<std::int32_t, 2>{x, y};
  }
  void set_outer_position(std::array<std::int32_t, 2> pixels) override {
    int top = 0, left = 0;
    // The inverse of outer_position: the borders are added back, since SDL places the content.
    SDL_GetWindowBordersSize(window_, &top, &left, nullptr, nullptr);
    SDL_SetWindowPosition(window_, pixels[0] + left, pixels[1] + top);
  }
  std::optional<FrameGeometry> frame_geometry() const override {
    SDL_Rect usable{};
    const int index = SDL_GetWindowDisplayIndex(window_);
    // A window that is on no display SDL knows, or a display without usable bounds, has no
    // geometry to report.
    if (index < 0 || SDL_GetDisplayUsableBounds(index, &usable) != 0) return std::nullopt;
    const auto s = float(scale_factor());
    const std::array<float, 4> insets = frame_insets();
    const std::array<std::uint32_t, 2> inner = inner_size();
    // inner_position() always returns a value in this class, so it can be dereferenced without a
    // check.
    const std::array<std::int32_t, 2> at = *inner_position();
    return FrameGeometry{
        .frame = {at[0] / s - insets[0], at[1] / s - insets[1],
                  inner[0] / s + insets[0] + insets[2], inner[1] / s + insets[1] + insets[3]},
        .visible = {usable.x / s, usable.y / s, usable.w / s, usable.h / s},
        .scale = s};
  }
  std::array<float, 4> frame_insets() const override {
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right);
    const auto s = float(scale_factor());
    // The order is left, top, right, bottom, which differs from SDL's argument order of top, left,
    // bottom, right. frame_geometry and set_frame index the array by this order.
    return {left / s, top / s, right / s, bottom / s};
  }
  void set_frame(quarl::Rect frame) override {
    const double s = scale_factor();
    // Turns an outer frame into a content position and size. With scale 1 and insets {0, 30, 0,
    // 0}, a frame at (100, 50) of 800 by 600 puts the content at (100, 80) with 800 by 570.
    const std::array<float, 4> insets = frame_insets();
    // SDL places the content; the manager's decorations go around it.
    SDL_SetWindowPosition(window_, int(std::lround((frame.x + insets[0]) * s)),
                          int(std::lround((frame.y + insets[1]) * s)));
    // The size is clamped at 0 before the conversion to unsigned, since a frame smaller than its
    // decorations would otherwise give a negative number.
    request_inner_size(
        {std::uint32_t(std::lround(std::max(0.0f, frame.w - insets[0] - insets[2]) * s)),
         std::uint32_t(std::lround(std::max(0.0f, frame.h - insets[1] - insets[3]) * s))});
  }
  double scale_factor() const override {
    int points = 0, pixels = 0;
    SDL_GetWindowSize(window_, &points, nullptr);
    SDL_GetWindowSizeInPixels(window_, &pixels, nullptr);
    // Found from the widths alone: 1600 pixels over 800 units is 2. A width of zero on either side
    // gives 1, so callers can divide by the result.
    return points > 0 && pixels > 0 ? double(pixels) / points : 1.0;
  }
  void set_min_inner_size(std::optional<std::array<double, 2>> points) override {
    SDL_SetWindowMinimumSize(window_, points ? int(std::lround((*points)[0])) : 0,
                             points ? int(std::lround((*points)[1])) : 0);
  }
  void set_max_inner_size(std::optional<std::array<double, 2>> points) override {
    // SDL takes 0 for no limit; a side that is not a number sets none.
    auto side = [](double v) { return std::isfinite(v) && v > 0 ? int(std::lround(v)) : 0; };
    SDL_SetWindowMaximumSize(window_, points ? side((*points)[0]) : 0,
                             points ? side((*points)[1]) : 0);
  }
  void set_resizable(bool resizable) override {
    SDL_SetWindowResizable(window_, resizable ? SDL_TRUE : SDL_FALSE);
  }
  bool minimize_enabled() const override { return minimize_button_; }
  bool maximize_enabled() const override {
    // The zoom button was chosen at creation, but resizability can change later through
    // set_resizable, so that half is read from SDL each time.
    return zoom_button_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_RESIZABLE);
  }
  bool framework_buttons() const override { return own_buttons_; }
  bool has_focus() const override { return SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS; }
  std::expected<void, std::string> set_drag_regions(
      std::function<bool(std::array<float, 2>)> test) override {
    // Stored before SDL is told, because hit_test reads it as soon as SDL starts asking. An empty
    // function takes the hit test off, and the window then has no drag regions.
    drag_test_ = std::move(test);
    if (SDL_SetWindowHitTest(window_, drag_test_ ? &SdlWindow::hit_test : nullptr, this) != 0)
      return std::unexpected(std::string(SDL_GetError()));
    return {};
  }
  // X tells when the window is covered or shown again; SDL does not ask for it.
  void watch_visibility() {
    const auto x = x11();
    if (!x) return;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(x->display, x->window, &a)) return;
    // XSelectInput replaces the whole mask this connection has on the window. The current mask is
    // therefore read first and kept in, or SDL would stop receiving the input and structure events
    // it selected. The notices arrive as SDL_SYSWMEVENT and become Occluded events in dispatch.
    XSelectInput(x->display, x->window, a.your_event_mask | VisibilityChangeMask);
    XFlush(x->display);
  }
  // The point of the last press that began a drag, in pixels.
  std::array<double, 2> drag_point() const { return drag_point_; }
  // Whether the window is in full screen, kept to tell a change.
  bool note_full_screen() { return std::exchange(full_screen_, is_fullscreen()) != full_screen_; }
  std::shared_ptr<cursor::os::CursorSink> cursor_sink() override { return cursor::sdl::sink(); }
  // SDL's text input is one switch for the process: the host turns it on only for the focused
  // window whose field composes.
  void set_ime_allowed(bool allowed) override {
    allowed ? SDL_StartTextInput() : SDL_StopTextInput();
  }
  void set_ime_cursor_area(quarl::Rect area) override {
    SDL_Rect r{int(std::lround(area.x)), int(std::lround(area.y)), int(std::lround(area.w)),
               int(std::lround(area.h))};
    SDL_SetTextInputRect(&r);
  }
  std::expected<void, std::string> set_cursor_hittest(bool hit) override {
    const auto x = x11();
    if (!x) return std::unexpected(x.error());
    int event_base = 0, error_base = 0;
    if (!XShapeQueryExtension(x->display, &event_base, &error_base))
      return std::unexpected("the X server has no shape extension");
    // An empty input region lets the pointer through; no region restores the whole window.
    if (hit)
      XShapeCombineMask(x->display, x->window, ShapeInput, 0, 0, 0L, ShapeSet);
    else
      XShapeCombineRectangles(x->display, x->window, ShapeInput, 0, 0, nullptr, 0, ShapeSet,
                              Unsorted);
    // These requests have no reply, so without a flush they could sit in Xlib's output buffer
    // until something else sends it.
    XFlush(x->display);
    return {};
  }
  void request_redraw() override {
    // Posts the same event the system sends when the window needs painting, so both come out of
    // dispatch as RedrawRequested. The redraw happens later from the loop, not inside this call,
    // and each call queues one event of its own.
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_EXPOSED;
    e.window.windowID = SDL_GetWindowID(window_);
    SDL_PushEvent(&e);
  }
  std::expected<void, std::string> drag_window() override {
    const auto x = x11();
    if (!x) return std::unexpected(x.error());
    ::Display* d = x->display;
    const ::Window root = DefaultRootWindow(d);
    const Atom move_resize = XInternAtom(d, "_NET_WM_MOVERESIZE", False);
    // A client message to a window manager that does not know it would be ignored without an
    // error, so support is checked first and reported to the caller.
    if (!supported(d, root, move_resize))
      return std::unexpected("the window manager cannot move windows for the application");
    ::Window root_back = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    // The message needs the pointer's place relative to the root window, which is rx and ry; the
    // coordinates relative to the window itself are not used.
    XQueryPointer(d, root, &root_back, &child, &rx, &ry, &wx, &wy, &mask);
    // The window manager takes the pointer from here, as when a title bar is dragged.
    XUngrabPointer(d, CurrentTime);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = x->window;
    e.xclient.message_type = move_resize;
    e.xclient.format = 32;
    e.xclient.data.l[0] = rx;
    e.xclient.data.l[1] = ry;
    e.xclient.data.l[2] = 8;  // move
    e.xclient.data.l[3] = Button1;
    e.xclient.data.l[4] = 1;  // an ordinary application
    // The request goes to the root window with the substructure masks because that is where a
    // window manager listens for messages about other clients' windows.
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
    return {};
  }
  // X window ids are the server's, so a connection of our own reaches SDL's window.
  std::optional<SurfaceHandle> surface_handle() override {
    const auto x = x11();
    if (!x) return std::nullopt;
    // Opened on the first call and kept for later ones, so repeated calls return the same
    // connection.
    if (!xcb_) {
      xcb_connection_t* c = xcb_connect(DisplayString(x->display), nullptr);
      // xcb_connect does not return null on failure but a connection in an error state, which
      // still has to be disconnected. xcb_ stays empty then, so a later call tries again.
      if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return std::nullopt;
      }
      xcb_.reset(c, xcb_disconnect);
    }
    return SurfaceHandle{xcb_.get(), std::uint32_t(x->window)};
  }
  std::optional<windows::MonitorHandle> current_monitor() const override {
    const int index = SDL_GetWindowDisplayIndex(window_);
    if (index < 0) return std::nullopt;
    // One more than SDL's index, so that 0 stays free to mean no monitor. display_millihertz,
    // monitors and display_at count the same way.
    return windows::MonitorHandle(index + 1);
  }
  std::optional<std::uint32_t> refresh_millihertz() const override {
    const int index = SDL_GetWindowDisplayIndex(window_);
    if (index < 0) return std::nullopt;
    return display_millihertz(windows::MonitorHandle(index) + 1);
  }

 private:
  struct X11 {
    ::Display* display;
    ::Window window;
  };
  // Reaches the X11 window behind SDL's, or an error under another video driver. The display is
  // SDL's own connection, borrowed here: it must not be closed.
  std::expected<X11, std::string> x11() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11)
      return std::unexpected("the window is not an X11 window");
    return X11{info.info.x11.display, info.info.x11.window};
  }
  // The running window manager lists the atom among the hints it supports.
  static bool supported(::Display* d, ::Window root, Atom atom) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom list = XInternAtom(d, "_NET_SUPPORTED", False);
    // The length counts 32-bit units, so up to 4096 atoms are read.
    if (XGetWindowProperty(d, root, list, 0, 4096, False, XA_ATOM, &type, &format, &count, &after,
                           &data) != Success ||
        !data)
      return false;
    bool found = false;
    if (type == XA_ATOM && format == 32) {
      // Xlib hands back format 32 items as longs, the size of an Atom, so the buffer can be read
      // as an array of them. The type and format are checked first because any client can write
      // the property in another form.
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == atom;
    }
    XFree(data);
    return found;
  }

  // SDL asks on presses and pointer moves alike; the last draggable answer is the press a drag
  // began from when SDL reports one.
  static SDL_HitTestResult hit_test(SDL_Window*, const SDL_Point* area, void* data) {
    auto* self = static_cast<SdlWindow*>(data);
    const std::array<float, 2> point{float(area->x), float(area->y)};
    if (!self->drag_test_ || !self->drag_test_(point)) return SDL_HITTEST_NORMAL;
    self->drag_point_ = {double(area->x), double(area->y)};
    return SDL_HITTEST_DRAGGABLE;
  }

  SDL_Window* window_;
  bool minimize_button_;
  bool zoom_button_;
  bool own_buttons_;
  bool full_screen_ = false;
  std::function<bool(std::array<float, 2>)> drag_test_;
  std::array<double, 2> drag_point_{};
  // Outlives the surface made on it: the host drops the surface before the window.
  std::shared_ptr<xcb_connection_t> xcb_;
};

// The platform's system operations as SDL offers them: the application's icon becomes the icon of
// every window, those made later too. Everything else answers as the base form does.
class SdlNative final : public platform::native::Native {
 public:
  // The image is kept as well as applied, so that created() can give it to windows made later.
  // Windows already destroyed are dropped from the list on the way.
  void set_application_icon(const platform::native::Image& image) override {
    icon_ = image;
    std::erase_if(windows_, [](const std::weak_ptr<SdlWindow>& w) { return w.expired(); });
    for (const auto& weak : windows_)
      if (auto w = weak.lock()) apply(*w);
  }
  void created(const std::shared_ptr<SdlWindow>& window) {
    windows_.push_back(window);
    if (icon_) apply(*window);
  }

 private:
  void apply(SdlWindow& window) {
    // The image holds its pixels through an untyped pointer, which must really point to a vector
    // of bytes, four for each pixel with no padding between rows. The reference stays good during
    // this call because icon_ still owns the vector.
    const auto& pixels = *std::static_pointer_cast<const std::vector<std::uint8_t>>(icon_->pixels);
    // SDL copies the pixels into the window's icon property.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(pixels.data()), int(icon_->width), int(icon_->height), 32,
        int(icon_->width * 4), SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(window.sdl(), surface);
    SDL_FreeSurface(surface);
  }

  std::optional<platform::native::Image> icon_;
  std::vector<std::weak_ptr<SdlWindow>> windows_;
};

// Both the factory for windows and the running loop that handlers talk to. It also answers the
// process's pointer queries while it is installed for them. SDL's video and events are used from
// the thread that runs the loop; other threads go through the inbox.
class Sdl2Layer final : public WindowLayer, public ActiveLoop {
 public:
  ~Sdl2Layer() override {
    // The earlier native object is put back only if create_loop installed ours, and the pointer
    // query is cleared only if it is still this layer, so a later owner is not removed.
    if (native_) platform::native::install(std::move(earlier_native_));
    if (windows::pointer_query() == this) windows::install_pointer_query(nullptr);
    {
      // Proxies may outlive the layer. Closing the inbox before SDL's video is shut down makes
      // their sends fail instead of pushing events to a stopped SDL.
      std::lock_guard lock(inbox_->mutex);
      inbox_->closed = true;
    }
    if (started_) {
      cursor::sdl::release();
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
  }

  bool has_session() override {
    if (started_) return true;
    // X11 unless the environment names another driver.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_DEFAULT);
    // The application, not SDL, decides when the last window closing ends it.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // Composition stays off until a focused field asks for it; key events come with the X
    // event behind them, whose keycode and state the key map reads.
    SDL_StopTextInput();
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    started_ = true;
    // The two clocks are read together so that stamp() can carry SDL's event times over to the
    // steady clock.
    ticks_origin_ = SDL_GetTicks64();
    steady_origin_ = std::chrono::steady_clock::now();
    windows::install_pointer_query(this);
    platform::display_link::install_refresh_rate(
        [](std::uint32_t display) { return display_millihertz(display); });
    return true;
  }

  std::expected<void, std::string> create_loop(const LoopSettings& settings) override {
    require_main_thread();
    // exchange tests and sets the flag in one step, so two callers cannot both pass. It is set
    // before the steps that can fail, so a second call is refused even if the first returned an
    // error.
    if (loop_created.exchange(true))
      return std::unexpected("an event loop already ran in this process");
    if (!started_ && !has_session()) return std::unexpected(SDL_GetError());
    // SDL hands out the event number at run time, which keeps the wake event apart from other user
    // events in the process.
    const Uint32 type = SDL_RegisterEvents(1);
    if (type == Uint32(-1)) return std::unexpected("no SDL user event type is left");
    native_ = std::make_shared<SdlNative>();
    earlier_native_ = platform::native::install(native_);
    std::lock_guard lock(inbox_->mutex);
    inbox_->type = type;
    settings_ = settings;
    return {};
  }

  void set_control_flow(ControlFlow flow) override { flow_ = flow; }
  ControlFlow control_flow() const override { return flow_; }
  LoopProxy proxy() override { return std::make_shared<InboxProxy>(inbox_); }

  void run(Handler& handler) override {
    // The order of calls is Init and resumed once, then on each pass the pending events, the
    // inbox, about_to_wait and the wait, with new_events telling why the wait ended. exiting comes
    // last. A handler may end the loop from inside any call, so done() is asked again after each
    // stage.
    handler.new_events(*this, StartCause::Init);
    handler.resumed(*this);
    SDL_Event event;
    while (!done()) {
      while (!done() && SDL_PollEvent(&event)) {
        dispatch(handler, event);
        // The event may hold typed text.
        quarl::wipe(&event, sizeof event);
      }
      if (done()) break;
      // Served on each pass and not only on the wake event, so queued work does not wait behind
      // it. The wake event may then arrive to find the inbox empty, which does no harm.
      serve_inbox(handler);
      if (done()) break;
      handler.about_to_wait(*this);
      if (done()) break;
      // An event that ends the wait is already taken off SDL's queue, so it must be dispatched
      // here; the polling loop above will not see it.
      if (wait(event)) {
        handler.new_events(*this, StartCause::WaitCancelled);
        dispatch(handler, event);
        quarl::wipe(&event, sizeof event);
      } else if (flow_.kind != ControlFlow::Kind::Poll) {
        handler.new_events(*this, StartCause::ResumeTimeReached);
      } else {
        handler.new_events(*this, StartCause::Poll);
      }
    }
    {
      // Closed before exiting is called, so work posted from that handler or from other threads is
      // refused. What was still queued is dropped without being run.
      std::lock_guard lock(inbox_->mutex);
      inbox_->closed = true;
      inbox_->events.clear();
      inbox_->mains.clear();
    }
    handler.exiting(*this);
  }

  void post_main(std::function<void()> work) override {
    std::lock_guard lock(inbox_->mutex);
    // Once the loop has ended the work is dropped silently; unlike a proxy's send, there is no
    // result to tell the caller.
    if (inbox_->closed) return;
    inbox_->mains.push_back(std::move(work));
    inbox_->signal();
  }
  void wake_main() override {
    std::lock_guard lock(inbox_->mutex);
    // Queues nothing. The wake event alone makes a waiting loop take another pass, and so reach
    // about_to_wait again.
    if (!inbox_->closed) inbox_->signal();
  }

  std::optional<std::array<double, 2>> mouse_location() override {
    if (!started_) return std::nullopt;
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    return std::array<double, 2>{double(x), double(y)};
  }
  std::optional<std::uint32_t> display_at(std::array<double, 2> point) override {
    if (!started_) return std::nullopt;
    // A failure gives a negative count, which the loop below treats as no displays.
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
      SDL_Rect r;
      if (SDL_GetDisplayBounds(i, &r) != 0) continue;
      // The right and bottom edges are excluded, so a point on a shared edge belongs to one
      // display. With two displays 1920 wide side by side, x = 1919 is on display 1 and x = 1920
      // on display 2.
      if (point[0] >= r.x && point[1] >= r.y && point[0] < r.x + r.w && point[1] < r.y + r.h)
        return std::uint32_t(i + 1);
    }
    return std::nullopt;
  }

  bool exiting() const override { return exit_; }
  void exit() override { exit_ = true; }
  std::vector<windows::Monitor> monitors() override {
    std::vector<windows::Monitor> out;
    const int n = started_ ? SDL_GetNumVideoDisplays() : 0;
    for (int i = 0; i < n; ++i) {
      SDL_Rect r;
      if (SDL_GetDisplayBounds(i, &r) != 0) continue;
      const char* name = SDL_GetDisplayName(i);
      // X11 reports displays in pixels with no scale of their own.
      out.push_back(windows::Monitor{
          .handle = windows::MonitorHandle(i + 1),
          .name = name ? std::optional<std::string>(name) : std::nullopt,
          .origin = {double(r.x), double(r.y)},
          .size = {std::uint32_t(std::max(r.w, 0)), std::uint32_t(std::max(r.h, 0))},
          .scale = 1,
      });
    }
    return out;
  }
  std::optional<windows::MonitorHandle> primary_monitor() override {
    if (!started_ || SDL_GetNumVideoDisplays() < 1) return std::nullopt;
    // SDL's display 0, under the numbering that starts at 1.
    return windows::MonitorHandle(1);
  }
  bool regular_activation() const override { return !settings_.accessory; }
  void unhide() override {}
  std::expected<std::shared_ptr<Window>, std::string> create_window(
      const windows::Attributes& a) override {
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    if (!a.visible) flags |= SDL_WINDOW_HIDDEN;
    if (a.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (a.maximized) flags |= SDL_WINDOW_MAXIMIZED;
    if (!a.decorations) flags |= SDL_WINDOW_BORDERLESS;
    // The window manager's title bar cannot lie over the content: a window whose content runs
    // under it goes without, and the framework draws its buttons.
    if (a.full_size_content) flags |= SDL_WINDOW_BORDERLESS;
    if (a.level == windows::Level::Floating) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    // Without a position the placement is left to SDL and the window manager.
    const int x = a.position ? (*a.position)[0] : int(SDL_WINDOWPOS_UNDEFINED);
    const int y = a.position ? (*a.position)[1] : int(SDL_WINDOWPOS_UNDEFINED);
    SDL_Window* w =
        SDL_CreateWindow(a.title.c_str(), x, y, std::max(1, int(std::lround(a.size[0]))),
                         std::max(1, int(std::lround(a.size[1]))), flags);
    if (!w) return std::unexpected(std::string(SDL_GetError()));
    auto window = std::make_shared<SdlWindow>(w, a);
    // A weak reference: the caller owns the window, and dropping the last shared pointer destroys
    // it. The entry is made before the loop next polls, so the window's first events already find
    // it.
    windows_[window->id()] = window;
    window->set_min_inner_size(a.min_size);
    window->set_max_inner_size(a.max_size);
    if (native_) native_->created(window);
    window->watch_visibility();
    return window;
  }

 private:
  // Two ways to stop: the application calls exit(), or the system sends SDL_QUIT. exiting() tells
  // only of the first.
  bool done() const { return exit_ || quit_; }

  // Waits as the control flow says; true with an event to dispatch.
  bool wait(SDL_Event& event) {
    switch (flow_.kind) {
      case ControlFlow::Kind::Poll:
        return false;
      case ControlFlow::Kind::Wait:
        return SDL_WaitEvent(&event) == 1;
      case ControlFlow::Kind::WaitUntil: {
        const auto left = flow_.until - std::chrono::steady_clock::now();
        if (left <= left.zero()) return false;
        // Rounded up, because 0.4 ms rounded down would be a timeout of 0: the wait would return
        // at once, and the loop would spin until the deadline. The cap keeps a distant deadline
        // inside an int.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        return SDL_WaitEventTimeout(&event, int(std::min<std::int64_t>(ms, 1 << 30))) == 1;
      }
    }
    return false;
  }

  // Takes everything out under the lock and runs it after the lock is released, because handlers
  // and posted work may themselves send or post, which locks the same mutex. Anything they add
  // waits for a later call. All wake events go before the posted work, each group in the order it
  // was queued.
  void serve_inbox(Handler& handler) {
    std::deque<WakeEvent> events;
    std::deque<std::function<void()>> mains;
    {
      std::lock_guard lock(inbox_->mutex);
      events.swap(inbox_->events);
      mains.swap(inbox_->mains);
      // Cleared in the same locked section as the swap. A sender that comes after it finds the
      // flag down and pushes a new wake event, so its work cannot be left without one.
      inbox_->signalled = false;
    }
    for (const WakeEvent& e : events) handler.user_event(*this, e);
    for (auto& work : mains) work();
  }

  Instant stamp(Uint32 ticks) const {
    // With an origin of 500 ticks, an event at 1750 is placed 1250 ms after steady_origin_. The
    // subtraction is signed, so an event from before the origin gives an earlier instant instead
    // of a huge one.
    return steady_origin_ +
           std::chrono::milliseconds(std::int64_t(ticks) - std::int64_t(ticks_origin_));
  }

  // A window's change as the handler's event; false when there is none to deliver.
  bool window_change(Handler& handler, const SDL_Event& e, WindowEvent& out) {
    switch (e.window.event) {
      case SDL_WINDOWEVENT_CLOSE:
        out.kind = WindowEvent::Kind::CloseRequested;
        break;
      // SDL sends this for every change of size, whether made by the user or by the program, while
      // SDL_WINDOWEVENT_RESIZED leaves out the program's own.
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        out.kind = WindowEvent::Kind::Resized;
        out.size = {std::uint32_t(std::max(e.window.data1, 0)),
                    std::uint32_t(std::max(e.window.data2, 0))};
        break;
      case SDL_WINDOWEVENT_MOVED:
        out.kind = WindowEvent::Kind::Moved;
        out.position = {double(e.window.data1), double(e.window.data2)};
        break;
      case SDL_WINDOWEVENT_FOCUS_GAINED:
      case SDL_WINDOWEVENT_FOCUS_LOST:
        out.kind = WindowEvent::Kind::Focused;
        out.flag = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
        break;
      case SDL_WINDOWEVENT_EXPOSED:
        out.kind = WindowEvent::Kind::RedrawRequested;
        break;
      case SDL_WINDOWEVENT_ENTER:
        out.kind = WindowEvent::Kind::CursorEntered;
        break;
      case SDL_WINDOWEVENT_LEAVE:
        out.kind = WindowEvent::Kind::CursorLeft;
        break;
      // SDL sends this in place of the button press when hit_test answered draggable, so the press
      // point comes from what hit_test stored and not from the event.
      case SDL_WINDOWEVENT_HIT_TEST: {
        const std::shared_ptr<SdlWindow> w = window_of(e.window.windowID);
        if (!w) return false;
        out.kind = WindowEvent::Kind::DragStarted;
        out.position = w->drag_point();
        break;
      }
      default:
        // An event with no counterpart for the handler can still be the first sign that full
        // screen changed, so it is checked before the event is dropped.
        full_screen_change(handler, e);
        return false;
    }
    full_screen_change(handler, e);
    // full_screen_change may have called the handler, which may have ended the loop; the event
    // itself is then not delivered.
    return !done();
  }

  void dispatch(Handler& handler, const SDL_Event& e) {
    // The number is known only at run time, so it cannot be a case label below.
    if (e.type == inbox_type()) {
      serve_inbox(handler);
      return;
    }
    WindowEvent out;
    WindowId id = 0;
    switch (e.type) {
      case SDL_QUIT:
        quit_ = true;  // the system ends the application
        return;
      case SDL_WINDOWEVENT:
        id = e.window.windowID;
        if (!window_change(handler, e, out)) return;
        break;
      case SDL_SYSWMEVENT: {
        // Runs before the returns below, because key events and key map notices need to be noted
        // even though they produce no event here.
        note_x_event(*e.syswm.msg);
        // Occlusion comes from X's visibility notices.
        if (e.syswm.msg->subsystem != SDL_SYSWM_X11) return;
        const XEvent& x = e.syswm.msg->msg.x11.event;
        if (x.type != VisibilityNotify) return;
        const std::shared_ptr<SdlWindow> w = window_for_x(x.xvisibility.window);
        if (!w) return;
        id = w->id();
        out.kind = WindowEvent::Kind::Occluded;
        // A partly covered window counts as visible; only a fully covered one is occluded. Each
        // notice is passed on with the flag it carries, so uncovering the window sends false.
        out.flag = x.xvisibility.state == VisibilityFullyObscured;
        break;
      }
      case SDL_DROPFILE:
        id = e.drop.windowID;
        out.kind = WindowEvent::Kind::FileDropped;
        if (e.drop.file) {
          out.text = e.drop.file;
          // SDL allocates the path for the receiver of the event, who has to free it. It is freed
          // only after it has been copied.
          SDL_free(e.drop.file);
        }
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        id = e.tfinger.windowID;
        const std::shared_ptr<SdlWindow> w = window_of(id);
        if (!w) return;
        // SDL gives finger positions as fractions of the window, so they are scaled to pixels: x =
        // 0.25 in a window 800 pixels wide is 200.
        const std::array<std::uint32_t, 2> pixels = w->inner_size();
        out.kind = WindowEvent::Kind::Touch;
        out.finger = std::uint64_t(e.tfinger.fingerId);
        // The phase is 0 for down, 1 for motion and 2 for up.
        out.phase = e.type == SDL_FINGERDOWN ? 0 : e.type == SDL_FINGERMOTION ? 1 : 2;
        out.position = {double(e.tfinger.x) * pixels[0], double(e.tfinger.y) * pixels[1]};
        break;
      }
      case SDL_KEYMAPCHANGED:
        keymap_stale_ = true;
        return;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        id = e.key.windowID;
        const std::uint32_t mods = modifier_bits(e.key.keysym.mod);
        // A modifier change goes out before the key that carries it, so the handler already has
        // the new state when the key arrives. A second key with the same modifiers sends no such
        // event.
        if (mods != modifiers_) {
          modifiers_ = mods;
          WindowEvent changed;
          changed.kind = WindowEvent::Kind::ModifiersChanged;
          changed.modifiers = mods;
          changed.stamp = stamp(e.common.timestamp);
          handler.window_event(*this, id, changed);
          if (done()) return;
        }
        out.kind = WindowEvent::Kind::KeyboardInput;
        out.flag = e.type == SDL_KEYDOWN;
        out.key = key_input(e.type == SDL_KEYDOWN, e.key.repeat != 0);
        break;
      }
      case SDL_TEXTEDITING: {
        id = e.edit.windowID;
        out.kind = WindowEvent::Kind::Ime;
        const std::string_view text(e.edit.text);
        // Remembered for SDL_TEXTINPUT, which uses it to tell a composition's result from plain
        // typing. An empty text clears the preedit, and the event then has no cursor.
        composing_ = !text.empty();
        edit::ime::Preedit preedit{SecretString(text), std::nullopt};
        if (composing_)
          preedit.cursor = keys::byte_range(text, std::size_t(std::max(e.edit.start, 0)),
                                            std::size_t(std::max(e.edit.length, 0)));
        out.ime = std::move(preedit);
        break;
      }
      case SDL_TEXTINPUT:
        // Typed text comes with its key; only a composition's result comes this way.
        if (!std::exchange(composing_, false)) return;
        id = e.text.windowID;
        out.kind = WindowEvent::Kind::Ime;
        out.ime = edit::ime::Commit{SecretString(std::string_view(e.text.text))};
        break;
      case SDL_MOUSEMOTION:
        id = e.motion.windowID;
        out.kind = WindowEvent::Kind::CursorMoved;
        out.position = {double(e.motion.x), double(e.motion.y)};
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        id = e.button.windowID;
        out.kind = WindowEvent::Kind::MouseInput;
        out.flag = e.type == SDL_MOUSEBUTTONDOWN;
        out.position = {double(e.button.x), double(e.button.y)};
        out.button = e.button.button == SDL_BUTTON_LEFT     ? MouseButton::Left
                     : e.button.button == SDL_BUTTON_RIGHT  ? MouseButton::Right
                     : e.button.button == SDL_BUTTON_MIDDLE ? MouseButton::Middle
                     : e.button.button == SDL_BUTTON_X1     ? MouseButton::Back
                     : e.button.button == SDL_BUTTON_X2     ? MouseButton::Forward
                                                            : MouseButton::Other;
        // The raw number is kept as well, since every button outside the five named ones becomes
        // Other.
        out.button_number = e.button.button;
        break;
      case SDL_MOUSEWHEEL:
        id = e.wheel.windowID;
        out.kind = WindowEvent::Kind::MouseWheel;
        out.lines = true;
        {
          // A flipped wheel reports its amounts with the sign reversed, so they are turned back:
          // 1.5 marked as flipped is delivered as -1.5.
          const double flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
          out.position = {flip * e.wheel.preciseX, flip * e.wheel.preciseY};
        }
        break;
      default:
        return;
    }
    out.stamp = stamp(e.common.timestamp);
    handler.window_event(*this, id, out);
  }

  std::shared_ptr<SdlWindow> window_for_x(::Window x) {
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
      std::shared_ptr<SdlWindow> w = it->second.lock();
      // number() is empty for a window that is not on X11, and an empty optional equals no id, so
      // such a window never matches.
      if (w && w->number() == std::int64_t(x)) return w;
    }
    return nullptr;
  }

  // Returns a shared pointer, which keeps the window alive while the caller uses it. An entry
  // whose window is gone is removed here on lookup, which also covers ids SDL still mentions in
  // late events.
  std::shared_ptr<SdlWindow> window_of(WindowId id) {
    const auto it = windows_.find(id);
    if (it == windows_.end()) return nullptr;
    std::shared_ptr<SdlWindow> w = it->second.lock();
    if (!w) windows_.erase(it);
    return w;
  }

  // SDL has no event of its own for full screen: its window events follow each change, and the
  // window's flags tell.
  void full_screen_change(Handler& handler, const SDL_Event& e) {
    const std::shared_ptr<SdlWindow> w = window_of(e.window.windowID);
    if (!w || !w->note_full_screen()) return;
    WindowEvent changed;
    changed.kind = WindowEvent::Kind::FullScreenChanged;
    changed.flag = w->is_fullscreen();
    changed.stamp = stamp(e.common.timestamp);
    handler.window_event(*this, e.window.windowID, changed);
  }

  static std::uint32_t modifier_bits(Uint16 mod) {
    std::uint32_t bits = 0;
    // Each mask covers the left and right key. Ctrl gives the command bit and the GUI key the
    // control bit, so Ctrl+Shift is kCommand | kShift. Lock keys set no bit, so toggling Caps Lock
    // alone is no modifier change.
    if (mod & KMOD_SHIFT) bits |= modifier::kShift;
    if (mod & KMOD_CTRL) bits |= modifier::kCommand;
    if (mod & KMOD_ALT) bits |= modifier::kOption;
    if (mod & KMOD_GUI) bits |= modifier::kControl;
    return bits;
  }

  // The X key event SDL is about to turn into a key event, and key map changes.
  void note_x_event(const SDL_SysWMmsg& msg) {
    if (msg.subsystem != SDL_SYSWM_X11) return;
    const XEvent& x = msg.msg.x11.event;
    if (x.type == MappingNotify) keymap_stale_ = true;
    if (x.type != KeyPress && x.type != KeyRelease) return;
    // The needed values are copied because SDL's message is not kept after its event is handled. A
    // newer key event replaces an older one that was not used.
    x_key_ = XKey{x.xkey.display, x.xkey.keycode, x.xkey.state, x.xkey.send_event != 0};
  }

  // The names the server's key map was set from, as its root window tells them.
  static std::optional<keys::KeyMapper::Names> server_names(::Display* d) {
    // Asks for the atom without creating it; 0 means nobody on this server has ever named it, so
    // the property cannot exist.
    const Atom names = XInternAtom(d, "_XKB_RULES_NAMES", True);
    if (names == 0) return std::nullopt;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), names, 0, 1024, False, XA_STRING, &type,
                           &format, &count, &after, &data) != Success ||
        !data)
      return std::nullopt;
    std::array<std::string, 5> fields;
    std::size_t field = 0;
    // The property is a run of strings, each ended by a zero byte. The bytes of "evdev", "pc105",
    // "us" and two empty strings fill the first three fields and leave the last two empty.
    // Anything past the fifth is ignored, and a short property leaves the remaining fields empty.
    for (unsigned long i = 0; i < count && field < fields.size(); ++i) {
      if (data[i] == 0) {
        ++field;
      } else {
        fields[field].push_back(char(data[i]));
      }
    }
    XFree(data);
    return keys::KeyMapper::Names{fields[0], fields[1], fields[2], fields[3], fields[4]};
  }

  // Returns the key map for the server's present names, or null if none could ever be made. The
  // pointer is into mapper_, which a later call may replace, so it is to be used at once and not
  // kept.
  const keys::KeyMapper* mapper(::Display* d) {
    if (keymap_stale_ || !mapper_) {
      keymap_stale_ = false;
      const auto names = server_names(d);
      // Building a key map is skipped when the names are the ones already in use. If a new one
      // cannot be made, the earlier one stays in service and the error goes to stderr.
      if (names && (!mapper_ || mapper_->names() != *names)) {
        auto made = keys::KeyMapper::from_names(*names);
        if (made) {
          mapper_ = std::move(*made);
        } else {
          std::fputs(("quarl: " + made.error() + "\n").c_str(), stderr);
        }
      }
    }
    return mapper_ ? &*mapper_ : nullptr;
  }

  // The key under the server's key map; an unidentified key without its X event.
  KeyInput key_input(bool pressed, bool repeat) {
    // Taken out, not just read, so each X event serves one key event. A later SDL key event
    // without an X event of its own is not given the previous key's code.
    const std::optional<XKey> x = std::exchange(x_key_, std::nullopt);
    const keys::KeyMapper* m = x ? mapper(x->display) : nullptr;
    if (!m) {
      KeyInput out;
      out.pressed = pressed;
      out.repeat = repeat;
      return out;
    }
    return m->key(x->keycode, x->state, pressed, repeat, x->synthetic);
  }

  Uint32 inbox_type() {
    // create_loop writes the type under this lock, so it is read under it too.
    std::lock_guard lock(inbox_->mutex);
    return inbox_->type;
  }

  // Shared with the proxies, which may still hold it after the layer is destroyed.
  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  std::shared_ptr<SdlNative> native_;
  std::map<WindowId, std::weak_ptr<SdlWindow>> windows_;
  // What was installed before our native object, kept so that the destructor can put it back.
  std::shared_ptr<platform::native::Native> earlier_native_;
  LoopSettings settings_;
  ControlFlow flow_;
  bool started_ = false;
  bool exit_ = false;
  bool quit_ = false;
  Uint64 ticks_origin_ = 0;
  Instant steady_origin_{};
  struct XKey {
    ::Display* display;
    unsigned keycode;
    unsigned state;
    bool synthetic;
  };
  // Filled by note_x_event and emptied by key_input; empty when no X key event is waiting for its
  // SDL event.
  std::optional<XKey> x_key_;
  std::optional<keys::KeyMapper> mapper_;
  // Set by SDL's and X's notices and acted on at the next key press or release, so several notices
  // in a row cost one reading of the names.
  bool keymap_stale_ = false;
  std::uint32_t modifiers_ = 0;
  // True from the first non-empty preedit until an empty one or the committed text ends it.
  bool composing_ = false;
};

}  // namespace

std::unique_ptr<WindowLayer> sdl2() { return std::make_unique<Sdl2Layer>(); }

}  // namespace quarl::window::layer
