// What the prewarm thread makes and how a window takes it.
#pragma once

#include <memory>

#include "render/gpu/choice.h"
#include "render/prewarm.h"
#include "render/renderer.h"

namespace quarl::render::prewarm {

struct Prewarmed {
  Gpu gpu;
  std::unique_ptr<Renderer> renderer;
};

// The thread's work: a GPU without a surface or features, and a Bgra8Unorm renderer without
// springs on it; nothing when no GPU opens.
std::shared_ptr<Prewarmed> body(gpu::Settings& settings = gpu::Settings::process());
// Stops the program when a renderer just made already holds a native-surface renderer, which
// would be the window's first frame state handed over from another thread.
void expect_fresh(const Renderer& renderer);
// The process slot's result, waiting for its thread.
std::shared_ptr<Prewarmed> take();

}  // namespace quarl::render::prewarm
