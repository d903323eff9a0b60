#include "gpu/backend.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "gpu/vulkan/vulkan.h"

namespace quarl::gpu::backend {

std::atomic<std::uint8_t> CHOSEN{0};
std::mutex MISSING_MUTEX;
Features MISSING;
std::atomic<bool> SAID{false};

namespace {

// QUARL_GPU_BACKEND, read on every call.
std::string_view forced() {
  const char* value = std::getenv("QUARL_GPU_BACKEND");
  return value ? std::string_view(value) : std::string_view();
}

GpuBackend chosen() {
  const std::uint8_t value = CHOSEN.load();
  if (value == 1) return GpuBackend::General;
  if (value == 2) return GpuBackend::Vulkan;
  return GpuBackend{0};
}

Features offered() { return Features{}.add(Feature::immediates).add(Feature::timestamp_query); }

}  // namespace

bool current() {
  if (forced() == "vulkan") return true;
  if (forced() == kGeneralName) return false;
  return chosen() != GpuBackend::General;
}

bool general_for(Features features) {
  const Features missing = features.without(offered());
  if (missing.empty()) return false;
  if (forced() == "vulkan" || forced() == kGeneralName) return false;
  if (chosen() == GpuBackend::General || chosen() == GpuBackend::Vulkan) return false;
  {
    std::lock_guard lock(MISSING_MUTEX);
    MISSING = missing;
  }
  if (!SAID.exchange(true)) {
    std::fputs(fmt::format("quarl: the compositor wants {}, which Quarl's Vulkan backend lacks; "
                           "drawing with {}\n",
                           feature_names(missing), kGeneralName)
                   .c_str(),
               stderr);
  }
  return true;
}

bool serves(const Device& device, Features features) {
  if (vulkan::raw_device(device)) return !general_for(features);
  return true;
}

std::string describe(const Device& device) {
  const AdapterInfo info = device.adapter_info();
  std::string label;
  std::string reason;
  if (vulkan::raw_device(device)) {
    label = "Quarl's Vulkan backend";
    if (forced() == "vulkan") {
      reason = "QUARL_GPU_BACKEND=vulkan";
    } else if (chosen() == GpuBackend::Vulkan) {
      reason = "App::gpu_backend chose it";
    } else {
      reason = "the default";
    }
  } else {
    label = fmt::format("{} {}", kGeneralName, backend_name(info.backend));
    Features missing;
    {
      std::lock_guard lock(MISSING_MUTEX);
      missing = MISSING;
    }
    if (forced() == kGeneralName) {
      reason = fmt::format("QUARL_GPU_BACKEND={}", kGeneralName);
    } else if (chosen() == GpuBackend::General) {
      reason = "App::gpu_backend chose it";
    } else if (!missing.empty()) {
      reason = fmt::format("a compositor wants {}, which Quarl's Vulkan backend lacks",
                           feature_names(missing));
    }
  }
  std::string out = fmt::format("{} on {}", label, info.name);
  if (!reason.empty()) out += fmt::format(" ({})", reason);
  return out;
}

}  // namespace quarl::gpu::backend
