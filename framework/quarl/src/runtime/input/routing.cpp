// Input routing as the action dispatch reaches it: window focus, keys, physical keys, wheels, file
// drops, the default button, pastes and the focused input's edit, file dialogs and links.
#include "runtime/input/routing.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "clipboard/clipboard.h"
#include "edit/keys.h"
#include "edit/text_edit.h"
#include "el/el.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/tx.h"
#include "file_dialog/file_dialog.h"
#include "popup_menu/popup_menu.h"
#include "runtime/focus/focus.h"
#include "runtime/focus/transaction.h"
#include "runtime/input/action/dispatch.h"
#include "runtime/input/navigation.h"
#include "runtime/input/press.h"
#include "runtime/scroll/scrollers.h"
#include "runtime/selection/selection.h"
#include "runtime/state/action.h"
#include "runtime/state/event_log.h"
#include "runtime/state/input_click.h"
#include "runtime/state/physical_dispatch.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"

namespace quarl::runtime {

std::optional<std::uint32_t> window_focus_root(const LayoutState& layout,
                                               const PlaygroundState& playground) {
  if (playground.browser && playground.browser->stage_root) {
    // A stage root index past the end of the node list gives no target at all; there is no fall
    // back to the app root in that case.
    if (*playground.browser->stage_root < layout.nodes.size())
      return playground.browser->stage_root;
    return std::nullopt;
  }
  return app_root(layout);
}

// The window gained or lost key focus: a blur ends pointer work, releases keys and modifiers.
void window_focus(WindowState& w, bool focused) {
  // Remembered so the end of a blur can tell whether a call in between, such as cancel_pointer,
  // has already moved the gesture on.
  const std::uint64_t gesture_before = w.scrolling.wheel_lock.gesture;
  // Gaining focus arms the blur cleanup again; blur_handled lets it run once between two gains,
  // however often a loss is reported.
  if (focused) w.input.blur_handled = false;
  w.input.keys_released = !focused;
  if (w.input.window_focused != focused) {
    // Only a gain that follows a recorded loss clears the marks which the blur cleanup below sets.
    if (focused && w.input.window_focused == false) w.input.pointer_marks = false;
    w.input.window_focused = focused;
    if (w.input.focus_fn) {
      el::tx::Tx handler_tx = begin_transaction(w.input, w.motion, w.tooling);
      (*w.input.focus_fn)(w.state, focused, handler_tx);
      // The requests are latched while the transaction is still whole, since the merge after it
      // moves the contents away.
      latch_requests(w, handler_tx);
      action::merge(w.requests.tx, std::move(handler_tx));
      w.dirty = true;
    }
    if (!focused) {
      cancel_pointer(w);
      w.input.key_down_target.reset();
    }
    const std::optional<std::uint32_t> target = window_focus_root(w.layout, w.playground);
    const bool has_handler = target && w.layout.nodes[*target].handlers.is_some() &&
                             static_cast<bool>(w.layout.nodes[*target].handlers->on_window_focus);
    // The action is queued without a known handler when no tree was committed yet or the present
    // one is out of date. A focus_fn call above sets dirty, so the action always follows it.
    if (w.layout.commit_count == 0 || w.dirty || has_handler)
      w.requests.actions.push(action::kind::WindowFocus{focused});
    // The focus action is already queued at this point, so handlers hear of the lost focus before
    // the key release and the hover ends queued here.
    if (!focused && !w.input.blur_handled) {
      w.input.blur_handled = true;
      w.input.input_click.pressed = false;
      w.input.modifiers = {};
      // The record of the held key stays, marked as released and without its key, instead of being
      // dropped.
      if (w.input.held_key) {
        w.input.held_key->released = true;
        w.input.held_key->key.reset();
      }
      physical_dispatch::Observation all_released;
      all_released.bytes[0] = 3;
      w.requests.actions.push(action::kind::Physical{std::nullopt, all_released});
      w.input.hover_delays.clear();
      w.input.pointer_marks = true;
      // The list is emptied by the exchange before the loop runs, so each element reported as
      // hovered gets one false and a later blur finds nothing left to report.
      for (std::string& key : std::exchange(w.input.within_reported, {}))
        w.requests.actions.push(action::kind::HoverChange{std::move(key), false});
    }
  }
  if (!focused) {
    w.input.input_click.clear();
    // The wheel gesture ends (once, though the pointer may have left with it); a queued wheel
    // action keeps its own gesture number.
    scroll_x::WheelLock& lock = w.scrolling.wheel_lock;
    // With gesture 7 on entry, a count already moved to 8 is left alone and an untouched 7 becomes
    // 8, so either way the blur ends exactly one gesture.
    if (lock.gesture == gesture_before) ++lock.gesture;
    lock.latched.reset();
    lock.axis = scroll_x::WheelAxis::Undecided;
    // A queued wheel action will still read this lock when it runs. The full reset is therefore
    // done only with an empty queue; otherwise the later sync_gesture call has to bring the lock
    // up to date.
    if (!scrollers::wheel_queued(w, std::nullopt)) {
      lock.reset();
      lock.synced_gesture = lock.gesture;
      lock.began_at.reset();
      lock.ended_at.reset();
      lock.trackpad = lock.continued = false;
    }
  }
}

bool composing(WindowState& w) {
  const auto f = focused_input(w.input, w.motion, w.layout);
  if (!f) return w.input.ime_target.handler && w.input.ime_target.composing;
  // Without an accessor or application state there is no live model to ask, so the edit stored on
  // the node answers.
  if (!f->input->on_edit || !w.state.has_value()) return f->input->edit.preedit.has_value();
  const auto accessor = f->input->on_edit;
  states::States st = handler_states(w);
  return accessor(st).preedit.has_value();
}

// The edit of the focused text input that input-method events, pastes and accessibility text acts
// share.
bool focused_edit(WindowState& w, const std::function<edit::KeyOutcome(edit::TextEdit&)>& op,
                  el::tx::Tx& sink, bool repeat) {
  const std::optional<FocusedInput> focused = focused_input(w.input, w.motion, w.layout);
  if (!focused || !focused->input->on_edit || !w.state.has_value()) return false;
  // The handlers are shared; copies keep them alive whatever the calls do.
  const auto accessor = focused->input->on_edit;
  const auto on_change = focused->input->on_change;
  const auto on_submit = focused->input->on_submit;
  const bool single = focused->input->single_line;
  const bool secure = focused->input->edit.secure;
  const bool animates = focused->input->animates;
  // Copied now because the handlers and the blur below may change the focus, while the log line
  // still has to name the input that was edited.
  const std::string key = *w.input.focus;
  w.input.input_click.clear_last();

  states::States st = handler_states(w);
  edit::TextEdit& model = accessor(st);
  // Set before the operation on every call, so `op` works under the line mode the element declares
  // at present, whatever the model held before.
  model.line_mode = single ? edit::model::LineMode::Single : edit::model::LineMode::Multi;
  // Security is only switched on here. An element that stops being secure leaves its model secure,
  // and the copy check below honours either flag.
  if (secure && !model.secure) model.set_secure(true);
  std::optional<SecretString> before;
  // The old text is copied only when a change handler needs the comparison, and into a
  // SecretString because it may be a password.
  if (on_change) before.emplace(model.text);
  edit::KeyOutcome outcome = op(model);
  // A held Return submits once; a secure edit's text never reaches the clipboard.
  if (repeat) outcome.submit = outcome.blur = false;
  if (secure || model.secure) outcome.copy.reset();
  if (!animates) sink.snap = true;
  w.input.text_edited = true;
  // The text decides, not the fact that an operation ran: moving the caret or the selection calls
  // no change handler.
  if (on_change && model.text != *before) {
    model.edited = true;
    on_change(st, sink);
  }
  before.reset();  // wiped as it goes
  if (outcome.copy) sink.copy(outcome.copy->view());
  // Focus goes before the submit handler runs, so this clearing cannot undo a focus change which
  // that handler asks for.
  if (outcome.blur) set_focus(w, std::nullopt, w.input.focus_ring);
  if (outcome.submit) {
    if (on_submit) {
      log_input_line(w.tooling, "submit " + key);
      // The edit may have set snap for an input that does not animate; the submit handler starts
      // with it off again.
      sink.snap = false;
      on_submit(st, sink);
    } else {
      // An input without its own submit handler passes Return on to the default button.
      press_default_button(w, sink);
    }
  }
  return true;
}

bool run_file_dialog(WindowState& w, std::uint64_t id, file_dialog::Result result,
                     el::tx::Tx& sink) {
  const auto found =
      std::find_if(w.requests.file_dialog_replies.begin(), w.requests.file_dialog_replies.end(),
                   [&](const auto& entry) { return entry.first == id; });
  // Without application state the reply stays in the list, as nothing has been erased yet.
  if (found == w.requests.file_dialog_replies.end() || !w.state.has_value()) return false;
  // The callback is moved out and its entry erased before it runs. It may open another dialog and
  // alter the list, and a second answer with the same id finds nothing to call.
  file_dialog::Callback callback = std::move(found->second);
  w.requests.file_dialog_replies.erase(found);
  if (w.requests.file_dialog && w.requests.file_dialog->id == id) w.requests.file_dialog.reset();
  // The result has two layers: a failed one is an error, a good one that holds no path is a
  // cancel.
  trace_event(w.motion, w.tooling,
              std::string("file-dialog:answer:") + (!result               ? "error"
                                                    : result->has_value() ? "path"
                                                                          : "cancel"));
  states::States st = handler_states(w);
  callback(st, std::move(result), sink);
  return true;
}

namespace {

// The link's handler (the text's slot `member`) and target, when the element, the handler and the
// link exist.
template <class Handler>
std::optional<std::pair<Handler, std::string>> link_of(const WindowState& rt, std::string_view key,
                                                       std::uint64_t link,
                                                       Handler el::text_spec::TextSpec::*member) {
  const auto i = routing::node(rt.layout, rt.motion, key);
  if (!i || !rt.layout.nodes[*i].text) return std::nullopt;
  const el::text_spec::TextSpec& spec = **rt.layout.nodes[*i].text;
  // Link numbers start at 0, so with three links number 3 is already refused.
  if (!(spec.*member) || link >= spec.links.size()) return std::nullopt;
  // Handler and target are returned as copies, so both outlive whatever the handler does to the
  // tree.
  return std::pair(spec.*member, spec.links[link].href);
}

}  // namespace

bool press_link(WindowState& w, std::string_view key, std::uint64_t link, el::tx::Tx& sink) {
  const auto found = link_of(w, key, link, &el::text_spec::TextSpec::on_link);
  if (!found || !w.state.has_value()) return false;
  log_input_line(w.tooling, "link " + std::string(key) + " " + found->second);
  states::States st = handler_states(w);
  found->first(st, found->second, sink);
  return true;
}

bool secondary_press_link(WindowState& w, std::string_view key, std::uint64_t link,
                          std::array<float, 2> point, el::tx::Tx& sink) {
  const auto found = link_of(w, key, link, &el::text_spec::TextSpec::on_link_secondary);
  if (!found || !w.state.has_value()) return false;
  log_input_line(w.tooling, "link secondary " + std::string(key) + " " + found->second);
  states::States st = handler_states(w);
  // The point goes through unchanged, in the coordinates the caller gave.
  found->first(st, found->second, point, sink);
  return true;
}

}  // namespace quarl::runtime
