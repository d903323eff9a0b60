// Neutral dispatch for the kinds whose handling is not built yet: unhandled, nothing merged.
// Each moves to a file of its own when it is built.
#include "runtime/input/action/handlers.h"

namespace quarl::runtime::action::handlers {

// Answers every action kind with an empty `Handled`, reading neither the action nor the window and
// writing to neither transaction. Empty is not the same as false: false is a result and takes the
// handled path through `finish`, while empty makes dispatch drop the action's transaction and
// return false. A function that gains real handling must keep that difference, and answer empty
// only when there was nothing to ask.
Handled window_focus(Runtime&, kind::WindowFocus&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
// The observation and its fallback stay inside the action; nothing is routed on the frame
// transaction.
Handled physical(Runtime&, kind::Physical&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
Handled focus(Runtime&, kind::Focus&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
Handled focus_request(Runtime&, kind::FocusRequest&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
Handled dismiss(Runtime&, kind::Dismiss&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
Handled hover_change(Runtime&, kind::HoverChange&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
Handled selection_change(Runtime&, kind::SelectionChange&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
Handled link(Runtime&, kind::Link&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
Handled link_secondary(Runtime&, kind::LinkSecondary&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
Handled secondary_press(Runtime&, kind::SecondaryPress&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
Handled drag(Runtime&, kind::Drag&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
Handled press_repeat(Runtime&, kind::PressRepeat&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
Handled drag_end(Runtime&, kind::DragEnd&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
Handled file_drag(Runtime&, kind::FileDrag&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
Handled key(Runtime&, kind::Key&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
Handled key_up(Runtime&, kind::KeyUp&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
Handled wheel(Runtime&, kind::Wheel&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
Handled gesture(Runtime&, kind::Gesture&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
Handled ime(Runtime&, kind::Ime&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
// The content is not moved out, so it lives as long as the action that carries it.
Handled paste(Runtime&, kind::Paste&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
// No pending read is looked up or removed, and no callback runs.
Handled clipboard_data(Runtime&, kind::ClipboardData&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
Handled file_dialog_result(Runtime&, kind::FileDialogResult&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
// The queue of click steps is not advanced.
Handled input_click(Runtime&, kind::InputClick&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
Handled field_menu(Runtime&, kind::FieldMenu&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
Handled blur(Runtime&, kind::Blur&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }
Handled a11y(Runtime&, kind::A11y&, el::tx::Tx&, el::tx::Tx&) { return std::nullopt; }

}  // namespace quarl::runtime::action::handlers
