// Paste routing: who takes a paste, the forms its clipboard read fetches, the input a read is made
// for, and applying the clipboard's answer to the focused input.
#pragma once

#include "runtime/state/window.h"

namespace quarl::runtime {

std::optional<AppPaste> app_paste_handler(const InputState& input, const LayoutState& layout,
                                          const PlaygroundState& playground);
// Where the application's paste handler is read: the active modal's node, else the staged
// application's root while a playground shows one, else `app_root`.
std::optional<std::uint32_t> paste_root(const InputState& input, const LayoutState& layout,
                                        const PlaygroundState& playground);
// The focused key when the focused input is bound to the state: what a clipboard read is for.
std::optional<std::string> paste_target(const InputState& input, const MotionState& motion,
                                        const LayoutState& layout);
// Whether the paste key starts a clipboard read: a bound input is focused, or the application
// has a paste handler.
bool accepts_paste(const InputState& input, const MotionState& motion, const LayoutState& layout,
                   const PlaygroundState& playground);
// The forms a paste into the target may read: every form when the target (or without one the
// application) has a paste handler of its own, the text forms for a rich, non-secure input, else
// the plain text.
clipboard::Forms paste_forms(const InputState& input, const MotionState& motion,
                             const LayoutState& layout, const PlaygroundState& playground,
                             const std::optional<std::string>& target);
// Applies the paste to the focused input bound to the state (its own paste handler first);
// whether such an input received it.
bool with_focused_state(WindowState& w, const clipboard::content::ClipboardContent& content,
                        el::tx::Tx& tx);

}  // namespace quarl::runtime
