// The window's runtime as hosts and applications reach it: a window's state behind entry points
// for its frames, the events it hears, the requests it makes of its host and what hosts read of
// it. The state itself (runtime/state/window.h) stays the runtime's own.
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
#include <variant>
#include <vector>

#include "edit/ime.h"
#include "quarl_base/geometry.h"
#include "quarl_motion/spring.h"
#include "runtime/state/app_state.h"
#include "runtime/state/button.h"
#include "runtime/state/physical_dispatch.h"
#include "runtime/state/system_settings.h"
#include "titlebar/frame_mode.h"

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
namespace quarl::motion_gate::check::paint {
struct Paint;
struct PaintKeyLess;
}  // namespace quarl::motion_gate::check::paint
namespace quarl::runtime::elements {
struct ElementInfo;
}
namespace quarl::el::tx {
enum class WindowRequest : std::uint8_t;
}
namespace quarl::popup_menu {
struct PopupMenuError;
}
namespace quarl::file_dialog {
struct FileDialogError;
}
namespace quarl::titlebar {
struct TitlebarSet;
}  // namespace quarl::titlebar

namespace quarl::runtime {

struct WindowState;
struct Setup;
struct HostSettings;
struct Event;

// The host's answers to the window's file dialogs.
namespace file_answer {
// The dialog waiting for its answer picked the path, or was cancelled without one; its callback
// runs in the next frame. An error when none waits.
struct Chosen {
  std::optional<std::string> path;
};
// The waiting dialog gets an error carrying the message: its callback runs at once (`now`), or
// in the next frame. Nothing without one.
struct Failed {
  std::string message;
  bool now = false;
};
// Every dialog outstanding is answered as cancelled and their callbacks run now.
struct CancelledAll {};
// The waiting dialog is forgotten, unanswered.
struct Forgotten {};
}  // namespace file_answer
using FileDialogAnswer = std::variant<file_answer::Chosen, file_answer::Failed,
                                      file_answer::CancelledAll, file_answer::Forgotten>;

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

  // The window's hooks and switches as the host makes it.
  void set_up(Setup setup);

  // ---- What the host tells the runtime ----
  // The settings given, each marking the runtime dirty where it changes what a frame shows.
  void set(const HostSettings& settings);
  // Something outside the runtime changed what the next frame shows.
  struct Invalidate {
    // The next frame commits again; and paints anew even where its draw list is unchanged; and
    // lays out again; and checks the caret anew (the window shows again without taking focus).
    bool commit = false;
    bool repaint = false;
    bool relayout = false;
    bool caret = false;
    // The text system's families changed: the measurements remembered go, and every laid-out
    // node is out of date (neither commits by itself).
    bool memo = false;
    bool layout = false;
  };
  void invalidate(const Invalidate& what);
  // The title-bar settings the application asked for.
  const quarl::titlebar::TitlebarSet& titlebar_set() const;
  // What the title bar holds at a point: the caption button under it (none elsewhere), and
  // whether a press there starts moving the window (it lands on a title-bar region that takes no
  // presses of its own, and it would not complete a double press there).
  struct TitlebarPoint {
    std::optional<quarl::titlebar::caption::Button> button;
    bool drag_region = false;
  };
  TitlebarPoint titlebar_at(float x, float y) const;
  // The content's height as a window that fits its content measures it.
  float fitted_content_height();

  // The window's size in points and its scale; whether it needs a new layout. As the user or the
  // host set it, a user's resize of a content-fitted window takes the height over; as the window
  // reports it when made, its own content-fitted height needs none.
  enum class Sized : std::uint8_t { ByHost, WhenMade };
  bool set_viewport(float width, float height, float scale, Sized sized = Sized::ByHost);
  // The window's outer top-left in points; whether it moved.
  bool set_window_origin(float x, float y);
  // The window shows or stops showing (its live values pause while it does not); whether it
  // showed before.
  bool set_visible(bool visible);

