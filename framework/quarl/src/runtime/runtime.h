// The window's runtime as hosts and applications reach it: a window's state behind entry points
// for its frames, the events it hears, the requests it makes of its host and what hosts read of
// it. The state itself (runtime/window_state.h) stays the runtime's own.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "edit/ime.h"
#include "quarl_base/geometry.h"
#include "quarl_motion/spring.h"
#include "runtime/state/app_state.h"
#include "runtime/state/button.h"
#include "runtime/state/physical_dispatch.h"

namespace oculet::json {
class Value;
}
namespace quarl {
struct FxHash;
template <class T>
class Rc;
}  // namespace quarl
namespace quarl::render {
struct Instance;
}
namespace quarl_motion::scene {
class Scene;
}
namespace quarl::a11y::bridge {
struct TreeUpdate;
}
namespace quarl::clipboard {
class Client;
}
namespace quarl::cursor {
class Cursor;
}
namespace quarl::drag_out {
struct DragOutStart;
enum class DragOutcome : std::uint8_t;
}  // namespace quarl::drag_out
namespace quarl::file_dialog {
struct Pending;
}
namespace quarl::native_surface {
struct SurfaceDraw;
}
namespace quarl::pixels {
struct ImagePage;
}
namespace quarl::platform::macos::help {
struct Tip;
}
namespace quarl::runtime::help {
struct Tip;
}
namespace quarl::runtime::types {
struct Node;
}
namespace quarl::system_material {
struct Request;
}
namespace quarl::titlebar {
struct TitleBar;
}
namespace quarl::tooling {
struct Chrome;
}
namespace quarl::video {
struct Snapshot;
}
namespace quarl::text {
class TextSystem;
}
namespace quarl::runtime::elements {
struct ElementInfo;
}
namespace quarl::edit::keys {
struct KeyEvent;
}
namespace quarl::el::tx {
enum class WindowRequest : std::uint8_t;
}
namespace quarl::el::handler_set {
struct GestureEvent;
struct WheelEvent;
}  // namespace quarl::el::handler_set
namespace quarl::clipboard::content {
struct ClipboardContent;
}
namespace quarl::popup_menu {
struct PopupMenuError;
}
namespace quarl::file_dialog {
struct FileDialogError;
}
namespace quarl::runtime::system_settings {
struct ScrollBarHost;
}
namespace quarl::frame::surface_stats {
struct Shared;
}
namespace quarl::titlebar {
struct ChromeInsets;
struct TitlebarSet;
}  // namespace quarl::titlebar
namespace quarl::titlebar::caption {
enum class Button : std::uint8_t;
struct State;
}  // namespace quarl::titlebar::caption

namespace quarl::runtime::touch_input {
enum class Phase : std::uint8_t;
}

namespace quarl::runtime {

struct WindowState;

class Runtime {
 public:
  // A window's runtime: the scene at `scale`, the state and text system moved in. It runs in
  // virtual time until a frame clock starts it.
  template <class A, class V, class Text = text::TextSystem>
  static Runtime with_text(A state, V view, bool dark, Text text, float width, float height,
                           float scale) {
    return Runtime(AppState::of<A>(std::move(state)), erase<A>(std::move(view)), dark,
                   std::move(text), width, height, scale);
  }
  // A runtime without a window's theme or fonts (the key-cast overlay's): dark, a text system with
  // no extra fonts and "Inter" in both family slots, and the host's 32-bit `setting` stored.
  template <class A, class V, class Text = text::TextSystem>
  static Runtime create(A state, V view, std::uint32_t setting, float width, float height,
                        float scale) {
    return Runtime(AppState::of<A>(std::move(state)), erase<A>(std::move(view)), true,
                   Text{{}, {"Inter", "Inter"}}, width, height, scale, setting);
  }
  // The view over a state of type `A`, behind the erased state.
  template <class A, class V>
  static View erase(V view) {
    return [v = std::move(view)](AppState& s, ViewContext& cx) mutable { return v(s.as<A>(), cx); };
  }
  Runtime(AppState state, View view, bool dark, text::TextSystem text, float width, float height,
          float scale, std::uint32_t setting = 0);
  Runtime(Runtime&&) noexcept;
  Runtime& operator=(Runtime&&) noexcept;
  ~Runtime();

