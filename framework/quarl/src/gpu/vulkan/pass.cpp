// Render and compute passes: state Vulkan takes at once goes straight to the command buffer;
// groups, immediates and renamed buffers are bound lazily before each draw or dispatch.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "gpu/checks.h"
#include "gpu/vulkan/draw.h"
#include "quarl_base/fatal.h"

namespace quarl::gpu::vulkan {

namespace {

std::shared_ptr<QueryRaw> query_of(const std::shared_ptr<gpu::QuerySet>& set) {
  auto* q = dynamic_cast<VulkanQuerySet*>(set.get());
  if (!q) quarl::fatal("a Vulkan query set");
  return q->raw();
}

// What both passes share: the bound groups and immediates, flushed before each draw or dispatch.
class Binder {
 public:
  Binder(std::shared_ptr<Rec> rec, VkPipelineBindPoint point)
      : rec_(std::move(rec)), point_(point) {
    {
      std::lock_guard lock(rec_->shared->mutex);
      keep_ = rec_->shared->keep_list();
    }
    seen_swaps_ = rec_->shared->core->swaps.load();
  }

  void set_layout(const std::shared_ptr<PipelineRaw>& pipeline) {
    if (!pipeline_ || pipeline_->layout != pipeline->layout) {
      for (std::uint32_t i = 0; i < 8; ++i) {
        if (groups_[i].group) dirty_ |= 1u << i;
      }
      immediates_.assign(pipeline->layout->immediates, std::byte{0});
      immediates_dirty_ = true;
    }
    pipeline_ = pipeline;
    keep_.push_back(pipeline);
  }

  void set_bind_group(std::uint32_t index, const std::shared_ptr<gpu::BindGroup>& group,
                      std::span<const std::uint32_t> offsets) {
    if (index > 7) refuse(fmt::format("bind group {}", index));
    Slot& slot = groups_[index];
    if (!group) {
      slot = {};
      return;
    }
    auto* g = dynamic_cast<VulkanBindGroup*>(group.get());
    if (!g) quarl::fatal("a Vulkan bind group");
    if (slot.group == g->raw() &&
        std::equal(slot.offsets.begin(), slot.offsets.end(), offsets.begin(), offsets.end())) {
      return;
    }
    keep_.push_back(g->raw());
    slot.group = g->raw();
    slot.offsets.assign(offsets.begin(), offsets.end());
    dirty_ |= 1u << index;
  }

  void set_immediates(std::uint32_t offset, std::span<const std::byte> bytes) {
    if (immediates_.size() < offset + bytes.size()) immediates_.resize(offset + bytes.size());
    std::copy(bytes.begin(), bytes.end(), immediates_.begin() + offset);
    immediates_dirty_ = true;
  }

  // Marks every bound group dirty when a store renamed its backing since the last look.
  bool swapped() {
    const std::uint64_t now = rec_->shared->core->swaps.load();
    if (now == seen_swaps_) return false;
    seen_swaps_ = now;
    for (std::uint32_t i = 0; i < 8; ++i) {
      if (groups_[i].group) dirty_ |= 1u << i;
    }
    return true;
  }

  void flush(VkCommandBuffer cb) {
    const LayoutRaw& layout = *pipeline_->layout;
    for (std::uint32_t i = 0; i < 8; ++i) {
      if (!(dirty_ & (1u << i))) continue;
      dirty_ &= ~(1u << i);
      const Slot& slot = groups_[i];
      if (!slot.group || i >= layout.groups.size()) continue;
      push_group(cb, point_, layout, i, *slot.group, slot.offsets, keep_);
    }
    if (immediates_dirty_ && !immediates_.empty() && layout.immediates > 0) {
      const auto size = std::min<std::uint32_t>(layout.immediates,
                                                static_cast<std::uint32_t>(immediates_.size()));
      if (size >= 4) {
        vkCmdPushConstants(cb, layout.layout, kAllStages, 0, size & ~3u, immediates_.data());
      }
    }
    immediates_dirty_ = false;
  }

