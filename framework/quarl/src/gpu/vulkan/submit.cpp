// Numbered submission on one timeline semaphore, pacing and retirement.
#include <fmt/format.h>

#include <limits>

#include "gpu/vulkan/core.h"
#include "gpu/vulkan/pipeline_cache.h"
#include "quarl_base/fatal.h"

namespace quarl::gpu::vulkan {

// Orders GPU work by numbers on a timeline semaphore and frees resources once their number is
// reached. stamp() assigns the next number, queues the command buffer and files its keep list;
// retire() reads the semaphore, releases the lists that are done and runs the callbacks that are
// due. Submissions pass through a first-in, first-out queue that can be held back, and uploads
// collect in a batch of their own between two full barriers. Functions that use the state without
// locking, such as stamp() and flush_held(), rely on the caller holding the mutex.
void check(VkResult result, std::string_view what) {
  if (result != VK_SUCCESS) quarl::fatal(fmt::format("{} (VkResult {})", what, int(result)));
}

// Pipelines and command pools belong to the device, so they go before it. Destroying a pool also
// frees its command buffer.
Core::~Core() {
  pipelines.reset();
  for (auto& [pool, cb] : pools) vkDestroyCommandPool(device, pool, nullptr);
  if (device) vkDestroyDevice(device, nullptr);
}

VkPipelineCache Core::pipeline_cache() const {
  return pipelines ? pipelines->handle() : VK_NULL_HANDLE;
}

std::uint32_t Core::memory_type(std::uint32_t bits, VkMemoryPropertyFlags wanted) const {
  for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
    if ((bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
  }
  // The wanted flags are a preference: if no allowed type has them all, the first allowed type is
  // returned, so the result may lack them.
  for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
    if (bits & (1u << i)) return i;
  }
  quarl::fatal("a Vulkan memory type");
}

CommandRaw::CommandRaw(std::shared_ptr<Core> owner) : core(std::move(owner)) {
  {
    // The lock covers just the free list; creating a new pool happens outside it.
    std::lock_guard lock(core->pools_mutex);
    if (!core->pools.empty()) {
      std::tie(pool, cb) = core->pools.back();
      core->pools.pop_back();
      return;
    }
  }
  VkCommandPoolCreateInfo info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  info.queueFamilyIndex = core->family;
  check(vkCreateCommandPool(core->device, &info, nullptr, &pool), "a Vulkan command pool");
  VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  alloc.commandPool = pool;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = 1;
  check(vkAllocateCommandBuffers(core->device, &alloc, &cb), "a Vulkan command buffer");
}

// Each pool holds a single command buffer, so resetting the pool resets that buffer. This must not
// run while the GPU still uses it, which is why stamp() puts the command buffer in its own keep
// list. The reset comes before the pool is listed, as another thread may take it from then on.
CommandRaw::~CommandRaw() {
  vkResetCommandPool(core->device, pool, 0);
  std::lock_guard lock(core->pools_mutex);
  core->pools.emplace_back(pool, cb);
}

void full_barrier(VkCommandBuffer cb) {
  VkMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  VkDependencyInfo info{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  info.memoryBarrierCount = 1;
  info.pMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(cb, &info);
}

void general_barrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, bool depth) {
  VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.oldLayout = from;
  barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  // The barrier covers every mip level and array layer, so the whole image must be in the old
  // layout, or that layout must be undefined.
  barrier.subresourceRange = {static_cast<VkImageAspectFlags>(depth ? VK_IMAGE_ASPECT_DEPTH_BIT
                                                                    : VK_IMAGE_ASPECT_COLOR_BIT),
                              0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
  VkDependencyInfo info{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  info.imageMemoryBarrierCount = 1;
  info.pImageMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(cb, &info);
}

std::shared_ptr<CommandRaw> Shared::command_buffer() {
  auto raw = std::make_shared<CommandRaw>(core);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  check(vkBeginCommandBuffer(raw->cb, &begin), "a Vulkan command buffer");
  return raw;
}

void Shared::submit(VkCommandBuffer cb, std::uint64_t value, VkSemaphore signal_binary) {
  // While held is set, work waits in the queue until submit_deferred() is called for it.
  deferred.push_back({cb, value, signal_binary});
  if (!held) submit_deferred(deferred.size());
}

void Shared::submit_deferred(std::size_t count) {
  for (; count > 0 && !deferred.empty(); --count) {
    // Taking from the front keeps the timeline values rising, which a timeline semaphore requires.
    const Deferred next = deferred.front();
    deferred.pop_front();
    VkCommandBufferSubmitInfo buffer{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
    buffer.commandBuffer = next.cb;
    VkSemaphoreSubmitInfo signals[2]{{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO},
                                     {VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO}};
    signals[0].semaphore = timeline;
    signals[0].value = next.value;
    signals[0].stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    signals[1].semaphore = next.signal_binary;
    signals[1].stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    VkSubmitInfo2 info{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
    info.commandBufferInfoCount = 1;
    info.pCommandBufferInfos = &buffer;
    // The second signal is counted only when a binary semaphore was given. Its value stays zero,
    // as binary semaphores ignore it.
    info.signalSemaphoreInfoCount = next.signal_binary ? 2 : 1;
    info.pSignalSemaphoreInfos = signals;
    check(vkQueueSubmit2(queue, 1, &info, VK_NULL_HANDLE), "a Vulkan queue submission");
  }
}

std::uint64_t Shared::stamp(std::shared_ptr<CommandRaw> cb, KeepList keep, bool hold,
                            VkSemaphore signal_binary) {
  // Held work has the lower number, so it must be queued before a new number is handed out.
  flush_held();
  const std::uint64_t value = ++state.last;
  keep.push_back(cb);
  if (hold) {
    // The caller gets the number now, but the semaphore cannot reach it until flush_held() submits
    // the work.
    state.held = Held{std::move(cb), value, std::move(keep)};
    return value;
  }
  submit(cb->cb, value, signal_binary);
  state.kept.emplace_back(value, std::move(keep));
  return value;
}

void Shared::flush_held() {
  if (!state.held) return;
  Held held_cb = std::move(*state.held);
  state.held.reset();
  submit(held_cb.cb->cb, held_cb.value, VK_NULL_HANDLE);
  state.kept.emplace_back(held_cb.value, std::move(held_cb.keep));
}

void Shared::open_uploads() {
  if (state.uploads) return;
  state.uploads = Uploads{command_buffer(), keep_list()};
  // Makes the uploads wait for work submitted earlier. The matching barrier in commit_uploads()
  // makes later work see what they wrote.
  full_barrier(state.uploads->cb->cb);
}

void Shared::commit_uploads() {
  if (!state.uploads) return;
  Uploads batch = std::move(*state.uploads);
  // The batch is taken out of the state before it is stamped, so the next open_uploads() starts a
  // fresh one.
  state.uploads.reset();
  full_barrier(batch.cb->cb);
  check(vkEndCommandBuffer(batch.cb->cb), "a Vulkan command buffer");
  stamp(std::move(batch.cb), std::move(batch.keep), false);
}

KeepList Shared::keep_list() {
  std::vector<std::shared_ptr<const void>> list;
  if (!state.lists.empty()) {
    list = std::move(state.lists.back());
    state.lists.pop_back();
  } else {
    list.reserve(32);
  }
  return list;
}

void Shared::recycle(KeepList list) {
  // Clearing may run destructors, so it happens before the mutex is taken. The capacity survives
  // for reuse by keep_list(), with at most eight lists stored.
  list.clear();
  if (list.capacity() == 0) return;
  std::lock_guard lock(mutex);
  if (state.lists.size() < 8) state.lists.push_back(std::move(list));
}

void Shared::after(Callback callback) {
  std::lock_guard lock(mutex);
  // Tied to the latest number given out, so the callback waits for all work stamped so far,
  // including work still held.
  state.callbacks.emplace_back(state.last, std::move(callback));
}

std::uint64_t Shared::reached() const {
  std::uint64_t value = 0;
  check(vkGetSemaphoreCounterValue(core->device, timeline, &value), "a Vulkan timeline value");
  return value;
}

std::uint64_t Shared::pace() {
  std::uint64_t oldest;
  {
    std::lock_guard lock(mutex);
    // With fewer than two frames recorded there is nothing to wait for. Otherwise the oldest is
    // taken off the list, whether or not the wait below succeeds.
    if (state.frames.size() < 2) return 0;
    oldest = state.frames.front();
    state.frames.pop_front();
  }
  if (reached() >= oldest) return 0;
  constexpr std::uint64_t kMs = 1000;
  VkSemaphoreWaitInfo wait{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
  wait.semaphoreCount = 1;
  wait.pSemaphores = &timeline;
  wait.pValues = &oldest;
  // A frame that is still not done after the wait goes ahead all the same.
  (void)vkWaitSemaphores(core->device, &wait, kMs * 1000 * 1000);
  return kMs;
}

std::uint64_t Shared::retire() {
  // The semaphore is read once, so work finishing during the loops is left for the next call. With
  // 5 reached and lists at 3, 5 and 6, the first two are released.
  const std::uint64_t s = reached();
  for (;;) {
    KeepList list;
    {
      std::lock_guard lock(mutex);
      if (state.kept.empty() || state.kept.front().first > s) break;
      list = std::move(state.kept.front().second);
      state.kept.pop_front();
    }
    // Lists are recycled and callbacks run one at a time with the mutex released, because
    // recycle() and after() lock it themselves.
    recycle(std::move(list));
  }
  for (;;) {
    Callback callback;
    {
      std::lock_guard lock(mutex);
      if (state.callbacks.empty() || state.callbacks.front().first > s) break;
      callback = std::move(state.callbacks.front().second);
      state.callbacks.pop_front();
    }
    callback();
  }
  return s;
}

// Waits for all submitted work however long it takes: freeing the device under running work
// would pull memory from under the GPU.
Shared::~Shared() {
  std::uint64_t last;
  {
    std::lock_guard lock(mutex);
    // The order matters: held work is queued first, then the open uploads get the final number,
    // and last is read after both so that the wait covers them.
    flush_held();
    commit_uploads();
    last = state.last;
  }
  {
    std::lock_guard lock(mutex);
    // Anything still deferred has to reach the queue, or the wait below, which has no time limit,
    // would never end.
    held = false;
    submit_deferred(deferred.size());
  }
  VkSemaphoreWaitInfo wait{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
  wait.semaphoreCount = 1;
  wait.pSemaphores = &timeline;
  wait.pValues = &last;
  vkWaitSemaphores(core->device, &wait, std::numeric_limits<std::uint64_t>::max());
  vkQueueWaitIdle(queue);
  // Keep lists are dropped after the GPU is done and while the core still exists, so their command
  // buffers can return their pools to it.
  state = State{};
  vkDestroySemaphore(core->device, timeline, nullptr);
}

}  // namespace quarl::gpu::vulkan