  // Installs the window's real waker in place of the one that does nothing.
  void set_live_waker(std::function<void()> waker);
  // The window title the runtime starts from.
  void start_title(std::string_view title);
  // The window fits its content: its height follows the content's.
  void set_fits_content(bool fits);
  // The application's hook for the window gaining or losing key focus.
  void set_focus_hook(FocusFn hook);
  // The application's hook run at each frame and timer wake; true when the view must be built
  // again.
  void set_frame_poll(std::optional<Poll> poll);
  // Collects the warnings of each frame for the tree dump.
  void collect_warnings();

  // ---- What the host tells the runtime (each marks it dirty when it changes what a frame
  // shows) ----
  // Something outside the runtime changed what the next frame shows: it commits again.
  void mark_dirty();
  // As `mark_dirty`, and the frame paints anew even where its draw list is unchanged.
  void repaint();
  void set_dark(bool dark);
  void set_reduced_motion(bool reduced);
  void set_full_keyboard_access(bool on);
  // Light and dark accent and focus colours, RGBA each; a component that is not a number never
  // counts as unchanged.
  void set_system_accent(const std::array<float, 16>& accent);
  // The scroll-bar preference; the host's id stays.
  void set_scroll_bar_host(const system_settings::ScrollBarHost& bars);
  const system_settings::ScrollBarHost& scroll_bar_host() const;
  void set_double_click_interval(double seconds);
  void set_transparent(bool transparent);
  void set_materials_attached(bool attached);
  // The window's inner position, screen pixels.
  void set_screen_origin(std::array<std::int32_t, 2> at);
  void set_pointer(std::array<float, 2> at);
  // The frame clock starts (or restarts) at `at`; its latest reading.
  void start_clock(std::chrono::steady_clock::time_point at);
  void set_frame_time(std::chrono::steady_clock::time_point at);
  void set_surface_stats(std::shared_ptr<quarl::frame::surface_stats::Shared> stats);
  // The window's chrome as the host placed it: the width the window buttons take from the left
  // edge, the insets the content keeps clear of and the caption bar's frame.
  void set_titlebar_inset(float width);
  void set_chrome_insets(const quarl::titlebar::ChromeInsets& insets);
  void set_caption(const quarl::titlebar::caption::State& caption);
  // The caption bar's state.
  const quarl::titlebar::caption::State& caption() const;
  // The title-bar settings the application asked for.
  const quarl::titlebar::TitlebarSet& titlebar_set() const;
  // The caption button under the point; none elsewhere.
  std::optional<quarl::titlebar::caption::Button> caption_button_at(float x, float y) const;
  // Whether a press at the point starts moving the window: it lands on a title-bar region that
  // takes no presses of its own, and it would not complete a double press there.
  bool drag_region_at(float x, float y) const;
  // The pointer is over (`pointer` hovered or pressed) a caption button, or over none (0).
  void point_caption(std::uint8_t pointer, quarl::titlebar::caption::Button button);
  // The window lost every key it held: none will be heard going up.
  void release_keys();
  // The content's height as a window that fits its content measures it.
  float fitted_content_height();

  // The window's size in points and its scale as the user or the host set it (a user's resize of
  // a content-fitted window takes the height over); whether it needs a new layout. As the window
  // reports it when made: its own content-fitted height needs none.
  bool set_viewport(float width, float height, float scale);
  bool change_viewport(float width, float height, float scale);
  // The window's outer top-left in points; whether it moved.
  bool set_window_origin(float x, float y);
  std::array<float, 2> window_origin() const;
  // The window shows or stops showing (its live values pause while it does not); whether it
  // showed before.
  bool set_visible(bool visible);
  bool live_visible() const;
  // The window shows again without taking focus: the next frame commits and checks the caret
  // anew.
  void recheck_caret();
  // The event log's names are recorded from now on.
  void trace_events();
  // The text system's families changed: the measurements remembered and the laid-out text go;
  // the next frame lays out again.
  void clear_memo();
  void mark_layout_dirty();
  void request_relayout();

