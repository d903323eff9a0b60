// The adapter a window's device is opened on: by QUARL_GPU_ADAPTER (a case-insensitive part of
// its name), else by QUARL_GPU_POWER (low, high, none), else the lowest-power one.
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <string>

#include "gpu/gpu.h"

namespace quarl::gpu::pick {

enum class Reason : std::uint8_t { adapter_name, power_preference, lowest_power };

struct Pick {
  std::shared_ptr<Adapter> adapter;
  Reason reason = Reason::lowest_power;
};

// Whether the adapter line was printed.
extern std::atomic<bool> ONCE;

// "no GPU adapter: ..." when the instance offers none.
std::expected<Pick, std::string> pick(Instance& instance, const Surface* surface);
// Prints the adapter line once, when QUARL_GPU_LOG asks or a named choice had several to pick
// from.
Pick log(Pick pick, bool name_set, std::size_t adapters);

}  // namespace quarl::gpu::pick
