// The per-kind dispatch of the actions that reach routing, editing and accessibility. Each runs
// inside dispatch's transaction: none is the unhandled path (the transaction is dropped), a value
// the handled path's result.
#pragma once

#include <optional>
#include <string>

#include "runtime/runtime.h"

namespace quarl::runtime::actions {

using Outcome = std::optional<bool>;
namespace kind = action::kind;

Outcome window_focus(Runtime& rt, kind::WindowFocus& a, el::tx::Tx& tx);
Outcome dismiss(Runtime& rt, kind::Dismiss& a, el::tx::Tx& tx);
Outcome hover_change(Runtime& rt, kind::HoverChange& a, el::tx::Tx& tx);
Outcome selection_change(Runtime& rt, kind::SelectionChange& a, el::tx::Tx& tx);
Outcome link(Runtime& rt, kind::Link& a, el::tx::Tx& tx);
Outcome link_secondary(Runtime& rt, kind::LinkSecondary& a, el::tx::Tx& tx);
Outcome secondary_press(Runtime& rt, kind::SecondaryPress& a, el::tx::Tx& tx);
// Drag and PressRepeat (repeat set).
Outcome drag(Runtime& rt, std::string& key, el::Drag& d, float extra, bool repeat, el::tx::Tx& tx);
Outcome drag_end(Runtime& rt, kind::DragEnd& a, el::tx::Tx& tx);
Outcome file_drag(Runtime& rt, kind::FileDrag& a, el::tx::Tx& tx);
Outcome wheel(Runtime& rt, kind::Wheel& a, el::tx::Tx& tx);
Outcome gesture(Runtime& rt, kind::Gesture& a, el::tx::Tx& tx);

// Works on the frame transaction itself.
Outcome physical(Runtime& rt, kind::Physical& a, el::tx::Tx& frame);
Outcome focus(Runtime& rt, kind::Focus& a, el::tx::Tx& tx);
Outcome focus_request(Runtime& rt, kind::FocusRequest& a, el::tx::Tx& tx);
Outcome blur(Runtime& rt, kind::Blur& a, el::tx::Tx& tx);
Outcome key(Runtime& rt, kind::Key& a, el::tx::Tx& tx);
Outcome key_up(Runtime& rt, kind::KeyUp& a, el::tx::Tx& tx);
Outcome ime(Runtime& rt, kind::Ime& a, el::tx::Tx& tx);
Outcome paste(Runtime& rt, kind::Paste& a, el::tx::Tx& tx);
Outcome clipboard_data(Runtime& rt, kind::ClipboardData& a, el::tx::Tx& tx);
Outcome file_dialog_result(Runtime& rt, kind::FileDialogResult& a, el::tx::Tx& tx);
Outcome field_menu(Runtime& rt, kind::FieldMenu& a, el::tx::Tx& tx);
Outcome input_click(Runtime& rt, kind::InputClick& a, el::tx::Tx& tx);

Outcome a11y(Runtime& rt, kind::A11y& a, el::tx::Tx& tx);

}  // namespace quarl::runtime::actions
