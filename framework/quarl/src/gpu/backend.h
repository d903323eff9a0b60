// Which backend serves a window: the Vulkan backend by default; the recording backend (the general
// layer) when asked, or when a request needs features the Vulkan backend lacks.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "gpu/gpu.h"

namespace quarl::gpu {

enum class GpuBackend : std::uint8_t { General = 1, Vulkan = 2 };

}  // namespace quarl::gpu

namespace quarl::gpu::backend {

// The general layer's short name, as QUARL_GPU_BACKEND and the texts give it.
inline constexpr std::string_view kGeneralName = "recording";

// The app's stored choice: 0 automatic, else a GpuBackend; set before windows open.
extern std::atomic<std::uint8_t> CHOSEN;
// The features the last request sent to the general layer lacked.
extern std::mutex MISSING_MUTEX;
extern Features MISSING;
// Whether the fallback line was printed.
extern std::atomic<bool> SAID;

bool current();
bool general_for(Features features);
bool serves(const Device& device, Features features);
std::string describe(const Device& device);

}  // namespace quarl::gpu::backend
