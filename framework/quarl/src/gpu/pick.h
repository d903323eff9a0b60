// The adapter a window's device is opened on: by QUARL_GPU_ADAPTER (a case-insensitive part of
// its name), else by QUARL_GPU_POWER (low, high, none), else the lowest-power one.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "gpu/gpu.h"
#include "gpu/settings.h"

namespace quarl::gpu::pick {

enum class Reason : std::uint8_t { adapter_name, power_preference, lowest_power };

struct Pick {
  std::shared_ptr<Adapter> adapter;
  Reason reason = Reason::lowest_power;
};

// "no GPU adapter: ..." when the instance offers none.
std::expected<Pick, std::string> pick(Instance& instance, const Surface* surface,
                                      Settings& settings = Settings::process());
// Prints the adapter line once per settings, when QUARL_GPU_LOG asks or a named choice had
// several to pick from.
Pick log(Pick pick, bool name_set, std::size_t adapters, Settings& settings = Settings::process());

}  // namespace quarl::gpu::pick
