// Input routing as the action dispatch reaches it: window focus, keys, physical keys, wheels, file
// drops, the default button, pastes and the focused input's edit, file dialogs and links.
#pragma once

#include "runtime/state/window.h"

namespace quarl::edit {
struct KeyOutcome;
class TextEdit;
}  // namespace quarl::edit

namespace quarl::runtime {

// The window gained or lost key focus.
void window_focus(WindowState& w, bool focused);
// Whether an input-method composition runs: in the focused input's model, else at the window's
// input-method target.
bool composing(WindowState& w);
// Calls the pending callback of the dialog; whether one ran.
bool run_file_dialog(WindowState& w, std::uint64_t id, file_dialog::Result result, el::tx::Tx& tx);
// Where window focus goes: the playground stage's root while it shows one, else `app_root`.
std::optional<std::uint32_t> window_focus_root(const LayoutState& layout,
                                               const PlaygroundState& playground);
// The focused-input edit: runs `op` on the focused text input's model, calls its change handler
// when the text changed, and carries out the outcome (copy, blur, submit); false without a
// focused input with a model.
bool focused_edit(WindowState& w, const std::function<edit::KeyOutcome(edit::TextEdit&)>& op,
                  el::tx::Tx& tx, bool repeat = false);
// Activates link `link` of the element's text; whether a handler ran.
bool press_link(WindowState& w, std::string_view key, std::uint64_t link, el::tx::Tx& tx);
bool secondary_press_link(WindowState& w, std::string_view key, std::uint64_t link,
                          std::array<float, 2> point, el::tx::Tx& tx);

}  // namespace quarl::runtime
