// The set-ups that hand the runtime records of its own kind.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "el/tx.h"
#include "el/virtual_list.h"
#include "file_dialog/file_dialog.h"
#include "growth/group.h"
#include "pixels/image_atlas.h"
#include "popup_menu/popup_menu.h"
#include "quarl_test/drive/record.h"
#include "quarl_test/drive_records.h"
#include "rewind/rewind.h"
#include "runtime/links/links.h"
#include "runtime/selection/selection.h"
#include "runtime/state/a11y_tree.h"
#include "runtime/state/apply_scratch.h"
#include "runtime/state/inherit.h"
#include "runtime/state/memo.h"
#include "runtime/state/paint_records.h"
#include "runtime/state/pixel_snap.h"
#include "runtime/state/playground.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/scroll.h"
#include "runtime/state/stack.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "tooling/interaction.h"

namespace quarl_test::drive {

// Puts the runtime's records into the state a test needs, without the input, layout or paint work
// that would otherwise lead there. Most functions write one field through state_of and do no
// follow-up work, so tables derived from the nodes stay as they were until the test calls
// index_keys, index_ids or reindex. Nodes therefore come first, then their indexes, then whatever
// refers to a node by position. Some calls replace a list and others append to it, and the hand_
// functions return mutable references for edits that have no function of their own.
void press(WindowState& rt, std::optional<quarl::runtime::InputState::Pressed> pressed) {
  state_of(rt).input.pressed = std::move(pressed);
}
void press_over(WindowState& rt, bool over) { state_of(rt).input.press_flags.over = over; }
void press_link(WindowState& rt, std::optional<std::pair<std::string, std::uint64_t>> link) {
  state_of(rt).input.pressed_link = std::move(link);
}
void ime_handler(WindowState& rt,
                 quarl::el::Closure<bool(quarl::states::States&, const quarl::edit::ime::Ime&,
                                         quarl::el::tx::Tx&)>
                     handler) {
  state_of(rt).input.ime_target.handler = std::move(handler);
}
// Only one repeat is held at a time: emplace destroys an earlier key and due time and builds the
// new pair in its place.
void press_repeat(WindowState& rt, std::string key, double due) {
  state_of(rt).input.press_repeat.emplace(std::move(key), due);
}
void within(WindowState& runtime, const std::vector<std::string>& keys) {
  WindowState& r = state_of(runtime);
  // Both lists get the same keys, so nothing is left to report: what the pointer is within and
  // what was last reported agree.
  r.input.within_keys = r.input.within_reported = keys;
}
// Appends without looking for the key, so a second delay for the same key stands beside the first.
void hover_delay(WindowState& rt, std::string key, bool hovered, double due) {
  state_of(rt).input.hover_delays.emplace_back(std::move(key), hovered, due);
}
void modifiers_down(WindowState& rt, std::array<std::uint8_t, 5> down) {
  state_of(rt).input.modifiers = down;
}
// Sets the three latch fields together. An empty handler clears a key left by an earlier latch, as
// the optional is assigned whole.
void latch_wheel(WindowState& runtime, quarl::runtime::types::NodeId scroller,
                 quarl::runtime::scroll_x::WheelAxis axis, std::optional<std::string> handler) {
  auto& lock = state_of(runtime).scrolling.wheel_lock;
  lock.latched = scroller;
  lock.axis = axis;
  lock.handler_key = std::move(handler);
}
// Changes only the switch; the held bits stay as modifiers_held last set them.
void modifier_events(WindowState& rt, bool on) { state_of(rt).input.held_modifiers.enabled = on; }
void modifiers_held(WindowState& rt, std::uint16_t bits) {
  state_of(rt).input.held_modifiers.held = bits;
}
void composing(WindowState& rt, bool composing) {
  state_of(rt).input.ime_target.composing = composing;
}
void composed_presses(WindowState& rt, std::uint32_t presses) {
  state_of(rt).input.composed_presses = presses;
}
void on_key(WindowState& rt,
            quarl::el::Closure<bool(quarl::states::States&, const quarl::edit::keys::KeyEvent&,
                                    quarl::el::tx::Tx&)>
                handler) {
  state_of(rt).input.app_key = std::move(handler);
}
void on_window_focus(WindowState& rt, quarl::runtime::FocusFn focus) {
  state_of(rt).input.focus_fn = std::move(focus);
}
void titlebar_height(WindowState& rt, float height) {
  state_of(rt).requests.titlebar.height = height;
}
// Sets the scope alone. The blocked flags are not worked out from it, so a test that needs them
// passes them to modal_blocked.
void modal_scope(WindowState& rt, std::optional<std::uint32_t> scope) {
  state_of(rt).input.modal_index = scope;
}
void modal_blocked(WindowState& rt, std::vector<std::uint8_t> blocked) {
  state_of(rt).input.modal_blocked = std::move(blocked);
}
void saved_hover(
    WindowState& rt, std::string key,
    quarl::el::Closure<void(quarl::states::States&, bool, quarl::el::tx::Tx&)> handler) {
  state_of(rt).input.saved_hover_handlers.emplace_back(std::move(key), std::move(handler));
}
void drag_carry(WindowState& rt, float carry) { state_of(rt).input.drag_carry = carry; }
void held_key(WindowState& rt, std::optional<quarl::runtime::physical_dispatch::HeldKey> key) {
  state_of(rt).input.held_key = std::move(key);
}
// Adds to the pending steps in call order; clear_clicks is the way back to a fresh click state.
void click_step(WindowState& rt, std::string key, quarl::runtime::input_click::Step step) {
  state_of(rt).input.input_click.pending.emplace_back(std::move(key), step);
}
void clear_clicks(WindowState& rt) { state_of(rt).input.input_click.clear(); }
void click_drag(WindowState& rt, std::optional<std::string> key) {
  state_of(rt).input.input_click.drag = std::move(key);
}
void unhover(WindowState& rt) { state_of(rt).input.hovered.reset(); }
// No offset removes the entry, which differs from an offset of zero: passing 0 leaves the key
// stored with 0, passing nothing leaves no key.
void field_offset(WindowState& rt, std::string key, std::optional<float> offset) {
  auto& offsets = state_of(rt).input.offsets;
  if (offset)
    offsets[std::move(key)] = *offset;
  else
    offsets.erase(key);
}
void hold_hover(WindowState& rt, bool held) { state_of(rt).input.hover_hold = held; }
void hold_shift(WindowState& rt, bool held) { state_of(rt).input.held.shift = held; }

// Ends that are unset keep their values, so one end can move alone: with anchor_index 2 and
// focus_index 5, passing only focus_index 8 leaves 2 and 8.
void held_ends(WindowState& rt, const HeldEnds& ends) {
  auto& held = state_of(rt).input.held;
  put(held.anchor, ends.anchor);
  put(held.anchor_text, ends.anchor_text);
  put(held.anchor_index, ends.anchor_index);
  put(held.focus, ends.focus);
  put(held.focus_index, ends.focus_index);
}

// The kind is always written, even when the set-up names nothing else, while the axes and limits
// are written only if set. per_node must already reach index i.
void scrolls(WindowState& runtime, std::uint32_t i, const Scrolls& s) {
  WindowState& r = state_of(runtime);
  r.motion.per_node[i].scroll = s.kind;
  if (s.axes) r.motion.per_node[i].axes = *s.axes;
  // Returns before the subscript below, which would otherwise give the node a scroll record that
  // the test never asked for.
  if (!s.max_x && !s.max_y) return;
  // Scroll records are keyed by the node's id and not its position: the node at index 2 with id 40
  // uses scrolls[40].
  auto& scroll = r.scrolling.scrolls[r.layout.nodes[i].id.value];
  put(scroll.max_x, s.max_x);
  put(scroll.max_y, s.max_y);
}
void ask_reveals(WindowState& rt, std::vector<quarl::el::hold::Reveal> reveals) {
  state_of(rt).scrolling.reveals = std::move(reveals);
}
// Creates the record if the id has none, even when s sets nothing. Fields left unset keep their
// values, whereas scroll_state replaces the whole record.
void scrolled(WindowState& rt, std::uint64_t id, const Scrolled& s) {
  auto& scroll = state_of(rt).scrolling.scrolls[id];
  put(scroll.offset_x, s.offset_x);
  put(scroll.offset_y, s.offset_y);
  put(scroll.max_x, s.max_x);
  put(scroll.max_y, s.max_y);
}
void scroll_state(WindowState& rt, std::uint64_t id, quarl::runtime::types::ScrollState state) {
  state_of(rt).scrolling.scrolls[id] = std::move(state);
}
void ask_reveal(WindowState& rt, quarl::el::hold::Reveal reveal) {
  state_of(rt).scrolling.reveals.push_back(std::move(reveal));
}
void virtual_keys(WindowState& rt, std::vector<std::string> keys) {
  auto& mounted = state_of(rt).scrolling.virtual_keys;
  mounted.clear();
  for (std::string& k : keys) mounted.insert(std::move(k));
}
// The bare subscript is the whole effect: it makes a default list under a new key and leaves an
// existing list alone. stack_state and growth_track work the same way.
void virtual_list(WindowState& rt, const std::string& key) {
  state_of(rt).scrolling.virtual_lists[key];
}
void stack_state(WindowState& rt, std::uint64_t id) { state_of(rt).scrolling.stacks[id]; }
void scroll_carry(WindowState& rt, float seconds) {
  state_of(rt).scrolling.scroll_time_carry = seconds;
}
void scroll_settle(WindowState& rt, std::uint64_t id, std::uint8_t frames) {
  state_of(rt).scrolling.scrolls[id].settle = frames;
}
void step_measure(WindowState& rt, std::uint64_t id, float measure) {
  state_of(rt).scrolling.stacks[id].step_measure = measure;
}
// Removes the record rather than resetting its fields, so the next scrolled or hand_scroll for
// this id starts from a default one.
void forget_scroll(WindowState& rt, std::uint64_t id) { state_of(rt).scrolling.scrolls.erase(id); }
void forget_scrolls(WindowState& rt) { state_of(rt).scrolling.scrolls.clear(); }

void link_opener(WindowState& rt, quarl::open_url::Opener opener) {
  state_of(rt).requests.link_opener = std::move(opener);
}
void opens_links(WindowState& rt, bool opens) { state_of(rt).requests.opens_links = opens; }
// Sets the text without raising the changed flag, so title_pending() keeps its answer. Call
// title_changed as well to make the title pending.
void title(WindowState& rt, std::string title) {
  state_of(rt).requests.title.title = std::move(title);
}
void title_applied(WindowState& rt) { state_of(rt).requests.title.changed = false; }
void title_changed(WindowState& rt) { state_of(rt).requests.title.changed = true; }
void ask_minimize(WindowState& rt) { state_of(rt).requests.minimize = true; }
void titlebar_set(WindowState& rt, const quarl::titlebar::TitlebarSet& set) {
  state_of(rt).requests.titlebar_set = set;
}
void stored_chrome(WindowState& rt, const std::optional<quarl::tooling::Chrome>& chrome) {
  state_of(rt).requests.chrome = chrome;
}
void ask_popup(WindowState& rt, quarl::popup_menu::Request request) {
  state_of(rt).requests.popup_requests.push_back(std::move(request));
}
void pending_drag_out(WindowState& rt, quarl::drag_out::Pending pending) {
  state_of(rt).requests.drag_out = std::move(pending);
}
void open_drags(WindowState& rt, std::uint32_t open) { state_of(rt).requests.open_drags = open; }
// Rests the timer at the window's current motion time, so set that clock first. timer_resting_at
// takes any other time, or none to clear it.
void timer_resting(WindowState& runtime) {
  WindowState& r = state_of(runtime);
  r.requests.timer_wake.resting = r.motion.now;
}
void timer_resting_at(WindowState& rt, std::optional<double> at) {
  state_of(rt).requests.timer_wake.resting = at;
}
void latch_window_frame(WindowState& rt,
                        std::optional<quarl::runtime::RequestState::WindowFrameRequest> frame) {
  state_of(rt).requests.window_frame = frame;
}
void timer_frame_due(WindowState& rt, std::optional<double> due) {
  state_of(rt).requests.timer_frame_due = due;
}
void timer_stepped(WindowState& rt, double at) { state_of(rt).requests.timer_wake.stepped = at; }
void defer_action(WindowState& rt, quarl::runtime::action::Action action) {
  state_of(rt).requests.deferred_actions.actions.push_back({std::move(action), std::nullopt});
}
void ask_repaint(WindowState& rt) { state_of(rt).paint.repaint = true; }
// Must run before drag_outcome, which appends through this pointer. Each call starts a new empty
// list, and outcomes recorded earlier are no longer in the record.
void hear_drag_outcomes(WindowState& rt) {
  state_of(rt).requests.drag_outcomes =
      quarl::make_rc<std::vector<std::pair<std::string, quarl::drag_out::DragOutcome>>>();
}
void drag_outcome(WindowState& rt, std::string key, quarl::drag_out::DragOutcome outcome) {
  state_of(rt).requests.drag_outcomes->emplace_back(std::move(key), outcome);
}
// Ownership is shared, so a test can keep its own pointer to the board and look at it after the
// window has used it.
void clipboard(WindowState& rt, std::shared_ptr<quarl::clipboard::Memory> board) {
  state_of(rt).requests.clipboard_memory = std::move(board);
}

void hit_list(WindowState& rt, std::vector<quarl::runtime::paint::HitEntry> entries) {
  state_of(rt).paint.hit_list = std::move(entries);
}
void add_hit(WindowState& rt, quarl::runtime::paint::HitEntry entry) {
  state_of(rt).paint.hit_list.push_back(entry);
}
// Keep the count within what the list already has room for if a held reference must survive, since
// growing a vector may move its storage.
void turns(WindowState& rt, const std::vector<quarl::runtime::turn::Turn>& turns) {
  // In place, as the painter rewrites them: a reference to a turn reads the new one.
  state_of(rt).paint.turns.assign(turns.begin(), turns.end());
}
void in_turn(WindowState& runtime, std::uint32_t i, std::uint32_t turn) {
  WindowState& r = state_of(runtime);
  // Makes one entry per node, so any i below the node count is valid. When the size already
  // matches, resizing changes nothing and turns set by earlier calls are kept.
  r.paint.inherited.resize(r.layout.nodes.size());
  r.paint.inherited[i].turn = turn;
}
// Only the parts set in h are written, so one aspect of the help can change while the rest of its
// state stands.
void help(WindowState& runtime, const Help& h) {
  auto& help = state_of(runtime).input.help;
  put(help.kind, h.kind);
  put(help.shown, h.shown);
  put(help.look, h.look);
  put(help.native, h.native);
}
void layout_moves(WindowState& rt, bool moving) { state_of(rt).motion.layout_moving = moving; }
void painted(WindowState& rt, std::vector<std::uint8_t> painted) {
  state_of(rt).paint.painted = std::move(painted);
}
void drawn(WindowState& rt, std::vector<quarl::runtime::PaintRecord> drawn) {
  state_of(rt).paint.drawn = std::move(drawn);
}
void retire_unseen(WindowState& rt, bool on) { state_of(rt).motion.unseen_presence = on; }
void sticky_layers(WindowState& rt, bool on) { state_of(rt).paint.sticky_layering = on; }
void own_layers(WindowState& rt, bool on) { state_of(rt).paint.own_layers = on; }
// Replaces the whole list, where travels adds one traveller to it.
void travelling(WindowState& rt,
                std::vector<std::pair<quarl::runtime::types::NodeId, Rect>> travellers) {
  state_of(rt).paint.travelling = std::move(travellers);
}
void travels(WindowState& rt, quarl::runtime::types::NodeId id, Rect from) {
  state_of(rt).paint.travelling.emplace_back(id, from);
}
// Changes y alone. The box must exist already, because at() throws for an index past the end, as
// it would after forget_drawn_boxes.
void drawn_top(WindowState& rt, std::uint32_t i, float y) {
  state_of(rt).paint.drawn_boxes.at(i).y = y;
}
void unseen_held(WindowState& rt, quarl::runtime::types::NodeId id) {
  state_of(rt).paint.unseen_held.push_back(id);
}
// Needs a drawn record at i, which drawn() can supply; the record's other fields are left alone.
// drawn_scale follows the same rule.
void drawn_opacity(WindowState& rt, std::uint32_t i, float opacity) {
  state_of(rt).paint.drawn.at(i).opacity = opacity;
}
void drawn_scale(WindowState& rt, std::uint32_t i, float scale) {
  state_of(rt).paint.drawn.at(i).scale = scale;
}
void forget_instances(WindowState& rt) { state_of(rt).paint.instances.clear(); }
// Clears only the page's dirty mark, as though its pixels had been sent; the page itself stays.
// The page index must exist.
void image_page_uploaded(WindowState& rt, std::size_t page) {
  state_of(rt).paint.images.pages().at(page).dirty.reset();
}
// Asks the runtime's own drawn_box, which weighs layout and paint together, instead of reading
// paint.drawn_boxes directly.
Rect drawn_box(const WindowState& rt, std::uint32_t i) {
  return quarl::runtime::drawn_box(state_of(rt).layout, state_of(rt).paint, i);
}
std::vector<quarl::runtime::links::LinkBox> drawn_link_boxes(const WindowState& runtime,
                                                             std::uint32_t i) {
  const WindowState& r = state_of(runtime);
  const Rect d = quarl::runtime::drawn_box(r.layout, r.paint, i);
  // Turns the box from origin and size into left, top, right and bottom: x 10, y 20, w 100, h 30
  // becomes 10, 20, 110, 50.
  return quarl::runtime::link_boxes(r.layout, r.paint, i, {d.x, d.y, d.x + d.w, d.y + d.h});
}
void scale_settle(WindowState& rt, bool on) { state_of(rt).paint.scale_settle = on; }
void glides_unsettled(WindowState& rt, bool on) { state_of(rt).paint.glides.unsettled = on; }
void forget_drawn_boxes(WindowState& rt) { state_of(rt).paint.drawn_boxes.clear(); }

void exiting(WindowState& runtime, std::vector<std::uint8_t> flags) {
  WindowState& r = state_of(runtime);
  // The stamp ties the flags to the present generation, so call this after the nodes are in place
  // and after any new_node_generation.
  r.layout.exiting_cache.generation = r.layout.node_generation;
  r.layout.exiting_cache.bytes = std::move(flags);
}
void stale_exiting(WindowState& runtime) {
  WindowState& r = state_of(runtime);
  // One ahead of the current generation, so the two differ: at 7 the cache says 8. A later
  // new_node_generation would bring them level again, so make that call first.
  r.layout.exiting_cache.generation = r.layout.node_generation + 1;
}
// Headless::commit reads this count, so one call on a fresh window is enough for its next commit
// to treat the keys as steady when the app has not changed.
void count_commit(WindowState& rt) { ++state_of(rt).layout.commit_count; }
void mark_relayout(WindowState& rt) { state_of(rt).layout.relayout_mark = true; }
void read_commit_streak(WindowState& rt, std::uint32_t commits) {
  state_of(rt).layout.read_commit_streak = commits;
}
// The length is stored as given and not derived from the entries, so the two have to be passed in
// agreement.
void text_record(WindowState& rt, std::uint64_t id, std::vector<std::uint64_t> entries,
                 std::size_t length) {
  state_of(rt).layout.text_records[id] = {std::move(entries), length};
}
void caption(WindowState& rt, const quarl::titlebar::caption::State& caption) {
  state_of(rt).layout.caption = caption;
}
void layout_reads(WindowState& rt, std::vector<quarl::runtime::layout_read::LayoutRead> reads) {
  state_of(rt).layout.layout_seen.reads = std::move(reads);
}

// Adds or overwrites without clearing, so paths of nodes that are gone stay in the map. If two
// nodes share a path, the later one wins.
void index_keys(WindowState& runtime) {
  WindowState& r = state_of(runtime);
  for (const Node& n : r.layout.nodes) r.layout.index_of_key[n.path] = n.id;
}
void index_key(WindowState& rt, quarl::runtime::types::KeyPath path,
               quarl::runtime::types::NodeId id) {
  state_of(rt).layout.index_of_key[std::move(path)] = id;
}
// Maps each id to its position: ids 40 and 41 at the front give 40 to 0 and 41 to 1. Run it again
// after drop_node, which shifts positions, and note that old ids are not removed.
void index_ids(WindowState& runtime) {
  WindowState& r = state_of(runtime);
  for (std::uint32_t i = 0; i < r.layout.nodes.size(); ++i)
    r.layout.index_of_id[r.layout.nodes[i].id.value] = i;
}
// Runs the runtime's reindex over motion and layout together, since per-node motion has to line up
// with the nodes.
void reindex(WindowState& runtime) {
  WindowState& r = state_of(runtime);
  quarl::runtime::reindex(r.motion, r.layout);
}
void text_nodes(WindowState& rt,
                const std::vector<std::pair<std::uint64_t, std::uint32_t>>& nodes) {
  auto& index = state_of(rt).layout.text_index;
  // Cleared first, so the index holds exactly the pairs passed in, unlike index_keys and
  // index_ids, which add to what is there.
  index.clear();
  for (const auto& [id, i] : nodes) index[id] = i;
}
// Makes the flattened record if the id has none, and otherwise changes only where its span starts
// and how long it is.
void memo_span(WindowState& rt, std::uint64_t id, std::size_t start, std::size_t len) {
  auto& flat = state_of(rt).layout.memo.flattened[id];
  flat.start = start;
  flat.len = len;
}
void slot_hints(WindowState& rt, std::vector<std::uint32_t> slots) {
  state_of(rt).layout.apply_scratch.slots = std::move(slots);
}

void entering_restarts(WindowState& rt,
                       std::vector<std::pair<quarl::runtime::types::NodeId, Rect>> restarts) {
  state_of(rt).motion.entering_restarts = std::move(restarts);
}
void aspect_changed(WindowState& rt, std::vector<quarl::runtime::types::NodeId> ids) {
  state_of(rt).motion.aspect_changed = std::move(ids);
}
// Makes the group if the list has none; in an existing group only the rows are replaced.
void growth_rows(WindowState& rt, std::uint64_t list,
                 std::vector<quarl::runtime::types::NodeId> rows) {
  state_of(rt).motion.growth_groups[list].rows = std::move(rows);
}
// Holds add up over calls until release_landings drops them together.
void hold_landing(WindowState& rt, quarl::runtime::types::NodeId id) {
  state_of(rt).motion.landing_holds.insert(id);
}
void release_landings(WindowState& rt) { state_of(rt).motion.landing_holds.clear(); }
// emplace does not overwrite: if the id already has a loop, that loop stays and the new track is
// ignored.
void loop(WindowState& rt, std::uint64_t id, const quarl_motion::looping::LoopTrack& track) {
  state_of(rt).motion.loops.emplace(id, track);
}
void pending_motion(WindowState& rt, double seconds) {
  state_of(rt).motion.pending_motion_dt = seconds;
}
// Replaces the words and keeps the rest of the reveal state, making a default state if there is
// none. reveal_state overwrites all of it.
void reveal_words(WindowState& rt, std::uint64_t id,
                  std::vector<std::pair<std::uint32_t, double>> words) {
  state_of(rt).motion.reveal_states[id].words = std::move(words);
}
void reveal_state(WindowState& rt, std::uint64_t id, quarl::runtime::types::RevealState reveal) {
  state_of(rt).motion.reveal_states[id] = std::move(reveal);
}
void growth_track(WindowState& rt, std::uint64_t id) { state_of(rt).motion.growths[id]; }
void reveal_fade(WindowState& rt, std::uint32_t i, float seconds) {
  state_of(rt).motion.per_node.at(i).reveal = seconds;
}
void hold_loops(WindowState& rt, bool held) { state_of(rt).motion.loops_held = held; }
void growth_row_key(WindowState& rt, std::uint64_t row, std::string key) {
  state_of(rt).motion.growth_row_keys[row] = std::move(key);
}
std::uint32_t append_node(WindowState& runtime, Node n, quarl_motion::scene::Insertion in,
                          quarl::runtime::NodeMotion motion) {
  WindowState& r = state_of(runtime);
  // The scene takes the id first, while n still holds it; the next line moves n into the node
  // list.
  r.motion.scene.insert(n.id, in, false);
  r.layout.nodes.push_back(std::move(n));
  // Must come between adding the node and writing its motion: it brings per_node level with the
  // nodes, so that back() below is the new node's slot and not its neighbour's.
  quarl::runtime::reindex(r.motion, r.layout);
  r.motion.per_node.back() = std::move(motion);
  // The new node is last, so its index is the count less one: added to three nodes, it gets 3.
  // Dropping an earlier node makes this index out of date.
  return static_cast<std::uint32_t>(r.layout.nodes.size() - 1);
}
// Erases from both lists at the same position to keep them paired. Nodes after i move down by one,
// so dropping 1 of 4 makes the old 2 the new 1; the scene and the index maps are not touched here.
void drop_node(WindowState& runtime, std::uint32_t i) {
  WindowState& r = state_of(runtime);
  r.layout.nodes.erase(r.layout.nodes.begin() + i);
  r.motion.per_node.erase(r.motion.per_node.begin() + i);
}
// Creates a default record when the id has none, so a mistyped id gives a fresh record and no
// error. hand_growth and hand_growth_group do the same.
quarl::runtime::types::ScrollState& hand_scroll(WindowState& rt, std::uint64_t id) {
  return state_of(rt).scrolling.scrolls[id];
}
quarl::growth::GrowTrack& hand_growth(WindowState& rt, std::uint64_t id) {
  return state_of(rt).motion.growths[id];
}
quarl::growth::GrowthGroup& hand_growth_group(WindowState& rt, std::uint64_t id) {
  return state_of(rt).motion.growth_groups[id];
}
void touch_hold(WindowState& rt, quarl::runtime::types::NodeId node,
                quarl::runtime::scroll_x::Axis axis, bool finger_down) {
  state_of(rt).scrolling.touch_hold = {node, axis, finger_down};
}
// Ends the touch but leaves the node and axis set by touch_hold in place, so the hold can still be
// read after the finger is up.
void lift_finger(WindowState& rt) { state_of(rt).scrolling.touch_hold.finger_down = false; }
void launch_requests(WindowState& rt,
                     std::vector<quarl::runtime::flights::LaunchRequest> requests) {
  state_of(rt).motion.launches.requests = std::move(requests);
}
void ask_launch(WindowState& rt, quarl::runtime::flights::LaunchRequest request) {
  state_of(rt).motion.launches.requests.push_back(std::move(request));
}
void airborne(WindowState& rt, quarl::runtime::types::NodeId id, Rect rect) {
  state_of(rt).motion.in_air.emplace_back(id, rect);
}
void painted_since_commit(WindowState& rt, bool painted) {
  state_of(rt).paint.painted_since_commit = painted;
}
// Makes a paint record for the id if needed and sets its clip only.
void paint_clip(WindowState& rt, std::uint64_t id, quarl::render::Edges clip) {
  state_of(rt).paint.records[id].clip = clip;
}
// The window takes ownership and the text system it held before is destroyed, so pointers from the
// reading text_system must be fetched again.
void text_system(WindowState& rt, std::unique_ptr<quarl::text::TextSystem> text) {
  state_of(rt).layout.text = std::move(text);
}
// Turns collecting on with an empty list. Calling it again drops what was gathered so far.
void collect_warnings(WindowState& rt) { state_of(rt).tooling.warnings.emplace(); }
void text_flight(WindowState& rt, quarl::flight::TextFlight flight) {
  state_of(rt).motion.text_flights.push_back(std::move(flight));
}
void end_text_flights(WindowState& rt) { state_of(rt).motion.text_flights.clear(); }
void launched(WindowState& rt, quarl::runtime::flights::Launched launched) {
  state_of(rt).motion.launches.launched.push_back(launched);
}

void bind_live(WindowState& rt, std::uint32_t i, quarl::Rc<std::vector<quarl::live::Bound>> bound) {
  // The node at i must exist. The write goes through make_mut, since cold sits behind a handle and
  // is not written directly.
  state_of(rt).layout.nodes.at(i).cold.make_mut().live = std::move(bound);
}
// Stores the callback with its id and nothing more; clipboard_reads_pending sets the pending ids
// separately. The function type is move-only, so the caller gives the answer away.
void await_clipboard(
    WindowState& rt, std::uint64_t id,
    std::move_only_function<void(quarl::states::States&,
                                 quarl::clipboard::content::ClipboardContent, quarl::el::tx::Tx&)>
        answer) {
  state_of(rt).requests.clipboard_reads.emplace_back(id, std::move(answer));
}
void clipboard_reads_pending(WindowState& rt, std::vector<std::uint64_t> ids) {
  state_of(rt).requests.clipboard_pending.read_ids = std::move(ids);
}
void clipboard_write(WindowState& rt, std::optional<quarl::clipboard::ClipboardWrite> write) {
  state_of(rt).requests.clipboard_pending.write = std::move(write);
}
// Each piece pairs two numbers with its own string. A copy already pending is replaced, not added
// to.
void pending_copy(WindowState& rt, std::string text,
                  std::vector<std::pair<std::array<std::uint32_t, 2>, std::string>> pieces) {
  state_of(rt).requests.pending_copy.emplace(std::move(text), std::move(pieces));
}
void window_request(WindowState& rt, std::optional<quarl::el::tx::WindowRequest> request) {
  state_of(rt).requests.window_request = request;
}
void overlay(WindowState& rt, bool overlay) { state_of(rt).requests.overlay = overlay; }
void showing_file_dialog(WindowState& rt, std::optional<quarl::file_dialog::Pending> dialog) {
  state_of(rt).requests.file_dialog = std::move(dialog);
}
// Queues a reply under its id. It does not mark a dialog as showing, which is what
// showing_file_dialog does.
void await_file_dialog(WindowState& rt, std::uint64_t id, quarl::file_dialog::Callback answer) {
  state_of(rt).requests.file_dialog_replies.emplace_back(id, std::move(answer));
}

// Needs a browser in the window, such as the one script_playground installs, as the pointer is
// used directly. The request waits in the queue until apply_playground.
void ask_playground(WindowState& rt, quarl::playground::Request request) {
  state_of(rt).playground.browser->requests().push_back(std::move(request));
}
// With a ScriptedPlayground, the result is true if any request was queued, and the queue is empty
// afterwards, so a second call in a row returns false.
bool apply_playground(WindowState& runtime, double now) {
  WindowState& r = state_of(runtime);
  return r.playground.browser->apply(r.state, now);
}
const std::vector<quarl::playground::Request>& playground_requests(const WindowState& rt) {
  return state_of(rt).playground.browser->requests();
}

void subscribe_live(WindowState& rt, std::shared_ptr<quarl::live::Subscription> s) {
  state_of(rt).motion.live_subscriptions.push_back(std::move(s));
}
const std::shared_ptr<quarl::live::Wake>& live_wake(const WindowState& rt) {
  return state_of(rt).motion.live_wake;
}
// Replaces the window's shared wake, while other holders of the old one keep it alive; pass a
// pointer the test also keeps to see the same wake from both sides.
void use_live_wake(WindowState& rt, std::shared_ptr<quarl::live::Wake> wake) {
  state_of(rt).motion.live_wake = std::move(wake);
}
void live_pending(WindowState& rt) { state_of(rt).motion.live_pending = true; }
void arm_wake(WindowState& rt, bool armed) { state_of(rt).motion.wake_armed = armed; }

// Turns tracing on with no names yet; a repeated call starts over from empty.
void trace(WindowState& rt) { state_of(rt).tooling.trace_names.emplace(); }
// Three settings: open, closed, or unset when no value is passed.
void timing_gate(WindowState& rt, std::optional<bool> open) {
  state_of(rt).tooling.timing_gate = open;
}
void reused_ranges(WindowState& rt, std::vector<quarl::runtime::interaction_spans::Reused> ranges) {
  state_of(rt).tooling.reuse_ranges = std::move(ranges);
}
// Builds a new tape from the window and budget, discarding any tape already being recorded.
void record_rewind(WindowState& rt, double window, std::uint64_t budget) {
  state_of(rt).tooling.rewind_tape.emplace(window, budget);
}
void forget_a11y_tree(WindowState& rt) { state_of(rt).tooling.a11y_tree.reset(); }
// Takes ownership of the tracker, and a null pointer leaves the window without one. stop_timing is
// the reverse and gives it back.
void time_interactions(WindowState& rt,
                       std::unique_ptr<quarl::tooling::interaction::Tracker> tracker) {
  state_of(rt).tooling.interaction = std::move(tracker);
}

}  // namespace quarl_test::drive
