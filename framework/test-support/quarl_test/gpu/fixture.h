// The GPU test program's one Vulkan device, on Mesa's CPU driver with the validation layer and
// synchronisation validation on: a warning or error of the general or validation kind fails the
// running test; performance hints do not.
#pragma once

#include <memory>

#include "gpu/gpu.h"

namespace quarl_test::gpu {

std::shared_ptr<quarl::gpu::Instance> instance();
// Opened on first use and kept for the program's life.
const std::shared_ptr<quarl::gpu::Device>& device();

}  // namespace quarl_test::gpu
