// The instance, adapters, device and queue.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "gpu/checks.h"
#include "gpu/vulkan/draw.h"
#include "gpu/vulkan/pipeline_cache.h"
#include "gpu/vulkan/surface.h"
#include "quarl_base/fatal.h"

namespace quarl::gpu::vulkan {

// Callers need no way back from this: fatal ends the program, so nothing after a call to refuse
// runs.
void refuse(std::string_view feature) {
  quarl::fatal(fmt::format(
      "Quarl's Vulkan backend doesn't support {}; no other GPU backend draws on this platform",
      feature));
}

// Asks Vulkan twice, first for the count and then for the handles, and keeps the driver's order,
// which choose_adapter falls back on. A null-free list is not promised: with no fitting device it
// comes back empty.
std::vector<AdapterFacts> Env::adapters(VkInstance instance) {
  std::uint32_t count = 0;
  vkEnumeratePhysicalDevices(instance, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  vkEnumeratePhysicalDevices(instance, &count, devices.data());
  std::vector<AdapterFacts> out;
  for (VkPhysicalDevice device : devices) {
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(device, &properties);
    // open_device turns on Vulkan 1.3 features without asking for them first, so an older device
    // must never reach it.
    if (properties.apiVersion < VK_API_VERSION_1_3) continue;
    DeviceType type = DeviceType::other;
    switch (properties.deviceType) {
      case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        type = DeviceType::integrated;
        break;
      case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        type = DeviceType::discrete;
        break;
      case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        type = DeviceType::virtual_gpu;
        break;
      case VK_PHYSICAL_DEVICE_TYPE_CPU:
        type = DeviceType::cpu;
        break;
      default:
        break;
    }
    out.push_back({device, properties.deviceName, type});
  }
  return out;
}

// Returns the first adapter of the wanted kind, or index 0 when there is none. With [integrated,
// discrete], high_performance gives 1 and any other preference gives 0; with [discrete,
// virtual_gpu] and no such preference nothing matches and 0 is returned as well. An empty list
// stops the program, so a caller that wants to report an error checks for it first.
std::size_t choose_adapter(std::span<const AdapterFacts> adapters, PowerPreference power) {
  if (adapters.empty()) quarl::fatal("Quarl's Vulkan backend needs a Vulkan device");
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    const DeviceType type = adapters[i].type;
    // Integrated and cpu adapters count alike here, so list order decides between them.
    const bool unified = type == DeviceType::integrated || type == DeviceType::cpu;
    if (power == PowerPreference::high_performance ? type == DeviceType::discrete : unified) {
      return i;
    }
  }
  return 0;
}

// Runs when the last device, adapter or instance object holding it is gone. The env member is
// destroyed only after this body, so messages raised by the two destroy calls still find the Env
// that on_message casts to.
InstanceRaw::~InstanceRaw() {
  // The messenger exists only when validation was on. It is a child of the instance, so it has to
  // go first, and its destroy function belongs to an extension, so it is looked up by name.
  if (messenger) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
    destroy(instance, messenger, nullptr);
  }
  vkDestroyInstance(instance, nullptr);
}

namespace {

// Passes a validation message on to the Env given as pUserData. A missing text becomes an empty
// string, so Env::message never gets null. VK_FALSE lets the Vulkan call that raised the message
// go on; VK_TRUE would make it fail.
VKAPI_ATTR VkBool32 VKAPI_CALL on_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                          VkDebugUtilsMessageTypeFlagsEXT types,
                                          const VkDebugUtilsMessengerCallbackDataEXT* data,
                                          void* user) {
  static_cast<Env*>(user)->message(severity, types, data->pMessage ? data->pMessage : "");
  return VK_FALSE;
}

bool has_extension(std::span<const VkExtensionProperties> list, const char* name) {
  return std::any_of(list.begin(), list.end(), [&](const VkExtensionProperties& e) {
    return std::strcmp(e.extensionName, name) == 0;
  });
}