  // ---- Events, in window points ----
  // The window gained or lost key focus.
  void window_focus(bool focused);
  // The pointer moved; `deliver`: its hover and drag handlers hear it.
  void move_pointer(float x, float y, bool deliver);
  void pointer_leave();
  // A primary press and release; a release while another button holds the capture only moves
  // the pointer.
  void pointer_down(float x, float y);
  void pointer_up(float x, float y);
  void primary_up(float x, float y);
  // Ends the captured press of any button at the point.
  void release_capture(float x, float y);
  // The pointer left the window: while a press holds it, only when the capture ends (the wheel
  // gesture ends now).
  void pointer_left();
  // Abandons every pointer interaction: drags end cancelled, presses and the pointer are
  // forgotten, a file drag leaves.
  void cancel_pointer();
  void secondary_down(float x, float y);
  void secondary_up(float x, float y);
  // Other mouse buttons (`code` the platform's number of an `Other` one).
  void button_down(Button button, std::uint16_t code, float x, float y);
  void button_up(Button button, std::uint16_t code, float x, float y);
  // A wheel or trackpad scroll as the platform reports it.
  void wheel_event(const el::handler_set::WheelEvent& event);
  // A script's scroll step: a horizontal part goes as a precise wheel event; a vertical one to
  // the wheel handlers when one can take it, else to the plain wheel scroll.
  void scroll_step(float x, float y, float dx, float dy);
  void magnify_event(const el::handler_set::GestureEvent& event);
  void rotate_event(const el::handler_set::GestureEvent& event);
  void smart_magnify(float x, float y);
  // Momentum: vertical, and either way (horizontal when mostly sideways over a horizontal
  // scroller).
  void fling(float x, float y, float vy);
  void fling_xy(float x, float y, float vx, float vy);
  // The vertical wheel step of the topmost vertical scroller under the point.
  void wheel(float x, float y, float dy);
  // Trackpad scroll phases that come without a pointer in the window.
  void wheel_began();
  void wheel_ended();
  // A typed key (`to_stage`: the playground's stage hears it first); a held key's repeat; a
  // release.
  void queue_key(const edit::keys::KeyEvent& event, bool to_stage);
  void key_repeat(const edit::keys::KeyEvent& event);
  void queue_key_up(const edit::keys::KeyEvent& event);
  // A change of the physical keyboard, with the key event the text layer made of it, if any.
  void physical_key(const physical_dispatch::Observation& observation,
                    std::optional<physical_dispatch::Fallback> fallback);
  // Only records the observation's modifier flags.
  void observe_mods(const physical_dispatch::Observation& observation);
  // The host's entry for every keyboard change with a known physical key: the key event the text
  // layer made of it, its base character and the native menu's action for it; true when the
  // window should wake.
  bool physical_then(const physical_dispatch::Observation& observation,
                     std::optional<edit::keys::KeyEvent> event, std::optional<char32_t> base,
                     std::optional<physical_dispatch::Unhandled> unhandled);
  // An observation without a key event, in place when nothing waits, else queued behind it.
  bool physical_observation(const physical_dispatch::Observation& observation);
  // After a pointer press, with the flags held then: recorded and queued.
  void physical_input(const physical_dispatch::Observation& observation);
  // A release that did not pass the physical stage; true when it was queued.
  bool key_up(edit::keys::KeyEvent event);
  // Someone hears key releases: work waits, or a focusable element has a key-up handler.
  bool key_releases_wanted() const;
  // An input-method event for the focused input.
  void ime(edit::ime::Ime ime);
  // The focused input takes a paste; the clipboard's text read for it.
  bool accepts_paste() const;
  void read_paste(clipboard::Client& clipboard);
  // One finger's event at a window point, `t` seconds on the touch clock; a finger is down.
  void touch(std::uint64_t finger, touch_input::Phase phase, float x, float y, double t);
  bool touching() const;
  // The platform took a press to move the window at the point (a quick second one zooms it); the
  // height of its own title-bar band over the content; what the last press on a drag region
  // asked: none, moving the window (false) or zooming it (true).
  void titlebar_drag_started(float x, float y);
  void set_titlebar_band(float height);
  std::optional<bool> take_titlebar_press();
  // The drag-out the pointer started, taken; where each session's outcome is put.
  std::optional<drag_out::DragOutStart> take_drag_out();
  Rc<std::vector<std::pair<std::string, drag_out::DragOutcome>>> drag_outcomes() const;
  // Ends the captured element's drag, cancelled; whether there was one.
  bool cancel_drag();
  // The press is held and its drag was cancelled; another button than the primary holds it.
  bool press_cancelled() const;
  bool other_button_pressed() const;
  void paste(clipboard::content::ClipboardContent content);
  // A file drag entered (or its paths changed), moved (true when an event was queued), dropped,
  // left; `dragging` tells whether a drag of just these paths is on.
  void drag_files(std::vector<std::string> paths, std::optional<std::array<float, 2>> at);
  bool drag_files_to(std::optional<std::array<float, 2>> at);
  void drop_files(std::vector<std::string> paths, std::optional<std::array<float, 2>> at);
  void drag_files_leave();
  bool dragging_files(const std::vector<std::string>& paths) const;
  // Picks the item of the front pop-up menu, or cancels it with none.
  std::expected<void, popup_menu::PopupMenuError> resolve_popup(std::optional<std::string> item);
  // Answers the pending file dialog with the path, or cancels it with none.
  std::expected<void, file_dialog::FileDialogError> resolve_file_dialog(
      std::optional<std::string> path);
  // ---- What the runtime asks of the host ----
  // The close or stronger window request the handlers latched: taken, or only read.
  std::optional<el::tx::WindowRequest> take_window_request();
  std::optional<el::tx::WindowRequest> window_request() const;
  // A pop-up menu waits; opens the front one without showing anything, so that a script answers
  // it.
  bool popup_waiting() const;
  void open_popup_headless();
  // A file dialog waits for its answer; forgotten, unanswered; answered at once with an error
  // carrying the message (nothing without one).
  bool file_dialog_open() const;
  void forget_file_dialog();
  void fail_file_dialog(std::string_view message);
  // A minimize the handlers asked for, taken; one asked for again (held for later); one waits.
  bool take_minimize();
  void request_minimize();
  // The size a window that fits its content asks for when its content's height changed, and how
  // the host follows it: with the spring, or at once without one.
  struct ResizeRequest {
    std::array<float, 2> size{};
    std::optional<quarl_motion::spring::Spring> spring;
  };
  std::optional<ResizeRequest> take_resize_request();
  bool minimize_requested() const;
  // The title changed since last taken; the title.
  bool take_title_changed();
  const std::optional<std::string>& title() const;
  // Maximize and full screen toggles the handlers asked for, taken.
  bool take_toggle_maximized();
  bool take_toggle_full_screen();
  // A window-frame request waits.
  bool window_frame_requested() const;
  // The pending file dialog not shown yet, marked shown; null when none waits or it shows.
  const file_dialog::Pending* take_file_dialog_to_show();
  // Answers every dialog outstanding as cancelled and runs their callbacks now.
  void cancel_file_dialogs();
  // The pending dialog gets an error carrying the message; nothing without one.
  void refuse_file_dialog(std::string_view message);
  // Clipboard answers taken in (whether one came), and the writes and reads the frame asked for
  // handed to the clipboard.
  bool receive_clipboard(clipboard::Client& clipboard);
  void flush_clipboard(clipboard::Client& clipboard);

