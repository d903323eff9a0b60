// A swapchain on an xcb window.
#include <fmt/format.h>
#include <vulkan/vulkan.h>
#include <xcb/xcb.h>
// After the two above, whose types it uses.
#include <vulkan/vulkan_xcb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <thread>

#include "gpu/vulkan/objects.h"
#include "gpu/vulkan/surface.h"
#include "quarl_base/fatal.h"

namespace quarl::gpu::vulkan {

namespace {

// Held by the keep list of each present, so it outlives the frames that show its images.
struct Swapchain {
  // A chain without a core was never filled in, and the destructor leaves it alone.
  std::shared_ptr<Core> core;
  // Weak: the device's keep lists hold the chain.
  std::weak_ptr<Shared> shared;
  VkQueue queue = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  TextureFormat format = TextureFormat::Bgra8Unorm;
  std::vector<std::shared_ptr<TextureRaw>> images;
  // Indexed by image: once an image is acquired again, its earlier present has finished waiting on
  // the semaphore.
  std::vector<VkSemaphore> ready;  // signalled by the work a present waits for, per image
  // One is enough, as get_current_texture waits for it and resets it before handing out the image.
  VkFence acquired = VK_NULL_HANDLE;

  // Waits for the queue before destroying, as submitted work may still use the semaphores and
  // images.
  ~Swapchain() {
    if (!core) return;
    VkDevice device = core->device;
    // The last frame to let go of the chain retires on any thread, while others may submit, and
    // a queue takes one thread at a time.
    if (const std::shared_ptr<Shared> owner = shared.lock()) {
      std::lock_guard lock(owner->mutex);
      vkQueueWaitIdle(queue);
    } else {
      vkQueueWaitIdle(queue);
    }
    for (VkSemaphore s : ready) vkDestroySemaphore(device, s, nullptr);
    vkDestroyFence(device, acquired, nullptr);
    vkDestroySwapchainKHR(device, swapchain, nullptr);
  }
};

class VulkanSurface;

constexpr std::pair<VkCompositeAlphaFlagBitsKHR, AlphaMode> kAlphaModes[] = {
    {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, AlphaMode::opaque},
    {VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, AlphaMode::premultiplied},
    {VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, AlphaMode::postmultiplied},
    {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, AlphaMode::inherit},
};

// The asked mode when the surface offers it; otherwise opaque, or inherit without opaque.
VkCompositeAlphaFlagBitsKHR composite_alpha(AlphaMode asked, VkCompositeAlphaFlagsKHR offered) {
  // Asking for premultiplied when opaque and inherit are offered matches no row and falls back to
  // opaque.
  for (const auto& [bit, mode] : kAlphaModes) {
    if (mode == asked && (offered & bit)) return bit;
  }
  return (offered & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                                                       : VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
}

// One acquired image on its way to the screen: present() shows it, discard() hands its index back
// to the surface. It shares ownership of the surface, the device state and the chain, so a
// configure in between can't take them away.
class VulkanOutput final : public SurfaceOutput {
 public:
  VulkanOutput(std::shared_ptr<VulkanSurface> surface, std::shared_ptr<Shared> shared,
               std::shared_ptr<Swapchain> chain, std::uint32_t index, std::uint64_t serial)
      : surface_(std::move(surface)),
        shared_(std::move(shared)),
        chain_(std::move(chain)),
        index_(index),
        serial_(serial) {}
  void discard() override;
  void present();

 private:
  std::shared_ptr<VulkanSurface> surface_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Swapchain> chain_;
  std::uint32_t index_;
  std::uint64_t serial_;  // 0 without an observer
};

// Two locks, not held together: mutex_ for the chain, device state, pending image and observer;
// reports_mutex_ for the report queue, its thread and the stop flag. Instances must live in a
// shared_ptr, since get_current_texture calls shared_from_this.
class VulkanSurface final : public gpu::Surface,
                            public std::enable_shared_from_this<VulkanSurface> {
 public:
  VulkanSurface(std::shared_ptr<InstanceRaw> instance, const SurfaceTarget& target)
      : instance_(std::move(instance)),
        connection_(static_cast<xcb_connection_t*>(target.connection)),
        window_(target.window) {
    VkXcbSurfaceCreateInfoKHR info{VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR};
    info.connection = connection_;
    info.window = window_;
    check(vkCreateXcbSurfaceKHR(instance_->instance, &info, nullptr, &surface_),
          "a Vulkan surface");
  }

  ~VulkanSurface() override {
    {
      // Set under the lock, so the worker can't check its condition, miss the flag and then sleep
      // through the notify.
      std::lock_guard lock(reports_mutex_);
      stopping_ = true;
    }
    reports_ready_.notify_all();
    // The worker holds a plain `this`, so the members must stay until it ends. It empties the
    // queue first, which delivers the reports already waiting.
    if (reporter_.joinable()) reporter_.join();
    chain_.reset();
    shared_.reset();
    vkDestroySurfaceKHR(instance_->instance, surface_, nullptr);
  }

  void configure(const std::shared_ptr<gpu::Device>& device,
                 const SurfaceConfiguration& configuration) override {
    std::shared_ptr<Shared> shared = shared_ref_of(device);
    VkPhysicalDevice physical = shared->core->physical;
    VkSurfaceCapabilitiesKHR caps;
    check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, surface_, &caps), "a Vulkan surface");
    // A latency of 0 or 1 asks for 2 images, more for 3, and then the surface's limits apply: 3
    // with a minimum of 4 gives 4, with a maximum of 2 gives 2. A maximum of 0 means no limit.
    const std::uint32_t asked = configuration.desired_maximum_frame_latency <= 1 ? 2 : 3;
    std::uint32_t images = std::max(asked, caps.minImageCount);
    if (caps.maxImageCount) images = std::min(images, caps.maxImageCount);
    std::uint32_t count = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface_, &count, nullptr);
    std::vector<VkPresentModeKHR> modes(count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface_, &count, modes.data());
    // FIFO is the one mode Vulkan guarantees, so it is the fallback when immediate isn't asked for
    // or isn't listed.
    VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
    if ((configuration.present_mode == PresentMode::immediate ||
         configuration.present_mode == PresentMode::auto_no_vsync) &&
        std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_IMMEDIATE_KHR) != modes.end()) {
      mode = VK_PRESENT_MODE_IMMEDIATE_KHR;
    }
    auto chain = std::make_shared<Swapchain>();
    chain->core = shared->core;
    chain->shared = shared;
    chain->queue = shared->queue;
    chain->format = configuration.format;
    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.surface = surface_;
    info.minImageCount = images;
    info.imageFormat = vk_format(configuration.format);
    info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    // On xcb both limits equal the window's size, so the clamp settles on that; matches() later
    // compares the window with it.
    info.imageExtent = {
        std::clamp(configuration.width, caps.minImageExtent.width, caps.maxImageExtent.width),
        std::clamp(configuration.height, caps.minImageExtent.height, caps.maxImageExtent.height)};
    info.imageArrayLayers = 1;
    // Masked, as a usage the surface doesn't support makes the creation invalid.
    info.imageUsage = (VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                       VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT) &
                      caps.supportedUsageFlags;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = composite_alpha(configuration.alpha_mode, caps.supportedCompositeAlpha);
    info.presentMode = mode;
    info.clipped = VK_TRUE;
    // Held until the new chain is installed, so oldSwapchain names the chain being replaced and a
    // concurrent get_current_texture sees the old set or the new one, not a mix.
    std::lock_guard lock(mutex_);
    // Retires the old swapchain without destroying it: images already acquired from it can still
    // be presented.
    info.oldSwapchain = chain_ ? chain_->swapchain : VK_NULL_HANDLE;
    VkDevice vk = shared->core->device;
    check(vkCreateSwapchainKHR(vk, &info, nullptr, &chain->swapchain), "a Vulkan swapchain");
    vkGetSwapchainImagesKHR(vk, chain->swapchain, &count, nullptr);
    std::vector<VkImage> list(count);
    vkGetSwapchainImagesKHR(vk, chain->swapchain, &count, list.data());
    for (VkImage image : list) {
      auto raw = std::make_shared<TextureRaw>();
      raw->image = image;
      raw->descriptor.size = {info.imageExtent.width, info.imageExtent.height, 1};
      raw->descriptor.format = configuration.format;
      raw->descriptor.usage = configuration.usage;
      raw->surface = true;
      raw->view_core = shared->core;
      chain->images.push_back(std::move(raw));
      VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
      chain->ready.emplace_back();
      check(vkCreateSemaphore(vk, &semaphore, nullptr, &chain->ready.back()), "a Vulkan semaphore");
    }
    VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    check(vkCreateFence(vk, &fence, nullptr, &chain->acquired), "a Vulkan fence");
    requested_ = asked;
    // The index named an image of the old chain.
    pending_.reset();
    // Letting go of the old chain may run ~Swapchain here, which takes Shared::mutex under mutex_.
    // That fixes the order of the two locks: code holding Shared::mutex must not call into the
    // surface for mutex_.
    chain_ = std::move(chain);
    shared_ = std::move(shared);
  }

  // Hands out the image a discarded frame left; without one it paces, acquires and waits on the
  // CPU until the image is free, so work drawn into it needs no semaphore from the acquire.
  SurfaceTexture get_current_texture() override {
    SurfaceTexture out;
    // Asked before pending_ is taken, so an occluded call leaves the pending image in place.
    if (!visible()) {
      out.status = SurfaceStatus::occluded;
      return out;
    }
    std::shared_ptr<Swapchain> chain;
    std::shared_ptr<Shared> shared;
    std::optional<std::uint32_t> index;
    std::shared_ptr<PresentObserver> observer;
    {
      // Copies are taken and the lock let go, because the acquire below can block without a time
      // limit.
      std::lock_guard lock(mutex_);
      chain = chain_;
      shared = shared_;
      index = pending_;
      pending_.reset();
      observer = observer_;
    }
    if (!chain) quarl::fatal("a configured surface");
    // A window resized since the swapchain was made needs a new one.
    if (!index && !matches(chain->images.front()->descriptor.size)) {
      out.status = SurfaceStatus::outdated;
      return out;
    }
    if (!index) {
      shared->pace();
      std::uint32_t next = 0;
      VkDevice vk = chain->core->device;
      const VkResult result = vkAcquireNextImageKHR(vk, chain->swapchain, UINT64_MAX,
                                                    VK_NULL_HANDLE, chain->acquired, &next);
      // Suboptimal still acquires an image and signals the fence, so it must go on to the wait;
      // the failures leave the fence unsignalled and return.
      if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) {
        out.status = result == VK_ERROR_OUT_OF_DATE_KHR               ? SurfaceStatus::outdated
                     : result == VK_ERROR_SURFACE_LOST_KHR            ? SurfaceStatus::lost
                     : result == VK_TIMEOUT || result == VK_NOT_READY ? SurfaceStatus::timeout
                                                                      : SurfaceStatus::error;
        return out;
      }
      vkWaitForFences(vk, 1, &chain->acquired, VK_TRUE, UINT64_MAX);
      vkResetFences(vk, 1, &chain->acquired);
      // The contents of a newly acquired image count as undefined, and present() picks the old
      // layout by this mark. A pending image isn't marked again, so what was drawn into it is
      // kept.
      chain->images[next]->fresh = true;
      index = next;
    }
    out.texture = std::make_shared<VulkanTexture>(chain->images[*index]);
    out.status = SurfaceStatus::good;
    // Without an observer the serial is 0, which presented() drops.
    out.output = std::make_unique<VulkanOutput>(shared_from_this(), std::move(shared), chain,
                                                *index, observer ? observer->acquired() : 0);
    return out;
  }

  std::shared_ptr<Layer> layer() const override { return layer_; }

  // Asks the X server and waits for the answer. Viewable means that the window and its ancestors
  // are mapped; a failed request counts as hidden, and free accepts the null reply.
  bool visible() const override {
    auto cookie = xcb_get_window_attributes(connection_, window_);
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(connection_, cookie, nullptr);
    const bool shown = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return shown;
  }

  void set_present_observer(std::shared_ptr<PresentObserver> observer) override {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
  }

  // A present of image `serial` returned: reported to the observer from the surface's worker.
  void presented(std::uint64_t serial, bool shown) {
    if (serial == 0) return;
    // Taken here and not on the worker, so a slow observer doesn't shift the time; 0 stands for a
    // present that failed.
    const double seconds =
        shown ? std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                    .count()
              : 0;
    std::shared_ptr<PresentObserver> observer;
    {
      std::lock_guard lock(mutex_);
      observer = observer_;
    }
    if (!observer) return;
    {
      std::lock_guard lock(reports_mutex_);
      reports_.push_back({std::move(observer), serial, seconds});
      // Started by the first report, so a surface with nothing to report has no thread.
      if (!reporter_.joinable()) reporter_ = std::thread([this] { report(); });
    }
    reports_ready_.notify_all();
  }

  // The image an unpresented frame leaves for the next get_current_texture.
  void keep_pending(const std::shared_ptr<Swapchain>& chain, std::uint32_t index) {
    std::lock_guard lock(mutex_);
    // A frame from before a configure must not set an index on the new chain: image 2 of three
    // would lie past the end of a chain of two.
    if (chain == chain_) pending_ = index;
  }

  VkSurfaceKHR raw() const { return surface_; }
  std::uint32_t requested() const { return requested_; }
  std::uint32_t image_count() {
    std::lock_guard lock(mutex_);
    return chain_ ? static_cast<std::uint32_t>(chain_->images.size()) : 0;
  }

 private:
  static std::shared_ptr<Shared> shared_ref_of(const std::shared_ptr<gpu::Device>& device);

  // The window still has the swapchain's size; an unreadable geometry counts as unchanged.
  bool matches(const Extent3d& size) const {
    auto cookie = xcb_get_geometry(connection_, window_);
    xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(connection_, cookie, nullptr);
    const bool same = !reply || (reply->width == size.width && reply->height == size.height);
    std::free(reply);
    return same;
  }

  struct Report {
    std::shared_ptr<PresentObserver> observer;
    std::uint64_t serial;
    double seconds;
  };
  void report() {
    std::unique_lock lock(reports_mutex_);
    for (;;) {
      reports_ready_.wait(lock, [&] { return stopping_ || !reports_.empty(); });
      // Awake with nothing queued means stopping_ is set; reports still queued at that point are
      // delivered first.
      if (reports_.empty()) return;
      Report r = std::move(reports_.front());
      reports_.pop_front();
      // The observer runs without the lock, so presents can queue further reports meanwhile.
      lock.unlock();
      r.observer->presented(r.serial, r.seconds);
      lock.lock();
    }
  }

  std::shared_ptr<InstanceRaw> instance_;
  xcb_connection_t* connection_;
  xcb_window_t window_;
  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  std::shared_ptr<Layer> layer_ = std::make_shared<Layer>();
  mutable std::mutex mutex_;
  std::shared_ptr<Swapchain> chain_;
  std::shared_ptr<PresentObserver> observer_;
  std::mutex reports_mutex_;
  std::condition_variable reports_ready_;
  std::deque<Report> reports_;
  bool stopping_ = false;
  std::thread reporter_;
  std::shared_ptr<Shared> shared_;
  std::optional<std::uint32_t> pending_;
  // The count before the surface's limits: 3 here can go with 4 images in the chain.
  std::uint32_t requested_ = 0;
};

