// The framework's GPU interface, shaped after WebGPU: writes are ordered on the queue with the
// submitted work, a buffer is mapped once the work submitted before the request has finished
// (found by polling), and every object recorded work uses lives until that work completes.
// Handles are shared pointers, so they may be dropped on any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/format.h"
#include "gpu/layer.h"
#include "gpu/pipeline.h"

namespace quarl::gpu {

using Callback = std::move_only_function<void()>;

// Features a device can offer beyond the baseline.
enum class Feature : std::uint64_t {
  immediates = 1u << 0,
  timestamp_query = 1u << 1,
  depth_clip_control = 1u << 2,
  depth32float_stencil8 = 1u << 3,
  texture_compression_bc = 1u << 4,
  shader_f16 = 1u << 5,
  float32_filterable = 1u << 6,
  dual_source_blending = 1u << 7,
  // Modules from precompiled SPIR-V (create_shader_module_passthrough) on a general-layer device.
  passthrough_shaders = 1u << 8,
};

struct Features {
  std::uint64_t bits = 0;
  bool has(Feature f) const { return (bits & static_cast<std::uint64_t>(f)) != 0; }
  Features& add(Feature f) {
    bits |= static_cast<std::uint64_t>(f);
    return *this;
  }
  Features without(Features other) const { return {bits & ~other.bits}; }
  bool empty() const { return bits == 0; }
  bool operator==(const Features&) const = default;
};

// Feature names joined by " | ".
std::string feature_names(Features features);

struct Limits {
  std::uint32_t max_texture_dimension_1d = 0;
  std::uint32_t max_texture_dimension_2d = 0;
  std::uint32_t max_texture_dimension_3d = 0;
  std::uint32_t max_texture_array_layers = 0;
  std::uint32_t max_bind_groups = 0;
  std::uint32_t max_bind_groups_plus_vertex_buffers = 0;
  std::uint32_t max_bindings_per_bind_group = 0;
  std::uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 0;
  std::uint32_t max_dynamic_storage_buffers_per_pipeline_layout = 0;
  std::uint32_t max_sampled_textures_per_shader_stage = 0;
  std::uint32_t max_samplers_per_shader_stage = 0;
  std::uint32_t max_storage_buffers_per_shader_stage = 0;
  std::uint32_t max_storage_textures_per_shader_stage = 0;
  std::uint32_t max_uniform_buffers_per_shader_stage = 0;
  std::uint64_t max_uniform_buffer_binding_size = 0;
  std::uint64_t max_storage_buffer_binding_size = 0;
  std::uint32_t max_vertex_buffers = 0;
  std::uint64_t max_buffer_size = 0;
  std::uint32_t max_vertex_attributes = 0;
  std::uint32_t max_vertex_buffer_array_stride = 0;
  std::uint32_t max_inter_stage_shader_variables = 0;
  std::uint32_t min_uniform_buffer_offset_alignment = 0;
  std::uint32_t min_storage_buffer_offset_alignment = 0;
  std::uint32_t max_color_attachments = 0;
  std::uint32_t max_color_attachment_bytes_per_sample = 0;
  std::uint32_t max_compute_workgroup_storage_size = 0;
  std::uint32_t max_compute_invocations_per_workgroup = 0;
  std::uint32_t max_compute_workgroup_size_x = 0;
  std::uint32_t max_compute_workgroup_size_y = 0;
  std::uint32_t max_compute_workgroup_size_z = 0;
  std::uint32_t max_compute_workgroups_per_dimension = 0;
  std::uint32_t max_immediate_size = 0;
  bool operator==(const Limits&) const = default;
};

// The most the framework's backends offer; a device reports the smaller of these and its own.
Limits table_limits();

enum class DeviceType : std::uint8_t { other, integrated, discrete, virtual_gpu, cpu };
enum class Backend : std::uint8_t { vulkan, recording };

struct AdapterInfo {
  std::string name;
  std::uint32_t vendor = 0;
  std::uint32_t device = 0;
  DeviceType device_type = DeviceType::other;
  std::string driver;
  std::string driver_info;
  Backend backend = Backend::vulkan;
};

std::string_view device_type_name(DeviceType type);
std::string_view backend_name(Backend backend);

enum class PowerPreference : std::uint8_t { none, low_power, high_performance };

namespace buffer_usage {
inline constexpr std::uint32_t map_read = 1, map_write = 2, copy_src = 4, copy_dst = 8, index = 16,
                               vertex = 32, uniform = 64, storage = 128, indirect = 256,
                               query_resolve = 512;
}

namespace texture_usage {
inline constexpr std::uint32_t copy_src = 1, copy_dst = 2, texture_binding = 4, storage_binding = 8,
                               render_attachment = 16;
}

// Which texture format features a device gives a format.
struct FormatFeatures {
  std::uint32_t usages = 0;  // texture_usage bits
  bool filterable = false;
  bool blendable = false;
};

struct BufferDescriptor {
  std::string label;
  std::uint64_t size = 0;
  std::uint32_t usage = 0;
  bool mapped_at_creation = false;
};

struct Extent3d {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t depth_or_array_layers = 1;
  bool empty() const { return width == 0 || height == 0 || depth_or_array_layers == 0; }
};

struct Origin3d {
  std::uint32_t x = 0, y = 0, z = 0;
};

enum class TextureDimension : std::uint8_t { d1, d2, d3 };

struct TextureDescriptor {
  std::string label;
  Extent3d size;
  std::uint32_t mip_level_count = 1;
  std::uint32_t sample_count = 1;
  TextureDimension dimension = TextureDimension::d2;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::uint32_t usage = 0;
  std::vector<TextureFormat> view_formats;
};

struct TextureViewDescriptor {
  std::string label;
  std::optional<TextureFormat> format;
  std::optional<TextureViewDimension> dimension;
  std::uint32_t base_mip_level = 0;
  std::optional<std::uint32_t> mip_level_count;
  std::uint32_t base_array_layer = 0;
  std::optional<std::uint32_t> array_layer_count;
};

enum class AddressMode : std::uint8_t { clamp_to_edge, repeat, mirror_repeat, clamp_to_border };
enum class FilterMode : std::uint8_t { nearest, linear };
enum class CompareFunction : std::uint8_t {
  never,
  less,
  equal,
  less_equal,
  greater,
  not_equal,
  greater_equal,
  always
};
enum class BorderColor : std::uint8_t { transparent_black, opaque_black, opaque_white, zero };

struct SamplerDescriptor {
  std::string label;
  AddressMode address_u = AddressMode::clamp_to_edge;
  AddressMode address_v = AddressMode::clamp_to_edge;
  AddressMode address_w = AddressMode::clamp_to_edge;
  FilterMode mag_filter = FilterMode::nearest;
  FilterMode min_filter = FilterMode::nearest;
  FilterMode mipmap_filter = FilterMode::nearest;
  float lod_min_clamp = 0;
  float lod_max_clamp = 32;
  std::optional<CompareFunction> compare;
  std::uint16_t anisotropy_clamp = 1;
  std::optional<BorderColor> border_color;
};

enum class QueryType : std::uint8_t { occlusion, pipeline_statistics, timestamp };
std::string_view query_type_name(QueryType type);

struct QuerySetDescriptor {
  std::string label;
  QueryType type = QueryType::timestamp;
  std::uint32_t count = 1;
};

class Buffer;
class Texture;
class QuerySet;

struct TexelCopyBufferLayout {
  std::uint64_t offset = 0;
  std::optional<std::uint32_t> bytes_per_row;
  std::optional<std::uint32_t> rows_per_image;
};

struct TexelCopyBufferInfo {
  std::shared_ptr<Buffer> buffer;
  TexelCopyBufferLayout layout;
};

struct TexelCopyTextureInfo {
  std::shared_ptr<Texture> texture;
  std::uint32_t mip_level = 0;
  Origin3d origin;
};

// The rows and images of a buffer side of a texel copy.
struct CopyShape {
  std::uint64_t bytes_per_row = 0;
  std::uint64_t rows_per_image = 0;
  std::uint64_t image_size = 0;
  // Bytes from the layout's offset to the end of the last texel read or written.
  std::uint64_t span = 0;
};
CopyShape copy_shape(TextureFormat format, const TexelCopyBufferLayout& layout, Extent3d extent);

enum class MapMode : std::uint8_t { read, write };

class Buffer {
 public:
  virtual ~Buffer() = default;
  virtual std::uint64_t size() const = 0;
  // `done` runs once all work submitted before this call has finished, from a poll, submit or
  // write on whatever thread makes it.
  virtual void map_async(MapMode mode, std::uint64_t offset, std::uint64_t size, Callback done) = 0;
  // The mapped bytes of [offset, offset + size): valid until the next write that renames the
  // buffer or the next submission that writes it.
  virtual std::span<std::byte> mapped_range(std::uint64_t offset, std::uint64_t size) = 0;
  virtual void unmap() = 0;
};

class Texture;

class TextureView {
 public:
  virtual ~TextureView() = default;
  // The texture the view shows; none when the backend does not say.
  virtual std::shared_ptr<Texture> texture() const { return nullptr; }
};

class Texture {
 public:
  virtual ~Texture() = default;
  virtual TextureFormat format() const = 0;
  virtual Extent3d size() const = 0;
  virtual std::uint32_t mip_level_count() const = 0;
  virtual TextureDimension dimension() const = 0;
  // texture_usage bits; 0 when the backend does not say.
  virtual std::uint32_t usage() const { return 0; }
  virtual std::shared_ptr<TextureView> create_view(const TextureViewDescriptor& descriptor) = 0;
  virtual void destroy() = 0;
};

class Sampler {
 public:
  virtual ~Sampler() = default;
};

class QuerySet {
 public:
  virtual ~QuerySet() = default;
  virtual QueryType type() const = 0;
  virtual std::uint32_t count() const = 0;
};

// A finished recording, handed to Queue::submit once.
class CommandBuffer {
 public:
  virtual ~CommandBuffer() = default;
};

class CommandEncoder {
 public:
  virtual ~CommandEncoder() = default;
  // Without a size: to the end of the source.
  virtual void copy_buffer_to_buffer(const std::shared_ptr<Buffer>& source,
                                     std::uint64_t source_offset,
                                     const std::shared_ptr<Buffer>& destination,
                                     std::uint64_t destination_offset,
                                     std::optional<std::uint64_t> size) = 0;
  virtual void clear_buffer(const std::shared_ptr<Buffer>& buffer, std::uint64_t offset,
                            std::optional<std::uint64_t> size) = 0;
  virtual void copy_buffer_to_texture(const TexelCopyBufferInfo& source,
                                      const TexelCopyTextureInfo& destination, Extent3d extent) = 0;
  virtual void copy_texture_to_buffer(const TexelCopyTextureInfo& source,
                                      const TexelCopyBufferInfo& destination, Extent3d extent) = 0;
  virtual void copy_texture_to_texture(const TexelCopyTextureInfo& source,
                                       const TexelCopyTextureInfo& destination,
                                       Extent3d extent) = 0;
  virtual void clear_texture(const std::shared_ptr<Texture>& texture) = 0;
  virtual void write_timestamp(const std::shared_ptr<QuerySet>& set, std::uint32_t index) = 0;
  virtual void resolve_query_set(const std::shared_ptr<QuerySet>& set, std::uint32_t first,
                                 std::uint32_t count, const std::shared_ptr<Buffer>& destination,
                                 std::uint64_t destination_offset) = 0;
  virtual void insert_debug_marker(std::string_view label) = 0;
  virtual void push_debug_group(std::string_view label) = 0;
  virtual void pop_debug_group() = 0;
  // The pass records into this encoder until it is dropped, which must come before `finish`.
  virtual std::unique_ptr<RenderPass> begin_render_pass(const RenderPassDescriptor& descriptor) = 0;
  virtual std::unique_ptr<ComputePass> begin_compute_pass(
      const ComputePassDescriptor& descriptor) = 0;
  virtual std::shared_ptr<CommandBuffer> finish() = 0;
};

// A texture handed out by a surface for one frame; dropping it unpresented discards the frame.
class SurfaceOutput {
 public:
  virtual ~SurfaceOutput() = default;
  virtual void discard() = 0;
};

// Why a surface gave no texture: its window does not show (occluded), it no longer matches its
// window (outdated) or lost it, or another failure (error).
enum class SurfaceStatus : std::uint8_t { good, timeout, occluded, outdated, lost, error };

struct SurfaceTexture {
  std::shared_ptr<Texture> texture;
  SurfaceStatus status = SurfaceStatus::timeout;
  std::unique_ptr<SurfaceOutput> output;