  // ---- Frames ----
  // A stand-alone frame of `dt` seconds; whether the window keeps animating.
  bool frame(double dt);
  // A frame split into a `lead` and a `step` of seconds; whether the window keeps animating.
  bool frame_split(double lead, double step);
  // The next frame would show something new.
  bool stale() const;
  // Work waits: a commit, queued actions or latched requests, or a frame step's own work.
  bool pending_work() const;
  bool actions_queued() const;
  // Queued actions of the kinds a hidden window still runs: window focus, physical keys, file
  // drops, key presses and releases, file-dialog answers.
  bool hidden_work_queued() const;
  // Live values changed; and they would draw: the window shows them and they changed or are
  // subscribed.
  bool live_pending() const;
  bool live_busy() const;
  bool live_wants_frame() const;
  // The runtime's timers: the clock's start, the first wake and the timer frame due, in seconds
  // of its clock, and its time now.
  struct Timers {
    std::optional<std::chrono::steady_clock::time_point> clock_start;
    std::optional<double> first_wake;
    std::optional<double> timer_frame_due;
    double now = 0;
  };
  Timers timers() const;
  // Seconds since the clock started, the virtual time while it has not; when it started.
  double clock_reading() const;
  std::optional<std::chrono::steady_clock::time_point> clock_start() const;
  // A hidden or covered window's tick; whether a frame is needed.
  bool poll_hidden();
  // A visible window's timer wake: absent while a frame is due anyway, else whether the poll that
  // ran alone needs one.
  std::optional<bool> resting_wake();
  // The host draws after a resting poll: `park` leaves the delays pending for the frame, else
  // they are scheduled now.
  void resting_wake_frame(bool park);
  // The frame a resting poll asked for will not be drawn: parked delays are scheduled from when
  // they were parked; or it is forgotten as it stands.
  void cancel_timer_frame();
  void forget_timer_frame();
  // The deferred wake delays become wakes from the runtime's time, or from the clock's reading.
  void schedule_deferred_wakes();
  void rest();
  // The last frame's motion keeps going.
  bool animating() const;
  // After a frame was presented: the pending interaction finished and sent.
  void interaction_presented(std::chrono::steady_clock::time_point present,
                             std::optional<std::chrono::steady_clock::time_point> display);
  // Queues a report for every element whose screen rectangle moved; whether one was queued.
  bool report_screen_rects();
  // Runs an application hook in a transaction of its own; the next frame carries out what it
  // asked for.
  void in_transaction(const std::function<void(AppState&, el::tx::Tx&)>& hook);
  // Runs an update another thread queued; whether the window must redraw.
  bool update_if(std::move_only_function<bool(AppState&, el::tx::Tx&)> update);