std::shared_ptr<Shared> VulkanSurface::shared_ref_of(const std::shared_ptr<gpu::Device>& device) {
  std::shared_ptr<Shared> shared = device_shared(device.get());
  if (!shared) quarl::fatal("a Vulkan device");
  return shared;
}

void VulkanOutput::discard() {
  Shared& shared = *shared_;
  {
    // Let go before keep_pending, which takes mutex_; configure can take the two locks in the
    // other order.
    std::lock_guard lock(shared.mutex);
    shared.flush_held();
  }
  surface_->keep_pending(chain_, index_);
}

// Moves the image to the present layout, submits that with the image's semaphore and queues a
// present that waits on it. Shared::mutex is held from the flush to the present, as the queue
// takes one thread at a time.
void VulkanOutput::present() {
  Shared& shared = *shared_;
  TextureRaw& image = *chain_->images[index_];
  std::unique_lock lock(shared.mutex);
  shared.flush_held();
  auto cb = shared.command_buffer();
  VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  // Makes earlier writes available; dstAccessMask stays 0, since access flags don't cover the
  // presentation engine's reads.
  barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  // Still fresh means nothing cleared the mark since the acquire, so there is no content to keep.
  // Otherwise the old layout must be the general one: undefined would let the driver throw the
  // drawn frame away.
  barrier.oldLayout =
      image.fresh.exchange(false) ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_GENERAL;
  barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image.image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  VkDependencyInfo info{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  info.imageMemoryBarrierCount = 1;
  info.pImageMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(cb->cb, &info);
  check(vkEndCommandBuffer(cb->cb), "a Vulkan command buffer");
  KeepList keep = shared.keep_list();
  keep.push_back(chain_);
  const std::uint64_t value =
      shared.stamp(std::move(cb), std::move(keep), false, chain_->ready[index_]);
  VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  present.waitSemaphoreCount = 1;
  present.pWaitSemaphores = &chain_->ready[index_];
  present.swapchainCount = 1;
  present.pSwapchains = &chain_->swapchain;
  present.pImageIndices = &index_;
  const VkResult result = vkQueuePresentKHR(shared.queue, &present);
  shared.state.frames.push_back(value);
  lock.unlock();
  // Comes after the unlock, as presented() takes mutex_. A suboptimal present still reached the
  // screen; out of date and other errors are reported with time 0.
  surface_->presented(serial_, result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR);
}

}  // namespace

