/*
 * Implements the parts of the GPU interface that need no backend: texts for enum values and
 * feature sets, the stack of error scopes, the buffer layout of a texel copy and the table of
 * limits. The error scopes hold the only changing state, and their mutex guards each access. The
 * other functions compute their answer from their arguments or from constants, so they can be
 * called from any thread.
 */
#include "gpu/gpu.h"

#include <array>
#include <utility>

#include "quarl_base/fatal.h"

namespace quarl::gpu {

// Names come out in table order, and a bit without a row here is left out silently. Bits 3,
// immediates and timestamp_query, give "IMMEDIATES | TIMESTAMP_QUERY".
std::string feature_names(Features features) {
  static constexpr std::array<std::pair<Feature, std::string_view>, 9> kNames{{
      {Feature::immediates, "IMMEDIATES"},
      {Feature::timestamp_query, "TIMESTAMP_QUERY"},
      {Feature::depth_clip_control, "DEPTH_CLIP_CONTROL"},
      {Feature::depth32float_stencil8, "DEPTH32FLOAT_STENCIL8"},
      {Feature::texture_compression_bc, "TEXTURE_COMPRESSION_BC"},
      {Feature::shader_f16, "SHADER_F16"},
      {Feature::float32_filterable, "FLOAT32_FILTERABLE"},
      {Feature::dual_source_blending, "DUAL_SOURCE_BLENDING"},
      {Feature::passthrough_shaders, "PASSTHROUGH_SHADERS"},
  }};
  std::string out;
  for (const auto& [feature, name] : kNames) {
    if (!features.has(feature)) continue;
    if (!out.empty()) out += " | ";
    out += name;
  }
  return out;
}

void ErrorScopes::push(ErrorFilter filter) {
  std::lock_guard lock(mutex_);
  // A scope starts without an error, and pop answers none if nothing was raised into it.
  stack_.emplace_back(filter, std::nullopt);
}

std::optional<Error> ErrorScopes::pop() {
  std::lock_guard lock(mutex_);
  if (stack_.empty()) quarl::fatal("pop_error_scope without a pushed error scope");
  // The error is moved out first because pop_back destroys the entry that holds it.
  std::optional<Error> error = std::move(stack_.back().second);
  stack_.pop_back();
  return error;
}

bool ErrorScopes::raise(ErrorFilter kind, const std::string& message) {
  std::lock_guard lock(mutex_);
  // The search runs from the newest scope outwards and passes over scopes of other kinds. With a
  // validation scope pushed first and an out_of_memory scope after it, a validation error lands in
  // the outer one.
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
    if (it->first != kind) continue;
    // A later error is dropped when the scope already holds one, yet it still counts as taken, so
    // the caller does not treat it as uncaught.
    if (!it->second) it->second = Error{kind, message};
    return true;
  }
  return false;
}

std::string_view device_type_name(DeviceType type) {
  switch (type) {
    case DeviceType::integrated:
      return "IntegratedGpu";
    case DeviceType::discrete:
      return "DiscreteGpu";
    case DeviceType::virtual_gpu:
      return "VirtualGpu";
    case DeviceType::cpu:
      return "Cpu";
    case DeviceType::other:
      // Leaves the switch for the shared return below, which also answers for a number outside the
      // enum.
      break;
  }
  return "Other";
}

std::string_view backend_name(Backend backend) {
  // Whatever is not vulkan reads as "Recording", so a further Backend value would need a case of
  // its own.
  return backend == Backend::vulkan ? "Vulkan" : "Recording";
}

std::string_view query_type_name(QueryType type) {
  switch (type) {
    case QueryType::occlusion:
      return "Occlusion";
    case QueryType::pipeline_statistics:
      return "PipelineStatistics";
    case QueryType::timestamp:
      break;
  }
  return "Timestamp";
}

// Works out how a copy's texels lie in the buffer, for check_texture_write among others. The block
// size is widened to 64 bits so that the products below are not cut to 32.
CopyShape copy_shape(TextureFormat format, const TexelCopyBufferLayout& layout, Extent3d extent) {
  const std::uint64_t block = format_info(format).block_bytes;
  CopyShape shape;
  // Without a stated row length the rows are packed tightly, and without a stated image height the
  // images are too.
  shape.bytes_per_row = layout.bytes_per_row ? *layout.bytes_per_row : block * extent.width;
  shape.rows_per_image = layout.rows_per_image ? *layout.rows_per_image : extent.height;
  shape.image_size = shape.bytes_per_row * shape.rows_per_image;
  // An empty extent keeps the span at 0; a height or layer count of 0 would otherwise wrap when 1
  // is subtracted.
  if (!extent.empty()) {
    // Full images come before the last one, full rows before its last row, and then just that
    // row's texels. For Rgba8Unorm at 10 x 3 x 2 with 256 bytes a row and 4 rows an image, that is
    // 1024 + 512 + 40 = 1576 bytes.
    shape.span = (extent.depth_or_array_layers - 1) * shape.image_size +
                 (extent.height - 1) * shape.bytes_per_row + block * extent.width;
  }
  return shape;
}

}  // namespace quarl::gpu