  // ---- Reads ----
  std::array<float, 2> viewport() const;
  float scale() const;
  // The pointer's last window point, none while it is away.
  std::optional<std::array<float, 2>> pointer() const;
  // The centre of the element the key, a link's text or a highlighted text names.
  std::optional<std::array<float, 2>> find(std::string_view key) const;
  // The application's state.
  const AppState& app_state() const;
  // What the last frame drew: its draw list, in the glyph atlas of the text system.
  std::span<const render::Instance> instances() const;
  text::TextSystem& text();
  // The colour the frame is cleared to, premultiplied; encoded when the runtime blends in sRGB.
  std::array<float, 4> clear_color() const;
  bool srgb_blend() const;
  // None for a transparent window or a root fill at most half opaque.
  std::optional<bool> backdrop_dark() const;
  // The focused input, or the edit it is bound to, is secure; the focused input is a secure one
  // (its application's model when bound); where its composition shows.
  bool key_secret();
  bool secure_focus();
  std::optional<quarl::Rect> composition_area() const;
  // The cursor shape for the pointer's place and the press; the help tips the platform shows.
  cursor::Cursor cursor() const;
  std::vector<platform::macos::help::Tip> native_tips() const;
  bool dark() const;
  bool reduced_motion() const;
  bool transparent() const;
  bool fits_content() const;
  // A commit ran; a story browser is open.
  bool committed() const;
  bool has_playground() const;
  bool has_text() const;
  // A headless run's title-bar geometry from the chrome given on the command line and the
  // window's title-bar setting; a changed inset marks the runtime dirty.
  tooling::Chrome headless_chrome(const tooling::Chrome& given,
                                  const std::optional<quarl::titlebar::TitleBar>& window,
                                  bool no_chrome);
  // Some element scrolls, either way.
  bool has_scroller() const;
  // Every element the last frame presented.
  std::vector<elements::ElementInfo> elements() const;

  // ---- What a host's renderer reads of the last frame ----
  // The image atlas's pages (the renderer takes their dirty rows); some wait for an upload, or
  // some glyph pages do.
  std::span<pixels::ImagePage> image_pages();
  bool images_pending() const;
  bool glyphs_pending() const;
  std::span<const native_surface::SurfaceDraw> surface_draws() const;
  std::span<const system_material::Request> material_regions() const;
  // The colour a window's surface is cleared to: the root's fill inside the window frame,
  // opaque, encoded when the runtime blends in sRGB; clear for a transparent window.
  std::array<float, 4> surface_clear_color() const;
  std::size_t node_count() const;
  std::uint64_t glyphs_drawn() const;

  // ---- What tooling reads: the tree dump and the frame trace ----
  std::span<const types::Node> nodes() const;
  // The scroll offset of the node of that id, x and y; none when it never scrolled.
  std::optional<std::array<double, 2>> scroll_offset(std::uint64_t node) const;
  // The event log since last taken.
  std::vector<std::string> take_event_log();
  // The tracks the last frame touched, sorted, each once.
  struct Track {
    std::string element;
    std::string_view property;
    bool running = false;
  };
  std::vector<Track> touched_tracks() const;
  const quarl_motion::scene::Scene& scene() const;
  // What keeps the window animating.
  std::vector<std::string_view> animation_sources() const;
  bool pressing() const;
  // The last apply entered some node.
  bool nodes_entered() const;
  double motion_clock() const;
  float time_scale() const;
  std::unordered_set<std::string, FxHash, std::equal_to<>> blank_leaves() const;
  std::map<std::string, video::Snapshot> videos() const;
  const std::optional<std::vector<std::string>>& warnings() const;
  // The front pop-up menu and the pending file dialog as the tree shows them.
  std::optional<oculet::json::Value> popup_json() const;
  std::optional<oculet::json::Value> file_dialog_json() const;
  const std::optional<help::Tip>& tooltip() const;
  a11y::bridge::TreeUpdate accessibility_tree() const;

 private:
  friend WindowState& state_of(Runtime& rt);
  std::unique_ptr<WindowState> state_;
};

}  // namespace quarl::runtime
