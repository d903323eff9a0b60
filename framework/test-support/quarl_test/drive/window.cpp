// The window, its settings, its clocks, its nodes and its focus, as tests set them up and read
// them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarl_test/drive.h"
#include "quarl_test/drive/record.h"
#include "runtime/commit/system_text.h"
#include "runtime/input/routing.h"
#include "runtime/pipeline/motion_step.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl_test::drive {

// Gives tests direct reads and writes of a window's runtime state: the functions that take a
// window go through state_of to a field and read or assign it there. A setter changes its own
// field and leaves related ones alone, so a test that needs a relayout, a fresh index or a dirty
// window asks for that separately. Stepping motion, looking a node up by key, finding the focus
// root and measuring text call the runtime's own code instead, and see whatever state the setters
// left.
WindowState& of(quarl::runtime::Runtime& runtime) { return quarl::runtime::state_of(runtime); }
const WindowState& of(const quarl::runtime::Runtime& runtime) {
  return quarl::runtime::state_of(runtime);
}

void window(WindowState& runtime, const Window& w) {
  WindowState& r = state_of(runtime);
  put(r.layout.viewport, w.viewport);
  put(r.layout.scale, w.scale);
  put(r.layout.fits_content, w.fits_content);
  put(r.layout.animated_fitting, w.animated_fitting);
  // Assigned only when given, so a Window without a content height leaves the value the layout
  // already holds.
  if (w.content_height) r.layout.content_height = *w.content_height;
  put(r.layout.visible_height, w.visible_height);
  put(r.layout.visible_offset_y, w.visible_offset_y);
  put(r.paint.transparent, w.transparent);
  if (w.focused) r.input.window_focused = *w.focused;
}
std::array<float, 2> viewport(const WindowState& rt) { return state_of(rt).layout.viewport; }
float scale(const WindowState& rt) { return state_of(rt).layout.scale; }

// Neither the dirty flag nor the relayout request is raised here; mark_dirty and ask_relayout do
// that.
void settings(WindowState& runtime, const Settings& s) {
  WindowState& r = state_of(runtime);
  put(r.paint.dark, s.dark);
  put(r.motion.reduced_motion, s.reduced_motion);
  put(r.input.full_keyboard_access, s.full_keyboard_access);
  put(r.layout.blend_mode, s.blend_mode);
  put(r.paint.gpu_springs, s.gpu_springs);
  put(r.paint.materials_available, s.materials_available);
  put(r.motion.time_scale, s.time_scale);
  put(r.layout.caption.mode, s.caption);
  put(r.scroll_bar_host.paging, s.scroll_bars_paging);
  put(r.scroll_bar_host.overlay, s.scroll_bars_overlay);
  put(r.scroll_bar_host.automatic, s.scroll_bars_automatic);
  put(r.motion.system_accent, s.accent);
  put(r.paint.system_colours, s.system_colours);
  put(r.scrolling.slack_spring, s.slack_spring);
  put(r.paint.srgb_blend, s.srgb_blend);
}
bool reduced_motion(const WindowState& rt) { return state_of(rt).motion.reduced_motion; }
std::uint64_t scroll_bar_host_id(const WindowState& rt) { return state_of(rt).scroll_bar_host.id; }

void mark_dirty(WindowState& rt, bool dirty) { state_of(rt).dirty = dirty; }
bool dirty(const WindowState& rt) { return state_of(rt).dirty; }
void ask_relayout(WindowState& rt, bool asked) { state_of(rt).layout.needs_relayout = asked; }
bool needs_relayout(const WindowState& rt) { return state_of(rt).layout.needs_relayout; }
void keys_steady(WindowState& rt, bool steady) { state_of(rt).layout.keys_steady = steady; }
// This can only raise the flag, whereas ask_relayout and keys_steady can also clear theirs.
void reads_moved(WindowState& rt) { state_of(rt).layout.layout_reads_moved = true; }
void set_clock(WindowState& rt, double now) { state_of(rt).motion.now = now; }
// Moves this clock alone: from 2.0, advancing by 0.5 gives 2.5 while motion_clock stays where it
// was. A test that needs both clocks in step advances each.
void advance_clock(WindowState& rt, double seconds) { state_of(rt).motion.now += seconds; }
double clock(const WindowState& rt) { return state_of(rt).motion.now; }
void set_motion_clock(WindowState& rt, double at) { state_of(rt).motion.motion_clock = at; }
void advance_motion_clock(WindowState& rt, double seconds) {
  state_of(rt).motion.motion_clock += seconds;
}
// Passing no time point clears the start.
void start_frame_clock(WindowState& rt, std::optional<std::chrono::steady_clock::time_point> at) {
  state_of(rt).motion.clock_start = at;
}
void motion_deadline(WindowState& rt, std::optional<std::pair<double, double>> deadline) {
  state_of(rt).motion.motion_deadline = deadline;
}
void ask_settle(WindowState& rt, bool asked) { state_of(rt).layout.settle_request = asked; }
double motion_clock(const WindowState& rt) { return state_of(rt).motion.motion_clock; }
std::uint64_t commits(const WindowState& rt) { return state_of(rt).layout.commit_count; }
std::uint64_t layout_runs(const WindowState& rt) { return state_of(rt).layout.engine_runs; }
// Runs the runtime's real step. `reduced` is handed on as given, so the reduced_motion stored by
// settings is not consulted here: a test that wants the two to agree passes reduced_motion(rt).
void step_motion(WindowState& rt, bool reduced, double seconds) {
  quarl::runtime::step_motion(state_of(rt), reduced, seconds);
}

