// The window's state behind the runtime facade (runtime.h): the whole per-window state of the
// framework, one record per window, touched on the main thread only. Only the runtime's own rooms
// and the test driver include it. The application's state type is erased (`AppState`); the
// facade's `Runtime::with_text` makes the record from a state of any type.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "clipboard/clipboard.h"
#include "common/json.h"
#include "popup_menu/popup_menu.h"
#include "quarl_base/geometry.h"
#include "quarl_motion/props.h"
#include "quarl_motion/store.h"
#include "quarl_motion/value.h"
#include "runtime/links/boxes.h"
#include "runtime/motion/tracks.h"
#include "runtime/requests/system_settings.h"
#include "runtime/state/action_fwd.h"
#include "runtime/state/app_state.h"
#include "runtime/state/caret.h"
#include "runtime/state/input.h"
#include "runtime/state/layout.h"
#include "runtime/state/layout_read.h"
#include "runtime/state/motion.h"
#include "runtime/state/paint.h"
#include "runtime/state/playground.h"
#include "runtime/state/requests.h"
#include "runtime/state/scrolling.h"
#include "runtime/state/tooling.h"

namespace quarl::a11y::bridge {
enum class Role : std::uint8_t;
struct ActionRequest;
struct Node;
struct TreeInfo;
struct TreeUpdate;
}  // namespace quarl::a11y::bridge
namespace quarl::cursor {
class Cursor;
}
namespace quarl::clipboard {
enum class Forms : std::uint8_t;
}
namespace quarl::clipboard::content {
struct ClipboardContent;
}
namespace quarl::edit {
struct KeyOutcome;
class TextEdit;
}  // namespace quarl::edit
namespace quarl::edit::keys {
struct KeyEvent;
}
namespace quarl::text::engine {
class Layout;
}
namespace quarl::el::pick {
struct Picked;
struct PickQuery;
}  // namespace quarl::el::pick
namespace quarl::el::reveal {
struct ScrollReveal;
}
namespace quarl::el::handler_set {
struct GestureEvent;
struct WheelEvent;
}  // namespace quarl::el::handler_set
namespace quarl::el::sticky {
struct Sticky;
enum class StickyEdge : std::uint8_t;
}  // namespace quarl::el::sticky
namespace quarl::runtime::sticky {
struct Bounds;
enum class Edge : std::uint8_t;
enum class FadeSet : std::uint8_t;
}  // namespace quarl::runtime::sticky
namespace quarl::file_dialog {
struct FileDialogError;
}
namespace quarl::popup_menu {
struct PopupMenuError;
struct Refused;
struct Show;
}  // namespace quarl::popup_menu
namespace quarl::video {
struct Snapshot;
}
namespace quarl::el::tx {
struct Duration;
struct SelectRequest;
}  // namespace quarl::el::tx
namespace quarl::runtime::a11y_text {
struct Line;
}
namespace quarl::runtime::a11y_tree {
struct Found;
}
namespace quarl::runtime::elements {
struct ElementInfo;
}
namespace quarl::video {
struct Snapshot;
}
namespace quarl::motion_gate::check::paint {
struct Paint;
}
namespace quarl::runtime::turn {
struct Turn;
}
namespace quarl::runtime::paint_content {
struct ContentParams;
}
namespace quarl::runtime::playground_host {
enum class Region : std::uint8_t;
}
namespace quarl::runtime::physical_dispatch {
struct Fallback;
struct Observation;
}  // namespace quarl::runtime::physical_dispatch
namespace quarl_motion::curve {
struct Anim;
}

namespace quarl::runtime {

using quarl_motion::props::NodeId;
using quarl_motion::value::Rect;
using quarl_motion::value::Vec2;

struct WindowState;
// One pass of a reveal: where the target stands, the scroller moved to show it, and a commit
// when that moves a virtual window.
struct RevealPass {
  bool again = false;          // another pass is needed
  bool found = false;          // a target was found
  std::optional<float> glide;  // the running vertical glide's velocity, on the first pass
  NodeId scroller{};           // the scroller moved
  double before = 0;           // its offset before the pass
  float height = 0;            // its laid-out height
};
using TouchStep = tracks::TouchStep;
// One paint channel colour (ids 64 and up) committed to the scene.
struct PaintColour {
  NodeId node;
  quarl_motion::props::PropId prop;
  std::optional<color::Color> earlier;  // the colour the node was painted with, if it was
  color::Color colour;
  bool instant = false;
  float duration = 0;
  float bounce = 0;
};

// ---- Colours and tooling ----
struct Touched {
  std::string element;
  std::string_view property;
  bool running = false;
};
// A pass's node list with its selection ranges (key path, start, end).
using ReadNodes = layout_read::ReadNodes;
// ---- Wheel, other buttons and gestures (runtime/input/wheel.cpp, runtime/scroll/x.cpp) ----
// What a wheel handler answered.
enum class WheelAnswer : std::uint8_t { Declined = 0, Taken = 1, NoHandler = 2 };
// The focused text input: its node's index (none for a registered input without a node) and
// its specification.
struct FocusedInput {
  std::optional<std::uint32_t> index;
  const el::InputSpec* input = nullptr;
};
using PasteHandler =
    el::Closure<bool(states::States&, const clipboard::content::ClipboardContent&, el::tx::Tx&)>;
// ---- Paste routing (runtime/input/paste.cpp) ----
// The paste handler of the application's root element (`paste_root`) and whether it takes
// every form.
struct AppPaste {
  PasteHandler handler;
  bool every_form = false;
};
// The next hover-within set (keys, and the nodes entering it), none when nothing can change.
using WithinNext = std::pair<std::vector<std::string>, std::vector<std::uint32_t>>;
// What activation reads as it was when the key arrived.
struct Activation {
  bool ring = false;
  bool hover_focus = false;
  bool repeat = false;
};
// The frame's phases in their order (runtime/pipeline/pipeline.h); a window between frames, or
// driven one phase at a time, is in none.
enum class FramePhase : std::uint8_t {
  kNone,
  kLatch,
  kView,
  kFlatten,
  kSolve,
  kApply,
  kMotion,
  kPaint,
  kReport
};
// The window in `next` for the guard's life. Each phase enters its own before it writes its
// records; debug builds assert that the frame's order allows it where it is entered.
class InPhase {
 public:
  InPhase(WindowState& rt, FramePhase next);
  ~InPhase() { at_ = before_; }
  InPhase(const InPhase&) = delete;
  InPhase& operator=(const InPhase&) = delete;

 private:
  FramePhase& at_;
  FramePhase before_;
};

// The window's state: one record per phase, each the only owner of its data, and the steps that
// still run over the whole window.
struct WindowState {
  InputState input;  // pointer, keys, focus and hover
  ScrollingState scrolling;
  MotionState motion;
  LayoutState layout;
  PaintState paint;
  RequestState requests;  // what the window asks of its host, and timers
  ToolingState tooling;
  PlaygroundState playground;

