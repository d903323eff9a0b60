// Which backend serves a window: the Vulkan backend by default; the recording backend (the general
// layer) when asked, or when a request needs features the Vulkan backend lacks.
#pragma once

#include <cstdint>
#include <string>

#include "gpu/gpu.h"
#include "gpu/settings.h"

namespace quarl::gpu {

enum class GpuBackend : std::uint8_t { General = 1, Vulkan = 2 };

}  // namespace quarl::gpu

namespace quarl::gpu::backend {

// The general layer's short name, as QUARL_GPU_BACKEND and the texts give it.
inline constexpr std::string_view kGeneralName = "recording";

// The app's stored choice, what a fallback lacked and whether its line was printed live in
// `settings`.
bool current(const Settings& settings = Settings::process());
bool general_for(Features features, Settings& settings = Settings::process());
bool serves(const Device& device, Features features, Settings& settings = Settings::process());
std::string describe(const Device& device, const Settings& settings = Settings::process());

}  // namespace quarl::gpu::backend
