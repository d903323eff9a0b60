// The window and event-loop layer below the window host: one loop per process on the main thread,
// its proxy for other threads, screens, the pointer, and platform windows.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cursor/os.h"
#include "edit/ime.h"
#include "platform/appkit/objc.h"
#include "platform/help.h"
#include "quarl_base/geometry.h"
#include "quarl_base/secret.h"
#include "window/wake_event.h"
#include "windows/options.h"

namespace quarl::window::layer {

using Instant = std::chrono::steady_clock::time_point;
using WindowId = std::uint64_t;

struct ControlFlow {
  enum class Kind : std::uint8_t { Wait, Poll, WaitUntil };
  Kind kind = Kind::Wait;
  Instant until{};
  static ControlFlow wait() { return {}; }
  static ControlFlow poll() { return {Kind::Poll, {}}; }
  static ControlFlow wait_until(Instant at) { return {Kind::WaitUntil, at}; }
  friend bool operator==(const ControlFlow&, const ControlFlow&) = default;
};

// Why a turn of the loop began.
enum class StartCause : std::uint8_t { Init, Poll, WaitCancelled, ResumeTimeReached };

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward, Other };

// The keys the layer names, F1 to F35 last.
enum class NamedKey : std::uint8_t {
  Enter,
  Tab,
  Space,
  ArrowDown,
  ArrowLeft,
  ArrowRight,
  ArrowUp,
  End,
  Home,
  PageDown,
  PageUp,
  Backspace,
  Delete,
  Insert,
  ContextMenu,
  Escape,
  Pause,
  PrintScreen,
  ScrollLock,
  Shift,
  Control,
  Alt,
  AltGraph,
  Super,
  CapsLock,
  NumLock,
  F1,
};
inline constexpr int kFunctionKeys = 35;
inline NamedKey function_key(int number) {
  return static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + number - 1);
}
// 1 to 35 for a function key, else 0.
inline int function_number(NamedKey key) {
  const int n = static_cast<int>(key) - static_cast<int>(NamedKey::F1) + 1;
  return n >= 1 && n <= kFunctionKeys ? n : 0;
}

// What a key means: a named key, the characters it types, a dead key, or nothing the layer knows.
struct LogicalKey {
  enum class Kind : std::uint8_t { Named, Character, Unidentified, Dead };
  Kind kind = Kind::Unidentified;
  NamedKey named = NamedKey::Enter;  // Named
  SecretString text;                 // Character; wiped when released

  static LogicalKey of_named(NamedKey key) { return {Kind::Named, key, {}}; }
  static LogicalKey of_text(std::string_view text) {
    return {Kind::Character, NamedKey::Enter, SecretString(text)};
  }
  static LogicalKey dead() { return {Kind::Dead, NamedKey::Enter, {}}; }
};

// One key press or release.
struct KeyInput {
  LogicalKey logical;
  LogicalKey base;                       // the same key without modifiers
  std::optional<std::uint8_t> physical;  // the shortcut parser's key code; none when unknown
  bool pressed = false;
  bool repeat = false;
  bool synthetic = false;  // made up by the platform, not typed
};

// The modifier bits the layer reports; the Ctrl key is Command and the Super key Control.
namespace modifier {
inline constexpr std::uint32_t kShift = 1;
inline constexpr std::uint32_t kControl = 2;
inline constexpr std::uint32_t kOption = 4;
inline constexpr std::uint32_t kCommand = 8;
}  // namespace modifier

