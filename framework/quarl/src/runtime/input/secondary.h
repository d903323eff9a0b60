// The secondary press (the secondary button, or a press with Control): aimed at an element when
// the button goes down, acted on only when it comes up over the same element and link.
#pragma once

#include "runtime/state/window.h"

namespace quarl::runtime {

// ---- The secondary press (runtime/input/secondary.cpp) ----
// The secondary button (or a Control press) went down or came up at a window point; the
// release over the pressed element queues its link's, its own, the selection's or the field's
// menu action.
void secondary_down(WindowState& w, float x, float y);
void secondary_up(WindowState& w, float x, float y);
// The key path of the element a secondary press at the point is aimed at, from the topmost hit
// entry only.
std::optional<std::string_view> secondary_target(const WindowState& w, float x, float y);

}  // namespace quarl::runtime
