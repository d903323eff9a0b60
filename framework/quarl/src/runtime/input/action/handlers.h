// Dispatch of the action variants that are more than one handler slot call, one function per
// kind, and the handler call they share with the others.
//
// Each runs after dispatch opened `tx` (the action's transaction) and attached the label. It
// answers none on the unhandled path (the element or its handler is missing: dispatch drops `tx`
// unmerged and returns false), else the result; dispatch then merges `tx` into `pending`, the
// frame transaction. `Physical` alone routes on `pending` itself; its `tx` is dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "clipboard/clipboard.h"
#include "el/handler_set.h"
#include "el/tx.h"
#include "file_dialog/file_dialog.h"
#include "runtime/input/action/dispatch.h"
#include "runtime/state/action.h"
#include "runtime/state/event_log.h"
#include "runtime/state/input_click.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime::action::handlers {

using Handled = std::optional<bool>;

Handled window_focus(WindowState& rt, kind::WindowFocus& a, el::tx::Tx& tx, el::tx::Tx& pending);
Handled physical(WindowState& rt, kind::Physical& a, el::tx::Tx& tx, el::tx::Tx& pending);
Handled focus(WindowState& rt, kind::Focus& a, el::tx::Tx& tx, el::tx::Tx& pending);
Handled focus_request(WindowState& rt, kind::FocusRequest& a, el::tx::Tx& tx, el::tx::Tx& pending);
Handled dismiss(WindowState& rt, kind::Dismiss& a, el::tx::Tx& tx, el::tx::Tx& pending);
Handled hover_change(WindowState& rt, kind::HoverChange& a, el::tx::Tx& tx, el::tx::Tx& pending);
Handled selection_change(WindowState& rt, kind::SelectionChange& a, el::tx::Tx& tx,
                         el::tx::Tx& pending);
Handled link(WindowState& rt, kind::Link& a, el::tx::Tx& tx, el::tx::Tx& pending);
Handled link_secondary(WindowState& rt, kind::LinkSecondary& a, el::tx::Tx& tx,
                       el::tx::Tx& pending);
Handled secondary_press(WindowState& rt, kind::SecondaryPress& a, el::tx::Tx& tx,
                        el::tx::Tx& pending);
Handled drag(WindowState& rt, kind::Drag& a, el::tx::Tx& tx, el::tx::Tx& pending);
Handled press_repeat(WindowState& rt, kind::PressRepeat& a, el::tx::Tx& tx, el::tx::Tx& pending);
Handled drag_end(WindowState& rt, kind::DragEnd& a, el::tx::Tx& tx, el::tx::Tx& pending);
Handled file_drag(WindowState& rt, kind::FileDrag& a, el::tx::Tx& tx, el::tx::Tx& pending);
Handled key(WindowState& rt, kind::Key& a, el::tx::Tx& tx, el::tx::Tx& pending);
Handled key_up(WindowState& rt, kind::KeyUp& a, el::tx::Tx& tx, el::tx::Tx& pending);
Handled wheel(WindowState& rt, kind::Wheel& a, el::tx::Tx& tx, el::tx::Tx& pending);
Handled gesture(WindowState& rt, kind::Gesture& a, el::tx::Tx& tx, el::tx::Tx& pending);
Handled ime(WindowState& rt, kind::Ime& a, el::tx::Tx& tx, el::tx::Tx& pending);
Handled paste(WindowState& rt, kind::Paste& a, el::tx::Tx& tx, el::tx::Tx& pending);
Handled clipboard_data(WindowState& rt, kind::ClipboardData& a, el::tx::Tx& tx,
                       el::tx::Tx& pending);
Handled file_dialog_result(WindowState& rt, kind::FileDialogResult& a, el::tx::Tx& tx,
                           el::tx::Tx& pending);
Handled input_click(WindowState& rt, kind::InputClick& a, el::tx::Tx& tx, el::tx::Tx& pending);
Handled field_menu(WindowState& rt, kind::FieldMenu& a, el::tx::Tx& tx, el::tx::Tx& pending);
Handled blur(WindowState& rt, kind::Blur& a, el::tx::Tx& tx, el::tx::Tx& pending);
Handled a11y(WindowState& rt, kind::A11y& a, el::tx::Tx& tx, el::tx::Tx& pending);

// The handled path's end: a labelled action whose handler marked its transaction paint-only has
// its snap, instant and spring requests dropped and, when handled, counts as a repaint instead of
// a change (false). The transaction is merged into `pending` either way.
bool finish(WindowState& rt, bool labelled, el::tx::Tx&& tx, bool result, el::tx::Tx& pending);

// The common handler call: the element `key` names (`WindowState::node`), the handler `slot` reads
// from its handler record (a counted reference, so a handler that replaces its own slot is safe),
// the line `log_prefix` + key when the event log is on, then `call(handler, states)`. None when the
// element or the handler is missing; else what `call` answers (true for handlers that return
// nothing).
template <class Slot, class Call>
Handled call_slot(WindowState& rt, std::string_view key, Slot&& slot,
                  std::optional<std::string_view> log_prefix, Call&& call) {
  const std::optional<std::uint32_t> i = routing::node(rt.layout, rt.motion, key);
  if (!i) return std::nullopt;
  const auto handler = slot(*rt.layout.nodes[*i].handlers);
  if (!handler) return std::nullopt;
  if (log_prefix && rt.tooling.event_log_on()) {
    std::string line(*log_prefix);
    line += key;
    event_log::push(rt.tooling.event_log, std::move(line));
  }
  states::States states = handler_states(rt);
  if constexpr (std::is_void_v<decltype(call(handler, states))>) {
    call(handler, states);
    return true;
  } else {
    return static_cast<bool>(call(handler, states));
  }
}

// A slot of the handler record itself.
template <class S>
auto slot(S el::handler_set::Handlers::*member) {
  return [member](const el::handler_set::Handlers& h) -> S { return h.*member; };
}
// A slot of the record's report handlers; empty without them.
template <class S>
auto report(S el::handler_set::Reports::*member) {
  return [member](const el::handler_set::Handlers& h) -> S {
    return h.reports ? (*h.reports).*member : S{};
  };
}

}  // namespace quarl::runtime::action::handlers
