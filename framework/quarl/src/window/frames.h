// The renderer's side of a window host: the GPU steps of a window's creation and the drawing of a
// frame. The library that holds the renderer installs it (window::surface::install_frames); a host
// without it creates its windows without a GPU and draws nothing.
#pragma once

#include <optional>
#include <string>

#include "drag_out/drag_out.h"

namespace quarl::window {
class Host;
}  // namespace quarl::window

namespace quarl::window::frames {

struct Side {
  // Opens or reuses the GPU, then makes and configures the window's surface and renderer; the
  // error text when the window cannot be drawn.
  std::optional<std::string> (*open)(Host& host) = nullptr;
  void (*draw)(Host& host, bool live) = nullptr;
  // Configures the surface at the window's inner size when that changed.
  void (*resize)(Host& host) = nullptr;
  // Waits until the GPU is done with what the window's frames submitted.
  void (*settle)(Host& host) = nullptr;
  // The window's last prepared frame drawn again offscreen, the rectangle (window points) cut
  // out as a drag image; none when nothing was drawn or it cannot be read back.
  std::optional<drag_out::DragImage> (*snapshot)(Host& host, const drag_out::Rect& rect) = nullptr;
};

void install(Side side);
const Side& side();

}  // namespace quarl::window::frames
