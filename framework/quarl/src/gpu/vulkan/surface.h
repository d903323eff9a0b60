// Surfaces as the instance and queue reach them.
#pragma once

#include <memory>

#include "gpu/vulkan/core.h"

namespace quarl::gpu::vulkan {

// "QUARL_GPU_BACKEND=vulkan needs an X11 window" for any other target.
std::shared_ptr<gpu::Surface> make_surface(std::shared_ptr<InstanceRaw> instance,
                                           const SurfaceTarget& target);
// Presents a texture of a Vulkan surface; false for any other.
bool present_output(SurfaceTexture& texture);
// The device's shared state, or none for a device of another backend.
std::shared_ptr<Shared> device_shared(gpu::Device* device);

}  // namespace quarl::gpu::vulkan
