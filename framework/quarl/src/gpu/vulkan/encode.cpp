// The command encoder: one VkCommandBuffer per encoder, begun on first need, copies and clears
// each behind a barrier, a closing barrier to host reads.
#include <fmt/format.h>

#include "gpu/checks.h"
#include "gpu/vulkan/objects.h"
#include "quarl_base/fatal.h"

namespace quarl::gpu::vulkan {

namespace {

// Ends a recording so the host may read what it wrote once its value is reached.
void close_recording(VkCommandBuffer cb) {
  // The host needs this barrier even after it has waited for the work to complete: a signalled
  // fence or semaphore does not by itself make device writes visible to host reads.
  VkMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
  barrier.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
  VkDependencyInfo info{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  info.memoryBarrierCount = 1;
  info.pMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(cb, &info);
  // The vkCmd calls return nothing, so a failure while recording, such as running out of memory,
  // is reported here.
  check(vkEndCommandBuffer(cb), "a Vulkan command buffer");
}

// Here `base` and `count` are array layers. A 3D image has a single layer, so callers pass 0 and 1
// for it and put the depth slice in the region's offset instead.
VkImageSubresourceLayers layers(const TextureRaw& texture, std::uint32_t level, std::uint32_t base,
                                std::uint32_t count) {
  return {static_cast<VkImageAspectFlags>(is_depth(texture.descriptor.format)
                                              ? VK_IMAGE_ASPECT_DEPTH_BIT
                                              : VK_IMAGE_ASPECT_COLOR_BIT),
          level, base, count};
}

bool is_3d(const TextureRaw& texture) {
  return texture.descriptor.dimension == TextureDimension::d3;
}

// Records into a Rec that it shares with the passes it opens. Each copy or clear checks its
// arguments first, then locks the Rec, takes a command buffer through next_command() and adds the
// raw objects it used to `keep`, so they outlive the recording. finish() moves all this into a
// VulkanCommandBuffer.
class VulkanEncoder final : public gpu::CommandEncoder {
 public:
  explicit VulkanEncoder(std::shared_ptr<Shared> shared) : rec_(std::make_shared<Rec>()) {
    // Read once per encoder, so a later change of the shared setting does not affect a recording
    // already under way.
    rec_->skip_barriers = shared->skip_barriers.load();
    {
      std::lock_guard lock(shared->mutex);
      // The list is borrowed from Shared under its mutex and goes back through recycle(), called
      // by whichever of Rec and VulkanCommandBuffer holds it last without it being taken.
      rec_->keep = shared->keep_list();
    }
    rec_->shared = std::move(shared);
  }

  void copy_buffer_to_buffer(const std::shared_ptr<gpu::Buffer>& source,
                             std::uint64_t source_offset,
                             const std::shared_ptr<gpu::Buffer>& destination,
                             std::uint64_t destination_offset,
                             std::optional<std::uint64_t> size) override {
    VulkanBuffer& s = vk_buffer(source);
    VulkanBuffer& d = vk_buffer(destination);
    const std::uint64_t length = copy_length(s.size(), source_offset, size);
    // An empty copy returns before next_command(), so it neither begins a command buffer nor
    // records a barrier.
    if (length == 0) return;
    check_buffer_range(d.size(), destination_offset, length);
    std::lock_guard lock(rec_->mutex);
    // Only the written buffer is pinned. This comes before both current() calls, so both handles
    // are read after the pin, also when source and destination are the same buffer.
    d.store().pin();
    auto from = s.store().current();
    auto to = d.store().current();
    VkBufferCopy region{source_offset, destination_offset, length};
    vkCmdCopyBuffer(rec_->next_command(), from->buffer, to->buffer, 1, &region);
    rec_->keep.push_back(std::move(from));
    rec_->keep.push_back(std::move(to));
  }

  void clear_buffer(const std::shared_ptr<gpu::Buffer>& buffer, std::uint64_t offset,
                    std::optional<std::uint64_t> size) override {
    VulkanBuffer& b = vk_buffer(buffer);
    const std::uint64_t length = copy_length(b.size(), offset, size);
    if (length == 0) return;
    // vkCmdFillBuffer writes 32-bit words and requires a 4-byte aligned offset and size. Offset 8
    // with length 16 passes, while length 18 is fatal.
    if (offset % 4 != 0 || length % 4 != 0) quarl::fatal("a buffer clear of whole words");
    std::lock_guard lock(rec_->mutex);
    b.store().pin();
    auto raw = b.store().current();
    vkCmdFillBuffer(rec_->next_command(), raw->buffer, offset, length, 0);
    rec_->keep.push_back(std::move(raw));
  }

  void copy_buffer_to_texture(const TexelCopyBufferInfo& source,
                              const TexelCopyTextureInfo& destination, Extent3d extent) override {
    texel_copy(source, destination, extent, true);
  }

  void copy_texture_to_buffer(const TexelCopyTextureInfo& source,
                              const TexelCopyBufferInfo& destination, Extent3d extent) override {
    texel_copy(destination, source, extent, false);
  }

  void copy_texture_to_texture(const TexelCopyTextureInfo& source,
                               const TexelCopyTextureInfo& destination, Extent3d extent) override {
    if (extent.empty()) return;
    auto s = vk_texture(source.texture).raw();
    auto d = vk_texture(destination.texture).raw();
    check_texture_region(*source.texture, source.mip_level, source.origin, extent);
    check_texture_region(*destination.texture, destination.mip_level, destination.origin, extent);
    // vkCmdCopyImage moves raw texels without converting them, so the formats may differ but their
    // texel sizes must match.
    if (format_info(s->descriptor.format).block_bytes !=
        format_info(d->descriptor.format).block_bytes) {
      quarl::fatal("a copy between textures of one texel size");
    }
    std::lock_guard lock(rec_->mutex);
    VkImageCopy region{};
    const std::uint32_t depth = extent.depth_or_array_layers;
    // `origin.z` and the extent's depth mean slices for a 3D texture and layers otherwise. With z
    // = 2 and depth 3, a 3D texture gives layer 0, count 1 and offset z 2; an array gives base
    // layer 2, count 3 and offset z 0.
    region.srcSubresource =
        layers(*s, source.mip_level, is_3d(*s) ? 0 : source.origin.z, is_3d(*s) ? 1 : depth);
    region.srcOffset = {std::int32_t(source.origin.x), std::int32_t(source.origin.y),
                        std::int32_t(is_3d(*s) ? source.origin.z : 0)};
    region.dstSubresource = layers(*d, destination.mip_level, is_3d(*d) ? 0 : destination.origin.z,
                                   is_3d(*d) ? 1 : depth);
    region.dstOffset = {std::int32_t(destination.origin.x), std::int32_t(destination.origin.y),
                        std::int32_t(is_3d(*d) ? destination.origin.z : 0)};
    // The extent has a real depth as soon as one side is 3D, which lets array layers be copied to
    // slices and back. Between two layered textures the layer counts carry it and the depth must
    // be 1.
    region.extent = {extent.width, extent.height, is_3d(*s) || is_3d(*d) ? depth : 1};
    VkCommandBuffer cb = rec_->next_command();
    // This must follow next_command(), which supplies the command buffer, and precede the copy,
    // which expects the destination in the general layout.
    fresh(cb, *d);
    vkCmdCopyImage(cb, s->image, VK_IMAGE_LAYOUT_GENERAL, d->image, VK_IMAGE_LAYOUT_GENERAL, 1,
                   &region);
    rec_->keep.push_back(std::move(s));
    rec_->keep.push_back(std::move(d));
  }

  void clear_texture(const std::shared_ptr<gpu::Texture>&) override { refuse("clear_texture"); }

  void write_timestamp(const std::shared_ptr<gpu::QuerySet>&, std::uint32_t) override {
    refuse("timestamps between passes");
  }

  void resolve_query_set(const std::shared_ptr<gpu::QuerySet>& set, std::uint32_t first,
                         std::uint32_t count, const std::shared_ptr<gpu::Buffer>& destination,
                         std::uint64_t destination_offset) override {
    auto* q = dynamic_cast<VulkanQuerySet*>(set.get());
    if (!q) quarl::fatal("a Vulkan query set");
    VulkanBuffer& b = vk_buffer(destination);
    if (count == 0) return;
    // Written as a subtraction so that `first + count` cannot wrap. In a set of 8, first 6 with
    // count 3 fails because 3 is more than the 2 left.
    if (first > q->count() || count > q->count() - first) quarl::fatal("a query set range");
    // Each result is one 64-bit value, hence 8 bytes per query. Widening `count` before
    // multiplying keeps a large count from wrapping in 32 bits.
    check_buffer_range(b.size(), destination_offset, std::uint64_t{count} * 8);
    std::lock_guard lock(rec_->mutex);
    b.store().pin();
    auto raw = b.store().current();
    // The wait flag makes the copy wait until the results are available, so it does not write
    // partial values.
    vkCmdCopyQueryPoolResults(rec_->next_command(), q->raw()->pool, first, count, raw->buffer,
                              destination_offset, 8,
                              VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
    rec_->keep.push_back(q->raw());
    rec_->keep.push_back(std::move(raw));
  }

  // Debug markers and groups are accepted and dropped; nothing is recorded for them.
  void insert_debug_marker(std::string_view) override {}
  void push_debug_group(std::string_view) override {}
  void pop_debug_group() override {}

  std::unique_ptr<gpu::RenderPass> begin_render_pass(const RenderPassDescriptor& d) override {
    // The pass works on the same Rec, so its commands land in this encoder's command buffer, in
    // call order with the copies.
    return make_render_pass(rec_, d);
  }

  std::unique_ptr<gpu::ComputePass> begin_compute_pass(const ComputePassDescriptor& d) override {
    return make_compute_pass(rec_, d);
  }

  std::shared_ptr<gpu::CommandBuffer> finish() override {
    std::lock_guard lock(rec_->mutex);
    // No command was recorded, so there is no Vulkan command buffer to end; the result carries an
    // empty optional.
    if (!rec_->cb) return std::make_shared<VulkanCommandBuffer>(std::nullopt);
    close_recording(rec_->cb->cb);
    Recorded recorded;
    recorded.keep = std::move(rec_->keep);
    // A moved-from list has unspecified contents. Emptying it, and clearing `cb` below, leaves
    // ~Rec nothing of this recording to end, count down or recycle.
    rec_->keep = {};
    recorded.cb = std::move(rec_->cb);
    rec_->cb = nullptr;
    // The `recording` count is not lowered here: the open recording passes to the command buffer,
    // whose destructor lowers it if nobody has taken the recording.
    recorded.shared = rec_->shared;
    recorded.drawable = rec_->drawable;
    return std::make_shared<VulkanCommandBuffer>(std::move(recorded));
  }

 private:
  // A swapchain image's first use in a frame starts it from undefined.
  void fresh(VkCommandBuffer cb, TextureRaw& texture) {
    // The atomic exchange lets just one caller see true, so the transition is recorded once.
    // Leaving the undefined layout discards the image's old contents, and a second one would lose
    // what had been drawn or copied since.
    if (texture.fresh.exchange(false)) {
      general_barrier(cb, texture.image, VK_IMAGE_LAYOUT_UNDEFINED, false);
    }
  }

  // Serves both directions, with the buffer side and the texture side in fixed parameters and
  // `into_texture` choosing which is written. That flag also decides whether the buffer is pinned,
  // as a destination, or the texture may need its first transition.
  void texel_copy(const TexelCopyBufferInfo& buffer, const TexelCopyTextureInfo& texture,
                  Extent3d extent, bool into_texture) {
    VulkanBuffer& b = vk_buffer(buffer.buffer);
    auto t = vk_texture(texture.texture).raw();
    if (extent.empty()) return;
    check_texture_region(*texture.texture, texture.mip_level, texture.origin, extent);
    const CopyShape shape = copy_shape(t->descriptor.format, buffer.layout, extent);
    // `shape.span` is the stretch of the buffer the copy touches under the given row layout, so
    // the check covers row padding and not just the texel bytes.
    check_buffer_range(b.size(), buffer.layout.offset, shape.span);
    std::lock_guard lock(rec_->mutex);
    if (!into_texture) b.store().pin();
    auto raw = b.store().current();
    VkCommandBuffer cb = rec_->next_command();
    if (into_texture) fresh(cb, *t);
    record_texel_copy(cb, raw->buffer, buffer.layout, *t, texture.mip_level, texture.origin, extent,
                      into_texture);
    rec_->keep.push_back(std::move(raw));
    rec_->keep.push_back(std::move(t));
  }

  std::shared_ptr<Rec> rec_;
};

}  // namespace

void record_texel_copy(VkCommandBuffer cb, VkBuffer buffer, const TexelCopyBufferLayout& layout,
                       const TextureRaw& texture, std::uint32_t mip_level, Origin3d origin,
                       Extent3d extent, bool into_texture) {
  const std::uint32_t block = format_info(texture.descriptor.format).block_bytes;
  const CopyShape shape = copy_shape(texture.descriptor.format, layout, extent);
  VkBufferImageCopy region{};
  region.bufferOffset = layout.offset;
  // Vulkan counts the row length in texels, not bytes: 1024 bytes per row of 4-byte texels become
  // 256.
  region.bufferRowLength = static_cast<std::uint32_t>(shape.bytes_per_row / block);
  region.bufferImageHeight = static_cast<std::uint32_t>(shape.rows_per_image);
  const bool three = is_3d(texture);
  region.imageSubresource =
      layers(texture, mip_level, three ? 0 : origin.z, three ? 1 : extent.depth_or_array_layers);
  region.imageOffset = {std::int32_t(origin.x), std::int32_t(origin.y),
                        std::int32_t(three ? origin.z : 0)};
  region.imageExtent = {extent.width, extent.height, three ? extent.depth_or_array_layers : 1};
  // The division above drops a remainder, which would skew each following row. 1026 bytes per row
  // with 4-byte texels stops here, before anything is recorded.
  if (shape.bytes_per_row % block != 0) quarl::fatal("rows of whole texels");
  if (into_texture) {
    vkCmdCopyBufferToImage(cb, buffer, texture.image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
  } else {
    vkCmdCopyImageToBuffer(cb, texture.image, VK_IMAGE_LAYOUT_GENERAL, buffer, 1, &region);
  }
}

// Callers in the encoder hold the Rec's mutex. The first call fetches the command buffer and
// raises `recording`; each call then puts a full barrier ahead of the command about to be
// recorded, unless barriers are skipped. Call it once per command, directly before recording it.
VkCommandBuffer Rec::next_command() {
  if (!cb) {
    cb = shared->command_buffer();
    ++shared->recording;
  }
  if (!skip_barriers) full_barrier(cb->cb);
  return cb->cb;
}

Rec::~Rec() {
  // Still set only when the encoder was dropped without finish(). The recording is ended and its
  // count given back here, since no VulkanCommandBuffer will do it.
  if (cb) {
    --shared->recording;
    vkEndCommandBuffer(cb->cb);
    cb.reset();
  }
  shared->recycle(std::move(keep));
}

VulkanCommandBuffer::~VulkanCommandBuffer() {
  // Reached with a value only if take() was not called; otherwise the count and the keep list are
  // with the taker.
  if (recorded_) {
    --recorded_->shared->recording;
    recorded_->shared->recycle(std::move(recorded_->keep));
  }
}

std::optional<Recorded> VulkanCommandBuffer::take() {
  std::lock_guard lock(mutex_);
  auto out = std::move(recorded_);
  // Moving from an optional leaves it engaged, so without this reset the destructor would lower
  // the count a second time, and a second take() would return a hollow recording instead of
  // nothing.
  recorded_.reset();
  return out;
}

std::shared_ptr<gpu::CommandEncoder> make_encoder(const std::shared_ptr<Shared>& shared) {
  return std::make_shared<VulkanEncoder>(shared);
}

}  // namespace quarl::gpu::vulkan
