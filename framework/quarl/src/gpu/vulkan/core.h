// The Vulkan backend's shared state: the device core every raw object holds, the per-device
// submission state, raw buffers and textures, and the buffer store.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "gpu/vulkan/vulkan.h"

namespace quarl::gpu::vulkan {

namespace pipeline_cache {
class Cache;
}

// Stops with the name of what Vulkan failed to make.
void check(VkResult result, std::string_view what);

struct InstanceRaw {
  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  std::shared_ptr<Env> env;
  ~InstanceRaw();
};

// The VkDevice and what raw objects need to free themselves; it outlives every raw object.
struct Core {
  std::shared_ptr<InstanceRaw> instance;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  std::uint32_t family = 0;
  VkPhysicalDeviceMemoryProperties memory{};
  std::atomic<std::int64_t> buffers{0};
  std::atomic<std::int64_t> textures{0};
  std::atomic<std::int64_t> bind_groups{0};
  // Renames of any of the device's buffers, so passes know to push their groups again.
  std::atomic<std::uint64_t> swaps{0};
  PFN_vkCmdPushDescriptorSetKHR push_descriptor_set = nullptr;
  // The device's limits, which no object is made beyond.
  Limits limits;
  ErrorScopes scopes;
  std::mutex pools_mutex;
  std::vector<std::pair<VkCommandPool, VkCommandBuffer>> pools;
  // Saved to its file as the device closes.
  std::unique_ptr<pipeline_cache::Cache> pipelines;
  ~Core();
  VkPipelineCache pipeline_cache() const;

  std::uint32_t memory_type(std::uint32_t bits, VkMemoryPropertyFlags wanted) const;
};

// One command buffer with its own pool, so encoders on different threads never share a pool.
struct CommandRaw {
  std::shared_ptr<Core> core;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  explicit CommandRaw(std::shared_ptr<Core> owner);
  ~CommandRaw();
  CommandRaw(const CommandRaw&) = delete;
  CommandRaw& operator=(const CommandRaw&) = delete;
};

struct BufferRaw {
  std::shared_ptr<Core> core;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  std::byte* data = nullptr;
  std::uint64_t length = 0;  // as asked; the VkBuffer is at least 4 bytes
  BufferRaw(std::shared_ptr<Core> owner, std::uint64_t size);
  ~BufferRaw();
  BufferRaw(const BufferRaw&) = delete;
  BufferRaw& operator=(const BufferRaw&) = delete;
};

struct TextureRaw {
  std::shared_ptr<Core> core;  // none for swapchain images
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  TextureDescriptor descriptor;
  bool surface = false;
  // Swapchain images: the device their views are made on (they free no memory of their own).
  std::shared_ptr<Core> view_core;
  // A swapchain image not yet used this frame: its first barrier starts it from undefined.
  std::atomic<bool> fresh{false};
  ~TextureRaw();
};

using KeepList = std::vector<std::shared_ptr<const void>>;

// The device's command buffer for staged writes and texture clears, run before submitted work.
struct Uploads {
  std::shared_ptr<CommandRaw> cb;
  KeepList keep;
};

// A stamped command buffer whose submission waits for the next present.
struct Held {
  std::shared_ptr<CommandRaw> cb;
  std::uint64_t value = 0;
  KeepList keep;
};

struct State {
  std::deque<std::pair<std::uint64_t, KeepList>> kept;
  std::deque<std::pair<std::uint64_t, Callback>> callbacks;
  std::deque<std::uint64_t> frames;
  std::vector<KeepList> lists;
  std::optional<Uploads> uploads;
  std::uint64_t last = 0;
  std::optional<Held> held;
};

// Per-device state shared by the device, its queue and everything made from it that submits.
struct Shared {
  std::shared_ptr<Core> core;
  VkQueue queue = VK_NULL_HANDLE;
  VkSemaphore timeline = VK_NULL_HANDLE;
  bool timestamps = false;
  float timestamp_period = 1;
  std::mutex mutex;
  State state;
  std::atomic<std::int64_t> recording{0};
  // Test controls.
  std::atomic<bool> held{false};
  // Under mutex: submissions made while held, in order, not yet handed to the queue.
  struct Deferred {
    VkCommandBuffer cb;
    std::uint64_t value;
    VkSemaphore signal_binary;
  };
  std::deque<Deferred> deferred;
  std::atomic<bool> skip_barriers{false};