// A reference into the live layout, not a snapshot: after hand_nodes it shows the new list.
const std::vector<Node>& nodes(const WindowState& rt) { return state_of(rt).layout.nodes; }
const std::vector<Node>& previous_nodes(const WindowState& rt) {
  return state_of(rt).layout.prev_nodes;
}
// Resolved by the runtime's own routing from the layout and the motion state together, so a list
// handed in without matching motion records may not resolve as a committed one would.
std::optional<std::uint32_t> node(const WindowState& rt, std::string_view key) {
  return quarl::runtime::routing::node(state_of(rt).layout, state_of(rt).motion, key);
}
std::size_t ids_indexed(const WindowState& rt) { return state_of(rt).layout.index_of_id.size(); }
// Replaces the list alone. The id index, the previous nodes and the motion records still describe
// the old one, so ids_indexed keeps its earlier count until something such as reindex runs.
// References taken from hand_node end with the old list.
void hand_nodes(WindowState& rt, std::vector<Node> nodes) {
  state_of(rt).layout.nodes = std::move(nodes);
}
// An index past the end throws std::out_of_range rather than reading beyond the list.
Node& hand_node(WindowState& rt, std::uint32_t i) { return state_of(rt).layout.nodes.at(i); }
float text_width(const Node& n) {
  return quarl::runtime::text_layout::SystemText::metrics(n.text_layout).full_width;
}
std::size_t line_count(const Node& n) {
  return quarl::runtime::text_layout::SystemText::line_count(n.text_layout);
}

// The window's own transaction by reference, so what a test writes to it stays in the requests.
quarl::el::tx::Tx& frame_tx(WindowState& rt) { return state_of(rt).requests.tx; }

void app_state(WindowState& rt, quarl::runtime::AppState state) {
  state_of(rt).state = std::move(state);
}
void on_poll(WindowState& rt, quarl::runtime::Poll poll) {
  state_of(rt).requests.poll = std::move(poll);
}
void no_poll(WindowState& rt) { state_of(rt).requests.poll.reset(); }
// The window takes ownership. window_focus_root reads the playground state too, so install it
// before asking for the root.
void playground(WindowState& rt, std::unique_ptr<quarl::runtime::playground_host::Playground> p) {
  state_of(rt).playground.browser = std::move(p);
}

std::optional<std::string> focus(const WindowState& rt) { return state_of(rt).input.focus; }
void focus_on(WindowState& rt, std::optional<std::string> path) {
  state_of(rt).input.focus = std::move(path);
}
// Records a request and leaves the current focus alone: after focus_on "a" and ask_focus "b",
// focus still returns "a" until the runtime acts on the request.
void ask_focus(WindowState& rt, std::optional<std::string> path) {
  state_of(rt).input.requested_focus = std::move(path);
}
void focus_look(WindowState& runtime, const FocusLook& look) {
  WindowState& r = state_of(runtime);
  put(r.input.focus_ring, look.ring);
  put(r.input.hover_focus, look.follows_hover);
  // Without a link in `look`, the focused link stays as it was.
  if (look.link) r.input.focused_link = *look.link;
}

void point_at(WindowState& rt, std::optional<std::array<float, 2>> at) {
  state_of(rt).input.pointer = at;
}
// Sets the hovered element by key with no hit test, and leaves the pointer from point_at
// unchanged; a test that needs both to agree sets both.
void hover(WindowState& rt, std::string key, std::array<float, 2> at) {
  state_of(rt).input.hovered = quarl::runtime::InputState::Hovered{std::move(key), at};
}
void log_input(WindowState& rt, bool on) { state_of(rt).tooling.log_input = on; }
// Empties the entries but leaves logging switched as log_input set it.
void clear_event_log(WindowState& rt) { state_of(rt).tooling.event_log.clear(); }

std::optional<std::uint32_t> window_focus_root(const WindowState& rt) {
  return quarl::runtime::window_focus_root(state_of(rt).layout, state_of(rt).playground);
}

// Adds behind the keeps already asked for, while ask_keeps replaces them: with two held, ask_keep
// makes three, and ask_keeps with a single one leaves one.
void ask_keep(WindowState& rt, quarl::el::hold::Keep keep) {
  state_of(rt).scrolling.keeps.push_back(std::move(keep));
}
void ask_keeps(WindowState& rt, std::vector<quarl::el::hold::Keep> keeps) {
  state_of(rt).scrolling.keeps = std::move(keeps);
}
void drop_keeps(WindowState& rt) { state_of(rt).scrolling.keeps.clear(); }
void layer_order(WindowState& rt, std::vector<std::uint64_t> ids) {
  state_of(rt).paint.layer_order = std::move(ids);
}
// Puts the reasons back to their default value; the count that commits reads is not reset.
void clear_commit_reasons(WindowState& rt) { state_of(rt).tooling.commit_reasons = {}; }

}  // namespace quarl_test::drive
