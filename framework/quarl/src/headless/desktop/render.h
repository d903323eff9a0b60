// The renderer's side of the desktop's windows: each draws its runtime into its compositor slot.
#pragma once

#include <array>

namespace quarl::runtime {
class Runtime;
}  // namespace quarl::runtime

namespace quarl::desktop::window {

// Installs this side into every desktop window of the process.
void install_renderer();

}  // namespace quarl::desktop::window