  SurfaceTexture() = default;
  SurfaceTexture(SurfaceTexture&&) = default;
  SurfaceTexture& operator=(SurfaceTexture&& other) {
    if (this != &other) {
      if (output) output->discard();
      texture = std::move(other.texture);
      status = other.status;
      output = std::move(other.output);
    }
    return *this;
  }
  ~SurfaceTexture() {
    if (output) output->discard();
  }
};

class Queue {
 public:
  virtual ~Queue() = default;
  virtual void write_buffer(const std::shared_ptr<Buffer>& buffer, std::uint64_t offset,
                            std::span<const std::byte> bytes) = 0;
  virtual void write_texture(const TexelCopyTextureInfo& destination,
                             std::span<const std::byte> data, const TexelCopyBufferLayout& layout,
                             Extent3d extent) = 0;
  // Answers the submission index: the number of the last submission made.
  virtual std::uint64_t submit(std::vector<std::shared_ptr<CommandBuffer>> buffers) = 0;
  virtual void present(SurfaceTexture texture) = 0;
  virtual void on_submitted_work_done(Callback done) = 0;
  virtual float timestamp_period() const = 0;
};

struct PollType {
  bool wait = false;
  std::optional<std::uint64_t> index;  // the submission to wait for; none: the last
  std::optional<std::chrono::nanoseconds> timeout;
};

enum class PollStatus : std::uint8_t { queue_empty, wait_succeeded, polling, timeout, wrong_index };

struct PollResult {
  PollStatus status = PollStatus::queue_empty;
  // For wrong_index: the index asked for and the last one submitted.
  std::uint64_t requested = 0;
  std::uint64_t last = 0;
};

// Live objects a device made and that are not yet released.
struct LiveCounts {
  std::int64_t buffers = 0;
  std::int64_t textures = 0;
  std::int64_t bind_groups = 0;
};

// What an error scope catches.
enum class ErrorFilter : std::uint8_t { validation, out_of_memory, internal };

struct Error {
  ErrorFilter kind = ErrorFilter::validation;
  std::string message;
  bool operator==(const Error&) const = default;
};

// A device's stack of error scopes: an error goes to the innermost scope of its kind, which keeps
// the first one it gets.
class ErrorScopes {
 public:
  void push(ErrorFilter filter);
  // The innermost scope's error; popping with no scope pushed stops the program.
  std::optional<Error> pop();
  // Whether a scope took the error; when none did, the caller treats it as uncaught.
  bool raise(ErrorFilter kind, const std::string& message);