// Builds the one InstanceRaw that create_instance hands around. A null env is replaced by a
// default Env, so raw->env is never null afterwards, and later code reads its settings without a
// check.
std::shared_ptr<InstanceRaw> make_instance(std::shared_ptr<Env> env) {
  auto raw = std::make_shared<InstanceRaw>();
  raw->env = env ? std::move(env) : std::make_shared<Env>();
  std::uint32_t count = 0;
  vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> available(count);
  vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data());
  std::vector<const char*> extensions;
  // Surface extensions are asked for only where present, since vkCreateInstance fails on an
  // unknown name. A machine without a display can still open an instance and compute or draw
  // offscreen.
  for (const char* name : {VK_KHR_SURFACE_EXTENSION_NAME, "VK_KHR_xcb_surface"}) {
    if (has_extension(available, name)) extensions.push_back(name);
  }
  const bool validation = raw->env->validation();
  // The debug extension is not looked up first: if validation is wanted and the extension or its
  // layer is absent, vkCreateInstance fails and check stops the program.
  if (validation) extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  const char* layer = "VK_LAYER_KHRONOS_validation";
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "quarl";
  app.apiVersion = VK_API_VERSION_1_3;
  VkValidationFeatureEnableEXT enables[] = {
      VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
  VkValidationFeaturesEXT features{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
  features.enabledValidationFeatureCount = 1;
  features.pEnabledValidationFeatures = enables;
  VkDebugUtilsMessengerCreateInfoEXT messenger{
      VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
  messenger.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                              VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                          VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                          VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  messenger.pfnUserCallback = on_message;
  // A plain pointer without ownership; it stays valid because the same InstanceRaw owns both the
  // Env and the messenger.
  messenger.pUserData = raw->env.get();
  // Chaining the messenger's create info behind the instance's covers messages raised inside
  // vkCreateInstance and vkDestroyInstance, when the messenger made below doesn't exist.
  features.pNext = &messenger;
  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pApplicationInfo = &app;
  info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  // The structures above are filled in either way, but only linked in here, so without validation
  // Vulkan sees no layer and an empty pNext.
  if (validation) {
    info.enabledLayerCount = 1;
    info.ppEnabledLayerNames = &layer;
    info.pNext = &features;
  }
  check(vkCreateInstance(&info, nullptr, &raw->instance), "a Vulkan instance");
  // The messenger proper needs a live instance, both as its parent and to look up the extension's
  // function, so it comes after vkCreateInstance.
  if (validation) {
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(raw->instance, "vkCreateDebugUtilsMessengerEXT"));
    check(create(raw->instance, &messenger, nullptr, &raw->messenger), "a Vulkan debug messenger");
  }
  return raw;
}

// Brings a limit down to the device's value and never raises it: 16384 against a device's 32768
// stays 16384, against 8192 it becomes 8192. Comparing in 64 bits lets 32-bit and 64-bit fields
// mix, and the cast back loses nothing because the result is at most the old limit.
template <class T, class U>
void lower(T& limit, U device) {
  limit = static_cast<T>(std::min<std::uint64_t>(limit, device));
}

// Starts from table_limits() and tightens it to what the device reports, so the result never
// offers more than the table. Adapters report this, beyond compares requests with it, and a device
// opened without required limits takes it whole.
Limits device_limits(VkPhysicalDevice physical) {
  VkPhysicalDeviceProperties p;
  vkGetPhysicalDeviceProperties(physical, &p);
  const VkPhysicalDeviceLimits& v = p.limits;
  Limits l = table_limits();
  lower(l.max_texture_dimension_1d, v.maxImageDimension1D);
  lower(l.max_texture_dimension_2d, v.maxImageDimension2D);
  lower(l.max_texture_dimension_3d, v.maxImageDimension3D);
  lower(l.max_texture_array_layers, v.maxImageArrayLayers);
  lower(l.max_bind_groups, v.maxBoundDescriptorSets);
  lower(l.max_bindings_per_bind_group, v.maxPerStageResources);
  lower(l.max_dynamic_uniform_buffers_per_pipeline_layout, v.maxDescriptorSetUniformBuffersDynamic);
  lower(l.max_dynamic_storage_buffers_per_pipeline_layout, v.maxDescriptorSetStorageBuffersDynamic);
  lower(l.max_sampled_textures_per_shader_stage, v.maxPerStageDescriptorSampledImages);
  lower(l.max_samplers_per_shader_stage, v.maxPerStageDescriptorSamplers);
  lower(l.max_storage_buffers_per_shader_stage, v.maxPerStageDescriptorStorageBuffers);
  lower(l.max_storage_textures_per_shader_stage, v.maxPerStageDescriptorStorageImages);
  lower(l.max_uniform_buffers_per_shader_stage, v.maxPerStageDescriptorUniformBuffers);
  lower(l.max_uniform_buffer_binding_size, v.maxUniformBufferRange);
  lower(l.max_storage_buffer_binding_size, v.maxStorageBufferRange);
  lower(l.max_vertex_buffers, v.maxVertexInputBindings);
  lower(l.max_vertex_attributes, v.maxVertexInputAttributes);
  lower(l.max_vertex_buffer_array_stride, v.maxVertexInputBindingStride);
  // Vulkan counts single components while this limit counts variables of up to four, so 128
  // components make 32 variables.
  lower(l.max_inter_stage_shader_variables, v.maxVertexOutputComponents / 4);
  // Alignments run the other way from the maxima: the larger value is the stricter one, so max is
  // used. A table value of 256 with a device value of 64 stays 256, since offsets that are
  // multiples of 256 also suit 64.
  l.min_uniform_buffer_offset_alignment = static_cast<std::uint32_t>(std::max<std::uint64_t>(
      l.min_uniform_buffer_offset_alignment, v.minUniformBufferOffsetAlignment));
  l.min_storage_buffer_offset_alignment = static_cast<std::uint32_t>(std::max<std::uint64_t>(
      l.min_storage_buffer_offset_alignment, v.minStorageBufferOffsetAlignment));
  lower(l.max_color_attachments, v.maxColorAttachments);
  lower(l.max_compute_workgroup_storage_size, v.maxComputeSharedMemorySize);
  lower(l.max_compute_invocations_per_workgroup, v.maxComputeWorkGroupInvocations);
  lower(l.max_compute_workgroup_size_x, v.maxComputeWorkGroupSize[0]);
  lower(l.max_compute_workgroup_size_y, v.maxComputeWorkGroupSize[1]);
  lower(l.max_compute_workgroup_size_z, v.maxComputeWorkGroupSize[2]);
  lower(l.max_compute_workgroups_per_dimension, v.maxComputeWorkGroupCount[0]);
  lower(l.max_immediate_size, v.maxPushConstantsSize);
  return l;
}

// The first limit `asked` holds beyond `offered`: a maximum above it, or an alignment below it.
std::optional<std::string_view> limit_beyond(const Limits& asked, const Limits& offered) {
  using L = Limits;
  // Pointers to members paired with the names used in the error text. A limit missing from these
  // three tables is never compared, so a new field in Limits needs a row here to be enforced.
  static constexpr std::pair<std::uint32_t L::*, std::string_view> kMost[] = {
      {&L::max_texture_dimension_1d, "max_texture_dimension_1d"},
      {&L::max_texture_dimension_2d, "max_texture_dimension_2d"},
      {&L::max_texture_dimension_3d, "max_texture_dimension_3d"},
      {&L::max_texture_array_layers, "max_texture_array_layers"},
      {&L::max_bind_groups, "max_bind_groups"},
      {&L::max_bind_groups_plus_vertex_buffers, "max_bind_groups_plus_vertex_buffers"},
      {&L::max_bindings_per_bind_group, "max_bindings_per_bind_group"},
      {&L::max_dynamic_uniform_buffers_per_pipeline_layout,
       "max_dynamic_uniform_buffers_per_pipeline_layout"},
      {&L::max_dynamic_storage_buffers_per_pipeline_layout,
       "max_dynamic_storage_buffers_per_pipeline_layout"},
      {&L::max_sampled_textures_per_shader_stage, "max_sampled_textures_per_shader_stage"},
      {&L::max_samplers_per_shader_stage, "max_samplers_per_shader_stage"},
      {&L::max_storage_buffers_per_shader_stage, "max_storage_buffers_per_shader_stage"},
      {&L::max_storage_textures_per_shader_stage, "max_storage_textures_per_shader_stage"},
      {&L::max_uniform_buffers_per_shader_stage, "max_uniform_buffers_per_shader_stage"},
      {&L::max_vertex_buffers, "max_vertex_buffers"},
      {&L::max_vertex_attributes, "max_vertex_attributes"},
      {&L::max_vertex_buffer_array_stride, "max_vertex_buffer_array_stride"},
      {&L::max_inter_stage_shader_variables, "max_inter_stage_shader_variables"},
      {&L::max_color_attachments, "max_color_attachments"},
      {&L::max_color_attachment_bytes_per_sample, "max_color_attachment_bytes_per_sample"},
      {&L::max_compute_workgroup_storage_size, "max_compute_workgroup_storage_size"},
      {&L::max_compute_invocations_per_workgroup, "max_compute_invocations_per_workgroup"},
      {&L::max_compute_workgroup_size_x, "max_compute_workgroup_size_x"},
      {&L::max_compute_workgroup_size_y, "max_compute_workgroup_size_y"},
      {&L::max_compute_workgroup_size_z, "max_compute_workgroup_size_z"},
      {&L::max_compute_workgroups_per_dimension, "max_compute_workgroups_per_dimension"},
      {&L::max_immediate_size, "max_immediate_size"},
  };
  // The 64-bit maxima need their own table because a pointer to member fixes the field's type.
  static constexpr std::pair<std::uint64_t L::*, std::string_view> kMostWide[] = {
      {&L::max_uniform_buffer_binding_size, "max_uniform_buffer_binding_size"},
      {&L::max_storage_buffer_binding_size, "max_storage_buffer_binding_size"},
      {&L::max_buffer_size, "max_buffer_size"},
  };
  // Here a smaller request is the more demanding one: asking for 64 where 256 is offered is beyond
  // it, while asking for 512 is fine.
  static constexpr std::pair<std::uint32_t L::*, std::string_view> kLeast[] = {
      {&L::min_uniform_buffer_offset_alignment, "min_uniform_buffer_offset_alignment"},
      {&L::min_storage_buffer_offset_alignment, "min_storage_buffer_offset_alignment"},
  };
  // Only the first breach is reported, in table order, and equal values pass. The names are string
  // literals, so the returned view stays valid.
  for (const auto& [field, name] : kMost) {
    if (asked.*field > offered.*field) return name;
  }
  for (const auto& [field, name] : kMostWide) {
    if (asked.*field > offered.*field) return name;
  }
  for (const auto& [field, name] : kLeast) {
    if (asked.*field < offered.*field) return name;
  }
  return std::nullopt;
}

// Buffer writes try the buffer's own store first and fall back to a staged copy; texture writes
// are always staged. Staged copies collect in the shared upload batch, which submit commits ahead
// of the command buffers it is given, so a write made before a submit is seen by that submit.
class VulkanQueue final : public gpu::Queue {
 public:
  explicit VulkanQueue(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  void write_buffer(const std::shared_ptr<gpu::Buffer>& buffer, std::uint64_t offset,
                    std::span<const std::byte> bytes) override {
    // Returns before the bounds check, so an empty write is accepted at any offset, and before a
    // staging buffer of no bytes could be made.
    if (bytes.empty()) return;
    VulkanBuffer& b = vk_buffer(buffer);
    // The last argument marks this as a queue write, which the store refuses while an encoder
    // records. A refusal isn't an error; it sends the write down the staged path below.
    if (b.store().write_ahead(*shared_, offset, bytes, true)) return;
    // Written as a subtraction so that a huge offset can't wrap around a sum. For a 16-byte
    // buffer, 8 bytes at offset 12 fail because 8 > 4. The offset is tested first, as the
    // subtraction would wrap if it were past the end.
    if (offset > b.size() || bytes.size() > b.size() - offset) {
      quarl::fatal("a write past the end of a buffer");
    }
    // The copy is recorded against the one backing read on the next line, so the pin comes first.
    // If the buffer moved to another backing before the batch ran, these bytes would land in the
    // one left behind.
    b.store().pin();
    auto target = b.store().current();
    auto staging = std::make_shared<BufferRaw>(shared_->core, bytes.size());
    std::memcpy(staging->data, bytes.data(), bytes.size());
    // upload runs the step at once under the lock, so capturing by reference is fine. The copy
    // itself runs on the GPU later, which is why staging and target are also handed over for the
    // batch's keep list.
    shared_->upload(
        [&](VkCommandBuffer cb) {
          // Staged writes of one place share the upload batch: each waits for the one before.
          full_barrier(cb);
          VkBufferCopy region{0, offset, bytes.size()};
          vkCmdCopyBuffer(cb, staging->buffer, target->buffer, 1, &region);
        },
        staging, target);
  }

  void write_texture(const TexelCopyTextureInfo& destination, std::span<const std::byte> data,
                     const TexelCopyBufferLayout& layout, Extent3d extent) override {
    auto texture = vk_texture(destination.texture).raw();
    // Comes before any allocation, and a false answer means there is nothing to copy. The sizes
    // below subtract layout.offset from data.size(), which needs an offset within the data.
    if (!check_texture_write(data.size(), layout, destination, extent)) return;
    // Only the bytes from layout.offset on are staged, so the copy's layout must start from 0.
    // With 1024 bytes of data and an offset of 256, 768 bytes are staged and read from their
    // beginning.
    auto staging = std::make_shared<BufferRaw>(shared_->core, data.size() - layout.offset);
    std::memcpy(staging->data, data.data() + layout.offset, data.size() - layout.offset);
    TexelCopyBufferLayout from = layout;
    from.offset = 0;
    shared_->upload(
        [&](VkCommandBuffer cb) {
          // Orders this copy after earlier writes in the same batch, which may touch the same
          // texels.
          full_barrier(cb);
          record_texel_copy(cb, staging->buffer, from, *texture, destination.mip_level,
                            destination.origin, extent, true);
        },
        staging, texture);
  }

  // Stamps each command buffer with a timeline value and returns the newest one, which poll
  // accepts as its index. With no work in the list the answer is simply the newest value so far.
  std::uint64_t submit(std::vector<std::shared_ptr<gpu::CommandBuffer>> buffers) override {
    std::uint64_t last;
    {
      std::lock_guard lock(shared_->mutex);
      // The held command buffer already has its timeline value, and a timeline semaphore may only
      // be signalled with rising values, so it has to reach the queue before anything stamped
      // later.
      shared_->flush_held();
      // Staged writes go in ahead of the buffers below, which may read what they wrote.
      shared_->commit_uploads();
      for (auto& buffer : buffers) {
        auto* b = dynamic_cast<VulkanCommandBuffer*>(buffer.get());
        // Skips null entries and command buffers of another backend, because the cast gives null
        // for both.
        if (!b) continue;
        auto work = b->take();
        // A command buffer with nothing to take is passed over and leaves the recording count
        // alone; the count drops once for each piece of work actually taken.
        if (!work) continue;
        --shared_->recording;
        // Work that draws to a surface is held back for the next present; other work goes to the
        // queue at once.
        shared_->stamp(std::move(work->cb), std::move(work->keep), work->drawable);
      }
      last = shared_->state.last;
    }
    // Called with the mutex released, as in poll; std::mutex can't be locked twice by one thread.
    shared_->retire();
    return last;
  }

  void present(SurfaceTexture texture) override;

  void on_submitted_work_done(Callback done) override { shared_->after(std::move(done)); }

  float timestamp_period() const override { return shared_->timestamp_period; }

 private:
  std::shared_ptr<Shared> shared_;
};

void VulkanQueue::present(SurfaceTexture texture) { present_output(texture); }

// Hands each create call to the maker for that object, passing the Shared or Core that the new
// object needs. The queue is made once and shares the same Shared, so both see one timeline.
// Ownership runs from device to Shared to Core to InstanceRaw, so the Vulkan instance lives as
// long as any device.
class VulkanDevice final : public gpu::Device {
 public:
  VulkanDevice(std::shared_ptr<Shared> shared, const DeviceDescriptor& descriptor, AdapterInfo info)
      : shared_(std::move(shared)),
        limits_(descriptor.required_limits ? *descriptor.required_limits
                                           : device_limits(shared_->core->physical)),
        features_(descriptor.required_features),
        info_(std::move(info)),
        queue_(std::make_shared<VulkanQueue>(shared_)) {
    // Copied into the core because raw objects hold only that, and it must be in place before
    // anything is created.
    shared_->core->limits = limits_;
  }

  const Limits& limits() const override { return limits_; }
  Features features() const override { return features_; }
  AdapterInfo adapter_info() const override { return info_; }
  std::shared_ptr<gpu::Queue> queue() override { return queue_; }
  std::shared_ptr<gpu::Buffer> create_buffer(const BufferDescriptor& d) override {
    return make_buffer(shared_, d);
  }
  std::shared_ptr<gpu::Texture> create_texture(const TextureDescriptor& d) override {
    return make_texture(shared_, d);
  }
  std::shared_ptr<gpu::Sampler> create_sampler(const SamplerDescriptor& d) override {
    return make_sampler(shared_, d);
  }
  std::shared_ptr<gpu::QuerySet> create_query_set(const QuerySetDescriptor& d) override {
    return make_query_set(shared_, d);
  }
  std::shared_ptr<gpu::CommandEncoder> create_command_encoder() override {
    return make_encoder(shared_);
  }
  std::shared_ptr<gpu::ShaderModule> create_shader_module(
      const ShaderModuleDescriptor& d, const ShaderRuntimeChecks& checks) override {
    return make_shader_module(d, checks, shared_->core->instance->env->settings());
  }
  std::shared_ptr<gpu::ShaderModule> create_shader_module_passthrough(
      const ShaderModulePassthroughDescriptor& d) override {
    return make_passthrough(d);
  }
  std::shared_ptr<gpu::BindGroupLayout> create_bind_group_layout(
      const BindGroupLayoutDescriptor& d) override {
    return std::make_shared<VulkanBindGroupLayout>(make_group_layout(shared_->core, d.entries));
  }
  std::shared_ptr<gpu::PipelineLayout> create_pipeline_layout(
      const PipelineLayoutDescriptor& d) override {
    return make_pipeline_layout(shared_->core, d, limits_.max_immediate_size);
  }
  std::shared_ptr<gpu::BindGroup> create_bind_group(const BindGroupDescriptor& d) override {
    return make_bind_group(shared_->core, d);
  }
  std::shared_ptr<gpu::RenderPipeline> create_render_pipeline(
      const RenderPipelineDescriptor& d) override {
    return make_render_pipeline(shared_->core, d);
  }
  std::shared_ptr<gpu::ComputePipeline> create_compute_pipeline(
      const ComputePipelineDescriptor& d) override {
    return make_compute_pipeline(shared_->core, d);
  }
  void push_error_scope(ErrorFilter filter) override { shared_->core->scopes.push(filter); }
  std::optional<Error> pop_error_scope() override { return shared_->core->scopes.pop(); }

  // Without wait it only looks: it retires finished work and reports whether any is left. With
  // wait it blocks until the asked submission, or the newest one, is done. With last at 7, index 5
  // ends in wait_succeeded, index 7 or none in queue_empty, and index 9 in wrong_index at once.
  PollResult poll(const PollType& type) override {
    if (!type.wait) {
      const std::uint64_t reached = shared_->retire();
      std::lock_guard lock(shared_->mutex);
      // Waiting callbacks count as busy even when the timeline has caught up, so a caller polling
      // until queue_empty also sees its callbacks gone.
      const bool busy = reached < shared_->state.last || !shared_->state.callbacks.empty();
      return {busy ? PollStatus::polling : PollStatus::queue_empty};
    }
    std::uint64_t last;
    {
      std::lock_guard lock(shared_->mutex);
      // Held work has a timeline value but hasn't reached the queue. Without this flush a wait for
      // that value would hang until the next present or the timeout.
      shared_->flush_held();
      last = shared_->state.last;
    }
    const std::uint64_t target = type.index.value_or(last);
    // No submission has this value yet, so waiting for it might never end.
    if (target > last) return {PollStatus::wrong_index, target, last};
    // No timeout means the largest value, in effect forever. A negative one is clamped to 0,
    // because as an unsigned number it would turn into a very long wait.
    std::uint64_t timeout = std::numeric_limits<std::uint64_t>::max();
    if (type.timeout)
      timeout = static_cast<std::uint64_t>(std::max<std::int64_t>(type.timeout->count(), 0));
    // The wait runs without the mutex, so other threads can go on submitting meanwhile.
    if (shared_->reached() < target) {
      VkSemaphoreWaitInfo wait{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
      wait.semaphoreCount = 1;
      wait.pSemaphores = &shared_->timeline;
      wait.pValues = &target;
      if (vkWaitSemaphores(shared_->core->device, &wait, timeout) != VK_SUCCESS) {
        return {PollStatus::timeout};
      }
    }
    shared_->retire();
    return {target == last ? PollStatus::queue_empty : PollStatus::wait_succeeded};
  }

  // Three separate atomic reads, so the counts need not belong to one moment while other threads
  // create or free objects.
  LiveCounts live() const override {
    return {shared_->core->buffers.load(), shared_->core->textures.load(),
            shared_->core->bind_groups.load()};
  }

  Shared& shared() { return *shared_; }
  const std::shared_ptr<Shared>& shared_ref() const { return shared_; }
  VkDevice core_device() const { return shared_->core->device; }

 private:
  std::shared_ptr<Shared> shared_;
  Limits limits_;
  Features features_;
  AdapterInfo info_;
  std::shared_ptr<gpu::Queue> queue_;
};

// For callers that can't go on without a Vulkan device, a different backend's device is fatal;
// device_shared answers the same question with null.
Shared& shared_of(gpu::Device& device) {
  auto* d = dynamic_cast<VulkanDevice*>(&device);
  if (!d) quarl::fatal("a Vulkan device");
  return d->shared();
}

const std::array<const char*, 1> kDeviceExtensions{VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME};

// Makes the VkDevice and the Core and Shared around it. Each failed step stops the program instead
// of returning null, so request_device turns away unfit descriptors before coming here.
std::shared_ptr<gpu::Device> open_device(std::shared_ptr<InstanceRaw> instance,
                                         VkPhysicalDevice physical, const DeviceDescriptor& d,
                                         AdapterInfo adapter) {
  auto core = std::make_shared<Core>();
  core->instance = std::move(instance);
  core->physical = physical;
  vkGetPhysicalDeviceMemoryProperties(physical, &core->memory);
  std::uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, families.data());
  // One queue serves drawing and compute alike, so its family must support both.
  auto family = std::find_if(families.begin(), families.end(), [](const auto& f) {
    return (f.queueFlags & VK_QUEUE_GRAPHICS_BIT) && (f.queueFlags & VK_QUEUE_COMPUTE_BIT);
  });
  if (family == families.end()) quarl::fatal("a Vulkan graphics queue");
  core->family = static_cast<std::uint32_t>(family - families.begin());
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> available(count);
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, available.data());
  // Push descriptors are required: they are requested without a lookup, and vkCreateDevice fails
  // where they are missing. The swapchain is optional, so a device without it still opens for
  // offscreen work.
  std::vector<const char*> extensions(kDeviceExtensions.begin(), kDeviceExtensions.end());
  if (has_extension(available, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) {
    extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  }
  float priority = 1;
  VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queue.queueFamilyIndex = core->family;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  v13.synchronization2 = VK_TRUE;
  v13.dynamicRendering = VK_TRUE;
  // Compute shaders compiled for Vulkan 1.3 give their workgroup size by constant ids.
  v13.maintenance4 = VK_TRUE;
  VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  v12.timelineSemaphore = VK_TRUE;
  v12.hostQueryReset = VK_TRUE;
  v12.pNext = &v13;
  VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  // Robust access keeps out-of-range buffer reads and writes in shaders from touching memory
  // outside the bound buffer's.
  features.features.robustBufferAccess = VK_TRUE;
  VkPhysicalDeviceFeatures offered;
  vkGetPhysicalDeviceFeatures(physical, &offered);
  // Line and point fill are optional in Vulkan, and requesting a feature the device lacks makes
  // vkCreateDevice fail, so the device's own answer is passed on.
  features.features.fillModeNonSolid = offered.fillModeNonSolid;
  features.pNext = &v12;
  VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  // The chain runs from features to v12 to v13. With VkPhysicalDeviceFeatures2 in it,
  // pEnabledFeatures has to stay null.
  info.pNext = &features;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue;
  info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  check(vkCreateDevice(physical, &info, nullptr, &core->device), "a Vulkan device");
  core->pipelines = std::make_unique<pipeline_cache::Cache>(core->device, physical,
                                                            core->instance->env->settings());
  core->push_descriptor_set = reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(
      vkGetDeviceProcAddr(core->device, "vkCmdPushDescriptorSetKHR"));

  auto shared = std::make_shared<Shared>();
  shared->core = core;
  vkGetDeviceQueue(core->device, core->family, 0, &shared->queue);
  VkSemaphoreTypeCreateInfo type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
  type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  // The initial value is left at 0, matching state.last, so a fresh device counts as having
  // finished everything. Without this link Vulkan would make a binary semaphore, which carries no
  // value to wait for.
  semaphore.pNext = &type;
  check(vkCreateSemaphore(core->device, &semaphore, nullptr, &shared->timeline),
        "a Vulkan timeline semaphore");
  VkPhysicalDeviceProperties properties;
  vkGetPhysicalDeviceProperties(physical, &properties);
  // Both are needed: the device-wide promise and a queue family whose timestamps have at least one
  // valid bit.
  shared->timestamps = properties.limits.timestampComputeAndGraphics &&
                       families[core->family].timestampValidBits > 0;
  // The number of nanoseconds one timestamp tick lasts.
  shared->timestamp_period = properties.limits.timestampPeriod;
  return std::make_shared<VulkanDevice>(std::move(shared), d, std::move(adapter));
}

// The driver's name and version text come through the chained structure in the same query. The
// type is passed in because Env::adapters has already translated it.
AdapterInfo adapter_info_of(VkPhysicalDevice physical, DeviceType type) {
  VkPhysicalDeviceDriverProperties driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
  VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
  properties.pNext = &driver;
  vkGetPhysicalDeviceProperties2(physical, &properties);
  AdapterInfo info;
  info.name = properties.properties.deviceName;
  info.vendor = properties.properties.vendorID;
  info.device = properties.properties.deviceID;
  info.device_type = type;
  info.driver = driver.driverName;
  info.driver_info = driver.driverInfo;
  info.backend = Backend::vulkan;
  return info;
}

class VulkanAdapter final : public gpu::Adapter {
 public:
  VulkanAdapter(std::shared_ptr<InstanceRaw> instance, AdapterFacts facts)
      : instance_(std::move(instance)), facts_(std::move(facts)) {}

  AdapterInfo info() const override { return adapter_info_of(facts_.handle, facts_.type); }

  Features features() const override {
    Features f;
    // Needs no query: max_immediate_size is read from the push constant limit, and push constants
    // are part of core Vulkan.
    f.add(Feature::immediates);
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(facts_.handle, &p);
    if (p.limits.timestampComputeAndGraphics) f.add(Feature::timestamp_query);
    return f;
  }

  Limits limits() const override { return device_limits(facts_.handle); }

  FormatFeatures format_features(TextureFormat format) const override {
    // A format the backend doesn't serve gets empty features, and vk_format is never asked about
    // it.
    if (!format_info(format).served) return {};
    VkFormatProperties p;
    vkGetPhysicalDeviceFormatProperties(facts_.handle, vk_format(format), &p);
    const VkFormatFeatureFlags f = p.optimalTilingFeatures;
    FormatFeatures out;
    if (f & VK_FORMAT_FEATURE_TRANSFER_SRC_BIT) out.usages |= texture_usage::copy_src;
    if (f & VK_FORMAT_FEATURE_TRANSFER_DST_BIT) out.usages |= texture_usage::copy_dst;
    if (f & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) out.usages |= texture_usage::texture_binding;
    if (f & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) out.usages |= texture_usage::storage_binding;
    // Colour and depth-stencil formats set different bits, but both mean the texture can be
    // rendered to. A depth format can thus be a render attachment while blendable stays false.
    if (f &
        (VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)) {
      out.usages |= texture_usage::render_attachment;
    }
    out.filterable = (f & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0;
    out.blendable = (f & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT) != 0;
    return out;
  }

  bool surface_supported(const gpu::Surface&) const override { return true; }
  SurfaceCapabilities surface_capabilities(const gpu::Surface& surface) const override {
    return {{TextureFormat::Bgra8Unorm, TextureFormat::Bgra8UnormSrgb},
            texture_usage::copy_src | texture_usage::copy_dst | texture_usage::texture_binding |
                texture_usage::render_attachment,
            alpha_modes(facts_.handle, surface)};
  }

  std::shared_ptr<gpu::Device> request_device(const DeviceDescriptor& descriptor,
                                              std::string* error) override {
    // A refused descriptor gives null, with the reason in error if the caller passed one. Failures
    // inside open_device stop the program instead.
    if (auto refused = beyond(descriptor)) {
      if (error) *error = *refused;
      return nullptr;
    }
    return open_device(instance_, facts_.handle, descriptor, info());
  }

 private:
  // What WebGPU refuses: a feature the adapter lacks, or a limit better than the adapter's.
  std::optional<std::string> beyond(const DeviceDescriptor& d) const {
    // Features are checked before limits, so a request wrong in both ways reports the features.
    // Without required limits there is nothing more to compare.
    const Features lacking = d.required_features.without(features());
    if (!lacking.empty()) return fmt::format("the adapter lacks {}", feature_names(lacking));
    if (!d.required_limits) return std::nullopt;
    const Limits offered = limits();
    const Limits& asked = *d.required_limits;
    if (auto name = limit_beyond(asked, offered)) {
      return fmt::format("the adapter's {} is lower than asked", *name);
    }
    return std::nullopt;
  }

  std::shared_ptr<InstanceRaw> instance_;
  AdapterFacts facts_;
};

class VulkanInstance final : public gpu::Instance {
 public:
  explicit VulkanInstance(std::shared_ptr<InstanceRaw> raw) : raw_(std::move(raw)) {}

  std::shared_ptr<gpu::Surface> create_surface(const SurfaceTarget& target) override;

  std::shared_ptr<gpu::Adapter> request_adapter(const AdapterOptions& options,
                                                std::string* error) override {
    auto list = raw_->env->adapters(raw_->instance);
    // Checked here because choose_adapter stops the program on an empty list, while this call
    // should report failure to its caller.
    if (list.empty()) {
      if (error) *error = "no Vulkan 1.3 device";
      return nullptr;
    }
    return std::make_shared<VulkanAdapter>(raw_, list[choose_adapter(list, options.power)]);
  }

  // Lists every adapter in the driver's order without applying a preference; having none gives an
  // empty list, not an error.
  std::vector<std::shared_ptr<gpu::Adapter>> enumerate_adapters() override {
    std::vector<std::shared_ptr<gpu::Adapter>> out;
    for (auto& facts : raw_->env->adapters(raw_->instance)) {
      out.push_back(std::make_shared<VulkanAdapter>(raw_, facts));
    }
    return out;
  }

 private:
  std::shared_ptr<InstanceRaw> raw_;
};

std::shared_ptr<gpu::Surface> VulkanInstance::create_surface(const SurfaceTarget& target) {
  return make_surface(raw_, target);
}

}  // namespace

// Answers null for a null device or another backend's, and otherwise shares ownership, so the
// result may outlive the device object.
std::shared_ptr<Shared> device_shared(gpu::Device* device) {
  auto* d = dynamic_cast<VulkanDevice*>(device);
  return d ? d->shared_ref() : nullptr;
}

// All instances alive at one time share one InstanceRaw. The static pointer is weak, so the Vulkan
// instance closes with its last user and a later call makes a new one. The given env is used only
// when one is made; otherwise the existing instance keeps its own.
std::shared_ptr<gpu::Instance> create_instance(std::shared_ptr<Env> env) {
  static std::mutex mutex;
  static std::weak_ptr<InstanceRaw> shared;
  // Held while the instance is being made, so two threads calling at once can't each create one.
  std::lock_guard lock(mutex);
  auto raw = shared.lock();
  if (!raw) {
    raw = make_instance(std::move(env));
    shared = raw;
  }
  return std::make_shared<VulkanInstance>(std::move(raw));
}

std::optional<VkDevice> raw_device(const gpu::Device& device) {
  auto* d = dynamic_cast<const VulkanDevice*>(&device);
  if (!d) return std::nullopt;
  return d->core_device();
}

bool owns(const gpu::Adapter& adapter) {
  return dynamic_cast<const VulkanAdapter*>(&adapter) != nullptr;
}

bool module_ready(const gpu::ShaderModule& module) {
  auto* m = dynamic_cast<const VulkanShaderModule*>(&module);
  return m && m->ready();
}

// Tries to write without the queue. False means nothing was written here and the caller has to
// take another route; this happens for null, for another kind of buffer, or when the store
// refuses.
bool write_in_place(const std::shared_ptr<gpu::Buffer>& buffer, std::uint64_t offset,
                    std::span<const std::byte> bytes) {
  gpu::Buffer* base = buffer.get();
  // The null test comes first because typeid of a dereferenced null pointer throws. The types must
  // match exactly, which also makes the static_cast below valid.
  if (!base || typeid(*base) != typeid(VulkanBuffer)) return false;
  auto& b = static_cast<VulkanBuffer&>(*base);
  if (bytes.empty()) return true;
  // Passing false drops the queue form's rule, so a recording encoder alone doesn't make the store
  // refuse.
  return b.store().write_ahead(b.shared(), offset, bytes, false);
}

namespace testing {

// From here on submissions pile up in deferred with their timeline values taken, so a test can see
// work as unfinished until advance or release hands it over.
void hold(gpu::Device& device) { shared_of(device).held = true; }

void advance(gpu::Device& device, std::uint64_t count) {
  Shared& shared = shared_of(device);
  std::lock_guard lock(shared.mutex);
  shared.submit_deferred(count);
}

void release(gpu::Device& device) {
  Shared& shared = shared_of(device);
  std::lock_guard lock(shared.mutex);
  // Flushed while held is still true, so this work joins the end of the deferred line. With 4 and
  // 5 deferred and 6 held, the queue gets 4, 5, 6; clearing the flag first would send 6 ahead of
  // them.
  shared.flush_held();
  shared.held = false;
  shared.submit_deferred(shared.deferred.size());
}

void skip_barriers(gpu::Device& device, bool skip) { shared_of(device).skip_barriers = skip; }

std::uint64_t last(gpu::Device& device) {
  Shared& shared = shared_of(device);
  std::lock_guard lock(shared.mutex);
  return shared.state.last;
}

std::uint64_t reached(gpu::Device& device) { return shared_of(device).reached(); }

std::uint64_t swaps(gpu::Device& device) { return shared_of(device).core->swaps.load(); }

// Stands in for a presented frame: it stamps a command buffer with no commands and records its
// value in frames, which pace waits on, so pacing can be tested without a surface.
void frame(gpu::Device& device) {
  Shared& shared = shared_of(device);
  std::lock_guard lock(shared.mutex);
  auto cb = shared.command_buffer();
  // Recording must be ended before the command buffer can be submitted, and stamp may submit it
  // right away.
  check(vkEndCommandBuffer(cb->cb), "a Vulkan command buffer");
  shared.state.frames.push_back(shared.stamp(std::move(cb), shared.keep_list(), false));
}

std::uint64_t pace(gpu::Device& device) { return shared_of(device).pace(); }

std::uint64_t image_handle(gpu::Texture& texture) {
  auto* t = dynamic_cast<VulkanTexture*>(&texture);
  if (!t) quarl::fatal("a Vulkan texture");
  return reinterpret_cast<std::uint64_t>(t->raw()->image);
}

std::uint64_t copied_bytes(gpu::Buffer& buffer) {
  auto* b = dynamic_cast<VulkanBuffer*>(&buffer);
  if (!b) quarl::fatal("a Vulkan buffer");
  return b->store().last_copied();
}

// Only for comparing identity, such as whether a write moved the buffer to another backing. The
// shared pointer is dropped on return, so the address doesn't keep the backing alive.
const void* backing(gpu::Buffer& buffer) {
  auto* b = dynamic_cast<VulkanBuffer*>(&buffer);
  if (!b) quarl::fatal("a Vulkan buffer");
  return b->store().current().get();
}

}  // namespace testing

}  // namespace quarl::gpu::vulkan
