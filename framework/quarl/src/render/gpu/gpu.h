// The GPU a window draws with: an instance, an adapter, a device and its queue.
#pragma once

#include <memory>

#include "gpu/gpu.h"

namespace quarl::render {

struct Gpu {
  std::shared_ptr<gpu::Instance> instance;
  std::shared_ptr<gpu::Adapter> adapter;
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;
};

}  // namespace quarl::render