 private:
  std::mutex mutex_;
  std::vector<std::pair<ErrorFilter, std::optional<Error>>> stack_;
};

class Device {
 public:
  virtual ~Device() = default;
  virtual const Limits& limits() const = 0;
  virtual Features features() const = 0;
  virtual AdapterInfo adapter_info() const = 0;
  virtual std::shared_ptr<Queue> queue() = 0;
  virtual std::shared_ptr<Buffer> create_buffer(const BufferDescriptor& descriptor) = 0;
  virtual std::shared_ptr<Texture> create_texture(const TextureDescriptor& descriptor) = 0;
  virtual std::shared_ptr<Sampler> create_sampler(const SamplerDescriptor& descriptor) = 0;
  virtual std::shared_ptr<QuerySet> create_query_set(const QuerySetDescriptor& descriptor) = 0;
  virtual std::shared_ptr<CommandEncoder> create_command_encoder() = 0;
  virtual std::shared_ptr<ShaderModule> create_shader_module(
      const ShaderModuleDescriptor& descriptor, const ShaderRuntimeChecks& checks = {}) = 0;
  virtual std::shared_ptr<ShaderModule> create_shader_module_passthrough(
      const ShaderModulePassthroughDescriptor& descriptor) = 0;
  virtual std::shared_ptr<BindGroupLayout> create_bind_group_layout(
      const BindGroupLayoutDescriptor& descriptor) = 0;
  virtual std::shared_ptr<PipelineLayout> create_pipeline_layout(
      const PipelineLayoutDescriptor& descriptor) = 0;
  virtual std::shared_ptr<BindGroup> create_bind_group(const BindGroupDescriptor& descriptor) = 0;
  virtual std::shared_ptr<RenderPipeline> create_render_pipeline(
      const RenderPipelineDescriptor& descriptor) = 0;
  virtual std::shared_ptr<ComputePipeline> create_compute_pipeline(
      const ComputePipelineDescriptor& descriptor) = 0;
  virtual PollResult poll(const PollType& type) = 0;
  virtual LiveCounts live() const = 0;
  // Errors of creation calls made between a push and its pop are answered by the pop instead of
  // stopping the program; what they made is invalid and stops the program when used.
  virtual void push_error_scope(ErrorFilter filter) = 0;
  virtual std::optional<Error> pop_error_scope() = 0;
};

struct DeviceDescriptor {
  std::string label;
  Features required_features;
  std::optional<Limits> required_limits;
};

enum class PresentMode : std::uint8_t { fifo, immediate, auto_vsync, auto_no_vsync };
enum class AlphaMode : std::uint8_t { auto_, opaque, premultiplied, postmultiplied, inherit };

struct SurfaceCapabilities {
  std::vector<TextureFormat> formats;
  std::uint32_t usages = 0;
  // The compositing alpha modes the surface offers on this adapter.
  std::vector<AlphaMode> alpha_modes;
};

struct SurfaceConfiguration {
  std::uint32_t usage = texture_usage::render_attachment;
  TextureFormat format = TextureFormat::Bgra8Unorm;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PresentMode present_mode = PresentMode::fifo;
  std::uint32_t desired_maximum_frame_latency = 2;
  AlphaMode alpha_mode = AlphaMode::auto_;
};

// A window to draw into: an X11 window on an xcb connection, or another kind the backend refuses.
struct SurfaceTarget {
  enum class Kind : std::uint8_t { xcb, wayland, none };
  Kind kind = Kind::none;
  void* connection = nullptr;  // xcb_connection_t* or wl_display*
  std::uint32_t window = 0;    // xcb_window_t
};

// Told of every image a surface hands out and, from a worker thread, when its present returned.
class PresentObserver {
 public:
  virtual ~PresentObserver() = default;
  // Numbers an image just handed out.
  virtual std::uint64_t acquired() = 0;
  // Seconds of the monotonic clock; 0 when the present failed.
  virtual void presented(std::uint64_t serial, double seconds) = 0;
};

class Surface {
 public:
  virtual ~Surface() = default;
  virtual void configure(const std::shared_ptr<Device>& device,
                         const SurfaceConfiguration& configuration) = 0;
  virtual SurfaceTexture get_current_texture() = 0;
  // Whether the surface's window shows.
  virtual bool visible() const { return true; }
  // None stops the reports.
  virtual void set_present_observer(std::shared_ptr<PresentObserver>) {}
  // The presentation layer under the surface, the same for its life; none when it has none.
  virtual std::shared_ptr<Layer> layer() const { return nullptr; }
};

class Adapter {
 public:
  virtual ~Adapter() = default;
  virtual AdapterInfo info() const = 0;
  virtual Features features() const = 0;
  virtual Limits limits() const = 0;
  virtual FormatFeatures format_features(TextureFormat format) const = 0;
  virtual bool surface_supported(const Surface& surface) const = 0;
  virtual SurfaceCapabilities surface_capabilities(const Surface& surface) const = 0;
  // None when the device cannot be made; `error` then says why.
  virtual std::shared_ptr<Device> request_device(const DeviceDescriptor& descriptor,
                                                 std::string* error = nullptr) = 0;
};

struct AdapterOptions {
  PowerPreference power = PowerPreference::none;
  bool force_fallback_adapter = false;
  const Surface* compatible_surface = nullptr;
};

class Instance {
 public:
  virtual ~Instance() = default;
  virtual std::shared_ptr<Surface> create_surface(const SurfaceTarget& target) = 0;
  // None when there is no adapter; `error` then says why.
  virtual std::shared_ptr<Adapter> request_adapter(const AdapterOptions& options,
                                                   std::string* error) = 0;
  virtual std::vector<std::shared_ptr<Adapter>> enumerate_adapters() = 0;
};

}  // namespace quarl::gpu
