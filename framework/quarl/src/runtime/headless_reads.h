// What a headless run reads of a window and how it answers the window's dialogs, with no
// platform to show them.
#pragma once

#include "runtime/state/window.h"

namespace quarl::file_dialog {
struct FileDialogError;
}  // namespace quarl::file_dialog

namespace quarl::runtime {

// ---- What a headless run reads and answers (runtime/headless_reads.cpp) ----
// The colour the frame is cleared to: the root's fill (the playground stage's while it shows
// one), premultiplied, encoded when the runtime blends in sRGB.
std::array<float, 4> clear_color(const MotionState& motion, const LayoutState& layout,
                                 const PaintState& paint, const PlaygroundState& playground);
// Answers the pending file dialog with the path, or cancels it with none.
std::expected<void, file_dialog::FileDialogError> resolve_file_dialog(
    RequestState& requests, std::optional<std::string> path);

}  // namespace quarl::runtime
