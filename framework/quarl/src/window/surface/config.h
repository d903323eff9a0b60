// A window surface's configuration: the GPU's plus what this framework adds to it.
#pragma once

#include <optional>
#include <vector>

#include "gpu/gpu.h"

namespace quarl::window {

struct SurfaceConfig {
  gpu::SurfaceConfiguration gpu;
  // Extra formats the texture may be viewed in: empty, or the format's linear twin.
  std::vector<gpu::TextureFormat> view_formats;
  // The renderer's translucency mode for the surface; none for an opaque one.
  std::optional<gpu::AlphaMode> translucency;
};

}  // namespace quarl::window