  // Hands the keep list to the encoder.
  void end() {
    std::lock_guard lock(rec_->mutex);
    rec_->keep.insert(rec_->keep.end(), std::make_move_iterator(keep_.begin()),
                      std::make_move_iterator(keep_.end()));
    rec_->shared->recycle(std::move(keep_));
  }

  const std::shared_ptr<Rec>& rec() const { return rec_; }
  const std::shared_ptr<PipelineRaw>& pipeline() const { return pipeline_; }
  KeepList& keep() { return keep_; }

 private:
  struct Slot {
    std::shared_ptr<GroupRaw> group;
    std::vector<std::uint32_t> offsets;
  };
  std::shared_ptr<Rec> rec_;
  VkPipelineBindPoint point_;
  KeepList keep_;
  std::shared_ptr<PipelineRaw> pipeline_;
  Slot groups_[8];
  std::uint8_t dirty_ = 0;
  std::vector<std::byte> immediates_;
  bool immediates_dirty_ = false;
  std::uint64_t seen_swaps_ = 0;
};

// Opens the recording with its barrier, and resets and writes a pass's first timestamp.
VkCommandBuffer open(Rec& rec, const std::optional<PassTimestampWrites>& timestamps,
                     std::shared_ptr<QueryRaw>* query, KeepList& keep) {
  std::lock_guard lock(rec.mutex);
  VkCommandBuffer cb = rec.next_command();
  if (timestamps) {
    *query = query_of(timestamps->query_set);
    keep.push_back(*query);
    for (auto index : {timestamps->beginning, timestamps->end}) {
      if (!index) continue;
      if (*index >= (*query)->count) quarl::fatal("a query set range");
      vkCmdResetQueryPool(cb, (*query)->pool, *index, 1);
    }
    if (timestamps->beginning) {
      vkCmdWriteTimestamp2(cb, VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, (*query)->pool,
                           *timestamps->beginning);
    }
  }
  return cb;
}

void close_timestamp(VkCommandBuffer cb, const std::optional<PassTimestampWrites>& timestamps,
                     const std::shared_ptr<QueryRaw>& query) {
  if (timestamps && timestamps->end) {
    vkCmdWriteTimestamp2(cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, query->pool, *timestamps->end);
  }
}

class VulkanPass final : public gpu::RenderPass {
 public:
  VulkanPass(const std::shared_ptr<Rec>& rec, const RenderPassDescriptor& d)
      : binder_(rec, VK_PIPELINE_BIND_POINT_GRAPHICS), timestamps_(d.timestamp_writes) {
    if (d.depth_stencil_attachment) refuse("depth and stencil");
    if (d.color_attachments.size() > 8) refuse("more than eight color attachments");
    std::vector<VkRenderingAttachmentInfo> attachments;
    std::optional<VkExtent2D> area;
    std::vector<std::shared_ptr<TextureRaw>> fresh;
    for (const auto& a : d.color_attachments) {
      VkRenderingAttachmentInfo info{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
      if (!a) {
        attachments.push_back(info);
        continue;
      }
      if (a->resolve_target) refuse("multisample resolves");
      auto* v = dynamic_cast<VulkanView*>(a->view.get());
      if (!v) quarl::fatal("a Vulkan texture view");
      const auto& view = v->raw();
      const auto& size = view->texture->descriptor.size;
      if (!area) {
        area = VkExtent2D{std::max(size.width >> view->mip, 1u),
                          std::max(size.height >> view->mip, 1u)};
      }
      info.imageView = view->view;
      info.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
      info.loadOp =
          a->load == LoadOp::clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
      info.storeOp = a->store == StoreOp::store ? VK_ATTACHMENT_STORE_OP_STORE
                                                : VK_ATTACHMENT_STORE_OP_DONT_CARE;
      const Color& c = a->clear_value;
      switch (format_info(view->format).kind) {
        case SampleKind::uint:
          info.clearValue.color.uint32[0] = static_cast<std::uint32_t>(c.r);
          info.clearValue.color.uint32[1] = static_cast<std::uint32_t>(c.g);
          info.clearValue.color.uint32[2] = static_cast<std::uint32_t>(c.b);
          info.clearValue.color.uint32[3] = static_cast<std::uint32_t>(c.a);
          break;
        case SampleKind::sint:
          info.clearValue.color.int32[0] = static_cast<std::int32_t>(c.r);
          info.clearValue.color.int32[1] = static_cast<std::int32_t>(c.g);
          info.clearValue.color.int32[2] = static_cast<std::int32_t>(c.b);
          info.clearValue.color.int32[3] = static_cast<std::int32_t>(c.a);
          break;
        default:
          info.clearValue.color.float32[0] = static_cast<float>(c.r);
          info.clearValue.color.float32[1] = static_cast<float>(c.g);
          info.clearValue.color.float32[2] = static_cast<float>(c.b);
          info.clearValue.color.float32[3] = static_cast<float>(c.a);
      }
      if (view->texture->surface) drawable_ = true;
      fresh.push_back(view->texture);
      binder_.keep().push_back(view);
      attachments.push_back(info);
    }
    Rec& r = *binder_.rec();
    cb_ = open(r, timestamps_, &query_, binder_.keep());
    for (const auto& texture : fresh) {
      if (texture->fresh.exchange(false)) {
        general_barrier(cb_, texture->image, VK_IMAGE_LAYOUT_UNDEFINED, false);
      }
    }
    if (drawable_) {
      std::lock_guard lock(r.mutex);
      r.drawable = true;
    }
    area_ = area.value_or(VkExtent2D{1, 1});
    VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
    info.renderArea = {{0, 0}, area_};
    info.layerCount = 1;
    info.colorAttachmentCount = static_cast<std::uint32_t>(attachments.size());
    info.pColorAttachments = attachments.data();
    vkCmdBeginRendering(cb_, &info);
    set_viewport(0, 0, static_cast<float>(area_.width), static_cast<float>(area_.height), 0, 1);
    set_scissor_rect(0, 0, area_.width, area_.height);
  }

  ~VulkanPass() override {
    vkCmdEndRendering(cb_);
    close_timestamp(cb_, timestamps_, query_);
    binder_.end();
  }

  void set_pipeline(const std::shared_ptr<gpu::RenderPipeline>& pipeline) override {
    auto* p = dynamic_cast<VulkanRenderPipeline*>(pipeline.get());
    if (!p) quarl::fatal("a Vulkan render pipeline");
    if (binder_.pipeline() == p->raw()) return;
    vkCmdBindPipeline(cb_, VK_PIPELINE_BIND_POINT_GRAPHICS, p->raw()->pipeline);
    binder_.set_layout(p->raw());
  }

  void set_bind_group(std::uint32_t index, const std::shared_ptr<gpu::BindGroup>& group,
                      std::span<const std::uint32_t> offsets) override {
    binder_.set_bind_group(index, group, offsets);
  }

  void set_vertex_buffer(std::uint32_t slot, const std::shared_ptr<gpu::Buffer>& buffer,
                         std::uint64_t offset, std::optional<std::uint64_t>) override {
    std::erase_if(vertex_, [&](const VertexBind& v) { return v.slot == slot; });
    if (!buffer) return;
    VulkanBuffer& b = vk_buffer(buffer);
    if (offset > b.size()) quarl::fatal("a binding past the end of a buffer");
    vertex_.push_back({slot, b.store_ref(), offset});
    bind_vertex(vertex_.back());
  }

  void set_index_buffer(const std::shared_ptr<gpu::Buffer>& buffer, IndexFormat format,
                        std::uint64_t offset, std::optional<std::uint64_t>) override {
    VulkanBuffer& b = vk_buffer(buffer);
    if (offset > b.size()) quarl::fatal("a binding past the end of a buffer");
    index_ = VertexBind{0, b.store_ref(), offset};
    index_type_ = format == IndexFormat::uint16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32;
    bind_index();
  }

  void set_immediates(std::uint32_t offset, std::span<const std::byte> bytes) override {
    binder_.set_immediates(offset, bytes);
  }

  void set_viewport(float x, float y, float width, float height, float min_depth,
                    float max_depth) override {
    if (auto beyond = viewport_beyond(width, height, binder_.rec()->shared->core->limits))
      quarl::fatal(*beyond);
    // WebGPU's clip space points y up: a negative height turns it over.
    VkViewport viewport{x, y + height, width, -height, min_depth, max_depth};
    vkCmdSetViewport(cb_, 0, 1, &viewport);
  }

  void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                        std::uint32_t height) override {
    // Clipped to the target.
    const std::uint32_t x0 = std::min(x, area_.width), y0 = std::min(y, area_.height);
    const std::uint32_t w = std::min<std::uint64_t>(width, area_.width - x0);
    const std::uint32_t h = std::min<std::uint64_t>(height, area_.height - y0);
    VkRect2D rect{{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0)}, {w, h}};
    vkCmdSetScissor(cb_, 0, 1, &rect);
  }

