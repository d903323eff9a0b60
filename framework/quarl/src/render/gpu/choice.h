// The GPU a window draws with: an instance, an adapter, a device and its queue; which instance,
// which adapter (the pick, or one that can present a translucent window) and which device
// (features and limits the renderer needs, other adapters when the picked one makes none).
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "gpu/gpu.h"
#include "gpu/settings.h"
#include "render/renderer.h"

namespace quarl::render {

// Held for the lookup of the general instance and for the whole adapter and device choice.
extern std::mutex GPU_INIT;

struct Gpu {
  std::shared_ptr<gpu::Instance> instance;
  std::shared_ptr<gpu::Adapter> adapter;
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;

  using Made = std::expected<Gpu, std::string>;

  // The Vulkan backend's instance (and its in-place writes for the staging belt) unless the
  // features need the general layer or it is not the chosen backend; else the general one.
  static std::shared_ptr<gpu::Instance> instance_for(
      gpu::Features features, gpu::Settings& settings = gpu::Settings::process());
  // The one general instance of the process.
  static std::shared_ptr<gpu::Instance> general_instance();
  static Made try_for(const std::shared_ptr<gpu::Instance>& instance, const gpu::Surface* surface,
                      gpu::Features features, bool translucent,
                      gpu::Settings& settings = gpu::Settings::process());
  static Made try_with_features(const std::shared_ptr<gpu::Instance>& instance,
                                const gpu::Surface* surface, gpu::Features features,
                                gpu::Settings& settings = gpu::Settings::process());
  // The other adapters in turn once `picked` made no device (`error`); `error` when none does.
  static Made try_picked(const std::shared_ptr<gpu::Instance>& instance,
                         const gpu::Surface* surface, gpu::Features features, bool translucent,
                         const std::shared_ptr<gpu::Adapter>& picked, const std::string& error);
  // "no GPU device: ..." when the adapter makes none.
  static std::expected<std::pair<std::shared_ptr<gpu::Device>, std::shared_ptr<gpu::Queue>>,
                       std::string>
  device_on(gpu::Adapter& adapter, gpu::Features features);

  using MakeSurface = std::function<std::expected<std::shared_ptr<gpu::Surface>, std::string>(
      const std::shared_ptr<gpu::Instance>&)>;
  struct ForSurface;
  // A new window's GPU, its surface, and the prewarm's renderer when its GPU served.
  static std::expected<ForSurface, std::string> for_surface(
      gpu::Features features, bool translucent, const MakeSurface& make_surface,
      gpu::Settings& settings = gpu::Settings::process());
};

struct Gpu::ForSurface {
  Gpu gpu;
  std::unique_ptr<Renderer> renderer;
  std::shared_ptr<gpu::Surface> surface;
};

namespace gpu_events {

enum class Event : std::uint8_t { starting = 0, presented = 1 };
using Hook = std::function<void(Event)>;

// The event hook, set once; false when one is set already.
bool install(Hook hook);
// A GPU is being opened.
void starting();
// A frame was presented: the first after a start tells the hook.
void presented();

}  // namespace gpu_events

}  // namespace quarl::render
