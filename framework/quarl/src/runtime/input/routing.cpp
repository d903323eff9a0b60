// Input routing as the action dispatch reaches it: window focus, keys, physical keys, wheels, file
// drops, the default button, pastes and the focused input's edit, file dialogs and links.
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
#include "runtime/input/action.h"
#include "runtime/input/click.h"
#include "runtime/input/physical_dispatch.h"
#include "runtime/requests/playground_host.h"
#include "runtime/scroll/scrollers.h"
#include "runtime/scroll/state.h"
#include "runtime/selection/selection.h"
#include "runtime/state/event_log.h"
#include "runtime/state/types.h"
#include "runtime/window_state.h"
#include "text/text_system.h"

namespace quarl::runtime {

std::optional<std::uint32_t> WindowState::app_root() const {
  if (nodes.empty()) return std::nullopt;
  const std::uint32_t root = nodes[0].key && *nodes[0].key == "quarl-frame" ? 1 : 0;
  if (root >= nodes.size()) return std::nullopt;
  return root;
}

std::optional<std::uint32_t> WindowState::window_focus_root() const {
  if (browser && browser->stage_root) {
    if (*browser->stage_root < nodes.size()) return browser->stage_root;
    return std::nullopt;
  }
  return app_root();
}

// The window gained or lost key focus: a blur ends pointer work, releases keys and modifiers.
void WindowState::window_focus(bool focused) {
  const std::uint64_t gesture_before = wheel_lock.gesture;
  if (focused) blur_handled = false;
  keys_released = !focused;
  if (window_focused != focused) {
    if (focused && window_focused == false) pointer_marks = false;
    window_focused = focused;
    if (focus_fn) {
      el::tx::Tx handler_tx = transaction();
      (*focus_fn)(state, focused, handler_tx);
      latch_requests(handler_tx);
      action::merge(tx, std::move(handler_tx));
      dirty = true;
    }
    if (!focused) {
      cancel_pointer();
      key_down_target.reset();
    }
    const std::optional<std::uint32_t> target = window_focus_root();
    const bool has_handler = target && nodes[*target].handlers.is_some() &&
                             static_cast<bool>(nodes[*target].handlers->on_window_focus);
    if (commit_count == 0 || dirty || has_handler) actions.push(action::kind::WindowFocus{focused});
    if (!focused && !blur_handled) {
      blur_handled = true;
      input_click.pressed = false;
      modifiers = {};
      if (held_key) {
        held_key->released = true;
        held_key->key.reset();
      }
      physical_dispatch::Observation all_released;
      all_released.bytes[0] = 3;
      actions.push(action::kind::Physical{std::nullopt, all_released});
      hover_delays.clear();
      pointer_marks = true;
      for (std::string& key : std::exchange(within_reported, {}))
        actions.push(action::kind::HoverChange{std::move(key), false});
    }
  }
  if (!focused) {
    input_click.clear();
    // The wheel gesture ends (once, though the pointer may have left with it); a queued wheel
    // action keeps its own gesture number.
    scroll_x::WheelLock& lock = wheel_lock;
    if (lock.gesture == gesture_before) ++lock.gesture;
    lock.latched.reset();
    lock.axis = scroll_x::WheelAxis::Undecided;
    if (!scrollers::wheel_queued(*this, std::nullopt)) {
      lock.reset();
      lock.synced_gesture = lock.gesture;
      lock.began_at.reset();
      lock.ended_at.reset();
      lock.trackpad = lock.continued = false;
    }
  }
}

void WindowState::log_input_line(std::string line) {
  if (event_log_on()) event_log::push(event_log, std::move(line));
}

bool WindowState::composing() {
  const auto f = focused_input();
  if (!f) return ime_target.handler && ime_target.composing;
  if (!f->input->on_edit || !state.has_value()) return f->input->edit.preedit.has_value();
  const auto accessor = f->input->on_edit;
  states::States st = handler_states();
  return accessor(st).preedit.has_value();
}

std::optional<WindowState::FocusedInput> WindowState::focused_input() const {
  if (!focus) return std::nullopt;
  const auto i = node(*focus);
  if (i && nodes[*i].input) return FocusedInput{*i, nodes[*i].input.get()};
  if (const auto registered = inputs.find(*focus);
      registered != inputs.end() && registered->second) {
    return FocusedInput{std::nullopt, registered->second.get()};
  }
  return std::nullopt;
}

// The edit of the focused text input that input-method events, pastes and accessibility text acts
// share.
bool WindowState::focused_edit(const std::function<edit::KeyOutcome(edit::TextEdit&)>& op,
                               el::tx::Tx& sink, bool repeat) {
  const std::optional<FocusedInput> focused = focused_input();
  if (!focused || !focused->input->on_edit || !state.has_value()) return false;
  // The handlers are shared; copies keep them alive whatever the calls do.
  const auto accessor = focused->input->on_edit;
  const auto on_change = focused->input->on_change;
  const auto on_submit = focused->input->on_submit;
  const bool single = focused->input->single_line;
  const bool secure = focused->input->edit.secure;
  const bool animates = focused->input->animates;
  const std::string key = *focus;
  input_click.clear_last();

  states::States st = handler_states();
  edit::TextEdit& model = accessor(st);
  model.line_mode = single ? edit::model::LineMode::Single : edit::model::LineMode::Multi;
  if (secure && !model.secure) model.set_secure(true);
  std::optional<SecretString> before;
  if (on_change) before.emplace(model.text);
  edit::KeyOutcome outcome = op(model);
  // A held Return submits once; a secure edit's text never reaches the clipboard.
  if (repeat) outcome.submit = outcome.blur = false;
  if (secure || model.secure) outcome.copy.reset();
  if (!animates) sink.snap = true;
  text_edited = true;
  if (on_change && model.text != *before) {
    model.edited = true;
    on_change(st, sink);
  }
  before.reset();  // wiped as it goes
  if (outcome.copy) sink.copy(outcome.copy->view());
  if (outcome.blur) set_focus(std::nullopt, focus_ring);
  if (outcome.submit) {
    if (on_submit) {
      log_input_line("submit " + key);
      sink.snap = false;
      on_submit(st, sink);
    } else {
      press_default_button(sink);
    }
  }
  return true;
}

bool WindowState::run_file_dialog(std::uint64_t id, file_dialog::Result result, el::tx::Tx& sink) {
  const auto found = std::find_if(file_dialog_replies.begin(), file_dialog_replies.end(),
                                  [&](const auto& entry) { return entry.first == id; });
  if (found == file_dialog_replies.end() || !state.has_value()) return false;
  file_dialog::Callback callback = std::move(found->second);
  file_dialog_replies.erase(found);
  if (file_dialog && file_dialog->id == id) file_dialog.reset();
  trace_event(std::string("file-dialog:answer:") + (!result               ? "error"
                                                    : result->has_value() ? "path"
                                                                          : "cancel"));
  states::States st = handler_states();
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
  const auto i = rt.node(key);
  if (!i || !rt.nodes[*i].text) return std::nullopt;
  const el::text_spec::TextSpec& spec = **rt.nodes[*i].text;
  if (!(spec.*member) || link >= spec.links.size()) return std::nullopt;
  return std::pair(spec.*member, spec.links[link].href);
}

}  // namespace

bool WindowState::press_link(std::string_view key, std::uint64_t link, el::tx::Tx& sink) {
  const auto found = link_of(*this, key, link, &el::text_spec::TextSpec::on_link);
  if (!found || !state.has_value()) return false;
  log_input_line("link " + std::string(key) + " " + found->second);
  states::States st = handler_states();
  found->first(st, found->second, sink);
  return true;
}

bool WindowState::secondary_press_link(std::string_view key, std::uint64_t link,
                                       std::array<float, 2> point, el::tx::Tx& sink) {
  const auto found = link_of(*this, key, link, &el::text_spec::TextSpec::on_link_secondary);
  if (!found || !state.has_value()) return false;
  log_input_line("link secondary " + std::string(key) + " " + found->second);
  states::States st = handler_states();
  found->first(st, found->second, point, sink);
  return true;
}

}  // namespace quarl::runtime
