// What the runtime asks of its host, the work it holds and its timers.
#include "runtime/runtime.h"

#include <chrono>
#include <expected>
#include <string>
#include <utility>
#include <variant>

#include "a11y/link.h"
#include "el/tx.h"
#include "file_dialog/file_dialog.h"
#include "file_dialog/pending.h"
#include "file_dialog/presenter.h"
#include "live/source.h"
#include "popup_menu/presenter.h"
#include "quarl_layout/store.h"
#include "runtime/commit/memo.h"
#include "runtime/input/action.h"
#include "runtime/pipeline/frame_split.h"
#include "runtime/requests/clipboard_link.h"
#include "runtime/window_state.h"

namespace quarl::runtime {

// ---- The window's requests ----

std::optional<el::tx::WindowRequest> Runtime::take_window_request() {
  return std::exchange(state_->requests.window_request, std::nullopt);
}
std::optional<el::tx::WindowRequest> Runtime::window_request() const {
  return state_->requests.window_request;
}
bool Runtime::popup_waiting() const { return !state_->requests.popup_requests.empty(); }
void Runtime::open_popup_headless() { state_->open_popup_headless(); }
bool Runtime::file_dialog_open() const { return state_->requests.file_dialog.has_value(); }
void Runtime::forget_file_dialog() {
  state_->requests.file_dialog.reset();
  state_->requests.current_dialog_id.reset();
}
void Runtime::fail_file_dialog(std::string_view message) {
  if (!state_->requests.file_dialog) return;
  const std::uint64_t id = state_->requests.file_dialog->id;
  in_transaction([&](AppState&, el::tx::Tx& tx) {
    state_->run_file_dialog(id, std::unexpected(file_dialog::FileDialogError{std::string(message)}),
                            tx);
  });
}
bool Runtime::minimize_requested() const { return state_->requests.minimize; }
bool Runtime::take_title_changed() { return std::exchange(state_->requests.title.changed, false); }
const std::optional<std::string>& Runtime::title() const { return state_->requests.title.title; }
bool Runtime::take_toggle_maximized() {
  return std::exchange(state_->requests.toggle_maximized, false);
}
bool Runtime::take_toggle_full_screen() {
  return std::exchange(state_->requests.toggle_full_screen, false);
}
bool Runtime::window_frame_requested() const { return state_->requests.window_frame.has_value(); }
const file_dialog::Pending* Runtime::take_file_dialog_to_show() {
  if (!state_->requests.file_dialog || state_->requests.file_dialog->shown) return nullptr;
  state_->requests.file_dialog->shown = true;
  return &*state_->requests.file_dialog;
}
void Runtime::cancel_file_dialogs() { state_->cancel_file_dialogs(); }
void Runtime::refuse_file_dialog(std::string_view message) { state_->refuse_file_dialog(message); }
bool Runtime::receive_clipboard(clipboard::Client& clipboard) {
  return clipboard_link::receive(*state_, clipboard);
}
void Runtime::flush_clipboard(clipboard::Client& clipboard) {
  clipboard_link::flush(*state_, clipboard);
}
void Runtime::read_paste(clipboard::Client& clipboard) { clipboard_link::read(*state_, clipboard); }

// ---- Work, live values and timers ----

bool Runtime::pending_work() const {
  const WindowState& rt = *state_;
  return rt.dirty || !rt.requests.actions.empty() || action::asks_for_frame(rt.requests.tx) ||
         rt.requests.window_frame || !rt.requests.popup_requests.empty() ||
         rt.requests.window_request || rt.requests.minimize || frames::pending_work(rt);
}
bool Runtime::actions_queued() const { return !state_->requests.actions.empty(); }
bool Runtime::hidden_work_queued() const {
  using namespace action::kind;
  for (const auto& queued : state_->requests.actions.entries()) {
    const action::Action& a = queued.action;
    if (std::holds_alternative<WindowFocus>(a) || std::holds_alternative<Physical>(a) ||
        std::holds_alternative<FileDrag>(a) || std::holds_alternative<Key>(a) ||
        std::holds_alternative<KeyUp>(a) || std::holds_alternative<FileDialogResult>(a))
      return true;
  }
  return false;
}
bool Runtime::live_pending() const { return state_->motion.live_pending; }
bool Runtime::live_busy() const {
  return state_->motion.live_wake && state_->motion.live_wake->is_visible() &&
         state_->motion.live_pending;
}
bool Runtime::live_wants_frame() const {
  const WindowState& rt = *state_;
  return rt.motion.live_wake->is_visible() &&
         (!rt.motion.live_subscriptions.empty() || rt.motion.live_pending ||
          rt.motion.live_wake->pending());
}

Runtime::Timers Runtime::timers() const {
  const WindowState& rt = *state_;
  return {rt.motion.clock_start, rt.requests.pending_wakes.first(), rt.requests.timer_frame_due,
          rt.motion.now};
}
double Runtime::clock_reading() const {
  if (!state_->motion.clock_start) return state_->motion.now;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                       *state_->motion.clock_start)
      .count();
}
std::optional<std::chrono::steady_clock::time_point> Runtime::clock_start() const {
  return state_->motion.clock_start;
}
bool Runtime::poll_hidden() { return state_->poll_hidden(); }
std::optional<bool> Runtime::resting_wake() { return state_->resting_wake(); }
void Runtime::resting_wake_frame(bool park) { state_->resting_wake_frame(park); }
void Runtime::cancel_timer_frame() { state_->cancel_timer_frame(); }
void Runtime::forget_timer_frame() { state_->requests.timer_frame_due.reset(); }
void Runtime::schedule_deferred_wakes() {
  state_->schedule_wakes_from(std::exchange(state_->requests.tx.wakes, {}), state_->motion.now);
}
void Runtime::rest() {
  const double reading = clock_reading();
  state_->schedule_wakes_from(std::exchange(state_->requests.tx.wakes, {}), reading);
}
bool Runtime::animating() const { return state_->motion.animating; }
void Runtime::interaction_presented(std::chrono::steady_clock::time_point present,
                                    std::optional<std::chrono::steady_clock::time_point> display) {
  state_->interaction_presented(present, display);
}
bool Runtime::report_screen_rects() { return state_->report_rects(false, true); }