struct WindowEvent {
  enum class Kind : std::uint8_t {
    CloseRequested,
    Destroyed,
    Resized,
    Moved,
    ScaleFactorChanged,
    Focused,
    Occluded,
    RedrawRequested,
    KeyboardInput,
    ModifiersChanged,
    TextInput,
    CursorMoved,
    CursorEntered,
    CursorLeft,
    MouseInput,
    MouseWheel,
    Touch,
    Gesture,
    Ime,
    // A press on a drag region began moving the window (`position`: the press, pixels).
    DragStarted,
    // The window entered or left full screen (`flag`: in full screen).
    FullScreenChanged,
    // A file dropped on the window, a file hovering over it (`text`: the path), the hover gone.
    FileDropped,
    FileHovered,
    FileHoverCancelled,
    // Trackpad pinch and rotation (`delta`, `phase`), and a double tap.
    Pinch,
    Rotation,
    DoubleTap,
    // The system's appearance changed (`flag`: dark).
    ThemeChanged,
  };
  Kind kind = Kind::RedrawRequested;
  // The platform's time of the event, when it gives one.
  std::optional<Instant> stamp;
  std::array<double, 2> position{};  // pixels: pointer, window position, or wheel delta
  std::array<std::uint32_t, 2> size{};
  double scale = 0;
  bool flag = false;  // focused, occluded, pressed
  MouseButton button = MouseButton::Left;
  std::uint16_t button_number = 0;    // the platform's number of an `Other` button
  std::string text;                   // typed text or the key's name
  std::optional<KeyInput> key;        // KeyboardInput
  std::uint32_t modifiers = 0;        // ModifiersChanged: `modifier` bits
  std::optional<edit::ime::Ime> ime;  // Ime
  // Wheel, gestures and touches: 0 started, 1 moved, 2 ended, 3 cancelled.
  std::uint8_t phase = 1;
  bool lines = false;        // MouseWheel: `position` holds lines, else pixels
  double delta = 0;          // Pinch, Rotation
  std::uint64_t finger = 0;  // Touch: the platform's touch identifier

  // Keyboard, pointer, wheel and gesture events carry an input time.
  bool is_input() const;
};

// What a GPU surface draws into: an X window on an xcb connection the layer keeps open.
struct SurfaceHandle {
  void* xcb_connection = nullptr;
  std::uint32_t window = 0;
};

// A window's outer frame and its screen's usable area, in points from the primary screen's
// top-left.
struct FrameGeometry {
  quarl::Rect frame;
  quarl::Rect visible;
  float scale = 1;
};

// A platform window; every operation runs on the main thread.
class Window {
 public:
  virtual ~Window() = default;
  virtual WindowId id() const = 0;
  // The platform's window number, when it has one.
  virtual std::optional<std::int64_t> number() const = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual std::string title() const = 0;
  virtual void set_visible(bool visible) = 0;
  // Shows the window without moving the keyboard focus to it.
  virtual void show_without_focus() { set_visible(true); }
  virtual bool is_visible() const = 0;
  virtual void focus() = 0;
  virtual void set_minimized(bool minimized) = 0;
  virtual bool is_minimized() const = 0;
  virtual void set_maximized(bool maximized) = 0;
  virtual bool is_maximized() const = 0;
  virtual void set_fullscreen(bool fullscreen) = 0;
  virtual bool is_fullscreen() const = 0;
  virtual std::array<std::uint32_t, 2> inner_size() const = 0;  // pixels
  virtual void request_inner_size(std::array<std::uint32_t, 2> pixels) = 0;
  virtual std::optional<std::array<std::int32_t, 2>> outer_position() const = 0;
  virtual void set_outer_position(std::array<std::int32_t, 2> pixels) = 0;
  // The content's top-left on screen, pixels; the outer position where the platform tells none.
  virtual std::optional<std::array<std::int32_t, 2>> inner_position() const {
    return outer_position();
  }
  virtual double scale_factor() const = 0;
  virtual void set_min_inner_size(std::optional<std::array<double, 2>> points) = 0;
  virtual void set_max_inner_size(std::optional<std::array<double, 2>> points) = 0;
  virtual void set_resizable(bool resizable) = 0;
  virtual bool minimize_enabled() const = 0;
  virtual bool maximize_enabled() const { return true; }
  // The platform gave the content the whole window, title bar included, and shows no window
  // buttons of its own: the framework draws them.
  virtual bool framework_buttons() const { return false; }
  // Pointer events pass through when false.
  virtual std::expected<void, std::string> set_cursor_hittest(bool hit) = 0;
  virtual void request_redraw() = 0;
  virtual std::expected<void, std::string> drag_window() = 0;
  // Presses the test answers true for (points from the window's top-left) move the window at
  // once, as on a title bar, and never reach the application; none gives every press back.
  virtual std::expected<void, std::string> set_drag_regions(
      std::function<bool(std::array<float, 2>)> test) {
    (void)test;
    return std::unexpected(std::string("the platform cannot drag windows by regions"));
  }
  // The window has keyboard focus.
  virtual bool has_focus() const { return false; }
  // The content view's native tooltips; none on a platform without them.
  virtual std::shared_ptr<platform::macos::help::TooltipView> tooltip_view() { return nullptr; }
  virtual std::optional<windows::MonitorHandle> current_monitor() const = 0;
  // The refresh rate of the window's monitor; none without a monitor or a rate.
  virtual std::optional<std::uint32_t> refresh_millihertz() const { return std::nullopt; }
  // Where the window's cursors go.
  virtual std::shared_ptr<cursor::os::CursorSink> cursor_sink() = 0;
  // Lets the platform's input method compose in this window, or stops it.
  virtual void set_ime_allowed(bool) {}
  // Where the input method shows its candidates: x, y, width, height in points.
  virtual void set_ime_cursor_area(quarl::Rect) {}
  // The window's content view in the kit; none for a window the kit does not show.
  virtual platform::appkit::Id kit_view() { return {}; }
  // Where the window and its screen are; none where the layer cannot tell.
  virtual std::optional<FrameGeometry> frame_geometry() const { return std::nullopt; }
  // The decorations around the content, in points: left, top, right, bottom.
  virtual std::array<float, 4> frame_insets() const { return {}; }
  // Moves and sizes the outer frame, in points.
  virtual void set_frame(quarl::Rect frame) { (void)frame; }
  // An X11 window: pop-up menus show beside it on its display.
  virtual bool on_x11() const { return false; }
  // None for a window no GPU surface can draw into.
  virtual std::optional<SurfaceHandle> surface_handle() { return std::nullopt; }
};