std::shared_ptr<gpu::Surface> make_surface(std::shared_ptr<InstanceRaw> instance,
                                           const SurfaceTarget& target) {
  if (target.kind != SurfaceTarget::Kind::xcb || !target.connection) {
    quarl::fatal("QUARL_GPU_BACKEND=vulkan needs an X11 window");
  }
  return std::make_shared<VulkanSurface>(std::move(instance), target);
}

std::vector<AlphaMode> alpha_modes(VkPhysicalDevice physical, const gpu::Surface& surface) {
  auto* own = dynamic_cast<const VulkanSurface*>(&surface);
  if (!own) return {};
  VkSurfaceCapabilitiesKHR caps;
  if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, own->raw(), &caps) != VK_SUCCESS)
    return {};
  std::vector<AlphaMode> out;
  // With opaque and inherit offered the answer is those two, in the order of the table.
  for (const auto& [bit, mode] : kAlphaModes) {
    if (caps.supportedCompositeAlpha & bit) out.push_back(mode);
  }
  return out;
}

std::shared_ptr<Layer> layer_of(const gpu::Surface& surface) {
  auto* own = dynamic_cast<const VulkanSurface*>(&surface);
  return own ? surface.layer() : nullptr;
}

bool present_output(SurfaceTexture& texture) {
  auto* output = dynamic_cast<VulkanOutput*>(texture.output.get());
  if (!output) return false;
  output->present();
  // Without its output the same texture answers false on a second call, and the hold on the
  // surface and chain ends.
  texture.output.reset();
  return true;
}

namespace testing {

std::uint32_t surface_images(gpu::Surface& surface) {
  auto* s = dynamic_cast<VulkanSurface*>(&surface);
  return s ? s->image_count() : 0;
}

std::uint32_t surface_requested(gpu::Surface& surface) {
  auto* s = dynamic_cast<VulkanSurface*>(&surface);
  return s ? s->requested() : 0;
}

}  // namespace testing

}  // namespace quarl::gpu::vulkan