  // ---- Events ----
  // The event handed to the runtime; its own answer where it has one (see each event), else
  // false.
  bool handle(Event event);
  // Someone hears key releases: work waits, or a focusable element has a key-up handler.
  bool key_releases_wanted() const;
  // The focused input takes a paste.
  bool accepts_paste() const;
  // The drag-out the pointer started, taken; where each session's outcome is put.
  std::optional<drag_out::DragOutStart> take_drag_out();
  Rc<std::vector<std::pair<std::string, drag_out::DragOutcome>>> drag_outcomes() const;
  // A drag of just these paths is on.
  bool dragging_files(const std::vector<std::string>& paths) const;
  // ---- What the runtime asks of the host ----
  // The size a window that fits its content asks for when its content's height changed, and how
  // the host follows it: with the spring, or at once without one.
  struct ResizeRequest {
    std::array<float, 2> size{};
    std::optional<quarl_motion::spring::Spring> spring;
  };
  // A new window frame the handlers asked for: its size (none keeps it), whether it animates and
  // for how many seconds, and whether it stays centred where it was.
  struct FrameRequest {
    std::optional<std::array<float, 2>> size;
    bool animate = false;
    std::optional<double> animation;
    bool centre = false;
  };
  // The requests a host takes at one point of its turn; the others stay.
  struct Take {
    bool window = false;
    bool minimize = false;
    bool resize = false;
    bool frame = false;
    bool title = false;
    bool maximize = false;
    bool full_screen = false;
    bool file_dialog = false;
    bool titlebar_press = false;
  };
  struct Requests {
    // The close or stronger window request the handlers latched.
    std::optional<el::tx::WindowRequest> window;
    bool minimize = false;
    std::optional<ResizeRequest> resize;
    std::optional<FrameRequest> frame;
    // The title, when it changed since last taken.
    std::optional<std::string> title;
    // Maximize and full screen toggles.
    bool maximize = false;
    bool full_screen = false;
    // The pending file dialog not shown yet, now marked shown.
    const file_dialog::Pending* file_dialog = nullptr;
    // What the last press on a drag region asked: moving the window (false) or zooming it (true).
    std::optional<bool> titlebar_press;
  };
  Requests take_requests(const Take& which);
  // What waits, untaken.
  struct Waiting {
    std::optional<el::tx::WindowRequest> window;
    bool minimize = false;
    bool frame = false;
    bool popup = false;
    bool file_dialog = false;
  };
  Waiting waiting() const;
  // A minimize asked for again (held for later).
  void request_minimize();
  // The host's answer to the front pop-up menu: the item picked, or the menu cancelled with
  // none.
  std::expected<void, popup_menu::PopupMenuError> resolve_popup(std::optional<std::string> item);
  // Opens the front pop-up menu without showing anything, so that a script answers it.
  void open_popup_headless();
  // The host's answer to the window's file dialogs (see each answer); an error only where one
  // says so.
  std::expected<void, file_dialog::FileDialogError> answer_file_dialog(FileDialogAnswer answer);
  // The window's side of the clipboard: its answers taken in (true when one came); the writes
  // and reads the frame asked for handed over; its text read for the focused input's paste.
  enum class Clipboard : std::uint8_t { Receive, Flush, ReadPaste };
  bool use_clipboard(clipboard::Client& clipboard, Clipboard step);

