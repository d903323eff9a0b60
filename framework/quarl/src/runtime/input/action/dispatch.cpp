// Running queued actions: interaction timing, the transaction every dispatch opens and folds into
// the frame's, and the variants that are one handler slot call.
#include "runtime/input/action/dispatch.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "clipboard/clipboard.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/tx.h"
#include "file_dialog/file_dialog.h"
#include "input/time.h"
#include "runtime/focus/transaction.h"
#include "runtime/input/action/handlers.h"
#include "runtime/state/action.h"
#include "runtime/state/input_click.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "tooling/interaction.h"

namespace quarl::runtime {
namespace {

using action::handlers::call_slot;
using action::handlers::Handled;
using action::handlers::report;
using action::handlers::slot;
using el::handler_set::Handlers;
using el::handler_set::Reports;
using el::tx::Tx;
namespace kind = action::kind;
namespace handlers = action::handlers;
using tooling::interaction::Priority;

// What the tracker is told of an action before it runs: its name, priority and element.
struct Timed {
  // Only a view, so the text must outlive the record; timed fills it from string literals.
  std::string_view name;
  Priority priority = Priority::Discrete;
  std::optional<std::string> element;
};

std::optional<std::string> key_of_focus(const WindowState& rt) { return rt.input.focus; }

// A focused key that no longer resolves to a node counts as not editing text.
bool focus_edits_text(const WindowState& rt) {
  if (!rt.input.focus) return false;
  const std::optional<std::uint32_t> i = routing::node(rt.layout, rt.motion, *rt.input.focus);
  return i && rt.layout.nodes[*i].input;
}

// Maps an action to what the tracker is told, or to nothing for kinds that are not timed, such as
// the layout and scroll reports. It must see the action before dispatch, which moves it away.
std::optional<Timed> timed(const WindowState& rt, const action::Action& action) {
  return std::visit(
      [&]<class K>(const K& a) -> std::optional<Timed> {
        if constexpr (std::is_same_v<K, kind::Physical> || std::is_same_v<K, kind::Key>) {
          // Focus is read before the key runs, so a key that moves focus is counted against the
          // element that had it.
          return Timed{focus_edits_text(rt) ? "key_edit" : "key", Priority::Discrete,
                       key_of_focus(rt)};
        } else if constexpr (std::is_same_v<K, kind::Dismiss>) {
          return Timed{"dismiss", Priority::Discrete, a.key};
        } else if constexpr (std::is_same_v<K, kind::PointerMoveLocal>) {
          return Timed{"on_pointer_move", Priority::PointerMotion, a.key};
        } else if constexpr (std::is_same_v<K, kind::Hover>) {
          return Timed{"on_hover", Priority::PointerMotion, a.key};
        } else if constexpr (std::is_same_v<K, kind::HoverChange>) {
          return Timed{"on_hover_change", Priority::PointerMotion, a.key};
        } else if constexpr (std::is_same_v<K, kind::Press>) {
          return Timed{"on_press", Priority::Discrete, a.key};
        } else if constexpr (std::is_same_v<K, kind::DoublePress>) {
          return Timed{"on_double_press", Priority::Discrete, a.key};
        } else if constexpr (std::is_same_v<K, kind::Link>) {
          return Timed{"on_link", Priority::Discrete, a.key};
        } else if constexpr (std::is_same_v<K, kind::LinkSecondary>) {
          return Timed{"on_link_secondary", Priority::Discrete, a.key};
        } else if constexpr (std::is_same_v<K, kind::SecondaryPress>) {
          return Timed{"on_secondary_press", Priority::Discrete, a.key};
        } else if constexpr (std::is_same_v<K, kind::Drag> ||
                             std::is_same_v<K, kind::PressRepeat>) {
          // Repeats of a held press are timed under the same name and priority as a drag.
          return Timed{"on_drag", Priority::Continuous, a.key};
        } else if constexpr (std::is_same_v<K, kind::DragStart>) {
          return Timed{"on_drag_start", Priority::Continuous, a.key};
        } else if constexpr (std::is_same_v<K, kind::DragEnd>) {
          return Timed{"on_drag_end", Priority::Continuous, a.key};
        } else if constexpr (std::is_same_v<K, kind::FileDrag>) {
          return Timed{"on_drop_files", Priority::Discrete, std::nullopt};
        } else if constexpr (std::is_same_v<K, kind::Wheel> || std::is_same_v<K, kind::Gesture>) {
          // The front of the chain stands for the whole gesture. An empty chain leaves no element,
          // and note_of then names the window.
          std::optional<std::string> first;
          if (!a.chain.empty()) first = a.chain.front();
          return Timed{std::is_same_v<K, kind::Wheel> ? "on_wheel" : "gesture",
                       Priority::Continuous, std::move(first)};
        } else if constexpr (std::is_same_v<K, kind::Ime>) {
          return Timed{"key_edit", Priority::Discrete, key_of_focus(rt)};
        } else if constexpr (std::is_same_v<K, kind::Paste>) {
          return Timed{"paste", Priority::Discrete, key_of_focus(rt)};
        } else {
          // run_action makes no note for the kinds that end here; they are dispatched without
          // being timed.
          return std::nullopt;
        }
      },
      action);
}

// The note of a timed action: the route node is the nearest keyed node, from the element up, that
// covers at least half the viewport.
tooling::interaction::Note note_of(const WindowState& rt, Timed t) {
  // Priority and name are copied as they are; the rest is worked out from the layout as it stands
  // before the handler runs.
  tooling::interaction::Note note;
  note.name = t.name;
  note.priority = t.priority;
  std::optional<std::uint32_t> route;
  if (t.element) {
    if (const std::optional<std::uint32_t> found = rt.layout.index_of(*t.element)) {
      // Half the viewport's area, so 800 by 600 asks for 240000. The floor of 1 keeps a node
      // without area from qualifying when the viewport itself is empty.
      const float least = std::max(0.5f * rt.layout.viewport[0] * rt.layout.viewport[1], 1.0f);
      // Starts at the element itself and climbs by parent. It ends at a node without a parent, or
      // at an index outside the list.
      for (std::optional<std::uint32_t> at = found; at && *at < rt.layout.nodes.size();
           at = rt.layout.nodes[*at].parent) {
        const types::Node& n = rt.layout.nodes[*at];
        // A large node without a key is passed over, because the key is what the note stores as
        // its route.
        if (n.key && n.rect.w * n.rect.h >= least) {
          route = *at;
          break;
        }
      }
    }
  }
  // The element is named only together with a route. If it is not in the layout, or nothing above
  // it is large enough, the control is "window" and the route stays unset.
  note.control = (t.element && route) ? *t.element : "window";
  if (route) note.route = rt.layout.nodes[*route].key;
  // The index is checked against the node list before use; one that is out of range leaves the
  // modal unset.
  if (rt.input.modal_index && *rt.input.modal_index < rt.layout.nodes.size())
    note.modal = rt.layout.nodes[*rt.input.modal_index].key;
  return note;
}

// ---- The one-slot variants ----

Handled run(WindowState& rt, kind::PointerMoveLocal& a, Tx& tx, Tx&) {
  // The lambda fits the call to this handler's signature: the state, the part of the action it
  // wants and the transaction. That transaction is the dispatch's own, which finish merges into
  // the pending one afterwards.
  return call_slot(rt, a.key, slot(&Handlers::on_pointer_move_local), std::nullopt,
                   [&](const auto& h, states::States& s) { h(s, a.position, tx); });
}
Handled run(WindowState& rt, kind::Hover& a, Tx& tx, Tx&) {
  return call_slot(rt, a.key, slot(&Handlers::on_hover), std::nullopt,
                   [&](const auto& h, states::States& s) { h(s, tx); });
}
Handled run(WindowState& rt, kind::ScrollEnd& a, Tx&, Tx&) {
  // The scroll and row reports get the state but no transaction, so their handlers cannot make
  // requests through one.
  return call_slot(rt, a.key, report(&Reports::on_scroll_end), std::nullopt,
                   [&](const auto& h, states::States& s) { h(s, a.at_end); });
}
Handled run(WindowState& rt, kind::ScrollRemaining& a, Tx&, Tx&) {
  return call_slot(rt, a.key, report(&Reports::on_scroll_remaining), std::nullopt,
                   [&](const auto& h, states::States& s) { h(s, a.beyond); });
}
Handled run(WindowState& rt, kind::VisibleRows& a, Tx&, Tx&) {
  return call_slot(rt, a.key, report(&Reports::on_visible_rows), std::nullopt,
                   [&](const auto& h, states::States& s) { h(s, a.first, a.last); });
}
Handled run(WindowState& rt, kind::LayoutTx& a, Tx& tx, Tx&) {
  // Differs from the on_layout report in that the handler also receives the transaction and can
  // make requests in answer to the rectangle.
  return call_slot(rt, a.key, report(&Reports::on_layout_tx), std::nullopt,
                   [&](const auto& h, states::States& s) { h(s, a.rect, tx); });
}
Handled run(WindowState& rt, kind::Layout& a, Tx&, Tx&) {
  return call_slot(rt, a.key, report(&Reports::on_layout), std::nullopt,
                   [&](const auto& h, states::States& s) { h(s, a.rect); });
}
Handled run(WindowState& rt, kind::DrawnLayout& a, Tx& tx, Tx&) {
  return call_slot(rt, a.key, report(&Reports::on_drawn_layout_tx), std::nullopt,
                   [&](const auto& h, states::States& s) { h(s, a.rect, tx); });
}
Handled run(WindowState& rt, kind::Visible& a, Tx& tx, Tx&) {
  return call_slot(rt, a.key, report(&Reports::on_visible), std::nullopt,
                   [&](const auto& h, states::States& s) { h(s, a.visible, tx); });
}
Handled run(WindowState& rt, kind::Press& a, Tx& tx, Tx&) {
  return call_slot(rt, a.key, slot(&Handlers::on_press), "press ",
                   [&](const auto& h, states::States& s) { h(s, tx); });
}
Handled run(WindowState& rt, kind::DoublePress& a, Tx& tx, Tx&) {
  return call_slot(rt, a.key, slot(&Handlers::on_double_press), "double press ",
                   [&](const auto& h, states::States& s) { h(s, tx); });
}
Handled run(WindowState& rt, kind::DragStart& a, Tx& tx, Tx&) {
  return call_slot(rt, a.key, slot(&Handlers::on_drag_start), std::nullopt,
                   [&](const auto& h, states::States& s) { h(s, tx); });
}

// ---- The others, one function per kind ----

Handled run(WindowState& rt, kind::WindowFocus& a, Tx& tx, Tx& p) {
  // From here on each overload only forwards, so that the visit in dispatch_action can choose by
  // type. tx is the dispatch's own transaction and p the frame's pending one, for handlers that
  // must work on the latter directly.
  return handlers::window_focus(rt, a, tx, p);
}
Handled run(WindowState& rt, kind::Physical& a, Tx& tx, Tx& p) {
  return handlers::physical(rt, a, tx, p);
}
Handled run(WindowState& rt, kind::Focus& a, Tx& tx, Tx& p) {
  return handlers::focus(rt, a, tx, p);
}
Handled run(WindowState& rt, kind::FocusRequest& a, Tx& tx, Tx& p) {
  return handlers::focus_request(rt, a, tx, p);
}
Handled run(WindowState& rt, kind::Dismiss& a, Tx& tx, Tx& p) {
  return handlers::dismiss(rt, a, tx, p);
}
Handled run(WindowState& rt, kind::HoverChange& a, Tx& tx, Tx& p) {
  return handlers::hover_change(rt, a, tx, p);
}
Handled run(WindowState& rt, kind::SelectionChange& a, Tx& tx, Tx& p) {
  return handlers::selection_change(rt, a, tx, p);
}
Handled run(WindowState& rt, kind::Link& a, Tx& tx, Tx& p) { return handlers::link(rt, a, tx, p); }
Handled run(WindowState& rt, kind::LinkSecondary& a, Tx& tx, Tx& p) {
  return handlers::link_secondary(rt, a, tx, p);
}
Handled run(WindowState& rt, kind::SecondaryPress& a, Tx& tx, Tx& p) {
  return handlers::secondary_press(rt, a, tx, p);
}
Handled run(WindowState& rt, kind::Drag& a, Tx& tx, Tx& p) { return handlers::drag(rt, a, tx, p); }
Handled run(WindowState& rt, kind::PressRepeat& a, Tx& tx, Tx& p) {
  return handlers::press_repeat(rt, a, tx, p);
}
Handled run(WindowState& rt, kind::DragEnd& a, Tx& tx, Tx& p) {
  return handlers::drag_end(rt, a, tx, p);
}
Handled run(WindowState& rt, kind::FileDrag& a, Tx& tx, Tx& p) {
  return handlers::file_drag(rt, a, tx, p);
}
Handled run(WindowState& rt, kind::Key& a, Tx& tx, Tx& p) { return handlers::key(rt, a, tx, p); }
Handled run(WindowState& rt, kind::KeyUp& a, Tx& tx, Tx& p) {
  return handlers::key_up(rt, a, tx, p);
}
Handled run(WindowState& rt, kind::Wheel& a, Tx& tx, Tx& p) {
  return handlers::wheel(rt, a, tx, p);
}
Handled run(WindowState& rt, kind::Gesture& a, Tx& tx, Tx& p) {
  return handlers::gesture(rt, a, tx, p);
}
Handled run(WindowState& rt, kind::Ime& a, Tx& tx, Tx& p) { return handlers::ime(rt, a, tx, p); }
Handled run(WindowState& rt, kind::Paste& a, Tx& tx, Tx& p) {
  return handlers::paste(rt, a, tx, p);
}
Handled run(WindowState& rt, kind::ClipboardData& a, Tx& tx, Tx& p) {
  return handlers::clipboard_data(rt, a, tx, p);
}
Handled run(WindowState& rt, kind::FileDialogResult& a, Tx& tx, Tx& p) {
  return handlers::file_dialog_result(rt, a, tx, p);
}
Handled run(WindowState& rt, kind::InputClick& a, Tx& tx, Tx& p) {
  return handlers::input_click(rt, a, tx, p);
}
Handled run(WindowState& rt, kind::FieldMenu& a, Tx& tx, Tx& p) {
  return handlers::field_menu(rt, a, tx, p);
}
Handled run(WindowState& rt, kind::Blur& a, Tx& tx, Tx& p) { return handlers::blur(rt, a, tx, p); }
Handled run(WindowState& rt, kind::A11y& a, Tx& tx, Tx& p) { return handlers::a11y(rt, a, tx, p); }

}  // namespace

// Runs one action and, when the tracker wants it, measures how long that took. The result is that
// of dispatch_action: false when nothing handled the action, when its handler reported false, or
// when a repaint is enough.
bool run_action(WindowState& w, action::Action action, Tx& pending) {
  std::optional<tooling::interaction::Note> note;
  std::chrono::steady_clock::time_point start;
  if (w.tooling.interaction) {
    if (std::optional<Timed> t = timed(w, action)) {
      // The tracker may answer with nothing, and then neither clock reading is taken. The note is
      // built first, so its own cost stays out of the measured time.
      note = w.tooling.interaction->breached(note_of(w, std::move(*t)));
      if (note) start = std::chrono::steady_clock::now();
    }
  }
  const bool result = dispatch_action(w, std::move(action), pending);
  // Only a true result is noted, which leaves out unhandled and paint-only runs. The tracker is
  // tested again because the dispatch in between had w to change.
  if (note && result && w.tooling.interaction) {
    // Fractional milliseconds, so a run of 250 microseconds counts as 0.25.
    const auto elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    w.tooling.interaction->noted(std::move(*note), input::time::current(), start, elapsed.count());
  }
  return result;
}

// Opens a transaction for one action, runs the overload for its kind and folds the outcome into
// pending. Physical keys are the exception: their handler works on pending itself, so they skip
// finish and settle paint_only here.
bool dispatch_action(WindowState& w, action::Action action, Tx& pending) {
  Tx sink = begin_transaction(w.input, w.motion, w.tooling);
  // Both facts are read before the visit, since the handler gets the action by mutable reference
  // and may move parts out of it.
  const bool labelled = action::label(action).has_value();
  const bool physical = std::holds_alternative<kind::Physical>(action);
  const Handled handled = std::visit([&](auto& a) { return run(w, a, sink, pending); }, action);
  // An empty result is not the same as false: here the sink is dropped with whatever was written
  // to it, while a handled false still reaches finish and is merged.
  if (!handled) return false;
  bool result = *handled;
  if (physical) {
    // The routing worked on the frame transaction; this one is dropped.
    if (std::exchange(pending.paint_only, false) && result) {
      // The repaint takes the place of a commit, so the result turns false. The flag has already
      // been taken off pending, even for a false result, and cannot affect the next action.
      ++w.paint.paint_only_count;
      w.paint.repaint = true;
      result = false;
    }
    return result;
  }
  return action::handlers::finish(w, labelled, std::move(sink), result, pending);
}

namespace action::handlers {

// Merges a handler's transaction into pending and settles the result. A labelled action that asked
// only for paint and returned true yields false, a repaint and a count one higher. The same
// request from an unlabelled action is merged unchanged apart from the flag, and its true stays
// true.
bool finish(WindowState& rt, bool labelled, el::tx::Tx&& tx, bool result, el::tx::Tx& pending) {
  // Cleared before the merge so the flag stays with this action; carried into pending, it would
  // speak for the other actions merged there.
  const bool paint_only = std::exchange(tx.paint_only, false);
  if (labelled && paint_only) {
    // Paint needs no commit: nothing may snap, show at once or spring the next one.
    tx.snap = false;
    tx.snap_mark = false;
    tx.instant = false;
    tx.spring.reset();
    tx.secondary_spring.reset();
  }
  // Done even when the result is false, so the requests a handler made are kept. The commit
  // settings must be cleared above, before they get into pending.
  action::merge(pending, std::move(tx));
  if (labelled && paint_only && result) {
    ++rt.paint.paint_only_count;
    rt.paint.repaint = true;
    result = false;
  }
  return result;
}

}  // namespace action::handlers

}  // namespace quarl::runtime
