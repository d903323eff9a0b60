// The edit of the focused text input that input-method events, pastes and accessibility text acts
// share.
#include "edit/text_edit.h"
#include "el/el.h"
#include "el/input.h"
#include "el/tx.h"
#include "runtime/input_click.h"
#include "runtime/runtime.h"
#include "text/text_system.h"

namespace quarl::runtime {

// Returns false, with nothing touched, when there is no focused input, edit handler or state;
// otherwise true, even if the operation changed no text.
bool Runtime::focused_edit(const std::function<edit::KeyOutcome(edit::TextEdit&)>& op,
                           el::tx::Tx& sink) {
  const std::optional<FocusedInput> focused = focused_input();
  if (!focused || !focused->input->on_edit || !state.has_value()) return false;
  // The handlers are shared; copies keep them alive whatever the calls do.
  const auto accessor = focused->input->on_edit;
  const auto on_change = focused->input->on_change;
  const auto on_submit = focused->input->on_submit;
  const bool single = focused->input->single_line;
  const bool secure = focused->input->edit.secure;
  // Copied now because a blur below drops the focus before the submit logs this key.
  const std::string key = *focus;
  input_click.clear_last();

  states::States st = handler_states();
  edit::TextEdit& model = accessor(st);
  model.line_mode = single ? edit::model::LineMode::Single : edit::model::LineMode::Multi;
  // Secrecy is only switched on here, so a model already secure stays so.
  if (secure && !model.secure) model.set_secure(true);
  std::optional<SecretString> before;
  // The old text is copied only when a change handler will need the comparison.
  if (on_change) before.emplace(model.text);
  edit::KeyOutcome outcome = op(model);
  sink.snap = true;
  text_edited = true;
  // A caret move alone leaves the text equal and calls no handler.
  if (on_change && model.text != *before) {
    model.edited = true;
    on_change(st, sink);
  }
  if (outcome.copy) sink.copy(outcome.copy->view());
  if (outcome.blur) set_focus(std::nullopt, focus_ring);
  if (outcome.submit) {
    if (on_submit) {
      log_input_line("submit " + key);
      // Undoes the snap set for the edit; the submit handler may still ask for one.
      sink.snap = false;
      on_submit(st, sink);
    } else {
      press_default_button(sink);
    }
  }
  return true;
}

}  // namespace quarl::runtime