  void set_blend_constant(const Color& c) override {
    const float constants[4] = {float(c.r), float(c.g), float(c.b), float(c.a)};
    vkCmdSetBlendConstants(cb_, constants);
  }

  void set_stencil_reference(std::uint32_t reference) override {
    vkCmdSetStencilReference(cb_, VK_STENCIL_FACE_FRONT_AND_BACK, reference);
  }

  void draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
            std::uint32_t first_instance) override {
    if (vertex_count == 0 || instance_count == 0) return;
    flush();
    if (!binder_.pipeline()) return;
    vkCmdDraw(cb_, vertex_count, instance_count, first_vertex, first_instance);
  }

  void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count,
                    std::uint32_t first_index, std::int32_t base_vertex,
                    std::uint32_t first_instance) override {
    if (index_count == 0 || instance_count == 0) return;
    flush();
    if (!binder_.pipeline() || !index_) return;
    vkCmdDrawIndexed(cb_, index_count, instance_count, first_index, base_vertex, first_instance);
  }

  void draw_indirect(const std::shared_ptr<gpu::Buffer>&, std::uint64_t) override {
    refuse("indirect draws");
  }
  void draw_indexed_indirect(const std::shared_ptr<gpu::Buffer>&, std::uint64_t) override {
    refuse("indirect draws");
  }
  void draw_mesh_tasks(std::uint32_t, std::uint32_t, std::uint32_t) override {
    refuse("mesh shaders");
  }
  void execute_bundles() override { refuse("render bundles"); }
  void write_timestamp(const std::shared_ptr<gpu::QuerySet>&, std::uint32_t) override {
    refuse("timestamps");
  }
  void begin_occlusion_query(std::uint32_t) override { refuse("occlusion queries"); }
  void end_occlusion_query() override { refuse("occlusion queries"); }
  void begin_pipeline_statistics_query(const std::shared_ptr<gpu::QuerySet>&,
                                       std::uint32_t) override {
    refuse("query sets");
  }
  void end_pipeline_statistics_query() override { refuse("query sets"); }

 private:
  struct VertexBind {
    std::uint32_t slot;
    std::shared_ptr<Store> store;
    std::uint64_t offset;
  };

  void bind_vertex(const VertexBind& v) {
    auto raw = v.store->current();
    vkCmdBindVertexBuffers(cb_, v.slot, 1, &raw->buffer, &v.offset);
    binder_.keep().push_back(std::move(raw));
  }

  void bind_index() {
    auto raw = index_->store->current();
    vkCmdBindIndexBuffer(cb_, raw->buffer, index_->offset, index_type_);
    binder_.keep().push_back(std::move(raw));
  }

  void flush() {
    if (binder_.swapped()) {
      for (const VertexBind& v : vertex_) bind_vertex(v);
      if (index_) bind_index();
    }
    if (binder_.pipeline()) binder_.flush(cb_);
  }

  Binder binder_;
  std::optional<PassTimestampWrites> timestamps_;
  std::shared_ptr<QueryRaw> query_;
  VkCommandBuffer cb_ = VK_NULL_HANDLE;
  VkExtent2D area_{1, 1};
  bool drawable_ = false;
  std::vector<VertexBind> vertex_;
  std::optional<VertexBind> index_;
  VkIndexType index_type_ = VK_INDEX_TYPE_UINT32;
};

