// How tests drive a window's runtime and read it back: named set-ups grouped by concern (the
// window, the clock, settings, focus and the pointer, commits, motion, selection, the playground
// and tooling) and reads of what the frame made. Tests never write the runtime's fields; these
// do, in drive/*.cpp, the one place of the tests that reaches the runtime's records. The header
// stays light: it names the runtime and the node without their definitions, so a test that
// includes it compiles without the runtime's headers.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "color/color.h"
#include "el/tx.h"
#include "quarl_motion/value.h"
#include "runtime/runtime.h"
#include "runtime/state/app_state.h"
#include "runtime/state/fwd.h"
#include "runtime/state/types_fwd.h"
#include "titlebar/frame_mode.h"
#include "tooling/commit_why.h"

namespace quarl::frame::surface_stats {
struct Shared;
}
namespace quarl::text {
class TextSystem;
}
namespace quarl::runtime::types {
struct Stack;
}
namespace quarl::runtime::playground_host {
class Playground;
}
namespace quarl::runtime::scroll_bottom {
struct Slack;
}
namespace quarl::runtime::types {
struct ScrollState;
}
namespace quarl::runtime {
enum class FramePhase : std::uint8_t;
}

namespace quarl_test {

class ScriptedPlayground;

namespace drive {

using quarl::runtime::WindowState;
using quarl::runtime::types::Node;
using quarl_motion::value::Corners;
using quarl_motion::value::Rect;

// ---- The window ----

// The record of a runtime the facade made, as the driver's set-ups and reads take it.
WindowState& of(quarl::runtime::Runtime& runtime);
const WindowState& of(const quarl::runtime::Runtime& runtime);

// What the window host tells the runtime of its window; unset members stay as they are.
struct Window {
  std::optional<std::array<float, 2>> viewport;  // points
  std::optional<float> scale;
  std::optional<bool> fits_content;  // the window's height follows its content
  std::optional<bool> animated_fitting;
  std::optional<float> content_height;
  std::optional<float> visible_height;  // the part of the content the host shows
  std::optional<float> visible_offset_y;
  std::optional<bool> transparent;
  std::optional<std::optional<bool>> focused;  // none: not reported yet
};
void window(WindowState& rt, const Window& w);
std::array<float, 2> viewport(const WindowState& rt);
float scale(const WindowState& rt);
// Where the window's content stands in the window, in points, and the window on the screen, in
// screen pixels (none: not reported yet).
std::array<float, 2> window_origin(const WindowState& rt);
std::optional<std::array<std::int32_t, 2>> screen_origin(const WindowState& rt);
std::optional<bool> window_focused(const WindowState& rt);
// The window host's 32-bit setting the runtime was made with.
std::uint32_t setting(const WindowState& rt);
bool transparent(const WindowState& rt);
// The window's system materials are attached to its surface.
bool materials_attached(const WindowState& rt);

// ---- Settings the system and the host push in ----

struct Settings {
  std::optional<bool> dark;
  std::optional<bool> reduced_motion;
  std::optional<bool> full_keyboard_access;
  std::optional<bool> blend_mode;  // blends colours in sRGB
  std::optional<bool> gpu_springs;
  std::optional<bool> materials_available;
  std::optional<float> time_scale;  // motion runs this much faster than the wall clock
  std::optional<quarl::titlebar::caption::FrameMode> caption;  // the frame the view is wrapped in
  std::optional<bool> scroll_bars_paging;                      // clicks in the track page
  std::optional<bool> scroll_bars_overlay;
  std::optional<bool> scroll_bars_automatic;    // the system shows them as the device asks
  std::optional<std::array<float, 16>> accent;  // the system's accent and focus colours
  std::optional<std::array<quarl::color::Color, 4>> system_colours;  // as the painter reads them
  std::optional<std::pair<float, float>> slack_spring;  // a stuck bottom's duration and bounce
  std::optional<bool> srgb_blend;                       // the renderer blends in sRGB
};
void settings(WindowState& rt, const Settings& s);
bool reduced_motion(const WindowState& rt);
bool dark(const WindowState& rt);
bool full_keyboard_access(const WindowState& rt);
std::array<float, 16> accent(const WindowState& rt);
// The scroll-bar preferences the window's bars follow.
const quarl::runtime::system_settings::ScrollBarHost& scroll_bars(const WindowState& rt);
// The id the window's scroll bars are known by in its views' scope.
std::uint64_t scroll_bar_host_id(const WindowState& rt);

// ---- The frame and its clocks ----

// The application's state changed: the next frame commits.
void mark_dirty(WindowState& rt, bool dirty = true);
bool dirty(const WindowState& rt);
// The size or scale changed: the next commit is a relayout when it may be.
void ask_relayout(WindowState& rt, bool asked = true);
bool needs_relayout(const WindowState& rt);
// The keys of the tree are those of the last commit (the frame step's own judgement).
void keys_steady(WindowState& rt, bool steady);
// The layout reads the view registered moved since the last commit.
void reads_moved(WindowState& rt);
// The wall clock the window runs on, in seconds of virtual time.
void set_clock(WindowState& rt, double now);
void advance_clock(WindowState& rt, double seconds);
double clock(const WindowState& rt);
// The motion clock, which runs `time_scale` times the wall clock's speed.
void set_motion_clock(WindowState& rt, double at);
void advance_motion_clock(WindowState& rt, double seconds);
// The frame clock's start: from there the window runs in real time (none: in virtual time).
void start_frame_clock(WindowState& rt, std::optional<std::chrono::steady_clock::time_point> at);
std::optional<std::chrono::steady_clock::time_point> frame_clock_start(const WindowState& rt);
// A motion deadline: at `wall` seconds of the wall clock, the motion clock reads `motion`.
void motion_deadline(WindowState& rt, std::optional<std::pair<double, double>> deadline);
// The frame asks for one more settling frame.
void ask_settle(WindowState& rt, bool asked = true);
double motion_clock(const WindowState& rt);
// The phase of the frame the window is in (none between frames).
quarl::runtime::FramePhase phase(const WindowState& rt);
// Applies the node list the commits made.
std::uint64_t commits(const WindowState& rt);
// Layout engine runs so far (a solve makes one to three).
std::uint64_t layout_runs(const WindowState& rt);
// One motion step of `seconds`, as the frame makes it after a commit.
void step_motion(WindowState& rt, bool reduced, double seconds);

// ---- Nodes ----

const std::vector<Node>& nodes(const WindowState& rt);
// The list before the last commit.
const std::vector<Node>& previous_nodes(const WindowState& rt);
// The node of the key path or key, or none.
std::optional<std::uint32_t> node(const WindowState& rt, std::string_view key);
std::size_t ids_indexed(const WindowState& rt);
// A hand-made node list: a node appended under `parent`, keyed by its path's last segment and
// inserted into the scene at `rect` (its index); one the scene never heard of (reindexed); and a
// node listed as a drawn drop zone at its rectangle, above what is listed so far, the viewport
// grown to hold it.
std::uint32_t add_node(WindowState& rt, std::optional<std::uint32_t> parent, std::string path,
                       Rect rect);
void add_unpresented(WindowState& rt, std::uint32_t parent, std::string path);
void drop_zone(WindowState& rt, std::uint32_t i);
// A hand-made node list in place of the commit's (the scene hears of none of it).
void hand_nodes(WindowState& rt, std::vector<Node> nodes);
// The node at `i` of a hand-made list, for the test to shape as a view would have built it.
Node& hand_node(WindowState& rt, std::uint32_t i);
// A laid-out text's width and line count.
float text_width(const Node& n);
std::size_t line_count(const Node& n);

// ---- The application ----

// The application's state, in place of the one the runtime was made with.
void app_state(WindowState& rt, quarl::runtime::AppState state);
// The application's state, as its handlers see it.
quarl::runtime::AppState& app(WindowState& rt);
const quarl::runtime::AppState& app(const WindowState& rt);
template <class T>
T& app(WindowState& rt) {
  return app(rt).as<T>();
}
template <class T>
const T& app(const WindowState& rt) {
  return app(rt).as<T>();
}
// The application's view over its state, as a commit builds it.
quarl::el::El view(WindowState& rt, quarl::runtime::ViewContext& cx);
// The application's poll, called at the start of each frame with the motion clock; true: the
// state changed.
void on_poll(WindowState& rt, quarl::runtime::Poll poll);
// The application has no poll.
void no_poll(WindowState& rt);
// Installs a playground the runtime asks at the start of each commit.
void playground(WindowState& rt, std::unique_ptr<quarl::runtime::playground_host::Playground> p);

// ---- Focus ----

// The element that holds the focus, and the one asked for (the next commit moves it there).
std::optional<std::string> focus(const WindowState& rt);
void focus_on(WindowState& rt, std::optional<std::string> path);
void ask_focus(WindowState& rt, std::optional<std::string> path);
// How the focus shows: the ring (keyboard focus), focus that follows the hover, and the link of
// the focused element that holds the focus within it.
struct FocusLook {
  std::optional<bool> ring;
  std::optional<bool> follows_hover;
  std::optional<std::optional<std::uint64_t>> link;
};
void focus_look(WindowState& rt, const FocusLook& look);

// ---- Input ----

// Where the pointer is, in points (none: outside the window).
void point_at(WindowState& rt, std::optional<std::array<float, 2>> at);
// The element the pointer hovers, by key, and where the pointer stood on it.
void hover(WindowState& rt, std::string key, std::array<float, 2> at);
// The runtime logs what input did, for the tooling's event log; and the log emptied.
void log_input(WindowState& rt, bool on = true);
void clear_event_log(WindowState& rt);
// Where window focus goes: the playground's stage root while one is open, else the root.
std::optional<std::uint32_t> window_focus_root(const WindowState& rt);
std::optional<std::array<float, 2>> pointer(const WindowState& rt);
// The modifier keys held (shift, command, option, control, logo), and whether all keys were let go
// because the window lost the keyboard.
std::array<std::uint8_t, 5> modifiers(const WindowState& rt);
bool keys_released(const WindowState& rt);
// A press is held on an element.
bool pressing(const WindowState& rt);

// ---- Commits step by step ----

// A commit as the frame step makes it, with the transaction the frame collected.
void commit(WindowState& rt, quarl::el::tx::Tx& tx);
enum class Pass : std::uint8_t { Trial, Apply };
// A relayout measured and discarded; whether one could be made (a virtual list may give up).
bool relayout_and_discard(WindowState& rt);
// A whole pass measured and discarded: its node count.
std::size_t measure_and_discard(WindowState& rt, quarl::el::tx::Tx& tx, Pass mode);
// A pass dropped without being applied or discarded (a debug build stops).
void drop_measured(WindowState& rt, quarl::el::tx::Tx& tx);
// The key-cast overlay's pass, measured and applied: what it measured for and its node count.
struct Measured {
  Pass mode;
  std::size_t nodes;
};
Measured measure_and_apply(WindowState& rt, quarl::el::tx::Tx& tx);
// The rectangles of the last applied frame as a pass asks for them by key path: none before it
// asks, then the same map each time.
struct PreviousRects {
  bool empty_before_asked = true;
  std::vector<std::pair<std::string, Rect>> rects;
  bool same_when_asked_again = false;
};
PreviousRects previous_rects(WindowState& rt);
// A list's window whose empty start falls short of its scrolled viewport: a relayout gives up.
void short_virtual_window(WindowState& rt, const std::string& list, const std::string& viewport);
void forget_virtual_lists(WindowState& rt);
// The view's memo (runtime/commit/memo.h) over a build of any kind.
quarl::el::El memo(std::string_view path, std::uint64_t dependency,
                   const std::function<quarl::el::El()>& build);
// The memo cache holds an entry of the key.
bool memo_holds(const WindowState& rt, std::string_view key);
// The memo cache holds a flattened subtree of the memo id `id`.
void memo_flattened(WindowState& rt, std::uint64_t id);
// The keep-inside pop-up's size limit (commit's solve).
std::optional<float> keep_inside_limit(float near, float far, float gap, float size, float zoom,
                                       float extent);
// The commit's timing hooks on this thread: its budget in milliseconds (none: no budget) and the
// clock it reads, in milliseconds.
void commit_budget(std::function<std::optional<double>()> budget);
void commit_clock(std::function<double()> now_ms);

// A run of nodes of a list at `new_start` that stands for the run at `old_start` of the list
// before it.
struct Span {
  std::uint64_t new_start = 0;
  std::uint64_t old_start = 0;
  std::uint64_t len = 0;
};
// Apply of a node list handed over as the commit hands it: the spans memo reuse carried over from
// the last list at the same paths, and whether motion is reduced.
void apply(WindowState& rt, std::vector<Node> nodes, const std::vector<Span>& reused, bool reduced,
           quarl::el::tx::Tx& tx);
// The spans of the last apply whose nodes it carried over unchanged.
std::vector<Span> clean_spans(const WindowState& rt);
// Adds a span to a list of them, joined to the last when it follows on in both lists.
void append_clean_span(std::vector<Span>& spans, std::uint64_t new_start, std::uint64_t old_start,
                       std::uint64_t len);
// The transaction the frame collects, as the application's handlers add to it.
quarl::el::tx::Tx& frame_tx(WindowState& rt);
// Merges a finished handler's transaction into the frame's.
void merge(quarl::el::tx::Tx& into, quarl::el::tx::Tx&& done);
// What a content-fitted window asks of its host: the size, the height not yet handed over, and
// the spring's duration when the host is to animate to it.
struct FitRequest {
  std::optional<std::array<float, 2>> resize;
  std::optional<float> pending_height;
  std::optional<float> spring_duration;
};
FitRequest fit_request(const WindowState& rt);

// ---- Motion ----

// The scene's value writes so far, and whether the node of `id` runs an animation.
std::uint64_t scene_writes(const WindowState& rt);
bool animating(const WindowState& rt, std::uint64_t id);
bool nothing_running(const WindowState& rt);
// The node's phase in the scene: present (mounted and staying), or exiting.
bool present(const WindowState& rt, std::uint64_t id);
bool exiting(const WindowState& rt, std::uint64_t id);
// A scene frame of its own, with the runtime's reduced-motion and scale settings restated first
// when `restate`: how many nodes it presented anew.
std::size_t scene_step(WindowState& rt, bool restate = false);
// The fill the node's track heads for, when one runs; its radii (the track's target, else the
// scene's value).
std::optional<quarl::color::Color> fill_heading(const WindowState& rt, std::uint64_t id);
std::optional<Corners> radius(const WindowState& rt, std::uint64_t id);
// The spring the node's exit runs on, once it leaves.
std::optional<float> exit_spring_duration(const WindowState& rt, std::uint64_t id);
// The node gone from the scene.
void unmount(WindowState& rt, std::uint64_t id);
// A travelling node in the air from `from` towards its laid place `to`, its travel held at 0.
void in_flight(WindowState& rt, std::uint64_t id, Rect from, Rect to);
std::size_t in_air(const WindowState& rt);
// A text flight asked for this frame, and how many wait.
void ask_flight(WindowState& rt, std::string from, std::string to);
std::size_t flights_asked(const WindowState& rt);
// The last apply started or retargeted a frame animation.
bool layout_moving(const WindowState& rt);
// A stack's rows and maps, and a row's growth (set as growing from `height` to `target`).
const quarl::runtime::types::Stack& stack(const WindowState& rt, std::uint64_t id);
void growing(WindowState& rt, std::uint64_t id, float height, float target);
bool grows(const WindowState& rt, std::uint64_t id);
// A scroller stuck to its bottom, its slack as `set` leaves it; and the scroller's state.
void stick_to_bottom(WindowState& rt, std::uint64_t id,
                     const std::function<void(quarl::runtime::scroll_bottom::Slack&)>& set);
const quarl::runtime::types::ScrollState& scroller(const WindowState& rt, std::uint64_t id);

// The frame's sticky holds asked for: elements kept where they are on screen while their
// scrollers' content moves; and all of them dropped.
void ask_keep(WindowState& rt, quarl::el::hold::Keep keep);
void ask_keeps(WindowState& rt, std::vector<quarl::el::hold::Keep> keeps);
void drop_keeps(WindowState& rt);
// The painter's order of own layers, by node id.
void layer_order(WindowState& rt, std::vector<std::uint64_t> ids);

// ---- Selection ----

// A selection held from `anchor` (its text when it began, the focus's index in it).
void hold_selection(WindowState& rt, std::string anchor, std::string anchor_text,
                    std::uint32_t focus_index);
struct HeldSelection {
  std::optional<std::string> anchor;
  std::string anchor_text;
};
HeldSelection held_selection(const WindowState& rt);
// The selection over the window's selectable parts: (node index, start, end) per selected node in
// document order.
std::vector<std::array<std::uint32_t, 3>> selection_ranges(const WindowState& rt);
// The elements whose handlers heard the selection (one empty selection for each given).
void heard_by(WindowState& rt, const std::vector<std::string>& paths);
std::vector<std::string> heard_by(const WindowState& rt);
bool kept(std::string_view saved, std::string_view current, std::size_t i);
bool same_keyed_path(std::string_view a, std::string_view b);

// ---- Tooling ----

// The reasons the frames so far committed for, forgotten.
void clear_commit_reasons(WindowState& rt);
// Why the next commit runs.
void commit_reason(WindowState& rt, quarl::tooling::commit_why::CommitWhy why);
quarl::tooling::commit_why::CommitWhy commit_reason(const WindowState& rt);
// The duplicate-key collector, installed holding `held`, and what it holds.
void collect_apply_keys(WindowState& rt, std::vector<std::string> held);
const std::optional<std::vector<std::string>>& apply_keys(const WindowState& rt);

// The meter of the window's surface frames, shared with its host.
const std::shared_ptr<quarl::frame::surface_stats::Shared>& surface_stats(const WindowState& rt);

// ---- Requests ----

// The window's title as the application last set it, and whether the host has yet to apply it.
std::optional<std::string> title(const WindowState& rt);
bool title_pending(const WindowState& rt);
// The application asked for the window to be minimized, and the strongest close or order request.
bool minimize_asked(const WindowState& rt);
std::optional<quarl::el::tx::WindowRequest> window_request(const WindowState& rt);
float titlebar_height(const WindowState& rt);
// The next timer wake due, in seconds of the window's clock; and the wakes due by `clock`
// dropped.
std::optional<double> next_wake(const WindowState& rt);
void drop_wakes_through(WindowState& rt, double clock);
// The timer wakes pending, in seconds of the window's clock; and wakes `delays` after `base`
// scheduled among them.
const std::vector<double>& wakes(const WindowState& rt);
void schedule_wakes(WindowState& rt, std::vector<quarl::el::tx::Duration> delays, double base);

// ---- Text ----

// The text system the window lays text out with (null: none yet).
quarl::text::TextSystem* text_system(const WindowState& rt);

// ---- The records read whole ----

// Const views of the runtime's records, for a test that reads many fields of one of them; a datum
// read alone has a named read above.
const quarl::runtime::InputState& input(const WindowState& rt);
const quarl::runtime::ScrollingState& scrolling(const WindowState& rt);
const quarl::runtime::MotionState& motion(const WindowState& rt);
const quarl::runtime::LayoutState& layout(const WindowState& rt);
const quarl::runtime::PaintState& paint(const WindowState& rt);
const quarl::runtime::RequestState& requests(const WindowState& rt);
const quarl::runtime::ToolingState& tooling(const WindowState& rt);
const quarl::runtime::PlaygroundState& playground(const WindowState& rt);

// The records handed to a phase a test runs on its own, where the phase writes them (a record it
// only reads is the const view above): `catch_loops_up(drive::of(rt).motion())`.
class Records {
 public:
  explicit Records(WindowState& rt) : rt_(&rt) {}
  quarl::runtime::InputState& input() const;
  quarl::runtime::ScrollingState& scrolling() const;
  quarl::runtime::MotionState& motion() const;
  quarl::runtime::LayoutState& layout() const;
  quarl::runtime::PaintState& paint() const;
  quarl::runtime::RequestState& requests() const;
  quarl::runtime::ToolingState& tooling() const;
  quarl::runtime::PlaygroundState& playground() const;

