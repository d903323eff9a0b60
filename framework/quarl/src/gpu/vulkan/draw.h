// Shader modules, layouts, bind groups and pipelines of the Vulkan backend, as passes use them.
#pragma once

#include <array>
#include <expected>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "gpu/spirv.h"
#include "gpu/vulkan/builtin.h"
#include "gpu/vulkan/objects.h"
#include "quarl_base/fatal.h"

namespace quarl::gpu::vulkan {

// GLSL source, compiled once per entry (defining QUARL_ENTRY_<name>, and QUARL_POINTS for point
// lists) whenever a pipeline needs it.
struct Glsl {
  std::string label;
  std::string source;
  builtin::Digest hash{};
  std::vector<DeclaredEntry> entries;
  ShaderRuntimeChecks checks;
  // Whether built-ins serve, the capture directory and the count of run-time compiles.
  Settings* settings = &Settings::process();
};

// Precompiled SPIR-V passed through: its reflection, or why it could not be read.
struct Spirv {
  std::string label;
  std::vector<std::uint32_t> words;
  std::expected<spirv::Module, std::string> library;
  std::vector<PassthroughEntry> entries;
};

class VulkanShaderModule final : public gpu::ShaderModule {
 public:
  explicit VulkanShaderModule(std::variant<Glsl, Spirv> kind) : kind_(std::move(kind)) {}
  bool ready() const override;
  const std::variant<Glsl, Spirv>& kind() const { return kind_; }

 private:
  std::variant<Glsl, Spirv> kind_;
};

struct ShaderRaw {
  std::shared_ptr<Core> core;
  VkShaderModule module = VK_NULL_HANDLE;
  ~ShaderRaw();
};

// One stage ready for a pipeline: the SPIR-V module, its entry function, what it binds and the
// specialisation data of its overrides.
struct CompiledStage {
  std::shared_ptr<ShaderRaw> shader;
  std::string function;
  spirv::Module reflection;
  std::vector<VkSpecializationMapEntry> spec_entries;
  std::vector<std::byte> spec_data;
  std::array<std::uint32_t, 3> workgroup{1, 1, 1};
};

struct StageRequest {
  std::shared_ptr<gpu::ShaderModule> module;
  std::vector<std::pair<std::string, double>> constants;
  std::optional<std::string> entry;
  ShaderStage stage = ShaderStage::vertex;
};

// Texts as "{entry}: GLSL: ...", "SPIR-V: ...", "no entry point x", "no single Vertex entry
// point".
std::expected<CompiledStage, std::string> compile(const std::shared_ptr<Core>& core,
                                                  const StageRequest& request, bool points);
// The SPIR-V of one GLSL entry, or "{entry}: GLSL: ...".
std::expected<std::vector<std::uint32_t>, std::string> compile_glsl(const Glsl& module,
                                                                    const DeclaredEntry& entry,
                                                                    bool points);

struct GroupLayoutRaw {
  std::shared_ptr<Core> core;
  // Pushed at group 0; a group bound at a later index is a descriptor set of `plain`, since a
  // pipeline layout takes one pushed set at most.
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  VkDescriptorSetLayout plain = VK_NULL_HANDLE;
  std::vector<BindGroupLayoutEntry> entries;
  ~GroupLayoutRaw();
};

class VulkanBindGroupLayout final : public gpu::BindGroupLayout {
 public:
  explicit VulkanBindGroupLayout(std::shared_ptr<GroupLayoutRaw> raw) : raw_(std::move(raw)) {}
  const std::vector<BindGroupLayoutEntry>& entries() const override { return raw_->entries; }
  const std::shared_ptr<GroupLayoutRaw>& raw() const { return raw_; }

 private:
  std::shared_ptr<GroupLayoutRaw> raw_;
};

// The stages the one push-constant range is seen by; pushes name the same stages.
inline constexpr VkShaderStageFlags kAllStages =
    VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT;

// Set i is bind group i (an empty set for a group left out); one push-constant range for the
// immediates, seen by every stage.
struct LayoutRaw {
  std::shared_ptr<Core> core;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  std::vector<std::shared_ptr<GroupLayoutRaw>> groups;
  std::uint32_t immediates = 0;
  ~LayoutRaw();
  // "no bind group {index} in the pipeline's layout" past the groups.
  std::shared_ptr<gpu::BindGroupLayout> group(std::uint32_t index) const;
};

class VulkanPipelineLayout final : public gpu::PipelineLayout {
 public:
  explicit VulkanPipelineLayout(std::shared_ptr<LayoutRaw> raw) : raw_(std::move(raw)) {}
  const std::shared_ptr<LayoutRaw>& raw() const { return raw_; }