class VulkanComputePass final : public gpu::ComputePass {
 public:
  VulkanComputePass(const std::shared_ptr<Rec>& rec, const ComputePassDescriptor& d)
      : binder_(rec, VK_PIPELINE_BIND_POINT_COMPUTE), timestamps_(d.timestamp_writes) {
    cb_ = open(*binder_.rec(), timestamps_, &query_, binder_.keep());
  }

  ~VulkanComputePass() override {
    close_timestamp(cb_, timestamps_, query_);
    binder_.end();
  }

  void set_pipeline(const std::shared_ptr<gpu::ComputePipeline>& pipeline) override {
    auto* p = dynamic_cast<VulkanComputePipeline*>(pipeline.get());
    if (!p) quarl::fatal("a Vulkan compute pipeline");
    if (binder_.pipeline() == p->raw()) return;
    vkCmdBindPipeline(cb_, VK_PIPELINE_BIND_POINT_COMPUTE, p->raw()->pipeline);
    binder_.set_layout(p->raw());
  }

  void set_bind_group(std::uint32_t index, const std::shared_ptr<gpu::BindGroup>& group,
                      std::span<const std::uint32_t> offsets) override {
    binder_.set_bind_group(index, group, offsets);
  }

  void set_immediates(std::uint32_t offset, std::span<const std::byte> bytes) override {
    binder_.set_immediates(offset, bytes);
  }

