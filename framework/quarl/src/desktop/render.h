// The renderer's side of the desktop's windows: each draws its runtime into its compositor slot.
#pragma once

#include <array>

namespace quarl::runtime {
struct Runtime;
}  // namespace quarl::runtime

namespace quarl::desktop::window {

// Installs this side into every desktop window of the process.
void install_renderer();

// The colour a window's frame is cleared to: its root's fill (the playground stage's while it
// shows one), as the window would show it.
std::array<float, 4> clear_color(const runtime::Runtime& rt);

}  // namespace quarl::desktop::window
