// Surfaces as the instance and queue reach them.
#pragma once

#include <memory>
#include <vector>

#include "gpu/vulkan/core.h"

namespace quarl::gpu::vulkan {

// "QUARL_GPU_BACKEND=vulkan needs an X11 window" for any other target.
std::shared_ptr<gpu::Surface> make_surface(std::shared_ptr<InstanceRaw> instance,
                                           const SurfaceTarget& target);
// The compositing alpha modes a surface of this backend offers on `physical`; none for another
// backend's surface.
std::vector<AlphaMode> alpha_modes(VkPhysicalDevice physical, const gpu::Surface& surface);
// Presents a texture of a Vulkan surface; false for any other.
bool present_output(SurfaceTexture& texture);
// The device's shared state, or none for a device of another backend.
std::shared_ptr<Shared> device_shared(gpu::Device* device);

}  // namespace quarl::gpu::vulkan
