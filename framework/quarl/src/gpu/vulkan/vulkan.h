// The GPU interface on Vulkan 1.3: timeline semaphores number submissions, synchronization2
// barriers order the work, buffers live in host-visible memory mapped for life.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/layer.h"
#include "gpu/settings.h"

namespace quarl::gpu::vulkan {

// Stops with "Quarl's Vulkan backend doesn't support {feature}; no other GPU backend draws on
// this platform".
[[noreturn]] void refuse(std::string_view feature);

// One physical device as the instance lists it.
struct AdapterFacts {
  VkPhysicalDevice handle = VK_NULL_HANDLE;
  std::string name;
  DeviceType type = DeviceType::other;
};

// What the instance asks of its surroundings: debug messages go to `message`, `adapters` lists
// the devices to choose from, and `settings` holds what its devices read and count (built-in
// shaders, capture, run-time compiles).
class Env {
 public:
  virtual ~Env() = default;
  // Turns on the validation layer (with synchronisation validation) and its messenger.
  virtual bool validation() const { return false; }
  virtual void message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                       VkDebugUtilsMessageTypeFlagsEXT types, std::string_view text) {
    (void)severity;
    (void)types;
    (void)text;
  }
  virtual std::vector<AdapterFacts> adapters(VkInstance instance);
  virtual Settings& settings() { return Settings::process(); }
};

// The process's one VkInstance, made with `env` on first use (later calls share it, whatever
// their env).
std::shared_ptr<gpu::Instance> create_instance(std::shared_ptr<Env> env = nullptr);

// The adapter a power preference chooses: high performance the first discrete device, otherwise
// the first integrated or CPU one, else the first; "Quarl's Vulkan backend needs a Vulkan device"
// when there is none.
std::size_t choose_adapter(std::span<const AdapterFacts> adapters, PowerPreference power);

// The layer under a surface of this backend, the same one for the surface's life; none for a
// surface of another kind.
std::shared_ptr<Layer> layer_of(const gpu::Surface& surface);

// Writes `bytes` into a buffer of this backend without staging (in place, or by renaming it to
// another backing); false when the buffer is foreign or must be staged.
bool write_in_place(const std::shared_ptr<gpu::Buffer>& buffer, std::uint64_t offset,
                    std::span<const std::byte> bytes);

// The device's VkDevice when it belongs to this backend (by its type), else none.
std::optional<VkDevice> raw_device(const gpu::Device& device);
// Whether the adapter belongs to this backend (by its type).
bool owns(const gpu::Adapter& adapter);
// Whether a module of this backend can make pipelines; false for other backends' modules.
bool module_ready(const gpu::ShaderModule& module);

// Test controls of a device of this backend.
namespace testing {
// While held, submissions stay with the backend, numbered but not handed to the queue; `advance`
// hands on the oldest `count`, `release` all of them and stops holding.
void hold(gpu::Device& device);
void advance(gpu::Device& device, std::uint64_t count);
void release(gpu::Device& device);
// Leaves out the barriers between recorded commands of encoders made from now on.
void skip_barriers(gpu::Device& device, bool skip);
// The stamp of the last submission, and the value the timeline has reached.
std::uint64_t last(gpu::Device& device);
std::uint64_t reached(gpu::Device& device);
// Counts an empty submission as a presented frame, and paces as a surface does before it
// acquires: answers the milliseconds the wait was allowed, 0 when it did not wait.
void frame(gpu::Device& device);
std::uint64_t pace(gpu::Device& device);
// The images a surface asked for (from the frame latency) and the swapchain's image count.
std::uint32_t surface_requested(gpu::Surface& surface);
std::uint32_t surface_images(gpu::Surface& surface);
// The VkImage behind a texture of this backend.
std::uint64_t image_handle(gpu::Texture& texture);
// The device's renames since it was made (the store-swap counter).
std::uint64_t swaps(gpu::Device& device);
// Backings of a buffer: whether a write lands in place, the number of bytes the last write
// copied from the old backing, and the buffer's current backing's identity.
std::uint64_t copied_bytes(gpu::Buffer& buffer);
const void* backing(gpu::Buffer& buffer);
}  // namespace testing

}  // namespace quarl::gpu::vulkan