  ~Shared();

  std::shared_ptr<CommandRaw> command_buffer();
  // Takes the next timeline value for `cb`; submits it at once unless `hold` keeps it for the
  // next present. Under the lock.
  std::uint64_t stamp(std::shared_ptr<CommandRaw> cb, KeepList keep, bool hold,
                      VkSemaphore signal_binary = VK_NULL_HANDLE);
  // Submits the held command buffer, if any. Under the lock.
  void flush_held();
  void commit_uploads();
  KeepList keep_list();
  void recycle(KeepList list);
  void after(Callback callback);
  // Waits (up to 1000 ms) for the oldest presented frame while two are in flight; answers the
  // milliseconds the wait was allowed, 0 when it did not wait.
  std::uint64_t pace();
  std::uint64_t retire();
  std::uint64_t reached() const;
  // Appends a step to the upload batch, opening it when needed.
  template <class Step>
  void upload(Step&& step, std::shared_ptr<const void> a, std::shared_ptr<const void> b) {
    std::lock_guard lock(mutex);
    open_uploads();
    step(state.uploads->cb->cb);
    state.uploads->keep.push_back(std::move(a));
    state.uploads->keep.push_back(std::move(b));
  }

 private:
  void open_uploads();
  void submit(VkCommandBuffer cb, std::uint64_t value, VkSemaphore signal_binary);

 public:
  // Hands the oldest `count` deferred submissions to the queue. Under the lock.
  void submit_deferred(std::size_t count);
};

// One barrier that orders every earlier command's writes before every later access.
void full_barrier(VkCommandBuffer cb);
// The image barrier that starts a texture (or a fresh swapchain image) in the general layout.
void general_barrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, bool depth);

// A buffer's backings: writes land in place while the current backing is idle, otherwise on
// another backing brought up to date, or staged when renaming is not allowed.
// Held by one thread at a time: taken with one exchange and given back with a plain store, so that
// a store's idle write makes no call into the thread library. Holders keep it for a copy or a
// swap of backings; a thread that finds it taken yields until it is free.
class Claim {
 public:
  void lock() {
    while (taken_.exchange(true, std::memory_order_acquire)) {
      while (taken_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }
  void unlock() { taken_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> taken_{false};
};

class Store {
 public:
  Store(std::shared_ptr<Core> core, std::uint64_t size);

  std::shared_ptr<BufferRaw> current();
  bool write_idle(Shared& shared, std::uint64_t offset, std::span<const std::byte> bytes);
  // `queue_form`: refuses while an encoder records.
  bool write_ahead(Shared& shared, std::uint64_t offset, std::span<const std::byte> bytes,
                   bool queue_form);
  void pin() { pinned_ = true; }
  std::uint64_t last_copied() const { return copied_.load(std::memory_order_relaxed); }

 private:
  struct Range {
    std::uint64_t write, start, end;
  };
  // The last eight writes' ranges, in a ring so that a write costs no allocation.
  struct Log {
    static constexpr std::size_t kSize = 8;
    std::array<Range, kSize> ranges{};
    std::size_t size = 0, next = 0;
    void push(Range r) {
      ranges[next] = r;
      next = (next + 1) % kSize;
      size = std::min(size + 1, kSize);
    }
    const Range& oldest() const { return ranges[(next + kSize - size) % kSize]; }
  };
  struct Spare {
    std::shared_ptr<BufferRaw> raw;
    std::uint64_t writes;
  };
  void write_locked(std::uint64_t offset, std::span<const std::byte> bytes);

  std::shared_ptr<Core> core_;
  Claim claim_;
  std::shared_ptr<BufferRaw> current_;
  std::uint64_t writes_ = 0;
  Log log_;
  std::deque<Spare> spares_;
  std::atomic<bool> pinned_{false};
  std::atomic<std::uint64_t> copied_{0};
};

VkFormat vk_format(TextureFormat format);

}  // namespace quarl::gpu::vulkan
