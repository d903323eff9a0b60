// A window host as the event loop drives it (overlay/pending.h), with the window layer's and the
// reopen candidate's types complete, and what the loop hands a window it starts.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "overlay/pending.h"
#include "platform/reopen.h"
#include "window/layer/layer.h"

namespace quarl::window {

struct StartContext {
  layer::LoopProxy proxy;
  GpuSlot gpu_slot;
  std::vector<std::unique_ptr<overlay::PendingOverlay>>& overlays;
  std::size_t index = 0;
  bool first = false;
  bool selected = false;
};

}  // namespace quarl::window
