// Focus, key, input-method, paste, clipboard, file-dialog, field-menu and text-input click actions.
#include <string>
#include <utility>

#include "clipboard/clipboard.h"
#include "edit/keys.h"
#include "edit/text_edit.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/tx.h"
#include "file_dialog/file_dialog.h"
#include "runtime/focus/focus.h"
#include "runtime/input/action/dispatch.h"
#include "runtime/input/action/handlers.h"
#include "runtime/input/field_menu.h"
#include "runtime/input/keys.h"
#include "runtime/input/paste.h"
#include "runtime/input/physical.h"
#include "runtime/input/playground_keys.h"
#include "runtime/input/routing.h"
#include "runtime/state/action.h"
#include "runtime/state/input_click.h"
#include "runtime/state/physical_dispatch.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "text/text_system.h"

namespace quarl::runtime::action::handlers {
namespace {

using edit::model::LineMode;
using Kind = input_click::Step::Kind;

// Applies focus, key, input-method, paste and click actions to the window's input state, and turns
// them into handler calls or text edits. The handler-calling functions here look up their target
// first, then take states from `handler_states` and let the handler write its requests into `tx`.
// The functions are linked through `rt.input`: the focus set by one decides where later keys,
// compositions and pastes go, and the press stored in `input_click` gives later drag steps their
// unit and anchor. An empty answer means nobody was there to ask, while false means the action was
// looked at and not taken.
bool has_text(const edit::ime::Ime& e) {
  if (const auto* p = std::get_if<edit::ime::Preedit>(&e)) return !p->text.empty();
  if (const auto* c = std::get_if<edit::ime::Commit>(&e)) return !c->text.empty();
  return false;
}

}  // namespace

Handled physical(WindowState& rt, kind::Physical& a, el::tx::Tx&, el::tx::Tx& frame) {
  // A reset observation forgets the held key before routing, so nothing `dispatch_physical` runs
  // sees the old one.
  if (a.observation.kind() == physical_dispatch::Observation::kReset) rt.input.held_key.reset();
  const bool taken = dispatch_physical(rt, a.observation, std::move(a.fallback), frame);
  // A taker that asked for the key to go on to the platform leaves it untaken.
  if (std::exchange(frame.pass_on, false) && taken) {
    // The exchange clears `pass_on` on the frame transaction whether or not the key was taken, so
    // the request cannot stick to a later action. Only a taken key is counted: taken with
    // `pass_on` set moves the count from 3 to 4 and answers false, while an untaken key just
    // answers false.
    ++rt.input.passed_on_count;
    rt.input.passed_on = true;
    return false;
  }
  return taken;
}

Handled focus(WindowState& rt, kind::Focus& a, el::tx::Tx&, el::tx::Tx&) {
  set_focus(rt, a.key, false);
  return true;
}

// With a key, the focus moves there and `hover_focus` records that it came from such a request.
// Without one, the answer is whether that mark was set, and the mark is cleared: after one keyed
// request the first keyless one answers true and the next false. The keyless form does not move
// the focus itself.
Handled focus_request(WindowState& rt, kind::FocusRequest& a, el::tx::Tx& tx, el::tx::Tx&) {
  if (a.key) {
    set_focus(rt, std::move(*a.key), false);
    rt.input.hover_focus = true;
    tx.snap = true;
    return true;
  }
  return std::exchange(rt.input.hover_focus, false);
}

Handled blur(WindowState& rt, kind::Blur&, el::tx::Tx&, el::tx::Tx&) {
  if (!rt.input.focus) return std::nullopt;
  // Passes the current ring state back in, where the focus actions above pass false.
  set_focus(rt, std::nullopt, rt.input.focus_ring);
  return true;
}

Handled key(WindowState& rt, kind::Key& a, el::tx::Tx& tx, el::tx::Tx&) {
  // The gate comes first, so a key it stops is neither noted as down nor routed, and its
  // transaction is dropped.
  if (held_gate(rt.input, std::nullopt, &a.event, a.repeat)) return std::nullopt;
  if (a.event.key.kind != edit::keys::Key::Kind::Modifier) note_key_down(rt, a.repeat);
  // Stage keys leave before the paste check, so the paste chord sent to the stage is routed like
  // any other key.
  if (a.to_stage) return route_stage_key(rt, a.event, tx);
  // The paste chord reads the clipboard into the focus, as the window's key route does for a
  // key that comes from the keyboard.
  if (a.event.edit_command() == 'v' && !a.repeat &&
      accepts_paste(rt.input, rt.motion, rt.layout, rt.playground)) {
    // Only the request is recorded here; the clipboard is not read in this function. A repeat of
    // the chord fails the test above and goes on to `route_key`, so holding it asks once.
    tx.paste_into_focus = true;
    return true;
  }
  // A taker that asked for the key to go on to the platform leaves it untaken.
  return route_key(rt, a.event, a.repeat, tx) && !tx.pass_on;
}

Handled key_up(WindowState& rt, kind::KeyUp& a, el::tx::Tx& tx, el::tx::Tx&) {
  return route_key_up(rt, a.event, tx);
}

Handled ime(WindowState& rt, kind::Ime& a, el::tx::Tx& tx, el::tx::Tx&) {
  const edit::ime::Ime& event = a.ime;
  const bool switching = std::holds_alternative<edit::ime::Enabled>(event) ||
                         std::holds_alternative<edit::ime::Disabled>(event);
  // The target gets the event in three cases: it is in the middle of a composition, which must end
  // where it began even if an input has focus by now; the event only switches the input method on
  // or off; or no input is focused. Otherwise the focused input edits its text.
  const bool to_target = (rt.input.ime_target.handler && rt.input.ime_target.composing) ||
                         switching || !focused_input(rt.input, rt.motion, rt.layout);
  // Read before the event is applied, because applying it can end the composition. An empty
  // preedit that cancels one has no text of its own and counts as a key press only through the
  // state before it.
  const bool key_press = composing(rt) || has_text(event);
  bool result = false;
  if (to_target) {
    if (!switching) {
      const auto* p = std::get_if<edit::ime::Preedit>(&event);
      // A preedit with text keeps the composition open; an empty preedit or a commit closes it.
      // This is tracked even when no handler is set.
      rt.input.ime_target.composing = p && !p->text.empty();
    }
    if (rt.input.ime_target.handler && rt.state.has_value()) {
      // Held as a copy, so the handler stays alive if it replaces the target while running.
      const auto handler = rt.input.ime_target.handler;
      states::States st = handler_states(rt);
      result = handler(st, event, tx);
      // A handler that declined must not leave its paint-only mark for `finish` to act on.
      if (!result) tx.paint_only = false;
    }
  } else {
    result = focused_edit(
        rt, [&](edit::TextEdit& model) { return model.ime(event); }, tx);
  }
  if (result && key_press) rt.input.key_up_pending = true;
  return result;
}

Handled paste(WindowState& rt, kind::Paste& a, el::tx::Tx& tx, el::tx::Tx&) {
  // Whatever happens the content is dropped here, its secrets wiped with it.
  const clipboard::content::ClipboardContent content = std::move(a.content);
  // An answer for another input than the one focused now (or for none) is stale.
  if (a.target && *a.target != paste_target(rt.input, rt.motion, rt.layout)) return std::nullopt;
  // The focused field has first claim; the application's paste handler is asked only when the
  // field does not take the content.
  if (with_focused_state(rt, content, tx)) {
    log_input_line(rt.tooling, "paste field");
    return true;
  }
  const std::optional<AppPaste> app = app_paste_handler(rt.input, rt.layout, rt.playground);
  if (app && rt.state.has_value()) {
    const PasteHandler handler = app->handler;
    states::States st = handler_states(rt);
    if (handler(st, content, tx)) {
      log_input_line(rt.tooling, "paste window");
      return true;
    }
  }
  // False, not none: the content was offered and refused, unlike a stale answer, which is
  // unhandled.
  return false;
}

Handled clipboard_data(WindowState& rt, kind::ClipboardData& a, el::tx::Tx& tx, el::tx::Tx&) {
  auto& reads = rt.requests.clipboard_reads;
  const auto found =
      std::find_if(reads.begin(), reads.end(), [&](const auto& r) { return r.first == a.read_id; });
  // An unknown id is unhandled. Without state the read stays in the list, since nothing has been
  // erased yet.
  if (found == reads.end() || !rt.state.has_value()) return std::nullopt;
  // Moved out and erased before the call: the callback may start another read, which could change
  // the list under `found`, and the same read cannot be answered twice.
  auto callback = std::move(found->second);
  reads.erase(found);
  states::States st = handler_states(rt);
  callback(st, std::move(a.content), tx);
  return true;
}

Handled file_dialog_result(WindowState& rt, kind::FileDialogResult& a, el::tx::Tx& tx,
                           el::tx::Tx&) {
  return run_file_dialog(rt, a.dialog_id, std::move(a.result), tx);
}

Handled field_menu(WindowState& rt, kind::FieldMenu& a, el::tx::Tx& tx, el::tx::Tx&) {
  return open_field_menu(rt, a.key, a.local, {a.x, a.y}, tx);
}

Handled input_click(WindowState& rt, kind::InputClick& a, el::tx::Tx& tx, el::tx::Tx&) {
  input_click::InputClick& clicks = rt.input.input_click;
  input_click::Step step;
  // Only the front of the queue is looked at, so steps are used up in order. If it belongs to
  // another key it stays queued and `step` keeps its default value.
  if (!clicks.pending.empty() && clicks.pending.front().first == a.key) {
    step = clicks.pending.front().second;
    clicks.pending.erase(clicks.pending.begin());
  }
  if (step.kind == Kind::CancelledDrag) return false;
  const auto i = routing::node(rt.layout, rt.motion, a.key);
  if (!i || !rt.layout.nodes[*i].input || !rt.layout.nodes[*i].input->on_edit ||
      !rt.state.has_value()) {
    // With no editable input left, the drag is dropped so later steps do not continue it.
    clicks.drop_drag();
    return false;
  }
  const el::InputSpec& spec = *rt.layout.nodes[*i].input;
  const auto accessor = spec.on_edit;
  const bool single = spec.single_line;
  const Rc<text::engine::Layout> layout = rt.layout.nodes[*i].text_layout;
  const auto saved = rt.input.offsets.find(a.key);
  // An input without a saved offset counts as unscrolled. With an offset of 40, a click at x 10 is
  // tested at 50 in the text layout.
  const float offset = saved == rt.input.offsets.end() ? 0.0f : saved->second;
  const std::string path = rt.layout.nodes[*i].path;
  states::States st = handler_states(rt);

  if (step.kind == Kind::Press || step.kind == Kind::ExtendingPress) {
    set_focus(rt, a.key, false);
    edit::TextEdit& model = accessor(st);
    model.line_mode = single ? LineMode::Single : LineMode::Multi;
    // Closes the undo group, so typing after the click is not joined to typing before it.
    model.break_history_group();
    model.clear_pending();
    tx.snap = true;
    // A press during a composition takes the focus but leaves the caret alone, and forgets the
    // click state so no drag follows from it.
    if (model.preedit) {
      clicks.clear();
      return true;
    }
    if (!layout) return true;
    const auto at = input_click::hit(model, *layout, a.x + offset, a.y, rt.layout.scale, single);
    std::pair<std::uint32_t, std::uint32_t> selection;
    if (step.kind == Kind::ExtendingPress) {
      // Keeps the anchor and moves only the caret: anchor 5 and a hit at 12 select 5 to 12. The
      // stored anchor is the empty range 5 to 5, so a following drag extends from that point.
      selection = {model.anchor, at.first};
      clicks.unit = 0;
      clicks.anchor = std::array<std::size_t, 2>{model.anchor, model.anchor};
    } else {
      // The click count becomes a unit index from 0 to 2: counts 1, 2 and 3 give 0, 1 and 2, and a
      // count of 5 also gives 2.
      clicks.unit = static_cast<std::uint8_t>(std::clamp<int>(step.count, 1, 3) - 1);
      selection = input_click::unit_at(model, at, clicks.unit);
      clicks.anchor = std::array<std::size_t, 2>{selection.first, selection.second};
    }
    model.set_selection(selection.first, selection.second);
    return true;
  }

  // Steps other than a press continue a drag, which is valid only while this input has the focus.
  // The focus may be stored as the key or as the node's path, so both are compared.
  if (rt.input.focus != a.key && rt.input.focus != path) {
    clicks.drop_drag();
    return false;
  }
  edit::TextEdit& model = accessor(st);
  model.line_mode = single ? LineMode::Single : LineMode::Multi;
  if (model.preedit) {
    clicks.clear();
    return false;
  }
  if (!layout) return false;
  const auto at = input_click::hit(model, *layout, a.x + offset, a.y, rt.layout.scale, single);
  const auto [s, e] = input_click::unit_at(model, at, clicks.unit);
  const auto anchor =
      clicks.anchor.value_or(std::array<std::size_t, 2>{model.anchor, model.anchor});
  const auto lo = static_cast<std::uint32_t>(anchor[0]), hi = static_cast<std::uint32_t>(anchor[1]);
  // The unit first pressed stays selected whichever way the drag goes. With an anchor range of 10
  // to 15, a unit at 2 to 6 gives anchor 15 and caret 2, one at 20 to 25 gives 10 and 25, and one
  // at 12 to 13 gives 10 and 15.
  const std::pair<std::uint32_t, std::uint32_t> want =
      s < lo ? std::pair(hi, s) : std::pair(lo, std::max(e, hi));
  const std::pair<std::uint32_t, std::uint32_t> before{model.anchor, model.caret};
  model.set_selection(want.first, want.second);
  // Compared after reading the selection back from the model, so a move within the same unit
  // answers false and neither breaks the undo group nor asks for a snap.
  if (std::pair(model.anchor, model.caret) == before) return false;
  model.break_history_group();
  tx.snap = true;
  return true;
}

}  // namespace quarl::runtime::action::handlers