// ---- What the host tells, and reads ----

void Runtime::clear_memo() { state_->layout.memo.clear(); }
void Runtime::mark_layout_dirty() { state_->layout.store.mark_all_dirty(); }
void Runtime::request_relayout() {
  state_->dirty = true;
  state_->layout.needs_relayout = true;
}

bool Runtime::dark() const { return state_->paint.dark; }
bool Runtime::reduced_motion() const { return state_->motion.reduced_motion; }
bool Runtime::transparent() const { return state_->paint.transparent; }
bool Runtime::fits_content() const { return state_->layout.fits_content; }
bool Runtime::committed() const { return state_->layout.commit_count > 0; }
bool Runtime::has_playground() const { return state_->playground.browser != nullptr; }
bool Runtime::has_text() const { return state_->layout.text != nullptr; }
tooling::Chrome Runtime::headless_chrome(const tooling::Chrome& given,
                                         const std::optional<quarl::titlebar::TitleBar>& window,
                                         bool no_chrome) {
  return state_->headless_chrome(given, window, no_chrome);
}

}  // namespace quarl::runtime

// The presenters and the accessibility link as hosts reach them, through the facade.
namespace quarl::popup_menu {
bool Presenter::open(runtime::Runtime& rt, bool window, bool may_show) {
  return open(runtime::state_of(rt), window, may_show);
}
bool Presenter::answer(runtime::Runtime& rt) { return answer(runtime::state_of(rt)); }
void Presenter::cancel(runtime::Runtime& rt) { cancel(runtime::state_of(rt)); }
}  // namespace quarl::popup_menu

namespace quarl::file_dialog {
bool Presenter::answer(runtime::Runtime& rt) { return answer(runtime::state_of(rt)); }
}  // namespace quarl::file_dialog

namespace quarl::a11y {
bool AccessibilityLink::receive(runtime::Runtime& rt, std::string_view window_label) {
  return receive(runtime::state_of(rt), window_label);
}
void Adapter::sync(runtime::Runtime& rt) { sync(runtime::state_of(rt)); }
}  // namespace quarl::a11y
