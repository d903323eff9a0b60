/*
 * Decides whether the Vulkan backend or the general layer serves a request, and words that
 * decision for people. The QUARL_GPU_BACKEND variable is weighed first, then the app's stored
 * choice, then the default. When neither of the first two settles it, features the Vulkan backend
 * lacks move the request to the general layer. general_for then records them in the settings,
 * where describe later finds them as the reason.
 */
#include "gpu/backend.h"

#include <fmt/format.h>

#include <cstdio>

#include "gpu/vulkan/vulkan.h"

namespace quarl::gpu::backend {

namespace {

// QUARL_GPU_BACKEND, read on every call.
std::string forced(const Settings& settings) {
  return settings.variable("QUARL_GPU_BACKEND").value_or("");
}

// A byte other than 1 or 2 becomes GpuBackend{0}, which equals neither enumerator, so callers take
// it as no choice made.
GpuBackend chosen(const Settings& settings) {
  const std::uint8_t value = settings.chosen.load();
  if (value == 1) return GpuBackend::General;
  if (value == 2) return GpuBackend::Vulkan;
  return GpuBackend{0};
}

// A feature listed here no longer counts as missing in general_for, so requests for it stay on the
// Vulkan backend.
Features offered() { return Features{}.add(Feature::immediates).add(Feature::timestamp_query); }

}  // namespace

bool current(const Settings& settings) {
  const std::string forced_by = forced(settings);
  if (forced_by == "vulkan") return true;
  if (forced_by == kGeneralName) return false;
  return chosen(settings) != GpuBackend::General;
}

bool general_for(Features features, Settings& settings) {
  const Features missing = features.without(offered());
  if (missing.empty()) return false;
  const std::string forced_by = forced(settings);
  // Either forced name settles the matter, so missing features then neither move the request nor
  // get recorded.
  if (forced_by == "vulkan" || forced_by == kGeneralName) return false;
  const GpuBackend stored = chosen(settings);
  if (stored == GpuBackend::General || stored == GpuBackend::Vulkan) return false;
  settings.set_missing(missing);
  // exchange answers the old flag, so just one of several threads prints, while the missing
  // features are recorded on each fallback.
  if (!settings.fallback_said.exchange(true)) {
    std::fputs(fmt::format("quarl: the compositor wants {}, which Quarl's Vulkan backend lacks; "
                           "drawing with {}\n",
                           feature_names(missing), kGeneralName)
                   .c_str(),
               stderr);
  }
  return true;
}

// On a Vulkan device this can record a fallback and print its line, through general_for; a
// general-layer device is accepted whatever the features.
bool serves(const Device& device, Features features, Settings& settings) {
  if (vulkan::raw_device(device)) return !general_for(features, settings);
  return true;
}

std::string describe(const Device& device, const Settings& settings) {
  const std::string forced_by = forced(settings);
  const GpuBackend stored = chosen(settings);
  const AdapterInfo info = device.adapter_info();
  std::string label;
  std::string reason;
  if (vulkan::raw_device(device)) {
    label = "Quarl's Vulkan backend";
    if (forced_by == "vulkan") {
      reason = "QUARL_GPU_BACKEND=vulkan";
    } else if (stored == GpuBackend::Vulkan) {
      reason = "App::gpu_backend chose it";
    } else {
      reason = "the default";
    }
  } else {
    label = fmt::format("{} {}", kGeneralName, backend_name(info.backend));
    const Features missing = settings.missing();
    if (forced_by == kGeneralName) {
      reason = fmt::format("QUARL_GPU_BACKEND={}", kGeneralName);
    } else if (stored == GpuBackend::General) {
      reason = "App::gpu_backend chose it";
    } else if (!missing.empty()) {
      reason = fmt::format("a compositor wants {}, which Quarl's Vulkan backend lacks",
                           feature_names(missing));
    }
  }
  std::string out = fmt::format("{} on {}", label, info.name);
  // A general-layer device with no forced name, stored choice or recorded fallback has no reason,
  // and the parentheses are left out.
  if (!reason.empty()) out += fmt::format(" ({})", reason);
  return out;
}

}  // namespace quarl::gpu::backend
