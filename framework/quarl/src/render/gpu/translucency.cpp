#include "render/gpu/translucency.h"

#include <algorithm>

#include "gpu/backend.h"

namespace quarl::render::translucency {

std::optional<gpu::AlphaMode> mode(const gpu::Surface& surface, const gpu::Adapter& adapter) {
  const std::vector<gpu::AlphaMode> offered = adapter.surface_capabilities(surface).alpha_modes;
  for (gpu::AlphaMode m :
       {gpu::AlphaMode::premultiplied, gpu::AlphaMode::postmultiplied, gpu::AlphaMode::inherit}) {
    if (std::find(offered.begin(), offered.end(), m) != offered.end()) return m;
  }
  return std::nullopt;
}

bool serves(const Gpu& gpu, const gpu::Surface& surface, gpu::Features wanted, bool translucent,
            gpu::Settings& settings) {
  if (!gpu.adapter->surface_supported(surface)) return false;
  const gpu::Features offered{wanted.bits & gpu.adapter->features().bits};
  if (!offered.without(gpu.device->features()).empty()) return false;
  if (!gpu::backend::serves(*gpu.device, wanted, settings)) return false;
  return !translucent || mode(surface, *gpu.adapter).has_value();
}

}  // namespace quarl::render::translucency
