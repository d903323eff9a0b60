// Paste routing: who takes a paste, the forms its clipboard read fetches, the input a read is made
// for, and applying the clipboard's answer to the focused input.
#pragma once

#include "runtime/state/window.h"

namespace quarl::runtime {

// Whether the paste key starts a clipboard read: a bound input is focused, or the application
// has a paste handler.
bool accepts_paste(const InputState& input, const MotionState& motion, const LayoutState& layout,
                   const PlaygroundState& playground);
// Applies the paste to the focused input bound to the state (its own paste handler first);
// whether such an input received it.
bool with_focused_state(WindowState& w, const clipboard::content::ClipboardContent& content,
                        el::tx::Tx& tx);

}  // namespace quarl::runtime
