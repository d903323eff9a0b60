// The window layer on SDL2 under X11: SDL's event queue on the main thread, one SDL user event
// that tells the loop its wake events are waiting.
#pragma once

#include <memory>

#include "window/layer/layer.h"

namespace quarl::window::layer {

// The process's SDL2 layer. Only the main thread runs its loop.
std::unique_ptr<WindowLayer> sdl2();

}  // namespace quarl::window::layer
