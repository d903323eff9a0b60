// The Vulkan backend's objects as the GPU interface sees them.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "gpu/vulkan/core.h"

namespace quarl::gpu::vulkan {

class VulkanBuffer final : public gpu::Buffer {
 public:
  VulkanBuffer(std::shared_ptr<Shared> shared, std::uint64_t size);
  std::uint64_t size() const override { return size_; }
  void map_async(MapMode mode, std::uint64_t offset, std::uint64_t size, Callback done) override;
  std::span<std::byte> mapped_range(std::uint64_t offset, std::uint64_t size) override;
  void unmap() override {}

  Store& store() { return *store_; }
  const std::shared_ptr<Store>& store_ref() const { return store_; }
  Shared& shared() { return *shared_; }

 private:
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Store> store_;
  std::uint64_t size_;
};

class VulkanTexture final : public gpu::Texture,
                            public std::enable_shared_from_this<VulkanTexture> {
 public:
  explicit VulkanTexture(std::shared_ptr<TextureRaw> raw) : raw_(std::move(raw)) {}
  TextureFormat format() const override { return raw_->descriptor.format; }
  Extent3d size() const override { return raw_->descriptor.size; }
  std::uint32_t mip_level_count() const override { return raw_->descriptor.mip_level_count; }
  TextureDimension dimension() const override { return raw_->descriptor.dimension; }
  std::uint32_t usage() const override { return raw_->descriptor.usage; }
  std::shared_ptr<gpu::TextureView> create_view(const TextureViewDescriptor& descriptor) override;
  void destroy() override {}

  const std::shared_ptr<TextureRaw>& raw() const { return raw_; }

 private:
  std::shared_ptr<TextureRaw> raw_;
};

struct ViewRaw {
  std::shared_ptr<TextureRaw> texture;
  std::shared_ptr<Core> core;
  VkImageView view = VK_NULL_HANDLE;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::uint32_t mip = 0;
  ~ViewRaw();
};

class VulkanView final : public gpu::TextureView {
 public:
  explicit VulkanView(std::shared_ptr<ViewRaw> raw) : raw_(std::move(raw)) {}
  const std::shared_ptr<ViewRaw>& raw() const { return raw_; }
  std::shared_ptr<gpu::Texture> texture() const override {
    return std::make_shared<VulkanTexture>(raw_->texture);
  }

 private:
  std::shared_ptr<ViewRaw> raw_;
};

struct SamplerRaw {
  std::shared_ptr<Core> core;
  VkSampler sampler = VK_NULL_HANDLE;
  ~SamplerRaw();
};

class VulkanSampler final : public gpu::Sampler {
 public:
  explicit VulkanSampler(std::shared_ptr<SamplerRaw> raw) : raw_(std::move(raw)) {}
  const std::shared_ptr<SamplerRaw>& raw() const { return raw_; }

 private:
  std::shared_ptr<SamplerRaw> raw_;
};

struct QueryRaw {
  std::shared_ptr<Core> core;
  VkQueryPool pool = VK_NULL_HANDLE;
  std::uint32_t count = 0;
  ~QueryRaw();
};

class VulkanQuerySet final : public gpu::QuerySet {
 public:
  explicit VulkanQuerySet(std::shared_ptr<QueryRaw> raw) : raw_(std::move(raw)) {}
  QueryType type() const override { return QueryType::timestamp; }
  std::uint32_t count() const override { return raw_->count; }
  const std::shared_ptr<QueryRaw>& raw() const { return raw_; }

 private:
  std::shared_ptr<QueryRaw> raw_;
};

// What an encoder hands to the queue.
struct Recorded {
  KeepList keep;
  std::shared_ptr<CommandRaw> cb;
  std::shared_ptr<Shared> shared;
  bool drawable = false;
};

class VulkanCommandBuffer final : public gpu::CommandBuffer {
 public:
  explicit VulkanCommandBuffer(std::optional<Recorded> recorded) : recorded_(std::move(recorded)) {}
  ~VulkanCommandBuffer() override;
  std::optional<Recorded> take();

 private:
  std::mutex mutex_;
  std::optional<Recorded> recorded_;
};

// The recording state an encoder shares with its passes.
struct Rec {
  // Held while the encoder records, and by a pass as it opens and ends.
  std::mutex mutex;
  std::shared_ptr<Shared> shared;
  KeepList keep;
  std::shared_ptr<CommandRaw> cb;
  bool drawable = false;
  bool skip_barriers = false;
  ~Rec();
  // The command buffer, begun on first need, with the barrier that orders this command after
  // everything before it.
  VkCommandBuffer next_command();
};

std::shared_ptr<gpu::Buffer> make_buffer(const std::shared_ptr<Shared>& shared,
                                         const BufferDescriptor& descriptor);
std::shared_ptr<gpu::Texture> make_texture(const std::shared_ptr<Shared>& shared,
                                           const TextureDescriptor& descriptor);
std::shared_ptr<gpu::Sampler> make_sampler(const std::shared_ptr<Shared>& shared,
                                           const SamplerDescriptor& descriptor);
std::shared_ptr<gpu::QuerySet> make_query_set(const std::shared_ptr<Shared>& shared,
                                              const QuerySetDescriptor& descriptor);
std::unique_ptr<gpu::RenderPass> make_render_pass(const std::shared_ptr<Rec>& rec,
                                                  const RenderPassDescriptor& descriptor);
std::unique_ptr<gpu::ComputePass> make_compute_pass(const std::shared_ptr<Rec>& rec,
                                                    const ComputePassDescriptor& descriptor);
std::shared_ptr<gpu::CommandEncoder> make_encoder(const std::shared_ptr<Shared>& shared);
std::shared_ptr<gpu::Queue> make_queue(const std::shared_ptr<Shared>& shared);

VulkanBuffer& vk_buffer(const std::shared_ptr<gpu::Buffer>& buffer);
VulkanTexture& vk_texture(const std::shared_ptr<gpu::Texture>& texture);

// Records a buffer-to-texture (or texture-to-buffer) copy with the layout's row rules.
void record_texel_copy(VkCommandBuffer cb, VkBuffer buffer, const TexelCopyBufferLayout& layout,
                       const TextureRaw& texture, std::uint32_t mip_level, Origin3d origin,
                       Extent3d extent, bool into_texture);

}  // namespace quarl::gpu::vulkan