  // ---- Frames ----
  // A frame of `dt` seconds after a `lead` of seconds (a frame clock's catch-up); whether the
  // window keeps animating.
  bool frame(double dt, double lead = 0);
  // A frame of `dt` that a window at rest spends doing nothing: only its clocks move, as `frame`
  // would move them. False, with nothing changed, when the frame would do anything else.
  bool rest(double dt);
  // What waits for a frame.
  struct Work {
    // The next frame would show something new.
    bool stale = false;
    // A commit, queued actions or latched requests, or a frame step's own work.
    bool pending = false;
    bool actions_queued = false;
    // Queued actions of the kinds a hidden window still runs: window focus, physical keys, file
    // drops, key presses and releases, file-dialog answers.
    bool hidden_actions = false;
    // Live values changed; and they would draw: the window shows them and they changed or are
    // subscribed.
    bool live_pending = false;
    bool live_busy = false;
    bool live_wants_frame = false;
    // The last frame's motion keeps going.
    bool animating = false;
  };
  Work work() const;
  // The runtime's timers: the clock's start, the first wake and the timer frame due, in seconds
  // of its clock, its time now and the clock's reading (seconds since it started, the virtual
  // time while it has not).
  struct Timers {
    std::optional<std::chrono::steady_clock::time_point> clock_start;
    std::optional<double> first_wake;
    std::optional<double> timer_frame_due;
    double now = 0;
    double reading = 0;
  };
  Timers timers() const;
  // A timer wake without a frame. A hidden or covered window's tick: whether a frame is needed. A
  // visible window's resting wake: absent while a frame is due anyway, else whether the poll that
  // ran alone needs one.
  enum class Poll : std::uint8_t { Hidden, Resting };
  std::optional<bool> poll(Poll wake);
  // What becomes of the wake delays and the timer frame between polls and frames.
  enum class TimerStep : std::uint8_t {
    // The host draws after a resting poll: the delays stay pending for that frame.
    Park,
    // The deferred delays become wakes from the runtime's time; or from the clock's reading.
    Schedule,
    Rest,
    // The frame a resting poll asked for will not be drawn: parked delays are scheduled from when
    // they were parked; or it is forgotten as it stands.
    Unpark,
    Forget,
  };
  void step_timers(TimerStep step);
  // After a frame was presented: the pending interaction finished and sent.
  void interaction_presented(std::chrono::steady_clock::time_point present,
                             std::optional<std::chrono::steady_clock::time_point> display);
  // Times this window's interactions from here on (the caller checked the gate).
  void time_interactions();
  // After the last frame: the interaction in flight finished and the rollup sent.
  void end_interactions();
  // Queues a report for every element whose screen rectangle moved; whether one was queued.
  bool report_screen_rects();
  // Runs an application hook in a transaction of its own; the next frame carries out what it
  // asked for.
  void in_transaction(const std::function<void(AppState&, el::tx::Tx&)>& hook);
  // Runs an update another thread queued; whether the window must redraw.
  bool update_if(std::move_only_function<bool(AppState&, el::tx::Tx&)> update);

  // ---- Reads ----
  // The window as the runtime holds it.
  struct Status {
    // The size in points and the scale; the outer top-left in points.
    std::array<float, 2> viewport{};
    float scale = 1;
    std::array<float, 2> window_origin{};
    // The pointer's last window point, none while it is away.
    std::optional<std::array<float, 2>> pointer;
    bool dark = false;
    bool reduced_motion = false;
    bool transparent = false;
    bool fits_content = false;
    // The live values show (they pause while the window does not).
    bool visible = false;
    // A commit ran; a story browser is open; a text system is there.
    bool committed = false;
    bool has_playground = false;
    bool has_text = false;
    // A press is held; its drag was cancelled; another button than the primary holds it; a
    // finger is down.
    bool pressing = false;
    bool press_cancelled = false;
    bool other_button_pressed = false;
    bool touching = false;
    // The scroll-bar preference, with the runtime's id; the caption bar's state.
    system_settings::ScrollBarHost scroll_bars;
    quarl::titlebar::caption::State caption;
  };
  Status status() const;
  // The centre of the element the key, a link's text or a highlighted text names.
  std::optional<std::array<float, 2>> find(std::string_view key) const;
  // The application's state; the window's title.
  const AppState& app_state() const;
  const std::optional<std::string>& title() const;
  // The text system, whose glyph atlas the draw list uses.
  text::TextSystem& text();
  // The focused input is a secure one: as its application's model says when bound (`Model`),
  // or as either the input or the edit it is bound to says (`Either`); where its composition
  // shows.
  enum class Secure : std::uint8_t { Model, Either };
  bool secure_focus(Secure by = Secure::Model);
  std::optional<quarl::Rect> composition_area() const;
  // The cursor shape for the pointer's place and the press; the help tips the platform shows.
  cursor::Cursor cursor() const;
  std::vector<platform::macos::help::Tip> native_tips() const;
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
  struct Drawn {
    // The draw list, in the glyph atlas of the text system.
    std::span<const render::Instance> instances;
    // The image atlas's pages (the renderer takes their dirty rows); some wait for an upload, or
    // some glyph pages do.
    std::span<pixels::ImagePage> image_pages;
    bool images_pending = false;
    bool glyphs_pending = false;
    std::span<const native_surface::SurfaceDraw> surface_draws;
    std::span<const system_material::Request> material_regions;
    // The colour the frame is cleared to, premultiplied; encoded when the runtime blends in sRGB.
    std::array<float, 4> clear_color{};
    // The colour a window's surface is cleared to: the root's fill inside the window frame,
    // opaque, encoded when the runtime blends in sRGB; clear for a transparent window.
    std::array<float, 4> surface_clear_color{};
    bool srgb_blend = false;
    // None for a transparent window or a root fill at most half opaque.
    std::optional<bool> backdrop_dark;
    std::size_t node_count = 0;
    std::uint64_t glyphs_drawn = 0;
  };
  Drawn drawn() const;

