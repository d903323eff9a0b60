// Binding layouts as push-descriptor sets, layouts derived from the shaders, and bind groups.
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>

#include "gpu/vulkan/draw.h"
#include "quarl_base/fatal.h"

namespace quarl::gpu::vulkan {

namespace {

// Both make_group_layout() and make_bind_group() use this mapping, so the type written for a
// descriptor matches its layout. Buffers other than uniform ones become storage buffers, read-only
// ones included. Dynamic offsets do not show in the type, because push_group() adds them itself.
VkDescriptorType descriptor_type(const BindingType& type) {
  if (const auto* b = std::get_if<BufferBindingLayout>(&type)) {
    return b->type == BufferBindingType::uniform ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER
                                                 : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  }
  if (std::holds_alternative<SamplerBindingLayout>(type)) return VK_DESCRIPTOR_TYPE_SAMPLER;
  if (std::holds_alternative<TextureBindingLayout>(type)) return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  if (std::holds_alternative<StorageTextureBindingLayout>(type)) {
    return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
  }
  refuse("binding " + binding_type_name(type));
}

// Bits outside these three stages are dropped.
VkShaderStageFlags stage_flags(std::uint32_t visibility) {
  VkShaderStageFlags out = 0;
  if (visibility & shader_stage::vertex) out |= VK_SHADER_STAGE_VERTEX_BIT;
  if (visibility & shader_stage::fragment) out |= VK_SHADER_STAGE_FRAGMENT_BIT;
  if (visibility & shader_stage::compute) out |= VK_SHADER_STAGE_COMPUTE_BIT;
  return out;
}

std::uint32_t stage_bit(ShaderStage stage) {
  switch (stage) {
    case ShaderStage::vertex:
      return shader_stage::vertex;
    case ShaderStage::fragment:
      return shader_stage::fragment;
    case ShaderStage::compute:
      return shader_stage::compute;
  }
  return 0;
}

}  // namespace

GroupLayoutRaw::~GroupLayoutRaw() {
  // `core` is null in an object that was not filled in. With a core set, a handle that is still
  // null is fine, since Vulkan ignores destroying a null handle.
  if (!core) return;
  vkDestroyDescriptorSetLayout(core->device, layout, nullptr);
  vkDestroyDescriptorSetLayout(core->device, plain, nullptr);
}

namespace {

// The pool of one bound group's descriptor set, kept until the work that reads it completes.
struct SetPool {
  std::shared_ptr<Core> core;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  // Destroying the pool also frees the set allocated from it, so the set needs no separate
  // release.
  ~SetPool() { vkDestroyDescriptorPool(core->device, pool, nullptr); }
};

}  // namespace

LayoutRaw::~LayoutRaw() {
  if (core) vkDestroyPipelineLayout(core->device, layout, nullptr);
}

GroupRaw::~GroupRaw() {
  // Pairs with the increment in make_bind_group(), which sets `core` right after it.
  if (core) --core->bind_groups;
}

std::shared_ptr<gpu::BindGroupLayout> LayoutRaw::group(std::uint32_t index) const {
  if (index >= groups.size()) {
    quarl::fatal(fmt::format("no bind group {} in the pipeline's layout", index));
  }
  // Each call makes a new wrapper around the same raw layout, so compare raw() and not the
  // wrapper's address.
  return std::make_shared<VulkanBindGroupLayout>(groups[index]);
}

std::shared_ptr<GroupLayoutRaw> make_group_layout(const std::shared_ptr<Core>& core,
                                                  std::vector<BindGroupLayoutEntry> entries) {
  // The sorted order is kept in `entries` and decides the order of a group's binds, and with it
  // which dynamic offset goes to which binding.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.binding < b.binding; });
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  for (const BindGroupLayoutEntry& e : entries) {
    if (e.count) refuse("binding arrays");
    bindings.push_back({e.binding, descriptor_type(e.type), 1, stage_flags(e.visibility), nullptr});
  }
  VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  // The same bindings are created twice. A layout with the push flag cannot be used to allocate a
  // set from a pool, and one without it cannot be pushed, so each way of binding needs its own.
  info.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
  info.bindingCount = static_cast<std::uint32_t>(bindings.size());
  info.pBindings = bindings.data();
  auto raw = std::make_shared<GroupLayoutRaw>();
  raw->core = core;
  check(vkCreateDescriptorSetLayout(core->device, &info, nullptr, &raw->layout),
        "a Vulkan bind group layout");
  info.flags = 0;
  check(vkCreateDescriptorSetLayout(core->device, &info, nullptr, &raw->plain),
        "a Vulkan bind group layout");
  raw->entries = std::move(entries);
  return raw;
}

std::shared_ptr<LayoutRaw> make_layout(const std::shared_ptr<Core>& core,
                                       std::vector<std::shared_ptr<GroupLayoutRaw>> groups,
                                       std::uint32_t immediates) {
  for (auto& g : groups) {
    // A missing group becomes an empty layout, so later groups keep their set numbers.
    if (!g) g = make_group_layout(core, {});
  }
  std::vector<VkDescriptorSetLayout> sets;
  // `sets` is empty only for the first group, so group 0 takes the push layout and the others the
  // plain one. push_group() makes the same split on `index == 0`; change both together.
  for (const auto& g : groups) sets.push_back(sets.empty() ? g->layout : g->plain);
  // Vulkan requires a push-constant range whose size is a multiple of 4, so 13 bytes become (13 +
  // 3) / 4 * 4 = 16. The rounded size is what LayoutRaw keeps.
  VkPushConstantRange range{kAllStages, 0, (immediates + 3) / 4 * 4};
  VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  info.setLayoutCount = static_cast<std::uint32_t>(sets.size());
  info.pSetLayouts = sets.data();
  // A range of size zero is not valid in Vulkan, so without immediates none is passed.
  info.pushConstantRangeCount = immediates ? 1 : 0;
  info.pPushConstantRanges = &range;
  auto raw = std::make_shared<LayoutRaw>();
  check(vkCreatePipelineLayout(core->device, &info, nullptr, &raw->layout),
        "a Vulkan pipeline layout");
  // Set only after creation succeeded, because the destructor takes a non-null `core` to mean
  // there is a layout to destroy.
  raw->core = core;
  raw->groups = std::move(groups);
  raw->immediates = range.size;
  return raw;
}

std::shared_ptr<gpu::PipelineLayout> make_pipeline_layout(
    const std::shared_ptr<Core>& core, const PipelineLayoutDescriptor& descriptor,
    std::uint32_t max_immediates) {
  std::vector<std::shared_ptr<GroupLayoutRaw>> groups;
  for (const auto& g : descriptor.bind_group_layouts) {
    if (!g) {
      // The null keeps its place in the list, so the index of each later group still matches;
      // make_layout() fills it in.
      groups.push_back(nullptr);
      continue;
    }
    auto* v = dynamic_cast<VulkanBindGroupLayout*>(g.get());
    if (!v) quarl::fatal("a Vulkan bind group layout");
    groups.push_back(v->raw());
  }
  if (descriptor.immediate_size > max_immediates) {
    refuse(fmt::format("immediate data of {} bytes (at most {})", descriptor.immediate_size,
                       max_immediates));
  }
  return std::make_shared<VulkanPipelineLayout>(
      make_layout(core, std::move(groups), descriptor.immediate_size));
}

// Merges the resources of several stages by set and binding. Ordered maps make the result come out
// in ascending binding order whatever order the shaders declare. `immediates` is reset and then
// receives the largest block, not the sum, since the stages share one range.
std::vector<std::vector<BindGroupLayoutEntry>> derive_entries(
    std::string_view label, const std::vector<std::pair<spirv::Module, ShaderStage>>& stages,
    std::uint32_t* immediates) {
  std::map<std::uint32_t, std::map<std::uint32_t, BindGroupLayoutEntry>> groups;
  *immediates = 0;
  for (const auto& [module, stage] : stages) {
    *immediates = std::max(*immediates, module.immediates);
    for (const spirv::Resource& r : module.resources) {
      // Reflection stores an error in place of the type when it cannot express a resource; it
      // becomes fatal only here, where the type is needed.
      if (!r.type) quarl::fatal(fmt::format("{}: {}", label, r.type.error()));
      auto& group = groups[r.set];
      auto found = group.find(r.binding);
      if (found != group.end()) {
        // A binding used by two stages stays one entry: a uniform seen in vertex and fragment gets
        // both visibility bits and keeps the type of the first.
        found->second.visibility |= stage_bit(stage);
        continue;
      }
      group[r.binding] = {r.binding, stage_bit(stage), *r.type, std::nullopt};
    }
  }
  std::vector<std::vector<BindGroupLayoutEntry>> out;
  // Sized by the highest set in use: sets 0 and 2 give three groups, with group 1 left empty.
  if (!groups.empty()) out.resize(groups.rbegin()->first + 1);
  for (auto& [index, entries] : groups) {
    for (auto& [binding, entry] : entries) out[index].push_back(entry);
  }
  return out;
}

// Compiles each entry only to read its reflection, merges the bindings through derive_entries()
// and builds the layouts. The compiled stages are dropped on return.
std::shared_ptr<LayoutRaw> derive_layout(const std::shared_ptr<Core>& core, std::string_view label,
                                         const std::vector<Use>& uses) {
  std::vector<std::pair<spirv::Module, ShaderStage>> stages;
  for (const Use& use : uses) {
    auto* module = dynamic_cast<const VulkanShaderModule*>(use.module.get());
    if (!module) quarl::fatal("a Vulkan shader module");
    if (std::holds_alternative<Spirv>(module->kind())) {
      refuse(fmt::format("{}: a layout derived from a precompiled module's entry points", label));
    }
    // No constants and no point-list variant are passed, so the layout reflects the entry as
    // compiled without them.
    auto compiled = compile(core, {use.module, {}, use.entry, use.stage}, false);
    if (!compiled) quarl::fatal(fmt::format("{}: {}", label, compiled.error()));
    stages.emplace_back(std::move(compiled->reflection), use.stage);
  }
  std::uint32_t immediates = 0;
  auto entries = derive_entries(label, stages, &immediates);
  std::vector<std::shared_ptr<GroupLayoutRaw>> groups;
  for (auto& e : entries) groups.push_back(make_group_layout(core, std::move(e)));
  return make_layout(core, std::move(groups), immediates);
}

std::shared_ptr<gpu::BindGroup> make_bind_group(const std::shared_ptr<Core>& core,
                                                const BindGroupDescriptor& descriptor) {
  auto* layout = dynamic_cast<VulkanBindGroupLayout*>(descriptor.layout.get());
  if (!layout) quarl::fatal("a Vulkan bind group layout");
  auto raw = std::make_shared<GroupRaw>();
  ++core->bind_groups;
  raw->core = core;
  raw->layout = layout->raw();
  // Driven by the layout's entries, so a missing one is fatal, while an extra entry in the
  // descriptor is ignored. If a binding is given twice, the first match is used.
  for (const BindGroupLayoutEntry& e : layout->raw()->entries) {
    auto given = std::find_if(descriptor.entries.begin(), descriptor.entries.end(),
                              [&](const BindGroupEntry& g) { return g.binding == e.binding; });
    if (given == descriptor.entries.end()) {
      quarl::fatal("a bind group entry for every layout entry");
    }
    if (const auto* other = std::get_if<OtherResource>(&given->resource)) {
      refuse("bind group resource " + other->name);
    }
    GroupBind bind;
    bind.binding = e.binding;
    bind.type = descriptor_type(e.type);
    if (const auto* b = std::get_if<BufferBindingLayout>(&e.type)) {
      const auto* binding = std::get_if<BufferBinding>(&given->resource);
      if (!binding) quarl::fatal("a buffer for a buffer binding");
      VulkanBuffer& buffer = vk_buffer(binding->buffer);
      const std::uint64_t size = buffer.size();
      // Requiring the offset to lie inside the buffer keeps `size - offset` from wrapping below.
      // With size 256 and offset 64 the default range is 192, and an explicit range of 200 is
      // fatal.
      if (binding->offset >= size) quarl::fatal("a binding past the end of a buffer");
      std::uint64_t range = binding->size.value_or(size - binding->offset);
      if (range == 0 || range > size - binding->offset) {
        quarl::fatal("a binding past the end of a buffer");
      }
      // Shaders may write through a writable storage binding, so its store is pinned like a copy
      // destination; uniform and read-only storage buffers are not.
      if (b->type == BufferBindingType::storage) buffer.store().pin();
      // Numbers the dynamic bindings in ascending binding order: if bindings 2 and 5 are dynamic,
      // 2 reads the first offset and 5 the second, however the descriptor listed them.
      if (b->has_dynamic_offset) bind.dynamic = raw->dynamic_count++;
      // Holds the store and not its present buffer; push_group() asks for the current one each
      // time the group is bound.
      bind.store = buffer.store_ref();
      bind.size = size;
      bind.offset = binding->offset;
      bind.range = range;
    } else if (std::holds_alternative<SamplerBindingLayout>(e.type)) {
      const auto* sampler = std::get_if<std::shared_ptr<Sampler>>(&given->resource);
      // A resource of another kind, a null pointer and a sampler of another backend all end as
      // null here and share one fatal message.
      auto* v = sampler ? dynamic_cast<VulkanSampler*>(sampler->get()) : nullptr;
      if (!v) quarl::fatal("a Vulkan sampler");
      bind.sampler = v->raw();
    } else {
      const auto* view = std::get_if<std::shared_ptr<TextureView>>(&given->resource);
      auto* v = view ? dynamic_cast<VulkanView*>(view->get()) : nullptr;
      if (!v) quarl::fatal("a Vulkan texture view");
      bind.view = v->raw();
    }
    raw->binds.push_back(std::move(bind));
  }
  return std::make_shared<VulkanBindGroup>(std::move(raw));
}

void push_group(VkCommandBuffer cb, VkPipelineBindPoint point, const LayoutRaw& layout,
                std::uint32_t index, const GroupRaw& group,
                std::span<const std::uint32_t> dynamic_offsets, KeepList& keep) {
  // Sized up front because the writes point into `buffers` and `images`; growing those vectors
  // later would leave the pointers dangling.
  std::vector<VkWriteDescriptorSet> writes(group.binds.size());
  std::vector<VkDescriptorBufferInfo> buffers(group.binds.size());
  std::vector<VkDescriptorImageInfo> images(group.binds.size());
  for (std::size_t i = 0; i < group.binds.size(); ++i) {
    const GroupBind& b = group.binds[i];
    VkWriteDescriptorSet& w = writes[i];
    w = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstBinding = b.binding;
    w.descriptorCount = 1;
    w.descriptorType = b.type;
    // Exactly one of store, sampler and view is set by make_bind_group(), and that picks the kind
    // of descriptor.
    if (b.store) {
      std::uint64_t offset = b.offset;
      if (b.dynamic) {
        if (*b.dynamic >= dynamic_offsets.size()) {
          quarl::fatal("a dynamic offset for every dynamic binding");
        }
        offset += dynamic_offsets[*b.dynamic];
        // The range was checked for the static offset only, so it is checked again with the
        // dynamic one. With size 1024, offset 0 and range 256, a dynamic offset of 768 fits, while
        // 832 leaves 192 bytes and is fatal.
        if (offset > b.size || b.range > b.size - offset) {
          quarl::fatal("a binding past the end of a buffer");
        }
      }
      auto raw = b.store->current();
      buffers[i] = {raw->buffer, offset, b.range};
      w.pBufferInfo = &buffers[i];
      // The raw buffer is kept, not just the store, because the store's current buffer may be
      // another one by the time the commands run.
      keep.push_back(std::move(raw));
    } else if (b.sampler) {
      images[i] = {b.sampler->sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
      w.pImageInfo = &images[i];
    } else {
      // The general layout is also the one the copies in the encoder use, so no transition is
      // needed between copying and sampling.
      images[i] = {VK_NULL_HANDLE, b.view->view, VK_IMAGE_LAYOUT_GENERAL};
      w.pImageInfo = &images[i];
    }
  }
  // An empty group has nothing to write, and Vulkan does not accept a push of zero descriptors.
  if (writes.empty()) return;
  if (index == 0) {
    layout.core->push_descriptor_set(cb, point, layout.layout, index,
                                     static_cast<std::uint32_t>(writes.size()), writes.data());
    return;
  }
  // Counts the descriptors per type so the pool holds just this one set: two uniform buffers and a
  // sampler give the sizes 2 and 1.
  std::vector<VkDescriptorPoolSize> sizes;
  for (const VkWriteDescriptorSet& w : writes) {
    auto same = std::find_if(sizes.begin(), sizes.end(), [&](const VkDescriptorPoolSize& p) {
      return p.type == w.descriptorType;
    });
    if (same == sizes.end()) {
      sizes.push_back({w.descriptorType, 1});
    } else {
      ++same->descriptorCount;
    }
  }
  // A fresh pool for each bind means no set is rewritten while earlier commands may still read it.
  auto pool = std::make_shared<SetPool>();
  pool->core = layout.core;
  VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  info.maxSets = 1;
  info.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
  info.pPoolSizes = sizes.data();
  check(vkCreateDescriptorPool(layout.core->device, &info, nullptr, &pool->pool),
        "a Vulkan descriptor pool");
  VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  allocate.descriptorPool = pool->pool;
  allocate.descriptorSetCount = 1;
  // The set comes from the group's own layout, which has to be compatible with the one the
  // pipeline layout has at this index.
  allocate.pSetLayouts = &group.layout->plain;
  VkDescriptorSet set = VK_NULL_HANDLE;
  check(vkAllocateDescriptorSets(layout.core->device, &allocate, &set), "a Vulkan descriptor set");
  // A push ignores the destination set, which is why it is filled in only on this path.
  for (VkWriteDescriptorSet& w : writes) w.dstSet = set;
  vkUpdateDescriptorSets(layout.core->device, static_cast<std::uint32_t>(writes.size()),
                         writes.data(), 0, nullptr);
  // Passes no dynamic offsets, since they are already added into the buffer offsets written above.
  vkCmdBindDescriptorSets(cb, point, layout.layout, index, 1, &set, 0, nullptr);
  // The keep list holds the pool past this call; letting it go here would free the set before the
  // commands had run.
  keep.push_back(std::move(pool));
}

}  // namespace quarl::gpu::vulkan