 private:
  WindowState* rt_;
};
inline Records of(WindowState& rt) { return Records(rt); }

// ---- The playground ----

// The scripted playground (quarl_test/playground.h) the runtime asks at the start of each commit,
// installed and owned by the runtime.
class Playground {
 public:
  explicit Playground(ScriptedPlayground& p) : p_(&p) {}
  // The next commit opens the playground, or replays its story.
  void queue_open();
  void queue_replay();
  void set_open(bool open);
  // The stage's root element the open playground learnt, if any.
  std::optional<std::uint32_t> stage_root() const;

 private:
  ScriptedPlayground* p_;
};
Playground script_playground(WindowState& rt);

// Whether the element id names a playground stage.
bool is_stage(std::string_view id);

// The frame the scene shows or heads for, of the node of `id`.
std::optional<Rect> scene_frame(const WindowState& rt, std::uint64_t id);

}  // namespace drive

// A bare runtime record with every default and no application, for tests that hand it nodes.
class Bare {
 public:
  Bare();
  ~Bare();
  Bare(const Bare&) = delete;
  Bare& operator=(const Bare&) = delete;

 private:
  std::unique_ptr<quarl::runtime::WindowState> owned_;

 public:
  quarl::runtime::WindowState& rt;
};

// A window's runtime driven headless through the real commit: a view that counts its calls, the
// viewport changes and the frame step's bookkeeping around each commit.
class Headless {
 public:
  // The view builds the tree from the state; `views` counts its calls.
  struct State {
    std::function<quarl::el::El(quarl::runtime::ViewContext&)> build;
    std::uint64_t views = 0;
  };

  Headless(std::function<quarl::el::El(quarl::runtime::ViewContext&)> build, float width,
           float height, float scale = 2);
  ~Headless();
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;

  quarl::runtime::Runtime runtime;
  // Its record, as the driver takes it.
  quarl::runtime::WindowState& rt;
  quarl::el::tx::Tx tx;

  State& state();
  std::uint64_t views();

  // A commit as the frame step makes it: steady keys unless the application changed.
  void commit(bool app_changed = false);
  // The window resized: only a relayout is asked for.
  void resize(float width, float height);
};

}  // namespace quarl_test
