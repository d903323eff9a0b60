// Set-ups that hand the runtime a record of its own kind (a press, a pop-up request, a live
// subscription, a scroller's range): they name the records' types, so this header includes the
// runtime's state headers; tests that hand over none include quarl_test/drive.h alone.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clipboard/clipboard.h"
#include "el/tx.h"
#include "file_dialog/file_dialog.h"
#include "flight/text_flight.h"
#include "growth/group.h"
#include "growth/track.h"
#include "live/bound.h"
#include "live/source.h"
#include "playground_base/request.h"
#include "quarl_base/rc.h"
#include "quarl_motion/looping.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_test/drive.h"
#include "runtime/links/boxes.h"
#include "runtime/motion/flights.h"
#include "runtime/motion/tracks.h"
#include "runtime/paint/regions.h"
#include "runtime/state/action.h"
#include "runtime/state/app_state.h"
#include "runtime/state/help.h"
#include "runtime/state/input.h"
#include "runtime/state/input_click.h"
#include "runtime/state/interaction_spans.h"
#include "runtime/state/key_path.h"
#include "runtime/state/layout_read.h"
#include "runtime/state/motion.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/physical_dispatch.h"
#include "runtime/state/requests.h"
#include "runtime/state/scroll.h"
#include "runtime/state/scroll_x.h"
#include "runtime/state/turn.h"
#include "runtime/state/types.h"
#include "text/text_system.h"
#include "titlebar/caption.h"

namespace quarl::tooling::interaction {
class Tracker;
}
namespace quarl::popup_menu {
struct Request;
}
namespace quarl::runtime::paint_tracks {
class LastBuild;
}
namespace quarl::el::virtual_list {
class VirtualList;
}