// The running loop as its callbacks see it.
class ActiveLoop {
 public:
  virtual ~ActiveLoop() = default;
  virtual bool exiting() const = 0;
  virtual void exit() = 0;
  virtual void set_control_flow(ControlFlow flow) = 0;
  virtual ControlFlow control_flow() const = 0;
  virtual std::vector<windows::Monitor> monitors() = 0;
  virtual std::optional<windows::MonitorHandle> primary_monitor() = 0;
  // The activation policy is the regular one (the application is not an accessory).
  virtual bool regular_activation() const = 0;
  virtual void unhide() = 0;
  virtual std::expected<std::shared_ptr<Window>, std::string> create_window(
      const windows::Attributes& attributes) = 0;
};

// What the loop calls, on the main thread.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual void new_events(ActiveLoop&, StartCause) {}
  virtual void resumed(ActiveLoop& loop) = 0;
  virtual void user_event(ActiveLoop& loop, WakeEvent event) = 0;
  virtual void window_event(ActiveLoop& loop, WindowId window, const WindowEvent& event) = 0;
  virtual void about_to_wait(ActiveLoop& loop) = 0;
  virtual void exiting(ActiveLoop& loop) = 0;
};

// Sends user events into the loop from any thread, in posting order, and wakes it. False once
// the loop has ended.
class Proxy {
 public:
  virtual ~Proxy() = default;
  virtual bool send(WakeEvent event) = 0;
};
using LoopProxy = std::shared_ptr<Proxy>;

struct LoopSettings {
  bool accessory = false;  // no Dock icon, no standard menu, no activation over others
};

// The process's window layer.
class WindowLayer : public windows::PointerQuery {
 public:
  // Whether a window-server session exists; nothing else is started when there is none.
  virtual bool has_session() = 0;
  // Creates the process's one loop; the layer's error text otherwise.
  virtual std::expected<void, std::string> create_loop(const LoopSettings& settings) = 0;
  virtual void set_control_flow(ControlFlow flow) = 0;
  virtual LoopProxy proxy() = 0;
  // Runs the loop until it exits; the handler is called on this thread.
  virtual void run(Handler& handler) = 0;
  // Posts work to the main thread, run once per turn before the loop waits. Any thread.
  virtual void post_main(std::function<void()> work) = 0;
  // Wakes the main thread's loop. Any thread.
  virtual void wake_main() = 0;
};

// Fails with a fatal error unless called on the thread that first asked (the main thread).
void require_main_thread();

}  // namespace quarl::window::layer