 private:
  std::shared_ptr<LayoutRaw> raw_;
};

std::shared_ptr<GroupLayoutRaw> make_group_layout(const std::shared_ptr<Core>& core,
                                                  std::vector<BindGroupLayoutEntry> entries);
std::shared_ptr<LayoutRaw> make_layout(const std::shared_ptr<Core>& core,
                                       std::vector<std::shared_ptr<GroupLayoutRaw>> groups,
                                       std::uint32_t immediates);

struct Use {
  std::shared_ptr<gpu::ShaderModule> module;
  std::optional<std::string> entry;
  ShaderStage stage = ShaderStage::vertex;
};
// The layout a pipeline without one gets: every binding its entries declare, typed by the first
// use, and the largest immediate block.
std::shared_ptr<LayoutRaw> derive_layout(const std::shared_ptr<Core>& core, std::string_view label,
                                         const std::vector<Use>& uses);
// The entries a reflected module's bindings give, by group.
std::vector<std::vector<BindGroupLayoutEntry>> derive_entries(
    std::string_view label, const std::vector<std::pair<spirv::Module, ShaderStage>>& stages,
    std::uint32_t* immediates);

struct GroupBind {
  std::uint32_t binding = 0;
  VkDescriptorType type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  std::shared_ptr<Store> store;
  std::uint64_t size = 0;  // of the buffer, for dynamic offsets
  std::uint64_t offset = 0;
  std::uint64_t range = 0;
  std::optional<std::uint32_t> dynamic;
  std::shared_ptr<SamplerRaw> sampler;
  std::shared_ptr<ViewRaw> view;
};

struct GroupRaw {
  std::shared_ptr<Core> core;
  std::shared_ptr<GroupLayoutRaw> layout;
  std::vector<GroupBind> binds;
  std::uint32_t dynamic_count = 0;
  ~GroupRaw();
};

class VulkanBindGroup final : public gpu::BindGroup {
 public:
  explicit VulkanBindGroup(std::shared_ptr<GroupRaw> raw) : raw_(std::move(raw)) {}
  const std::shared_ptr<GroupRaw>& raw() const { return raw_; }

 private:
  std::shared_ptr<GroupRaw> raw_;
};

std::shared_ptr<gpu::BindGroup> make_bind_group(const std::shared_ptr<Core>& core,
                                                const BindGroupDescriptor& descriptor);

struct PipelineRaw {
  std::shared_ptr<Core> core;
  VkPipeline pipeline = VK_NULL_HANDLE;
  std::shared_ptr<LayoutRaw> layout;
  std::array<std::uint32_t, 3> workgroup{1, 1, 1};
  ~PipelineRaw();
};

class VulkanRenderPipeline final : public gpu::RenderPipeline {
 public:
  // None for a pipeline whose creation failed inside an error scope.
  explicit VulkanRenderPipeline(std::shared_ptr<PipelineRaw> raw) : raw_(std::move(raw)) {}
  std::shared_ptr<gpu::BindGroupLayout> bind_group_layout(std::uint32_t index) override {
    return raw()->layout->group(index);
  }
  const std::shared_ptr<PipelineRaw>& raw() const {
    if (!raw_) quarl::fatal("an invalid pipeline: its creation failed");
    return raw_;
  }

 private:
  std::shared_ptr<PipelineRaw> raw_;
};

class VulkanComputePipeline final : public gpu::ComputePipeline {
 public:
  // None for a pipeline whose creation failed inside an error scope.
  explicit VulkanComputePipeline(std::shared_ptr<PipelineRaw> raw) : raw_(std::move(raw)) {}
  std::shared_ptr<gpu::BindGroupLayout> bind_group_layout(std::uint32_t index) override {
    return raw()->layout->group(index);
  }
  const std::shared_ptr<PipelineRaw>& raw() const {
    if (!raw_) quarl::fatal("an invalid pipeline: its creation failed");
    return raw_;
  }

 private:
  std::shared_ptr<PipelineRaw> raw_;
};

std::shared_ptr<gpu::ShaderModule> make_shader_module(const ShaderModuleDescriptor& descriptor,
                                                      const ShaderRuntimeChecks& checks,
                                                      Settings& settings);
std::shared_ptr<gpu::ShaderModule> make_passthrough(
    const ShaderModulePassthroughDescriptor& descriptor);
std::shared_ptr<gpu::PipelineLayout> make_pipeline_layout(
    const std::shared_ptr<Core>& core, const PipelineLayoutDescriptor& descriptor,
    std::uint32_t max_immediates);
std::shared_ptr<gpu::RenderPipeline> make_render_pipeline(
    const std::shared_ptr<Core>& core, const RenderPipelineDescriptor& descriptor);
std::shared_ptr<gpu::ComputePipeline> make_compute_pipeline(
    const std::shared_ptr<Core>& core, const ComputePipelineDescriptor& descriptor);

// Pushes a group's descriptors as set `index`, adding its dynamic offsets; keeps what it binds.
void push_group(VkCommandBuffer cb, VkPipelineBindPoint point, const LayoutRaw& layout,
                std::uint32_t index, const GroupRaw& group,
                std::span<const std::uint32_t> dynamic_offsets, KeepList& keep);

}  // namespace quarl::gpu::vulkan