  // A bare record with every default and no application; the facade makes a window's.
  WindowState();
  ~WindowState();
  WindowState(const WindowState&) = delete;
  WindowState& operator=(const WindowState&) = delete;

  // A window's runtime: the scene at `scale`, the state and text system moved in, the next
  // scroll-bar host id, a wake whose waker does nothing. It runs in virtual time until a frame
  // clock stores `clock_start`.
  WindowState(AppState state, View view, bool dark, text::TextSystem text, float width,
              float height, float scale, std::uint32_t setting = 0);

  // ---- Application and window ----
  AppState state;
  View view;
  std::uint32_t setting = 0;  // the window host's, given at construction
  system_settings::ScrollBarHost scroll_bar_host;
  bool dirty = true;
  FramePhase frame_phase = FramePhase::kNone;
};

// Installs the window's real waker in place of the one that does nothing.
void set_live_waker(MotionState& motion, LayoutState& layout, std::function<void()> waker);

// ---- Window requests (runtime/requests/window.cpp) ----
// The height the content wants at the current width, from a trial pass that changes nothing
// and whose requests are dropped; device-pixel snapped, at least 1 point.
float measure_content_height(WindowState& w);
// A headless run's title-bar geometry from the chrome given on the command line and the
// window's title-bar setting: the chrome to draw. A changed inset marks the runtime dirty.
tooling::Chrome headless_chrome(WindowState& w, const tooling::Chrome& given,
                                const std::optional<quarl::titlebar::TitleBar>& window,
                                bool no_chrome);

// Whether apply may carry the previous node's reconciliation over to `now` unchanged;
// `animating_unclean` makes a running animation count against it.
bool node_clean_for_apply(const MotionState& motion, const LayoutState& layout,
                          const types::Node& now, const types::Node& previous,
                          bool animating_unclean);

// Keeps the caret of the first node whose text input is focused (`caret_rect(nodes, index)`
// gives its rectangle, or none) and answers whether it changed.
bool caret_moved(InputState& input, const std::vector<types::Node>& nodes,
                 const std::function<std::optional<Rect>(const std::vector<types::Node>&,
                                                         std::size_t)>& caret_rect);
// Stores the caret when it differs (rectangles compared exactly); true when it did.
bool keep_caret(InputState& input, Caret now);

// Rebuilds `index` and sizes `motion` after the node list changed.
void reindex(MotionState& motion, LayoutState& layout);
// Whether the node or an ancestor is exiting in the scene.
bool subtree_exiting(const MotionState& motion, const LayoutState& layout, std::uint32_t i);
// Turns the frame's keep requests (each naming its element by `path`) into holds: one per
// scroller, the newest winning; discarded while nothing has been drawn.
void capture_keeps(ScrollingState& scrolling, MotionState& motion, LayoutState& layout,
                   PaintState& paint, std::vector<el::hold::Keep> requests);
// Right after the commit that follows `capture_keeps`: a kept element that left the mounted
// rows is put back through its row's place, committing again (four passes at most) while a
// virtual list wants another window.
void apply_keeps(WindowState& w);
// The last build's drawn boxes and records are there for every node of the present list.
bool drawn_current(const LayoutState& layout, const PaintState& paint);
// The scroller's virtual stack has rows growing.
bool stack_growing(const MotionState& motion, const LayoutState& layout, std::uint32_t scroller);
// Automatic scroll anchoring may hold the scroller: nothing else holds it and it rests away from
// its top.
bool anchor_holds(const ScrollingState& scrolling, const LayoutState& layout,
                  std::uint32_t scroller);
// The scroller's first row that shows, descending into a row that straddles its top edge.
std::optional<std::uint32_t> anchor_row(const ScrollingState& scrolling, const MotionState& motion,
                                        const LayoutState& layout, const PaintState& paint,
                                        std::uint32_t scroller);
// The rows that anchoring scrollers keep this frame.
std::vector<std::string> anchor_keeps(const ScrollingState& scrolling, const MotionState& motion,
                                      const LayoutState& layout, const PaintState& paint);
// The reveal's target (named within its scope, not exiting) lies in the scroller it names.
bool reveal_mounted(const MotionState& motion, const LayoutState& layout,
                    const el::hold::Reveal& reveal);
// The first vertical scroller bearing the key.
std::optional<std::uint32_t> scroller_named(const MotionState& motion, const LayoutState& layout,
                                            std::string_view key);
// Scrolls the target into view in its vertical scroller and leaves a pending reveal; `instant`:
// the frame must not animate.
void reveal_row(WindowState& w, const el::reveal::ScrollReveal& request, bool instant);
RevealPass reveal_row_once(WindowState& w, std::optional<std::string_view> scope,
                           std::string_view key, bool center, bool first, bool layout_motion);

// How far the scroller's content is drawn from its laid-out place beyond the scroller's own
// displacement (its presented bottom edge given); none while the content is not presented.
std::optional<double> stuck_lag(const MotionState& motion, const LayoutState& layout,
                                std::uint32_t scroller, std::uint32_t content,
                                float presented_bottom);
// The vertical offset a stuck stick-to-bottom scroller is drawn at; none for the others.
std::optional<double> stuck_offset(const ScrollingState& scrolling, const MotionState& motion,
                                   const LayoutState& layout, std::uint32_t scroller,
                                   float presented_bottom);

// The paint build, as far as its callers need it until the painters land: every node whose fill
// shows goes into `instances` in paint order (`layer_order`, node ids, when not empty; else tree
// order), and each node's drawn box (the scene's presented frame, else the node's), drawn opacity
// and painted flag are recorded. Whether paint work continues.
bool build(WindowState& w);
// Paints what node `i` shows inside its box (its shape, icon or text), counting the glyphs it
// draws into `glyphs`; `selection` is the frame's selected text ranges (node, start, end).
void paint_node_content(WindowState& w, std::uint32_t i, const paint_content::ContentParams& params,
                        std::span<const std::array<std::uint32_t, 3>> selection,
                        std::uint64_t& glyphs);
// After the build: the held nodes whose screen clip meets the window are presented at once,
// without a transition; the held list is emptied.
void present_unseen(MotionState& motion, LayoutState& layout, PaintState& paint);
void commit_paint(MotionState& motion, const PaintColour& paint);

// Sorted, each track once.
std::vector<Touched> touched_tracks(const MotionState& motion, const LayoutState& layout);

// ---- Element introspection (reads only the last frame) ----
// What every presented element shows this frame, by (key path, exiting): the motion gate's
// sample; the first node of a key wins.
std::map<std::pair<std::string, bool>, motion_gate::check::paint::Paint> paints(
    const MotionState& motion, const LayoutState& layout);
// The layout's glyphs at `origin` (device pixels) in `colour`, unclipped.
void draw_tip_text(LayoutState& layout, PaintState& paint, const text::engine::Layout& laid,
                   std::array<float, 2> origin, const color::Color& colour);

// ---- Accessibility (runtime/a11y_*.cpp; reads only the last frame) ----
// The element's text lines; none without a laid-out text or past 64 KiB.
std::optional<std::vector<a11y_text::Line>> a11y_lines(const InputState& input,
                                                       const LayoutState& layout,
                                                       const PaintState& paint, std::uint32_t i);
// The bridge role, or none when the element gets no node.
std::optional<a11y::bridge::Role> a11y_role(const WindowState& w, std::uint32_t i);
// The element's bridge node without children; `offset` is what its scrolling ancestors add to
// its drawn rectangle.
a11y::bridge::Node build_a11y_node(const WindowState& w, std::uint32_t i, a11y::bridge::Role role,
                                   std::array<float, 2> offset, bool in_scroller);
// The node the element's active-descendant name answers to, unless it is leaving.
std::optional<std::uint32_t> a11y_active_descendant(const MotionState& motion,
                                                    const LayoutState& layout, std::uint32_t i);
// The exposed nodes in arena order after the window's, with their nesting and signatures.
a11y_tree::Found a11y_walk(const WindowState& w);
// A hash of everything the element's node is built from.
std::uint64_t a11y_signature(const WindowState& w, std::uint32_t i, a11y::bridge::Role role,
                             std::array<float, 2> offset, bool in_scroller,
                             std::uint64_t subtree_words);
// (id, node, signature) for the dirty slots, their text runs and the window when it is dirty.
std::vector<std::tuple<std::uint64_t, a11y::bridge::Node, std::uint64_t>> a11y_build(
    const WindowState& w, const a11y_tree::Found& found, const std::vector<bool>& marked_dirty,
    std::string_view window_label);
// The element's row index in the virtual list its parent holds, when it has a key there.
std::optional<std::size_t> a11y_index_in_list(const ScrollingState& scrolling,
                                              const LayoutState& layout, std::uint32_t i);
// The tree information: the window's id and the toolkit's name and version.
a11y::bridge::TreeInfo a11y_info();
// The whole tree in one update, for the tooling's dump.
a11y::bridge::TreeUpdate accessibility_tree(const WindowState& w);
// ---- Live accessibility (runtime/a11y/update.cpp, runtime/a11y/action.cpp) ----
// Starts or restarts the live tree: the next update carries every node and the tree info.
void a11y_activate(ToolingState& tooling, std::string_view window_label);
// What changed since the last update; none while inactive or when nothing did.
std::optional<a11y::bridge::TreeUpdate> a11y_update(WindowState& w);
// Queues what an assistive client asks of a node; false when refused.
bool a11y_action(WindowState& w, const a11y::bridge::ActionRequest& request);

// ---- Layout read-back ----
// The first node with a text highlight that `target` selects (its parent's path within `scope`)
// and the union of the boxes of every selected highlight, in layout coordinates.
std::optional<std::pair<std::uint32_t, layout_read::Box>> highlight_target_with(
    const LayoutState& layout, std::span<const types::Node> list,
    std::optional<std::string_view> scope, std::string_view target);

// ---- The frame ----
// A stand-alone frame of `dt` seconds: in virtual time split at wakes, the parked resting wake
// and the motion deadline, as `frame_split` does without a lead.
bool frame(WindowState& w, double dt);
// The host's and the tooling's entry: one frame with a start instant; in virtual time, split at
// wakes and the motion deadline with queued input held for the last. Whether to draw again soon.
bool frame_split(WindowState& w, double lead, double step);
// One frame step of `total` = lead + step seconds.
bool frame_step(WindowState& w, double total, double lead, double step);
// Work a frame would do even without input.
bool stale(const WindowState& w);

// ---- Timer wakes (runtime/requests/timer_wake.cpp) ----
// One poll without a frame: the clock moves on, pending delays become wakes and the due ones
// go, the poll's requests are latched and merged. Whether it needs a frame.
bool poll_alone(WindowState& w);
// A visible window's timer wake: absent while a frame is due anyway, else whether the poll that
// ran alone needs one.
std::optional<bool> resting_wake(WindowState& w);
// The host draws after a resting poll: `park` leaves the delays pending, parked at the runtime
// time, for the frame (which then skips its poll); else they are scheduled now.
void resting_wake_frame(MotionState& motion, RequestState& requests, bool park);
// The frame a resting poll asked for will not be drawn: parked delays are scheduled from when
// they were parked.
void cancel_timer_frame(RequestState& requests);
// A hidden or covered window's tick; whether a frame is needed.
bool poll_hidden(WindowState& w);
// The window gained or lost key focus.
void window_focus(WindowState& w, bool focused);

// ---- Transactions and latching (runtime/pipeline/transaction.cpp) ----
// A fresh request sink: trace calls while tracing records, the modifiers, the selection and the
// input time as they are now, every request empty.
el::tx::Tx begin_transaction(InputState& input, MotionState& motion, ToolingState& tooling);
// Applies the transaction's requests to the runtime in their fixed order; requests the frame
// step handles stay in it.
void latch_requests(WindowState& w, el::tx::Tx& tx);
// Adds base + each delay to the wake list (sorted, no duplicates, finite times only).
void schedule_wakes_from(RequestState& requests, std::vector<el::tx::Duration> delays, double base);
// Takes the sink's pick reads and calls each callback once with the element under its point,
// marking the runtime dirty; reads the callbacks queue wait in `tx` for a later frame.
void run_pick_reads(WindowState& w, el::tx::Tx& sink);

// ---- Action dispatch (runtime/action) ----
// Times the interaction when the tracker asks for it and dispatches; true when a handler took it.
bool run_action(WindowState& w, action::Action action, el::tx::Tx& pending);
bool dispatch_action(WindowState& w, action::Action action, el::tx::Tx& pending);
// What a handler receives: the application state.
states::States handler_states(WindowState& w);
// Pushes the line to the event log while it is on, and to the motion trace while it records.
void trace_event(MotionState& motion, ToolingState& tooling, std::string line);

// ---- What a headless run reads and answers (runtime/headless_reads.cpp) ----
// The colour the frame is cleared to: the root's fill (the playground stage's while it shows
// one), premultiplied, encoded when the runtime blends in sRGB.
std::array<float, 4> clear_color(const MotionState& motion, const LayoutState& layout,
                                 const PaintState& paint, const PlaygroundState& playground);
// ---- Pop-up menus (runtime/requests/popup_dispatch.cpp) ----
// Hands out the front pop-up request to be shown: nothing while one is open or none waits; a
// refusal (printed on standard error; the caller cancels it) when its menu is invalid or its
// anchor names no drawn element.
std::variant<std::monostate, popup_menu::Refused, popup_menu::Show> take_popup(WindowState& w);
// Opens the front pop-up request without showing anything, so that a script answers it;
// refused requests are cancelled on the way.
void open_popup_headless(WindowState& w);
// Picks the item of the front pop-up menu, or cancels it with none; a field menu's command runs
// first.
std::expected<void, popup_menu::PopupMenuError> resolve_popup(WindowState& w,
                                                              std::optional<std::string> item);
// The front pop-up menu as the tree shows it, none while none waits.
std::optional<oculet::json::Value> popup_json(const RequestState& requests);
// Answers the pending file dialog with the path, or cancels it with none.
std::expected<void, file_dialog::FileDialogError> resolve_file_dialog(
    RequestState& requests, std::optional<std::string> path);

// ---- Input routing, selection and virtual rows: what apply and the actions call ----
// A window point in the node's own frame (its drawn box when built, else its laid-out one).
std::array<float, 2> to_local(const LayoutState& layout, const PaintState& paint, std::uint32_t i,
                              std::array<float, 2> point);
// Moves keyboard focus (none clears it); `ring`: the move came from the keyboard. Every text
// input learns whether it holds focus; whether a handler took the focus loss or an input
// changed.
bool set_focus(WindowState& w, std::optional<std::string> key, bool ring);
// The commit's focus step over its fresh node list, the previous one still installed; whether
// the pass must be measured again.
bool sync_requested_focus(WindowState& w, std::vector<types::Node>& fresh);
// The focused node when the framework draws its own ring around it this frame.
std::optional<std::uint32_t> default_ring_owner(const InputState& input, const MotionState& motion,
                                                const LayoutState& layout);
// The key routing order: the first stage that takes the key ends it.
bool route_key(WindowState& w, const edit::keys::KeyEvent& event, bool repeat, el::tx::Tx& sink);
// The key-up handlers of the key-down element and the focused one with their ancestors.
bool route_key_up(WindowState& w, const edit::keys::KeyEvent& event, el::tx::Tx& tx);
// One element's wheel handler, the event's point made local; a decline clears the pass-on.
WheelAnswer call_wheel(WindowState& w, std::string_view key,
                       const el::handler_set::WheelEvent& event, el::tx::Tx& tx);
// The host's wheel or trackpad scroll: gesture bookkeeping, then offered to the wheel handlers
// under the point or scrolled at once.
void wheel_event(WindowState& w, const el::handler_set::WheelEvent& event);
// The wheel handlers at the point, innermost first, ending at the nearest scroller.
std::vector<std::string> gesture_chain(const WindowState& w, float x, float y);
// The vertical wheel step and fling of the topmost vertical scroller under the point.
void wheel(WindowState& w, float x, float y, float dy);
void fling(WindowState& w, float x, float y, float vy);
// Trackpad pinch, rotation and double tap: offered to their handlers under the point.
void magnify_event(WindowState& w, const el::handler_set::GestureEvent& event);
void rotate_event(WindowState& w, const el::handler_set::GestureEvent& event);
void smart_magnify(WindowState& w, float x, float y);
// Mouse buttons (`code` the platform's number of an `Other` one).
void button_down(WindowState& w, Button button, std::uint16_t code, float x, float y);
void button_up(WindowState& w, Button button, std::uint16_t code, float x, float y);
// ---- The secondary press (runtime/input/secondary.cpp) ----
// The secondary button (or a Control press) went down or came up at a window point; the
// release over the pressed element queues its link's, its own, the selection's or the field's
// menu action.
void secondary_down(WindowState& w, float x, float y);
void secondary_up(WindowState& w, float x, float y);
// The key path of the element a secondary press at the point is aimed at, from the topmost hit
// entry only.
std::optional<std::string_view> secondary_target(const WindowState& w, float x, float y);
// Trackpad scroll phases, and the pointer leaving during scrolling.
void wheel_began(WindowState& w);
void wheel_ended(ScrollingState& scrolling, MotionState& motion);
void wheel_lost(WindowState& w);
// One wheel delta of gesture `gesture` at the point that no handler took.
void wheel_scroll_for(WindowState& w, std::uint64_t gesture, float x, float y, float dx, float dy);
// Momentum at the point: horizontal when it is mostly sideways over a horizontal scroller.
void fling_xy(WindowState& w, float x, float y, float vx, float vy);
// The topmost live horizontal scroller whose drawn shape contains the point.
std::optional<std::uint32_t> horizontal_scroller_at(const WindowState& w, float x, float y);
// ---- Navigation keys (runtime/input/navigation.cpp) ----
// Presses the window's default button: the last reachable one in tree order with a press
// handler; a repeat is taken without pressing.
bool press_default_button(WindowState& w, el::tx::Tx& tx);
// The Tab move (backward for Shift+Tab): the focused text's link stops, then the tab order;
// whether it was handled.
bool focus_key(WindowState& w, bool backward, el::tx::Tx& sink);
// The node's focus group: its nearest ancestor that is one.
std::optional<std::uint32_t> group(std::span<const types::Node> list, std::uint32_t i);
// The focusable or bound members of group `g`, reachable, in tree order.
std::vector<std::uint32_t> group_members(const InputState& input, const MotionState& motion,
                                         const LayoutState& layout, std::uint32_t g);
// The member a page up (or down, `forward`) from member `p` reaches.
std::uint32_t page_item(const WindowState& w, std::span<const std::uint32_t> members,
                        std::uint32_t n, std::uint32_t p, bool forward);
// The member the typed text selects, from member `p`; none without a match.
std::optional<std::uint32_t> type_select(InputState& input, MotionState& motion,
                                         LayoutState& layout,
                                         std::span<const std::uint32_t> members, std::uint32_t n,
                                         std::uint32_t p, std::string_view typed);
// Whether an input-method composition runs: in the focused input's model, else at the window's
// input-method target.
bool composing(WindowState& w);
// Calls the pending callback of the dialog; whether one ran.
bool run_file_dialog(WindowState& w, std::uint64_t id, file_dialog::Result result, el::tx::Tx& tx);
// Answers the pending dialog with an error carrying the message; nothing without one.
void refuse_file_dialog(RequestState& requests, std::string_view message);
// Answers every dialog outstanding as cancelled and runs the callbacks now, those their
// callbacks open too, up to 64 answers; the rest are dropped with a warning.
void cancel_file_dialogs(WindowState& w);
// The links requested during a frame: opened when `opens_links` is set, else recorded.
void open_urls(RequestState& requests, std::vector<open_url::Link> links);
// ---- Physical keys, releases and modifiers (runtime/input/physical.cpp) ----
// The host's entry for every keyboard change with a known physical key: the key event the text
// layer made of it, its base character and the native menu's action for it; true when the
// window should wake.
bool physical_then(WindowState& w, const physical_dispatch::Observation& observation,
                   std::optional<edit::keys::KeyEvent> event, std::optional<char32_t> base,
                   std::optional<physical_dispatch::Unhandled> unhandled);
// After a pointer press, with the flags held then: recorded and queued.
void physical_input(WindowState& w, const physical_dispatch::Observation& observation);
// Only records the observation's modifier flags.
void observe_mods(InputState& input, const physical_dispatch::Observation& observation);
// An observation without a key event, in place when nothing waits, else queued behind it.
bool physical_observation(WindowState& w, const physical_dispatch::Observation& observation);
// The whole stage for one observation.
bool dispatch_physical(WindowState& w, const physical_dispatch::Observation& observation,
                       std::optional<physical_dispatch::Fallback> fallback, el::tx::Tx& tx);
// The focused element's physical-key handler sees the observation; its Tx goes into `pending`
// and `pass_on` stays set only when a taker asked for it.
bool offer_physical(WindowState& w, const physical_dispatch::Observation& observation,
                    el::tx::Tx& pending, bool& pass_on);
// True when the key must be held back: a repeat of an activating key after focus moved.
bool held_gate(InputState& input, std::optional<std::uint32_t> code,
               const edit::keys::KeyEvent* event, bool repeat);
void note_key_down(WindowState& w, bool repeat);
// A release from the host that did not pass the physical stage; true when it was queued.
bool key_up(WindowState& w, edit::keys::KeyEvent event);
// A modifier change offered to the application and the focused input; a release nobody took
// goes on as a key release.
bool route_modifier(WindowState& w, const edit::keys::KeyEvent& event, el::tx::Tx& sink);
// ---- Interaction timing (runtime/state/interaction_spans.cpp) ----
// After a frame was presented: the pending interaction finished and sent, while the gate is
// open.
void interaction_presented(LayoutState& layout, ToolingState& tooling,
                           std::chrono::steady_clock::time_point present,
                           std::optional<std::chrono::steady_clock::time_point> display);
// A committed interaction is sent with what its commit rebuilt; the reuse ranges empty and the
// tracker rolls either way.
void interaction_finished(LayoutState& layout, ToolingState& tooling,
                          tooling::interaction::Timed timed);
// Whether interaction timing runs: a tracker is installed and the gate is open.
bool timing_open(ToolingState& tooling);
// ---- File drags (runtime/input/drop.cpp) ----
// The host's reports: a drag entered (or its paths changed), its pointer moved (true when an
// event was queued), its files were dropped, it left.
void drag_files(WindowState& w, std::vector<std::string> paths,
                std::optional<std::array<float, 2>> point);
bool drag_files_to(WindowState& w, std::optional<std::array<float, 2>> point);
void drop_files(WindowState& w, std::vector<std::string> paths,
                std::optional<std::array<float, 2>> point);
void drag_files_leave(WindowState& w);
// A queued file event delivered; whether something changed or a callback ran.
bool file_event(WindowState& w, drop_dispatch::FileEvent& event, el::tx::Tx& sink);
bool hover_files(WindowState& w, const std::vector<std::string>& paths,
                 std::optional<std::array<float, 2>> point, el::tx::Tx& sink);
// Tells the old hover it is left and the new one it is entered; whether it changed.
bool set_drop_hover(WindowState& w, std::optional<drop_dispatch::Aim> hover,
                    std::optional<std::array<float, 2>> point, el::tx::Tx& sink);
std::optional<drop_dispatch::Target> drop_target(const WindowState& w,
                                                 const std::vector<std::string>& paths,
                                                 std::optional<std::array<float, 2>> point);
std::optional<drop_dispatch::Aim> drop_aim(const WindowState& w,
                                           const std::vector<std::string>& paths,
                                           std::optional<std::array<float, 2>> point);
// Sets the transaction's drop point on the first node with the key that is not exiting; its
// local point.
std::optional<std::array<float, 2>> set_drop_point(const MotionState& motion,
                                                   const LayoutState& layout,
                                                   const PaintState& paint, const std::string& key,
                                                   std::optional<std::array<float, 2>> point,
                                                   el::tx::Tx& sink);
// File events wait out a due commit, taken from the frame's queue; they go back to the front at
// the frame's end and are not held twice in a row.
void hold_files(RequestState& requests, std::vector<action::Queued>& queue, bool commit_due);
void put_back_files(RequestState& requests);
std::optional<FocusedInput> focused_input(const InputState& input, const MotionState& motion,
                                          const LayoutState& layout);
std::optional<AppPaste> app_paste_handler(const InputState& input, const LayoutState& layout,
                                          const PlaygroundState& playground);
// Where the application's paste handler is read: the active modal's node, else the staged
// application's root while a playground shows one, else `app_root`.
std::optional<std::uint32_t> paste_root(const InputState& input, const LayoutState& layout,
                                        const PlaygroundState& playground);
// The focused key when the focused input is bound to the state: what a clipboard read is for.
std::optional<std::string> paste_target(const InputState& input, const MotionState& motion,
                                        const LayoutState& layout);
// Whether the paste key starts a clipboard read: a bound input is focused, or the application
// has a paste handler.
bool accepts_paste(const InputState& input, const MotionState& motion, const LayoutState& layout,
                   const PlaygroundState& playground);
// The forms a paste into the target may read: every form when the target (or without one the
// application) has a paste handler of its own, the text forms for a rich, non-secure input, else
// the plain text.
clipboard::Forms paste_forms(const InputState& input, const MotionState& motion,
                             const LayoutState& layout, const PlaygroundState& playground,
                             const std::optional<std::string>& target);
// Applies the paste to the focused input bound to the state (its own paste handler first);
// whether such an input received it.
bool with_focused_state(WindowState& w, const clipboard::content::ClipboardContent& content,
                        el::tx::Tx& tx);
// The application's root node: node 1 inside the window frame ("quarl-frame"), else node 0.
std::optional<std::uint32_t> app_root(const LayoutState& layout);
// Where window focus goes: the playground stage's root while it shows one, else `app_root`.
std::optional<std::uint32_t> window_focus_root(const LayoutState& layout,
                                               const PlaygroundState& playground);
// Pushes an input line when the event log is on.
void log_input_line(ToolingState& tooling, std::string line);
// The focused-input edit: runs `op` on the focused text input's model, calls its change handler
// when the text changed, and carries out the outcome (copy, blur, submit); false without a
// focused input with a model.
bool focused_edit(WindowState& w, const std::function<edit::KeyOutcome(edit::TextEdit&)>& op,
                  el::tx::Tx& tx, bool repeat = false);
// A key applied to the focused text input bound to the state; whether one took it. `capture`
// (Command-C and X) copies a rich edit's selection as HTML beside its text.
bool with_focused(WindowState& w, const edit::keys::KeyEvent& event, bool repeat, el::tx::Tx& sink,
                  bool capture = false);
// The focused input's display text laid out at its content width, as it is shown.
Rc<text::engine::Layout> focused_layout(WindowState& w);
// The focused key handlers see: the focused element's id, else its key path's last segment.
std::optional<std::string> focused_key(const InputState& input, const LayoutState& layout);
// Page keys may scroll the node: a live scroller with more than half a point to scroll.
bool pageable(const InputState& input, const ScrollingState& scrolling, const MotionState& motion,
              const LayoutState& layout, std::uint32_t i);
// The focused input, or the edit it is bound to, is secure.
bool key_secret(WindowState& w);
// Queues the context menu of a text input bound to the state, its spelling first; whether one
// was queued.
bool open_field_menu(WindowState& w, std::string_view key,
                     std::optional<std::array<float, 2>> local, std::array<float, 2> window,
                     el::tx::Tx& tx);
// Activates link `link` of the element's text; whether a handler ran.
bool press_link(WindowState& w, std::string_view key, std::uint64_t link, el::tx::Tx& tx);
bool secondary_press_link(WindowState& w, std::string_view key, std::uint64_t link,
                          std::array<float, 2> point, el::tx::Tx& tx);
// Animates every node's hover, press and press-scale amounts toward what the pointer, the press
// and focus ask (`hold`: the frame's hover hold, else decided here); whether any animation
// started. Nothing happens unless the node list is the one last drawn.
bool update_interaction(WindowState& w, std::optional<bool> hold);
// Queues a key action (repeat false).
void queue_key(WindowState& w, edit::keys::KeyEvent event, bool to_stage);
// Abandons every pointer interaction: the captured element's drag ends cancelled, a waiting
// drag-out ends as cancelled, presses and the pointer are forgotten, a file drag leaves.
void cancel_pointer(WindowState& w);

// ---- Pointer press, capture and release (runtime/input/) ----
// A primary press and release at a window point; `release_capture` ends the captured press of
// any button there.
void pointer_down(WindowState& w, float x, float y);
void pointer_up(WindowState& w, float x, float y);
void release_capture(WindowState& w, float x, float y);
// Asks for a drag-repeat action of the captured element after `delay`; nothing for another key.
void arm_press_repeat(InputState& input, MotionState& motion, RequestState& requests,
                      std::string key, const el::tx::Duration& delay);
// The frame step's: queues the armed repeat once it is due.
void fire_press_repeat(WindowState& w);
// A window point in screen pixels; none while the window's screen origin is unknown.
std::optional<std::pair<std::int32_t, std::int32_t>> screen_point(const InputState& input,
                                                                  const LayoutState& layout,
                                                                  std::array<float, 2> p);
// Hit testing against the last frame: the topmost target under the point, and the node a press,
// hover or cursor there addresses.
std::optional<std::uint32_t> top_target(const InputState& input, const MotionState& motion,
                                        const LayoutState& layout, const PaintState& paint, float x,
                                        float y);
std::optional<std::uint32_t> primary_target(const InputState& input, const MotionState& motion,
                                            const LayoutState& layout, const PaintState& paint,
                                            float x, float y);
// Whether a hit rectangle of the node contains the point, through the node's turned layer.
bool hit_contains_turned(const LayoutState& layout, const PaintState& paint, NodeId id,
                         const quarl::Edges& rect, float x, float y);
// The node's box clipped by its parent contains the point, through its turned layer.
bool node_contains(const LayoutState& layout, const PaintState& paint, std::uint32_t i, float x,
                   float y);
// The node's box and the point, both in the node's unturned frame.
std::pair<quarl::Edges, std::array<float, 2>> unturned_box_and_point(const LayoutState& layout,
                                                                     const PaintState& paint,
                                                                     std::uint32_t i, float x,
                                                                     float y);
// The screen rectangle a rectangle of the node covers once its turned layer is applied.
quarl::Edges hit_screen_rect(const LayoutState& layout, const PaintState& paint, NodeId id,
                             const quarl::Edges& r);
// The text input a press on the node addresses.
std::optional<std::uint32_t> textbox_input(const InputState& input, const MotionState& motion,
                                           const LayoutState& layout, std::uint32_t i);
// Has a press, double-press, hover or drag handler, or a drag-out source.
bool interactive(const LayoutState& layout, std::uint32_t i);
// Takes the pointer rather than letting it pass to what lies below.
bool hit_target(const LayoutState& layout, std::uint32_t i);
// Hidden, or outside the active modal scope.
bool input_blocked(const InputState& input, const LayoutState& layout, std::uint32_t i);
// ---- Links in text (runtime/links/) ----
// Every box of the node's links, the node drawn at `rect` at its zoom, window points, in link
// order.
std::vector<links::LinkBox> link_boxes(const LayoutState& layout, const PaintState& paint,
                                       std::uint32_t i, const quarl::Edges& rect);
// The first link box under the window point, in the node's unturned frame.
std::optional<std::uint64_t> link_at(const LayoutState& layout, const PaintState& paint,
                                     std::uint32_t i, float x, float y);
// The node's rectangle as the last frame drew it, else its laid-out one.
quarl_motion::value::Rect drawn_box(const LayoutState& layout, const PaintState& paint,
                                    std::uint32_t i);
// An element per text highlight with a box, of every text element listed in `out` (`listed`
// maps its key path to its place there).
void highlight_elements(const WindowState& w, std::vector<elements::ElementInfo>& out,
                        const types::KeyPathMap<std::size_t>& listed);
// Hooks of the parts built on the press; each answers "nothing" until its part lands.
std::optional<std::uint32_t> text_index_at(const LayoutState& layout, const PaintState& paint,
                                           std::uint32_t i, float x, float y);
void select_from_press(WindowState& w, std::uint32_t i, std::uint32_t index, float x, float y);
bool drag_out_source(const LayoutState& layout, std::uint32_t i);
// ---- Hover (runtime/input/hover.cpp) ----
// The element under the pointer at (x, y) becomes the hovered one (held in place while layout
// carries elements under a still pointer); hover focus follows it onto highlighted elements.
void refresh_hover(WindowState& w, float x, float y);
// Re-evaluates the hover-within set without a move of the pointer.
void refresh_hover_within(WindowState& w);
// Layout is on the move: elements fly, grow, reorder or animate their frames.
bool layout_in_motion(const MotionState& motion, const LayoutState& layout);
// The node or an ancestor is carried by such motion.
bool layout_carries(const MotionState& motion, const LayoutState& layout, std::uint32_t i);
// The node a key names for hover (not leaving, mounted up to the root) and whether it is live
// (also shown and inside the modal scope).
std::pair<bool, std::optional<std::uint32_t>> hover_live(const InputState& input,
                                                         const MotionState& motion,
                                                         const LayoutState& layout,
                                                         std::string_view key);
std::optional<WithinNext> within_next(const InputState& input, const LayoutState& layout,
                                      const PaintState& paint, std::optional<std::uint32_t> target);
// Whether hover holds still: the pointer rests while layout carries what it would change.
bool decide_hold(const WindowState& w, std::optional<std::uint32_t> target,
                 const std::optional<WithinNext>& next);
// Takes the next set (the current one kept while holding) and reports or delays the changes.
void apply_within(InputState& input, MotionState& motion, LayoutState& layout,
                  RequestState& requests, WithinNext next, bool hold);
// A removed node leaves the hover-within state; one that still owes a report of leaving hears
// it through its handler, kept for that.
void hover_pruned(InputState& input, RequestState& requests, const types::Node& node);
// Whether hover state knows the key path at all.
bool hover_knows(const InputState& input, std::string_view key);
// The innermost exclusive-hover node under the pointer; the hover groups under it.
std::optional<std::uint32_t> hovered_alone(const InputState& input, const MotionState& motion,
                                           const LayoutState& layout, const PaintState& paint);
std::vector<std::string> shared_hovered(const InputState& input, const MotionState& motion,
                                        const LayoutState& layout, const PaintState& paint);
// The node's hover change; none when it neither shows nor tracks hover, or is leaving.
std::optional<hover::Flip> hover_flip(const WindowState& w, std::uint32_t i,
                                      const std::optional<std::string>& pressed,
                                      std::optional<std::uint32_t> alone,
                                      std::span<const std::string> groups);
// A showing or pending help tip stays away until its target changes.
void suppress_tip(InputState& input);
// Hands the keyboard to a region of the open playground.
void give_region(WindowState& w, playground_host::Region region);
// ---- The playground's key stages (runtime/requests/playground_keys.cpp) ----
// The region the focus puts the keyboard in, when the focus moved since last seen.
void sync_region(WindowState& w);
// Clears the focus (ring on) and gives the keyboard to the list.
void to_list(WindowState& w);
// The key path of the sidebar's filter field.
std::optional<std::string> key_path(std::span<const types::Node> list);
// The side column's focus targets, in tree order.
std::vector<std::string> playground_side(const InputState& input, const MotionState& motion,
                                         const LayoutState& layout);
// The open story takes typed text before the application's key function.
bool stage_first(WindowState& w);
// The playground's stage of key routing; none: the key goes on.
std::optional<bool> playground_keys(WindowState& w, const edit::keys::KeyEvent& event, bool repeat,
                                    el::tx::Tx& sink);
void move_pointer(WindowState& w, float x, float y, bool deliver);
// One finger's event at a window point, `t` seconds on the touch clock (runtime/touch_input).
void touch(WindowState& w, std::uint64_t id, touch_input::Phase phase, float x, float y, double t);
void pointer_leave(WindowState& w);
// The captured element's drag-out source gave something to carry: the platform's drag begins
// in place of the press; whether it did.
bool start_drag_out(WindowState& w);
// Ends the captured element's drag, cancelled; whether there was one.
bool cancel_drag(WindowState& w);
// The cursor shape for the pointer's place and the press.
cursor::Cursor cursor(const WindowState& w);
// Whether the focused element takes Return itself.
bool takes_return(const InputState& input, const LayoutState& layout, std::uint32_t i);
// Stages of key routing built beside it; each answers false (nothing found) until it lands:
// moves inside a focus group, the link holding the keyboard, select all and the context-menu
// key. `held_copy_text` is what a copy of the held selection writes.
bool link_key(WindowState& w, std::uint32_t i, el::tx::Tx& sink);
bool select_all_key(WindowState& w, el::tx::Tx& sink);
bool context_menu_key(const edit::keys::KeyEvent& event, el::tx::Tx& sink);
void capture(InputState& input, MotionState& motion, LayoutState& layout, PaintState& paint,
             std::uint32_t i, float x, float y, std::uint32_t clicks);
// What every press does first: the pointer is present, the hover hold ends, the focus ring and
// a help tip go.
void press_bookkeeping(InputState& input, MotionState& motion, LayoutState& layout, float x,
                       float y);
void press_input(WindowState& w, std::uint32_t j, float x, float y);
std::optional<std::uint32_t> focus_owner(const InputState& input, const MotionState& motion,
                                         const LayoutState& layout, std::uint32_t t);
// Some node from `t` up keeps the selection (or, unless `selection_only`, the focus) on press.
bool keeps_on_press(const InputState& input, const LayoutState& layout, std::uint32_t t,
                    bool selection_only);
const turn::Turn* turn_of(const PaintState& paint, std::uint32_t i);
// Stages of key routing.
bool element_keys(WindowState& w, std::uint32_t at, const edit::keys::KeyEvent& event,
                  el::tx::Tx& sink);
// The application's key function; `logged`: a key it takes is written to the event log.
bool app_key_taken(WindowState& w, const edit::keys::KeyEvent& event, el::tx::Tx& sink,
                   bool logged);
std::optional<bool> element_builtin(WindowState& w, std::uint32_t at, bool is_input,
                                    const edit::keys::KeyEvent& event, const Activation& when,
                                    el::tx::Tx& sink);
// The move inside the focused element's group the key makes; whether it moved.
bool group_move(WindowState& w, std::uint32_t i, const edit::keys::KeyEvent& event,
                const Activation& when, el::tx::Tx& sink);
bool selection_command(WindowState& w, const edit::keys::KeyEvent& event, el::tx::Tx& sink);
void dismiss_modal(WindowState& w, el::tx::Tx& sink);
// The observation's modifier flags become the current ones.
void record_modifiers(InputState& input, const physical_dispatch::Observation& observation);
// A physical Escape press cancelled the running drag.
bool escape_ends_drag(WindowState& w, const physical_dispatch::Observation& observation);
// A release that belongs to an input-method composition goes no further.
bool release_swallowed(WindowState& w);
bool page(WindowState& w, const edit::keys::KeyEvent& event);
quarl::Edges parent_clip(const LayoutState& layout, const PaintState& paint, std::uint32_t i);
// A press, a capture or a drag is in progress.
bool pointer_engaged(const InputState& input, const RequestState& requests);
// Whether the list wants another mounted window at its scroller's current offset.
bool wants_window(const WindowState& w, std::string_view list_key,
                  const el::virtual_list::VirtualList& list);
// Some virtual list wants another window.
bool some_list_wants_window(const WindowState& w);
// Queues a visible-rows report (first row, end row) for each list with a visible-rows handler
// whose visible rows changed since its last report, replacing a queued one; whether any was.
bool report_visible_rows(WindowState& w);
// Each list's `drawn_rows`: its rows whose last drawn boxes have height and meet the
// scroller's drawn band (none while the drawn boxes are not of this node list).
void note_drawn_rows(ScrollingState& scrolling, LayoutState& layout, PaintState& paint);

// ---- The motion step ----
// The part of a frame after the commit, the pipeline's motion, paint and report phases: the
// clock moves by dt times the time scale; the scene, growth and scrolling advance; fully exited
// nodes leave the list; the draw list is built; reports, rewind and text flights follow.
// `committed`: this frame committed. Whether the window keeps animating (`anim_sources` says
// why).
bool step_motion(WindowState& w, bool committed, double dt);
// Whether `next` may start while `current` runs: anything between frames, a phase within itself
// (another pass, another build), and a commit's phases within the latch or one another.
bool may_enter(FramePhase current, FramePhase next);
// The node or an ancestor has a moving track, or its growth, list or scroll state still moves.
bool node_still_moving(const ScrollingState& scrolling, const MotionState& motion,
                       const LayoutState& layout, std::uint32_t i);
// Rebuilds the node list without the nodes the scene no longer holds; every per-node map follows.
void prune_finished_exits(WindowState& w);
// The group fades that landed in this frame's motion events: their mark cleared, their
// group-rest track dropped.
void land_finished(MotionState& motion, LayoutState& layout,
                   std::span<const quarl_motion::store::MotionEvent> events);
// Moves scroll offsets so that kept nodes stay where they were drawn; how many moved.
int follow_keeps(ScrollingState& scrolling, MotionState& motion, LayoutState& layout,
                 PaintState& paint);
// Moves the scroller of a pending reveal so that its target shows below the stuck headers, or
// retargets its glide; whether the offset moved.
bool follow_reveal(ScrollingState& scrolling, MotionState& motion, LayoutState& layout,
                   PaintState& paint, const el::hold::Reveal& reveal);
// Drops keeps whose scroller settled, whose element has no scroller, or whose element was pushed
// more than 0.5 below its place in a scroller stuck to its end; and reveals whose scroller
// neither glides nor settles with their target inside it.
void finish_keeps(ScrollingState& scrolling, MotionState& motion, LayoutState& layout,
                  PaintState& paint);
// Some node of a scroller bearing `key`, or inside one, has a running frame or travel track or
// an unsettled growth.
bool scroller_settling(const MotionState& motion, const LayoutState& layout, std::string_view key);
// The nearest scroller above the node that scrolls vertically.
std::optional<std::uint32_t> vertical_scroller(const MotionState& motion, const LayoutState& layout,
                                               std::uint32_t i);
// The node's sticky setting, when it sticks; and the range within which it may stick on that
// edge's axis, with the scroller it sticks in (read from the build's range records).
// A keep naming the node as its stuck ancestor makes it a top sticky at the kept offset.
std::optional<el::sticky::Sticky> sticky_of(const ScrollingState& scrolling,
                                            const LayoutState& layout, std::uint32_t i);
sticky::Bounds sticky_frame_of(const ScrollingState& scrolling, const LayoutState& layout,
                               const PaintState& paint, std::uint32_t i,
                               el::sticky::StickyEdge edge);
// The edge fade a stuck node shows on `edge` as (length, position), device pixels: what `stop`
// inherits (its clip's soft edges for the first set; no second set is handed down here, so the
// second gives none), then each node below it down to `i` bringing its declared fades. Reads
// the build's tables: those nodes must be placed first.
std::pair<float, float> sticky_fade(const ScrollingState& scrolling, const MotionState& motion,
                                    const LayoutState& layout, const PaintState& paint,
                                    std::uint32_t i, std::uint32_t stop, sticky::Edge edge,
                                    sticky::FadeSet which);
// A keep names the node as its stuck ancestor.
bool sticky_kept(const ScrollingState& scrolling, const LayoutState& layout, std::uint32_t i);
// How far down from the scroller's drawn top its stuck headers reach (0 without any), or none
// when the target shows whole inside a stuck header.
std::optional<float> stuck_cover(const ScrollingState& scrolling, const MotionState& motion,
                                 const LayoutState& layout, const PaintState& paint,
                                 std::string_view scroller_key, std::string_view target_key);
// ---- Reconciliation with the previous frame (`nodes` still holds the old list) ----
// Old rows of dropped virtual keys and their descendants, and the ids the key map knows for
// those keys, leave at once with no exit and lose their growth tracks.
void unmount_dropped_rows(ScrollingState& scrolling, MotionState& motion, LayoutState& layout);
// Enters `list[i]` when it is not in the scene or is exiting there (`readmitted`: a virtual row
// coming back, taken back as it is); whether it entered. One that enters without its effect only
// because it is `unseen` is held in `unseen_held`.
bool enter_node(MotionState& motion, PaintState& paint, const std::vector<types::Node>& list,
                std::uint32_t i, bool snap_all, bool instant, bool unseen, bool readmitted);
// Whether `fresh[i]` lies outside the visible area (the window's visible part, widened by 32
// points, within the node's clip) both where the last build drew it and where it is placed now.
// A node new to the tree counts as drawn beside its nearest drawn ancestor, and as drawn nowhere
// without one. False while no build recorded where the old nodes were.
bool unseen_before_and_after(WindowState& w, std::span<const types::Node> fresh, std::uint32_t i);
// Every old node: a survivor hands its text-edit state to its new record (secure text
// concealed); one that left exits or is unmounted. The drew-nothing marks are computed only when
// some node left.
void retire_old_nodes(
    WindowState& w, std::vector<types::Node>& fresh,
    const std::unordered_map<std::uint64_t, std::uint32_t, quarl::FxHash>& fresh_index,
    bool snap_all, bool instant);
// Virtual-list states whose key path no node has, and travelling and held unseen entries whose
// node is gone.
void prune_exited(ScrollingState& scrolling, LayoutState& layout, PaintState& paint);
// Key-path entries whose id is neither laid out nor kept by a scroll, stack, growth or reveal
// state.
void prune_path_ids(ScrollingState& scrolling, MotionState& motion, LayoutState& layout);
// Catching up before the frame's actions.
void catch_up(ScrollingState& scrolling, MotionState& motion, LayoutState& layout, float dt);

// The facade's record, for the runtime's own code and the test driver.
class Runtime;
WindowState& state_of(Runtime& rt);
const WindowState& state_of(const Runtime& rt);

// "opacity", "frame", ..., "fill-color", ...; "custom" for every other id.
std::string_view property_name(quarl_motion::props::PropId prop);

}  // namespace quarl::runtime