namespace quarl_test::drive {

// ---- Input ----

// A press held on an element (the press capture), and whether the pointer is still over it.
void press(WindowState& rt, std::optional<quarl::runtime::InputState::Pressed> pressed);
void press_over(WindowState& rt, bool over);
// The press landed on a link of a text: (its key path, the link's index); none: on no link.
void press_link(WindowState& rt, std::optional<std::pair<std::string, std::uint64_t>> link);
// The handler input-method events go to while no text input has focus.
void ime_handler(WindowState& rt,
                 quarl::el::Closure<bool(quarl::states::States&, const quarl::edit::ime::Ime&,
                                         quarl::el::tx::Tx&)>
                     handler);
// The press that repeats on `key` at `due` seconds of the window's clock.
void press_repeat(WindowState& rt, std::string key, double due);
// The elements the pointer is within, as last reported to their handlers.
void within(WindowState& rt, const std::vector<std::string>& keys);
// A hover delay pending on `key`: its handler hears `hovered` at `due` seconds.
void hover_delay(WindowState& rt, std::string key, bool hovered, double due);
// The modifier keys held: shift, command, option, control, logo.
void modifiers_down(WindowState& rt, std::array<std::uint8_t, 5> down);
// A wheel gesture latched on a horizontal scroller, its axis decided and its handler taken.
void latch_wheel(WindowState& rt, quarl::runtime::types::NodeId scroller,
                 quarl::runtime::scroll_x::WheelAxis axis, std::optional<std::string> handler);
// Modifier keys are reported as events of their own; the ones held, by bit.
void modifier_events(WindowState& rt, bool on);
void modifiers_held(WindowState& rt, std::uint16_t bits);
// An input method composes; and the presses that went to its composition.
void composing(WindowState& rt, bool composing);
void composed_presses(WindowState& rt, std::uint32_t presses);
// The application's own key handler and its window-focus function.
void on_key(WindowState& rt,
            quarl::el::Closure<bool(quarl::states::States&, const quarl::edit::keys::KeyEvent&,
                                    quarl::el::tx::Tx&)>
                handler);
void on_window_focus(WindowState& rt, quarl::runtime::FocusFn focus);
// The part of the window's top its title bar takes, in points.
void titlebar_height(WindowState& rt, float height);
// The modal scope the last build found, and the nodes outside it (one flag per node).
void modal_scope(WindowState& rt, std::optional<std::uint32_t> scope);
void modal_blocked(WindowState& rt, std::vector<std::uint8_t> blocked);
// A removed element's hover handler, kept for its hover end.
void saved_hover(
    WindowState& rt, std::string key,
    quarl::el::Closure<void(quarl::states::States&, bool, quarl::el::tx::Tx&)> handler);
// What a drag carried over from its last step, in points.
void drag_carry(WindowState& rt, float carry);
// The key held down, for its release.
void held_key(WindowState& rt, std::optional<quarl::runtime::physical_dispatch::HeldKey> key);
// A click step pending in the text input `key`; the click state cleared (the last click and the
// drag forgotten); and the input a drag runs in.
void click_step(WindowState& rt, std::string key, quarl::runtime::input_click::Step step);
void clear_clicks(WindowState& rt);
void click_drag(WindowState& rt, std::optional<std::string> key);
// The pointer hovers nothing.
void unhover(WindowState& rt);
// A single-line field scrolled sideways by `offset` points (none: not scrolled).
void field_offset(WindowState& rt, std::string key, std::optional<float> offset);
// Hover stays where it is while layout moves under a still pointer.
void hold_hover(WindowState& rt, bool held);
// Shift is held as a selection is made with the pointer.
void hold_shift(WindowState& rt, bool held);

// The ends of a held selection; unset members stay as they are.
struct HeldEnds {
  std::optional<std::optional<std::string>> anchor;
  std::optional<std::string> anchor_text;
  std::optional<std::uint32_t> anchor_index;
  std::optional<std::optional<std::pair<std::string, std::string>>> focus;  // key path, text
  std::optional<std::uint32_t> focus_index;
};
void held_ends(WindowState& rt, const HeldEnds& ends);

// The actions input queued for the application's handlers: as they stand, taken (the queue left
// empty), dropped, and one more queued.
const std::vector<quarl::runtime::action::Queued>& queued_actions(const WindowState& rt);
std::vector<quarl::runtime::action::Queued> take_actions(WindowState& rt);
void drop_actions(WindowState& rt);
void queue_action(WindowState& rt, quarl::runtime::action::Action action);

// ---- Scrolling ----

// The node at `i` scrolls as its view declared, over a range the layout would give it; unset
// members stay as they are.
struct Scrolls {
  quarl::runtime::ScrollKind kind = quarl::runtime::ScrollKind::kOrdinary;
  std::optional<quarl::runtime::ScrollAxes> axes;
  std::optional<float> max_x;
  std::optional<float> max_y;
};
void scrolls(WindowState& rt, std::uint32_t i, const Scrolls& s);
// The reveals the frame was asked for, and one more.
void ask_reveals(WindowState& rt, std::vector<quarl::el::hold::Reveal> reveals);
void ask_reveal(WindowState& rt, quarl::el::hold::Reveal reveal);
// A scroller's offset and range, by node id; unset members stay as they are.
struct Scrolled {
  std::optional<double> offset_x, offset_y, max_x, max_y;
};
void scrolled(WindowState& rt, std::uint64_t id, const Scrolled& s);
// The scroll state of the scroller of node id `id`.
void scroll_state(WindowState& rt, std::uint64_t id, quarl::runtime::types::ScrollState state);
// The scroller of node id `id` loses its scroll state; and every scroller does.
void forget_scroll(WindowState& rt, std::uint64_t id);
// The keys of the virtual lists' mounted rows, a virtual list's state by its key path, and a
// stack's state by node id, each as a commit left them.
void virtual_keys(WindowState& rt, std::vector<std::string> keys);
void virtual_list(WindowState& rt, const std::string& key);
void stack_state(WindowState& rt, std::uint64_t id);
// Scroll time carried over from the last step, in seconds.
void scroll_carry(WindowState& rt, float seconds);
// The settling frames left to the scroller of node id `id`, and a stack's step measure.
void scroll_settle(WindowState& rt, std::uint64_t id, std::uint8_t frames);
void step_measure(WindowState& rt, std::uint64_t id, float measure);
// Every scroller loses its scroll state.
void forget_scrolls(WindowState& rt);
// The wheel gesture latched on a scroller: when it began and ended, and its count.
const quarl::runtime::scroll_x::WheelLock& wheel_lock(const WindowState& rt);

// ---- Requests ----

// Links open through `opener`; and whether the runtime opens them at all (else it records them).
void link_opener(WindowState& rt, quarl::open_url::Opener opener);
void opens_links(WindowState& rt, bool opens);
// The window's title as the application set it, and the host having applied it.
void title(WindowState& rt, std::string title);
void title_applied(WindowState& rt);
// The title the window starts from, as its host gives it (not a change).
void start_title(WindowState& rt, std::string_view title);
void title_changed(WindowState& rt);
// The application asked for the window to be minimized.
void ask_minimize(WindowState& rt);
// The title-bar set the application declared, and a tooling chrome a frame before stored.
void titlebar_set(WindowState& rt, const quarl::titlebar::TitlebarSet& set);
void stored_chrome(WindowState& rt, const std::optional<quarl::tooling::Chrome>& chrome);
// A pop-up menu the application asked for, queued behind those before it.
void ask_popup(WindowState& rt, quarl::popup_menu::Request request);
// A drag out of the window that pointer routing left pending, and the drags not yet ended.
void pending_drag_out(WindowState& rt, quarl::drag_out::Pending pending);
void open_drags(WindowState& rt, std::uint32_t open);
// The frame follows a timer poll the runtime ran alone, resting, at this moment.
void timer_resting(WindowState& rt);
// The frame follows a resting timer poll at `at` seconds of the window's clock (none: it follows
// none).
void timer_resting_at(WindowState& rt, std::optional<double> at);
// The window frame the host is to move the window to, latched until the host takes it.
void latch_window_frame(WindowState& rt,
                        std::optional<quarl::runtime::RequestState::WindowFrameRequest> frame);
// A frame the application's timer is due to draw at `due` seconds of the window's clock.
void timer_frame_due(WindowState& rt, std::optional<double> due);
// The last timer step ran at `at` seconds.
void timer_stepped(WindowState& rt, double at);
// An action a frame held back for the next one.
void defer_action(WindowState& rt, quarl::runtime::action::Action action);
// The frame must paint again, though nothing committed.
void ask_repaint(WindowState& rt);
// The list drag outcomes arrive in, as the window host hands it over, and an outcome in it.
void hear_drag_outcomes(WindowState& rt);
void drag_outcome(WindowState& rt, std::string key, quarl::drag_out::DragOutcome outcome);
// The clipboard the window reads and writes.
void clipboard(WindowState& rt, std::shared_ptr<quarl::clipboard::Memory> board);
// A clipboard read of `id` not answered yet, and the ids the next flush asks the platform for.
void await_clipboard(
    WindowState& rt, std::uint64_t id,
    std::move_only_function<void(quarl::states::States&,
                                 quarl::clipboard::content::ClipboardContent, quarl::el::tx::Tx&)>
        answer);
void clipboard_reads_pending(WindowState& rt, std::vector<std::uint64_t> ids);
// The write the next flush hands the platform's clipboard (none: nothing to write).
void clipboard_write(WindowState& rt, std::optional<quarl::clipboard::ClipboardWrite> write);
// A copy the last frame left pending: its text and its (byte range, text) pieces.
void pending_copy(WindowState& rt, std::string text,
                  std::vector<std::pair<std::array<std::uint32_t, 2>, std::string>> pieces);
// The strongest window request the frames so far held (close, stronger, ...).
void window_request(WindowState& rt, std::optional<quarl::el::tx::WindowRequest> request);
// An overlay window: it opens no file dialogs.
void overlay(WindowState& rt, bool overlay);
// The file dialog the window shows, and a dialog's answer awaited by `id`.
void showing_file_dialog(WindowState& rt, std::optional<quarl::file_dialog::Pending> dialog);
void await_file_dialog(WindowState& rt, std::uint64_t id, quarl::file_dialog::Callback answer);
const std::optional<quarl::file_dialog::Pending>& file_dialog(const WindowState& rt);
// The window frame latched for the host, until it takes it.
const std::optional<quarl::runtime::RequestState::WindowFrameRequest>& window_frame(
    const WindowState& rt);

// ---- Paint ----

// The hit list the last paint left, hand-made, and an entry drawn above it.
void hit_list(WindowState& rt, std::vector<quarl::runtime::paint::HitEntry> entries);
void add_hit(WindowState& rt, quarl::runtime::paint::HitEntry entry);
// The turned layers the last paint drew, and the node at `i` drawn in the layer `turn` (1-based).
void turns(WindowState& rt, const std::vector<quarl::runtime::turn::Turn>& turns);
void in_turn(WindowState& rt, std::uint32_t i, std::uint32_t turn);
// The tip help shows or is about to, the look the application gave tips and whether the
// platform shows them itself; unset members stay as they are.
struct Help {
  std::optional<quarl::runtime::help::Kind> kind;
  std::optional<std::optional<quarl::runtime::help::Tip>> shown;
  std::optional<std::optional<quarl::runtime::help::Look>> look;
  std::optional<bool> native;
};
void help(WindowState& rt, const Help& h);
// Layout moves this frame (hover holds while it does).
void layout_moves(WindowState& rt, bool moving);

// What the last build painted (a flag per node) and how it drew each node.
void painted(WindowState& rt, std::vector<std::uint8_t> painted);
void drawn(WindowState& rt, std::vector<quarl::runtime::PaintRecord> drawn);
// Nodes that drew nothing retire from the build (their presence unseen).
void retire_unseen(WindowState& rt, bool on);
// Sticky candidates and nodes asking for a layer of their own paint in layers.
void sticky_layers(WindowState& rt, bool on);
void own_layers(WindowState& rt, bool on);
// Nodes travelling to their laid place (from a rectangle), all of them, or one more.
void travelling(WindowState& rt,
                std::vector<std::pair<quarl::runtime::types::NodeId, Rect>> travellers);
void travels(WindowState& rt, quarl::runtime::types::NodeId id, Rect from = {});
// The node at `i` drawn by the last build with its top at `y`.
void drawn_top(WindowState& rt, std::uint32_t i, float y);
// A node held back from presenting until it has been seen.
void unseen_held(WindowState& rt, quarl::runtime::types::NodeId id);
// The node at `i` drawn at `opacity` by the last build.
void drawn_opacity(WindowState& rt, std::uint32_t i, float opacity);
// The node at `i` drawn at `scale` by the last build.
void drawn_scale(WindowState& rt, std::uint32_t i, float scale);
// The instances the last build drew dropped: the next paint's stand alone.
void forget_instances(WindowState& rt);
// The image atlas's page `page` uploaded: nothing of it waits to be copied.
void image_page_uploaded(WindowState& rt, std::size_t page);
// The last build scaled by a quarter octave or more, and left the pixel snapper's glides moving.
void scale_settle(WindowState& rt, bool on);
void glides_unsettled(WindowState& rt, bool on);
// The drawn boxes forgotten: the next build fills them again.
void forget_drawn_boxes(WindowState& rt);

// The node at `i` as the last build drew it (else as it was laid out), and its links' boxes there,
// in window points, in link order.
Rect drawn_box(const WindowState& rt, std::uint32_t i);
std::vector<quarl::runtime::links::LinkBox> drawn_link_boxes(const WindowState& rt,
                                                             std::uint32_t i);

// ---- Layout ----

// The nodes the exiting cache holds as exiting (a flag per node), for the current list.
void exiting(WindowState& rt, std::vector<std::uint8_t> flags);
// The exiting cache left from another node list than the current one.
void stale_exiting(WindowState& rt);

// One more commit counted, as an apply counts it.
void count_commit(WindowState& rt);
// A relayout was marked for the next size change.
void mark_relayout(WindowState& rt);
// Commits in a row that read the layout.
void read_commit_streak(WindowState& rt, std::uint32_t commits);
// The text layout record of node id `id`: its entries and the text's length in bytes.
void text_record(WindowState& rt, std::uint64_t id, std::vector<std::uint64_t> entries,
                 std::size_t length);
// The title caption the window draws.
void caption(WindowState& rt, const quarl::titlebar::caption::State& caption);

// The layout reads the last frame saw, each with the box it saw.
void layout_reads(WindowState& rt, std::vector<quarl::runtime::layout_read::LayoutRead> reads);

// Every node found by its key path, as a commit indexes them; and one key path found at `id`.
void index_keys(WindowState& rt);
void index_key(WindowState& rt, quarl::runtime::types::KeyPath path,
               quarl::runtime::types::NodeId id);
// Every node found by its id, as a commit indexes them.
void index_ids(WindowState& rt);
// The node list indexed anew and the motion records sized to it, as a commit that changed the
// list leaves them.
void reindex(WindowState& rt);
// The text nodes by id: (node id, index).
void text_nodes(WindowState& rt, const std::vector<std::pair<std::uint64_t, std::uint32_t>>& nodes);
// The memo of id `id` flattened to the nodes from `start`, `len` of them.
void memo_span(WindowState& rt, std::uint64_t id, std::size_t start, std::size_t len);
// The scene slots apply hints for the nodes, by index.
void slot_hints(WindowState& rt, std::vector<std::uint32_t> slots);

// ---- Motion ----

// Nodes whose entrance restarts this frame (from their rectangle), and nodes whose aspect
// changed.
void entering_restarts(WindowState& rt,
                       std::vector<std::pair<quarl::runtime::types::NodeId, Rect>> restarts);
void aspect_changed(WindowState& rt, std::vector<quarl::runtime::types::NodeId> ids);
// The rows of a growth group, by the list's node id.
void growth_rows(WindowState& rt, std::uint64_t list,
                 std::vector<quarl::runtime::types::NodeId> rows);
// Nodes held where they landed; and every hold let go.
void hold_landing(WindowState& rt, quarl::runtime::types::NodeId id);
void release_landings(WindowState& rt);
// The loop of node id `id`.
void loop(WindowState& rt, std::uint64_t id, const quarl_motion::looping::LoopTrack& track);
// Motion owed to the next step, in seconds.
void pending_motion(WindowState& rt, double seconds);
// The word reveal of the text of node id `id`, whole.
void reveal_state(WindowState& rt, std::uint64_t id, quarl::runtime::types::RevealState reveal);
// The word reveal of the text of node id `id`: (byte offset, reveal time) per word.
void reveal_words(WindowState& rt, std::uint64_t id,
                  std::vector<std::pair<std::uint32_t, double>> words);
// A growth track of node id `id`, at rest.
void growth_track(WindowState& rt, std::uint64_t id);
// The node at `i` fades each new word of its text in over `seconds`.
void reveal_fade(WindowState& rt, std::uint32_t i, float seconds);
// Loops hold still (a frame of their own is pending).
void hold_loops(WindowState& rt, bool held);
// The key of a growth group's row, by the row's node id.
void growth_row_key(WindowState& rt, std::uint64_t row, std::string key);
// A hand-made node appended with its motion record and inserted into the scene as `in` says, the
// list reindexed; its index. And the node at `i` gone from the list with its motion record, as
// the next commit leaves it (not reindexed).
std::uint32_t append_node(WindowState& rt, Node n, quarl_motion::scene::Insertion in,
                          quarl::runtime::NodeMotion motion);
void drop_node(WindowState& rt, std::uint32_t i);
// A scroller's state, a growing row's track and a list's growth group, by node id and made when
// missing, for the test to set as the motion step would have left them.
quarl::runtime::types::ScrollState& hand_scroll(WindowState& rt, std::uint64_t id);
// The motion scene, as the frames left it; and for the test to insert, remove and animate nodes
// as apply and the motion step would.
const quarl_motion::scene::Scene& scene(const WindowState& rt);
quarl_motion::scene::Scene& hand_scene(WindowState& rt);
// The node list's generation moves on, as a commit that changed the list leaves it.
void new_node_generation(WindowState& rt);
// The motion record of the node at `i`, for the test to shape as its view would have declared it.
quarl::runtime::NodeMotion& hand_motion(WindowState& rt, std::uint32_t i);
// The launches under way, for the test to feed them drawn offsets as paint would.
quarl::runtime::flights::Launches& hand_launches(WindowState& rt);
// The order the last build drew nodes in, whose look-ups move its search hint.
quarl::runtime::paint_tracks::LastBuild& hand_last_build(WindowState& rt);
// The virtual list at the key path, for the test to set as a commit would have left it.
quarl::el::virtual_list::VirtualList& hand_virtual_list(WindowState& rt, std::string_view key);
// A memo entry held at `key`, as a build of it would have left one.
void memo_entry(WindowState& rt, std::string_view key);
// The memo cache at generation `generation`.
void memo_generation(WindowState& rt, std::uint64_t generation);
// The headless video clock steps to a frame at `at` seconds.
void video_frame(WindowState& rt, double at);
quarl::growth::GrowTrack& hand_growth(WindowState& rt, std::uint64_t id);
quarl::growth::GrowthGroup& hand_growth_group(WindowState& rt, std::uint64_t id);
// A touch scroll of the scroller `node` along `axis`, the finger on the screen or lifted; and the
// finger lifting.
void touch_hold(WindowState& rt, quarl::runtime::types::NodeId node,
                quarl::runtime::scroll_x::Axis axis, bool finger_down);
void lift_finger(WindowState& rt);
// Launches the application asked for: all of them, or one more.
void launch_requests(WindowState& rt, std::vector<quarl::runtime::flights::LaunchRequest> requests);
void ask_launch(WindowState& rt, quarl::runtime::flights::LaunchRequest request);
// A node in the air at `rect`, as a flight left it.
void airborne(WindowState& rt, quarl::runtime::types::NodeId id, Rect rect);
// Something was painted since the last commit.
void painted_since_commit(WindowState& rt, bool painted);
// The screen clip the node of id `id` was painted under, in device pixels.
void paint_clip(WindowState& rt, std::uint64_t id, quarl::render::Edges clip);
// The text system the window lays text out with.
void text_system(WindowState& rt, std::unique_ptr<quarl::text::TextSystem> text);
// The tooling's warnings are collected.
void collect_warnings(WindowState& rt);
// A text flight under way, and every flight landed.
void text_flight(WindowState& rt, quarl::flight::TextFlight flight);
void end_text_flights(WindowState& rt);
// A node launched on its travel, as the launch left it.
void launched(WindowState& rt, quarl::runtime::flights::Launched launched);

// ---- The playground ----

// A request the installed playground takes at its next apply; its apply over the application's
// state at `now` (true: the state changed); the requests it holds.
void ask_playground(WindowState& rt, quarl::playground::Request request);
bool apply_playground(WindowState& rt, double now);
const std::vector<quarl::playground::Request>& playground_requests(const WindowState& rt);

// ---- Live values ----

// The node at `i` bound to live sources, as its view declared.
void bind_live(WindowState& rt, std::uint32_t i, quarl::Rc<std::vector<quarl::live::Bound>> bound);
// A live source's subscription the window holds, made on the window's wake.
void subscribe_live(WindowState& rt, std::shared_ptr<quarl::live::Subscription> s);
const std::shared_ptr<quarl::live::Wake>& live_wake(const WindowState& rt);
// The wake live sources raise, in place of the window's own.
void use_live_wake(WindowState& rt, std::shared_ptr<quarl::live::Wake> wake);
// A blend still ran at the last latch: the next frame latches again.
void live_pending(WindowState& rt);
// Whether a published value wakes the window to latch it.
void arm_wake(WindowState& rt, bool armed);

// ---- Tooling ----

// Tracing on: the frames log what handlers traced.
void trace(WindowState& rt);
// The timing gate decided (none: not yet), and the stretches of the node list the last commit
// reused.
void timing_gate(WindowState& rt, std::optional<bool> open);
void reused_ranges(WindowState& rt, std::vector<quarl::runtime::interaction_spans::Reused> ranges);
// The rewind tape records the last `window` seconds in at most `budget` bytes.
void record_rewind(WindowState& rt, double window, std::uint64_t budget);
// The accessibility tree forgotten: the next read builds it anew.
void forget_a11y_tree(WindowState& rt);
// Interactions timed by `tracker`.
void time_interactions(WindowState& rt,
                       std::unique_ptr<quarl::tooling::interaction::Tracker> tracker);
// Interactions no longer timed: the tracker taken out.
std::unique_ptr<quarl::tooling::interaction::Tracker> stop_timing(WindowState& rt);

}  // namespace quarl_test::drive
