// The runtime's side of its file dialogs going unanswered: refused while the window is hidden,
// cancelled when it goes away.
#pragma once

#include "runtime/state/window.h"

namespace quarl::runtime {

// Answers the pending dialog with an error carrying the message; nothing without one.
void refuse_file_dialog(RequestState& requests, std::string_view message);
// Answers every dialog outstanding as cancelled and runs the callbacks now, those their
// callbacks open too, up to 64 answers; the rest are dropped with a warning.
void cancel_file_dialogs(WindowState& w);

}  // namespace quarl::runtime