  // ---- What tooling reads: the tree dump and the frame trace ----
  struct Traced {
    std::span<const types::Node> nodes;
    const quarl_motion::scene::Scene* scene = nullptr;
    // The last apply entered some node.
    bool nodes_entered = false;
    double motion_clock = 0;
    float time_scale = 1;
    // Each frame's warnings, when collected; the help tip shown.
    const std::optional<std::vector<std::string>>* warnings = nullptr;
    const std::optional<help::Tip>* tooltip = nullptr;
  };
  Traced traced() const;
  // The scroll offset of the node of that id, x and y; none when it never scrolled.
  std::optional<std::array<double, 2>> scroll_offset(std::uint64_t node) const;
  // The event log since last taken.
  std::vector<std::string> take_event_log();
  // The spring retargets since last taken, once the event log's names are recorded: how many
  // continuing ones there were, and the largest velocity jump one caused (points a second).
  struct Retargets {
    std::uint64_t lanes = 0;
    float velocity_error = 0;
  };
  Retargets take_retargets();
  // The tracks the last frame touched, sorted, each once.
  struct Track {
    std::string element;
    std::string_view property;
    bool running = false;
  };
  std::vector<Track> touched_tracks() const;
  // What keeps the window animating.
  std::vector<std::string_view> animation_sources() const;
  std::unordered_set<std::string, FxHash, std::equal_to<>> blank_leaves() const;
  std::map<std::string, video::Snapshot> videos() const;
  // The front pop-up menu or the pending file dialog as the tree shows it.
  enum class Dialog : std::uint8_t { Popup, File };
  std::optional<oculet::json::Value> dialog_json(Dialog which) const;
  // The whole tree, reused between requests while nothing it shows changed.
  std::shared_ptr<const a11y::bridge::TreeUpdate> accessibility_tree() const;

  // ---- What the motion gate samples of each frame ----
  // The reasons the frames committed for since the last take (a commit-reason bit set), emptied.
  std::uint16_t take_commit_reasons();
  // Some scroller is in motion.
  bool scroll_in_motion() const;
  // Each presented element's painted values, by key path and whether its subtree leaves.
  std::map<std::pair<std::string, bool>, motion_gate::check::paint::Paint,
           motion_gate::check::paint::PaintKeyLess>
  paints() const;
  // The shown tooltip's card, window points.
  std::optional<std::array<float, 4>> tip_card() const;
  // The atlas keys of the icons drawn with a one-texel margin, once the gate records them.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> padded_glyphs() const;

 private:
  friend WindowState& state_of(Runtime& rt);
  std::unique_ptr<WindowState> state_;
};

}  // namespace quarl::runtime