namespace quarl::gpu {

// Limits starts with every field at 0, so a limit added to the struct must be set here too, or the
// table offers 0 for it.
Limits table_limits() {
  Limits l;
  l.max_texture_dimension_1d = 16384;
  l.max_texture_dimension_2d = 16384;
  l.max_texture_dimension_3d = 2048;
  l.max_texture_array_layers = 256;
  l.max_bind_groups = 4;
  l.max_bind_groups_plus_vertex_buffers = 24;
  l.max_bindings_per_bind_group = 1000;
  l.max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  l.max_dynamic_storage_buffers_per_pipeline_layout = 4;
  l.max_sampled_textures_per_shader_stage = 16;
  l.max_samplers_per_shader_stage = 16;
  l.max_storage_buffers_per_shader_stage = 8;
  l.max_storage_textures_per_shader_stage = 4;
  l.max_uniform_buffers_per_shader_stage = 12;
  l.max_uniform_buffer_binding_size = 65536;
  l.max_storage_buffer_binding_size = 134217728;
  l.max_vertex_buffers = 8;
  l.max_buffer_size = 1073741824;
  l.max_vertex_attributes = 16;
  l.max_vertex_buffer_array_stride = 2048;
  l.max_inter_stage_shader_variables = 16;
  l.min_uniform_buffer_offset_alignment = 256;
  l.min_storage_buffer_offset_alignment = 256;
  // Passes and pipelines take at most eight colour attachments.
  l.max_color_attachments = 8;
  l.max_color_attachment_bytes_per_sample = 32;
  l.max_compute_workgroup_storage_size = 16384;
  l.max_compute_invocations_per_workgroup = 256;
  l.max_compute_workgroup_size_x = 256;
  l.max_compute_workgroup_size_y = 256;
  l.max_compute_workgroup_size_z = 64;
  l.max_compute_workgroups_per_dimension = 65535;
  l.max_immediate_size = 4096;
  return l;
}

}  // namespace quarl::gpu

namespace quarl::gpu {

std::string_view stage_name(ShaderStage stage) {
  switch (stage) {
    case ShaderStage::vertex:
      return "Vertex";
    case ShaderStage::fragment:
      return "Fragment";
    case ShaderStage::compute:
      return "Compute";
  }
  return "Unknown";
}

// The name is picked by the position of the held alternative, so this list must keep the order in
// which BindingType declares them.
std::string binding_type_name(const BindingType& type) {
  static constexpr std::string_view kNames[] = {
      "Buffer", "Sampler", "Texture", "StorageTexture", "AccelerationStructure", "ExternalTexture"};
  return std::string(kNames[type.index()]);
}

// The enumerator's number is the index, so the names must follow the order of VertexFormat. A
// format inserted in the middle there needs its name at the same place here, or every later name
// shifts by one.
std::string_view vertex_format_name(VertexFormat format) {
  static constexpr std::string_view kNames[] = {
      "Uint8",     "Uint8x2",         "Uint8x4",     "Sint8",    "Sint8x2",   "Sint8x4",
      "Unorm8",    "Unorm8x2",        "Unorm8x4",    "Snorm8",   "Snorm8x2",  "Snorm8x4",
      "Uint16",    "Uint16x2",        "Uint16x4",    "Sint16",   "Sint16x2",  "Sint16x4",
      "Unorm16",   "Unorm16x2",       "Unorm16x4",   "Snorm16",  "Snorm16x2", "Snorm16x4",
      "Float16",   "Float16x2",       "Float16x4",   "Float32",  "Float32x2", "Float32x3",
      "Float32x4", "Uint32",          "Uint32x2",    "Uint32x3", "Uint32x4",  "Sint32",
      "Sint32x2",  "Sint32x3",        "Sint32x4",    "Float64",  "Float64x2", "Float64x3",
      "Float64x4", "Unorm10_10_10_2", "Unorm8x4Bgra"};
  return kNames[static_cast<std::size_t>(format)];
}

}  // namespace quarl::gpu