  void dispatch_workgroups(std::uint32_t x, std::uint32_t y, std::uint32_t z) override {
    if (x == 0 || y == 0 || z == 0) return;
    binder_.swapped();
    if (!binder_.pipeline()) return;
    // Each dispatch sees the writes of the one before.
    if (!binder_.rec()->skip_barriers) full_barrier(cb_);
    binder_.flush(cb_);
    vkCmdDispatch(cb_, x, y, z);
  }

  void dispatch_workgroups_indirect(const std::shared_ptr<gpu::Buffer>&, std::uint64_t) override {
    refuse("indirect dispatches");
  }
  void write_timestamp(const std::shared_ptr<gpu::QuerySet>&, std::uint32_t) override {
    refuse("timestamps inside passes");
  }
  void begin_pipeline_statistics_query(const std::shared_ptr<gpu::QuerySet>&,
                                       std::uint32_t) override {
    refuse("query sets");
  }
  void end_pipeline_statistics_query() override { refuse("query sets"); }

 private:
  Binder binder_;
  std::optional<PassTimestampWrites> timestamps_;
  std::shared_ptr<QueryRaw> query_;
  VkCommandBuffer cb_ = VK_NULL_HANDLE;
};

}  // namespace

std::unique_ptr<gpu::RenderPass> make_render_pass(const std::shared_ptr<Rec>& rec,
                                                  const RenderPassDescriptor& descriptor) {
  return std::make_unique<VulkanPass>(rec, descriptor);
}

std::unique_ptr<gpu::ComputePass> make_compute_pass(const std::shared_ptr<Rec>& rec,
                                                    const ComputePassDescriptor& descriptor) {
  return std::make_unique<VulkanComputePass>(rec, descriptor);
}

}  // namespace quarl::gpu::vulkan
