// The events a host hears, handed to the runtime.
#include "runtime/runtime.h"

#include <algorithm>
#include <utility>

#include "clipboard/clipboard.h"
#include "cursor/cursor.h"
#include "drag_out/drag_out.h"
#include "edit/keys.h"
#include "edit/text_edit.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "erased_state/states.h"
#include "file_dialog/file_dialog.h"
#include "live/source.h"
#include "platform/help.h"
#include "popup_menu/popup_menu.h"
#include "runtime/input/action.h"
#include "runtime/input/physical_dispatch.h"
#include "runtime/paint/help.h"
#include "runtime/pipeline/viewport.h"
#include "runtime/state/types.h"
#include "runtime/window_state.h"

namespace quarl::runtime {

// Carries a host's pointer, wheel, key, touch, file-drag and viewport events into the window
// state, and hands back what the host polls for. Many calls act at once through WindowState, while
// key repeats, key releases, physical keys, input-method text and pastes are pushed onto
// requests.actions and take effect only when that queue is worked through, in the order they were
// pushed. The pointer calls share input.pressed: which button holds the press decides what a
// primary release does. The take calls empty what they return, so a second call in a row gets
// nothing.
void Runtime::window_focus(bool focused) { state_->window_focus(focused); }
void Runtime::move_pointer(float x, float y, bool deliver) { state_->move_pointer(x, y, deliver); }
void Runtime::pointer_leave() { state_->pointer_leave(); }
void Runtime::pointer_down(float x, float y) { state_->pointer_down(x, y); }
void Runtime::pointer_up(float x, float y) { state_->pointer_up(x, y); }
void Runtime::release_capture(float x, float y) { state_->release_capture(x, y); }
// A press or drag that still has the pointer must outlive its leaving the window, so in that case
// the leave is only noted. With nothing engaged the pointer is dropped first and the hover
// refreshed after it, so that the refresh works from the state without a pointer.
void Runtime::pointer_left() {
  if (state_->pointer_engaged()) {
    // Honoured when the capture ends; the wheel gesture ends now.
    state_->wheel_lost();
    state_->input.press_flags.left_while_pressed = true;
    return;
  }
  state_->pointer_leave();
  state_->refresh_hover_within();
}
void Runtime::cancel_pointer() { state_->cancel_pointer(); }
// A primary release must not end a press that another button holds, so it then only updates the
// stored pointer position. With a primary press, or with no press at all, it goes to
// release_capture.
void Runtime::primary_up(float x, float y) {
  if (other_button_pressed())
    state_->input.pointer = std::array<float, 2>{x, y};
  else
    state_->release_capture(x, y);
}
void Runtime::secondary_down(float x, float y) { state_->secondary_down(x, y); }
void Runtime::secondary_up(float x, float y) { state_->secondary_up(x, y); }
void Runtime::button_down(Button button, std::uint16_t code, float x, float y) {
  state_->button_down(button, code, x, y);
}
void Runtime::button_up(Button button, std::uint16_t code, float x, float y) {
  state_->button_up(button, code, x, y);
}

void Runtime::wheel_event(const el::handler_set::WheelEvent& event) { state_->wheel_event(event); }
// One scroll step without a gesture around it. A step with a horizontal part goes out as a wheel
// event carrying both deltas: dx 2 and dy -3 give the delta {2, -3}. A purely vertical step
// becomes an event only where some element listens for the wheel; otherwise dy -3 goes to the
// plain vertical wheel call.
void Runtime::scroll_step(float x, float y, float dx, float dy) {
  el::handler_set::WheelEvent e;
  e.point = {x, y};
  e.phase = 1;
  if (dx != 0) {
    e.delta = {dx, dy};
    return state_->wheel_event(e);
  }
  // The search covers the whole layout, not just what lies under the point, so one visible wheel
  // handler anywhere switches vertical steps to events. Hidden nodes do not count, and gestures is
  // tested before on_wheel because a node may have none.
  const bool handled = std::ranges::any_of(state_->layout.nodes, [](const types::Node& n) {
    return !n.hidden && n.handlers->gestures && n.handlers->gestures->on_wheel;
  });
  if (!handled) return state_->wheel(x, y, dy);
  // Only the event path drops an empty step; without a wheel handler a dy of 0 has already gone to
  // the plain wheel call above.
  if (dy == 0) return;
  e.delta = {0, dy};
  state_->wheel_event(e);
}
void Runtime::magnify_event(const el::handler_set::GestureEvent& event) {
  state_->magnify_event(event);
}
void Runtime::rotate_event(const el::handler_set::GestureEvent& event) {
  state_->rotate_event(event);
}
void Runtime::smart_magnify(float x, float y) { state_->smart_magnify(x, y); }
void Runtime::fling(float x, float y, float vy) { state_->fling(x, y, vy); }
void Runtime::fling_xy(float x, float y, float vx, float vy) { state_->fling_xy(x, y, vx, vy); }
void Runtime::wheel(float x, float y, float dy) { state_->wheel(x, y, dy); }
void Runtime::wheel_began() { state_->wheel_began(); }
void Runtime::wheel_ended() { state_->wheel_ended(); }

void Runtime::queue_key(const edit::keys::KeyEvent& event, bool to_stage) {
  state_->queue_key(event, to_stage);
}
void Runtime::key_repeat(const edit::keys::KeyEvent& event) {
  state_->requests.actions.push(action::kind::Key{event, true, false});
}
void Runtime::queue_key_up(const edit::keys::KeyEvent& event) {
  state_->requests.actions.push(action::kind::KeyUp{event});
}
void Runtime::physical_key(const physical_dispatch::Observation& observation,
                           std::optional<physical_dispatch::Fallback> fallback) {
  state_->requests.actions.push(action::kind::Physical{std::move(fallback), observation});
}
void Runtime::observe_mods(const physical_dispatch::Observation& observation) {
  state_->observe_mods(observation);
}
bool Runtime::physical_then(const physical_dispatch::Observation& observation,
                            std::optional<edit::keys::KeyEvent> event, std::optional<char32_t> base,
                            std::optional<physical_dispatch::Unhandled> unhandled) {
  return state_->physical_then(observation, std::move(event), base, std::move(unhandled));
}
bool Runtime::physical_observation(const physical_dispatch::Observation& observation) {
  return state_->physical_observation(observation);
}
void Runtime::physical_input(const physical_dispatch::Observation& observation) {
  state_->physical_input(observation);
}
bool Runtime::key_up(edit::keys::KeyEvent event) { return state_->key_up(std::move(event)); }
// Queued actions or a dirty window can still change which elements listen, so the answer is yes
// until they are settled. After that the laid-out nodes decide, and a node without focus data is
// passed over.
bool Runtime::key_releases_wanted() const {
  if (!state_->requests.actions.empty() || state_->dirty) return true;
  return std::ranges::any_of(state_->layout.nodes,
                             [](const types::Node& n) { return n.focus && n.focus->on_key_up; });
}
void Runtime::ime(edit::ime::Ime ime) {
  state_->requests.actions.push(action::kind::Ime{std::move(ime)});
}
bool Runtime::accepts_paste() const { return state_->accepts_paste(); }

void Runtime::touch(std::uint64_t finger, touch_input::Phase phase, float x, float y, double t) {
  state_->touch(finger, phase, x, y, t);
}
bool Runtime::touching() const { return state_->input.touch_state.has_value(); }

void Runtime::titlebar_drag_started(float x, float y) {
  state_->requests.titlebar.press_region(state_->motion.now, x, y,
                                         state_->input.double_click_interval);
  // The reset has to follow press_region: an outcome left by this press or an earlier one would
  // otherwise be returned by the next take_titlebar_press.
  state_->requests.titlebar.press_outcome.reset();
}
void Runtime::set_titlebar_band(float height) { state_->requests.titlebar.height = height; }
std::optional<bool> Runtime::take_titlebar_press() {
  return std::exchange(state_->requests.titlebar.press_outcome, std::nullopt);
}
// The whole pending entry leaves the slot, but only its start is returned; the rest of it is
// discarded here.
std::optional<drag_out::DragOutStart> Runtime::take_drag_out() {
  std::optional<drag_out::Pending> pending = std::exchange(state_->requests.drag_out, std::nullopt);
  if (!pending) return std::nullopt;
  return std::move(pending->start);
}
Rc<std::vector<std::pair<std::string, drag_out::DragOutcome>>> Runtime::drag_outcomes() const {
  return state_->requests.drag_outcomes;
}

// False when no input has the focus. An input without an edit binding, or a window without
// application state, answers from the edit held by the input itself.
bool Runtime::secure_focus() {
  const auto f = state_->focused_input();
  if (!f) return false;
  // The application's model when bound.
  if (!f->input->on_edit || !state_->state.has_value()) return f->input->edit.secure;
  // The binding is called anew for each query, so the answer follows the application's current
  // state rather than the edit kept with the input.
  states::States st = state_->handler_states();
  return f->input->on_edit(st).secure;
}
// Needs both a caret and a focused input, so a caret rectangle that remains after the focus has
// gone is not reported. The array holds x, y, width and height.
std::optional<std::array<float, 4>> Runtime::composition_area() const {
  if (!state_->input.caret || !state_->focused_input()) return std::nullopt;
  const auto& r = state_->input.caret->second;
  return std::array<float, 4>{r.x, r.y, r.w, r.h};
}
cursor::Cursor Runtime::cursor() const { return state_->cursor(); }
// Regions may be stored while native tips are off; the list is then empty all the same.
std::vector<platform::macos::help::Tip> Runtime::native_tips() const {
  if (!state_->input.help.native) return {};
  return state_->input.help.native_regions;
}
bool Runtime::cancel_drag() { return state_->cancel_drag(); }
bool Runtime::press_cancelled() const {
  return state_->input.pressed && state_->input.pressed->cancelled;
}
// False when nothing is pressed, which is why primary_up still reaches release_capture without a
// press.
bool Runtime::other_button_pressed() const {
  return state_->input.pressed && state_->input.pressed->button != Button::Primary;
}
void Runtime::paste(clipboard::content::ClipboardContent content) {
  state_->requests.actions.push(action::kind::Paste{std::move(content), std::nullopt});
}

void Runtime::drag_files(std::vector<std::string> paths, std::optional<std::array<float, 2>> at) {
  state_->drag_files(std::move(paths), at);
}
bool Runtime::drag_files_to(std::optional<std::array<float, 2>> at) {
  return state_->drag_files_to(at);
}
void Runtime::drop_files(std::vector<std::string> paths, std::optional<std::array<float, 2>> at) {
  state_->drop_files(std::move(paths), at);
}
void Runtime::drag_files_leave() { state_->drag_files_leave(); }
// The paths must match in number and order: a drag of a then b does not equal b then a. Testing
// active first keeps paths left from an ended drag from matching.
bool Runtime::dragging_files(const std::vector<std::string>& paths) const {
  return state_->input.file_drag.active && state_->input.file_drag.paths == paths;
}

std::expected<void, popup_menu::PopupMenuError> Runtime::resolve_popup(
    std::optional<std::string> item) {
  return state_->resolve_popup(std::move(item));
}
std::expected<void, file_dialog::FileDialogError> Runtime::resolve_file_dialog(
    std::optional<std::string> path) {
  return state_->resolve_file_dialog(std::move(path));
}
bool Runtime::set_viewport(float width, float height, float scale) {
  return state_->set_viewport(width, height, scale);
}
// Changes only the layout and motion state, without going through WindowState::set_viewport as the
// call above does.
bool Runtime::change_viewport(float width, float height, float scale) {
  return frames::change_viewport(state_->layout, state_->motion, width, height, scale);
}
bool Runtime::set_window_origin(float x, float y) { return state_->set_window_origin(x, y); }
std::array<float, 2> Runtime::window_origin() const { return state_->layout.window_origin; }
bool Runtime::set_visible(bool visible) { return state_->motion.live_wake->visible(visible); }
bool Runtime::live_visible() const { return state_->motion.live_wake->is_visible(); }
// Clearing applied_caret_check makes the caret count as not yet checked, and dirty marks the
// window as having work to do. While dirty stays set, key_releases_wanted also answers true.
void Runtime::recheck_caret() {
  state_->dirty = true;
  state_->layout.applied_caret_check = false;
}
// Starts with an empty set of names; calling it again while tracing discards the names gathered so
// far.
void Runtime::trace_events() { state_->tooling.trace_names.emplace(); }

std::optional<std::array<float, 2>> Runtime::pointer() const { return state_->input.pointer; }
std::optional<std::array<float, 2>> Runtime::find(std::string_view key) const {
  return state_->find(key);
}

}  // namespace quarl::runtime
