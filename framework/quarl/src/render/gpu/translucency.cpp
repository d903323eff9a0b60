/*
 * Decides whether an adapter can show a translucent window and finds another when the pick cannot.
 * `mode` is the common test: `prefer` filters the instance's adapters with it and ranks the rest,
 * while `serves` applies it to a GPU that is already open. Nothing is stored between calls.
 */
#include "render/gpu/translucency.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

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

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: `tolower` is undefined for a negative `char`, which a byte outside
           // ASCII can be.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

int type_rank(gpu::DeviceType type) {
  switch (type) {
    case gpu::DeviceType::integrated:
      return 0;
    case gpu::DeviceType::discrete:
      return 1;
    case gpu::DeviceType::virtual_gpu:
      return 2;
    case gpu::DeviceType::other:
      return 3;
    case gpu::DeviceType::cpu:
      break;
  }
  // Reached by CPU adapters and by any value not listed, which thus rank last.
  return 4;
}

}  // namespace

std::shared_ptr<gpu::Adapter> prefer(gpu::Instance& instance, const gpu::Surface& surface,
                                     const std::shared_ptr<gpu::Adapter>& picked,
                                     const std::optional<std::string>& name) {
  const bool cpu_picked = picked->info().device_type == gpu::DeviceType::cpu;
  struct Candidate {
    std::shared_ptr<gpu::Adapter> adapter;
    bool named;
    int rank;
  };
  std::vector<Candidate> kept;
  for (std::shared_ptr<gpu::Adapter>& adapter : instance.enumerate_adapters()) {
    const gpu::AdapterInfo info = adapter->info();
    const bool named = name && same_name(info.name, *name);
    // A set name is a strict filter: with no match the list stays empty and `picked` is returned.
    if (name && !named) continue;
    if (info.device_type == gpu::DeviceType::cpu && !cpu_picked) continue;
    if (!adapter->surface_supported(surface) || !mode(surface, *adapter)) continue;
    kept.push_back({std::move(adapter), named, type_rank(info.device_type)});
  }
  // Stable, so adapters of equal rank keep the order in which the instance listed them.
  std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
    if (a.named != b.named) return a.named;
    return a.rank < b.rank;
  });
  return kept.empty() ? picked : kept.front().adapter;
}

bool serves(const Gpu& gpu, const gpu::Surface& surface, gpu::Features wanted, bool translucent,
            gpu::Settings& settings) {
  if (!gpu.adapter->surface_supported(surface)) return false;
  // Features the adapter lacks are not held against the device, as reopening it could not add
  // them: wanted 110, adapter 010 and device 010 passes this test.
  const gpu::Features offered{wanted.bits & gpu.adapter->features().bits};
  if (!offered.without(gpu.device->features()).empty()) return false;
  if (!gpu::backend::serves(*gpu.device, wanted, settings)) return false;
  return !translucent || mode(surface, *gpu.adapter).has_value();
}

}  // namespace quarl::render::translucency
