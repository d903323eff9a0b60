// A GPU backend without a GPU, for structural tests: it logs every call, performs writes, copies
// and clears on bytes in memory when work is submitted, and finishes submissions only when the
// test says so (map callbacks and the release of kept objects wait for that).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpu/gpu.h"

namespace quarl::gpu::recording {

struct State;

class Device : public gpu::Device {
 public:
  explicit Device(const DeviceDescriptor& descriptor);
  ~Device() override;

  const Limits& limits() const override { return limits_; }
  Features features() const override { return features_; }
  AdapterInfo adapter_info() const override;
  std::shared_ptr<gpu::Queue> queue() override;
  std::shared_ptr<gpu::Buffer> create_buffer(const BufferDescriptor& descriptor) override;
  std::shared_ptr<gpu::Texture> create_texture(const TextureDescriptor& descriptor) override;
  std::shared_ptr<gpu::Sampler> create_sampler(const SamplerDescriptor& descriptor) override;
  std::shared_ptr<gpu::QuerySet> create_query_set(const QuerySetDescriptor& descriptor) override;
  std::shared_ptr<gpu::CommandEncoder> create_command_encoder() override;
  std::shared_ptr<gpu::ShaderModule> create_shader_module(
      const ShaderModuleDescriptor& descriptor, const ShaderRuntimeChecks& checks) override;
  std::shared_ptr<gpu::ShaderModule> create_shader_module_passthrough(
      const ShaderModulePassthroughDescriptor& descriptor) override;
  std::shared_ptr<gpu::BindGroupLayout> create_bind_group_layout(
      const BindGroupLayoutDescriptor& descriptor) override;
  std::shared_ptr<gpu::PipelineLayout> create_pipeline_layout(
      const PipelineLayoutDescriptor& descriptor) override;
  std::shared_ptr<gpu::BindGroup> create_bind_group(const BindGroupDescriptor& descriptor) override;
  std::shared_ptr<gpu::RenderPipeline> create_render_pipeline(
      const RenderPipelineDescriptor& descriptor) override;
  std::shared_ptr<gpu::ComputePipeline> create_compute_pipeline(
      const ComputePipelineDescriptor& descriptor) override;
  PollResult poll(const PollType& type) override;
  LiveCounts live() const override;
  void push_error_scope(ErrorFilter filter) override;
  std::optional<Error> pop_error_scope() override;

  // The calls made so far, one line each.
  std::vector<std::string> log() const;
  // Marks every submission up to `index` finished; the next poll or submit runs their callbacks
  // and releases what they kept.
  void finish(std::uint64_t index);
  std::uint64_t last_submitted() const;
  // Drops every map callback still waiting, unrun, as a lost device does.
  void lose_maps();
  // The next render pipeline made raises `error`, as a real device's failed creation does.
  void fail_next_pipeline(Error error);
  // Raises `error` as a failed call of the device does; false when no scope of its kind took it.
  bool raise(const Error& error) { return scopes_.raise(error.kind, error.message); }

 private:
  std::shared_ptr<State> state_;
  Limits limits_;
  Features features_;
  std::shared_ptr<gpu::Queue> queue_;
  ErrorScopes scopes_;
  std::optional<Error> next_pipeline_error_;
};

// The general layer's instance: one adapter, "recording", whose devices are of this kind and
// whose surfaces hand out fresh textures.
std::shared_ptr<gpu::Instance> make_instance();

}  // namespace quarl::gpu::recording
