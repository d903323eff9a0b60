// Shader modules, binding layouts, pipelines and passes of the GPU interface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "gpu/format.h"

namespace quarl::gpu {

// Descriptor structs carry a caller's choices as plain data, and abstract classes stand for the
// objects a backend supplies. Shader modules go into pipeline stages, and bind group layouts go
// into both pipeline layouts and bind groups. The finished pipelines and groups are then set on a
// render or compute pass before its draws or dispatches. Links between objects are shared
// pointers, so a descriptor keeps what it names alive, and a null or unset member is often a
// meaningful choice.
class Buffer;
class Sampler;
class TextureView;
class QuerySet;

enum class ShaderStage : std::uint8_t { vertex, fragment, compute };
// "Vertex", "Fragment", "Compute".
std::string_view stage_name(ShaderStage stage);

namespace shader_stage {
// Each bit is 1 shifted by the matching ShaderStage value: compute is 2 there, and 1 << 2 gives 4.
// Reordering that enum would break the match.
inline constexpr std::uint32_t vertex = 1, fragment = 2, compute = 4;
}

// The run-time checks a module is made with; only bounds checks change what runs.
struct ShaderRuntimeChecks {
  bool bounds_checks = true;
  bool force_loop_bounding = true;
  bool ray_query_initialization_tracking = true;
  bool task_shader_dispatch_tracking = true;
  bool mesh_shader_primitive_indices_clamp = true;
  bool integer_division_checks = true;
  // Compares all six flags, so two sets that differ only in integer_division_checks are unequal
  // even though the same code runs.
  bool operator==(const ShaderRuntimeChecks&) const = default;
};

// A module's source: GLSL 4.50 text whose header lines ("//! entry vertex vs") declare its
// entries, or another kind a backend may refuse.
struct ShaderSource {
  enum class Kind : std::uint8_t { glsl, wgsl, spirv };
  // Set this along with the member that holds the source, since filling words alone still leaves
  // the kind at glsl.
  Kind kind = Kind::glsl;
  std::string text;
  std::vector<std::uint32_t> words;
};

struct ShaderModuleDescriptor {
  std::string label;
  ShaderSource source;
};

struct PassthroughEntry {
  std::string name;
  // Invocations per workgroup in x, y and z; {8, 8, 1} makes 64 per group, and the default makes
  // one.
  std::uint32_t workgroup[3] = {1, 1, 1};
};

// A precompiled module: SPIR-V words, or another form a backend may refuse.
struct ShaderModulePassthroughDescriptor {
  std::string label;
  // Unset differs from an empty vector: the first says that no SPIR-V was given, the second that a
  // module of no words was.
  std::optional<std::vector<std::uint32_t>> spirv;
  std::optional<std::string> other;
  std::vector<PassthroughEntry> entries;
};

class ShaderModule {
 public:
  virtual ~ShaderModule() = default;
  // Every declared entry can make pipelines.
  virtual bool ready() const = 0;
  // Compilation messages: always none, the module reports failures when it is made or used.
  std::vector<std::string> compilation_info() const { return {}; }
};

enum class BufferBindingType : std::uint8_t { uniform, storage, read_only_storage };
enum class SamplerBindingType : std::uint8_t { filtering, non_filtering, comparison };
enum class TextureSampleType : std::uint8_t { float_, unfilterable_float, depth, sint, uint };
enum class StorageTextureAccess : std::uint8_t { write_only, read_only, read_write, atomic };
enum class TextureViewDimension : std::uint8_t { d1, d2, d2_array, cube, cube_array, d3 };

struct BufferBindingLayout {
  BufferBindingType type = BufferBindingType::uniform;
  bool has_dynamic_offset = false;
  // Unset and 0 compare as different, so layouts that differ only in this are not equal.
  std::optional<std::uint64_t> min_binding_size;
  bool operator==(const BufferBindingLayout&) const = default;
};
struct SamplerBindingLayout {
  SamplerBindingType type = SamplerBindingType::filtering;
  bool operator==(const SamplerBindingLayout&) const = default;
};
struct TextureBindingLayout {
  TextureSampleType sample_type = TextureSampleType::float_;
  TextureViewDimension view_dimension = TextureViewDimension::d2;
  bool multisampled = false;
  bool operator==(const TextureBindingLayout&) const = default;
};
struct StorageTextureBindingLayout {
  StorageTextureAccess access = StorageTextureAccess::write_only;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  TextureViewDimension view_dimension = TextureViewDimension::d2;
  bool operator==(const StorageTextureBindingLayout&) const = default;
};
struct AccelerationStructureBindingLayout {
  // BindGroupLayoutEntry compares its variant, which needs == on every alternative, even one
  // without fields. Any two of these are equal.
  bool operator==(const AccelerationStructureBindingLayout&) const = default;
};
struct ExternalTextureBindingLayout {
  bool operator==(const ExternalTextureBindingLayout&) const = default;
};

using BindingType = std::variant<BufferBindingLayout, SamplerBindingLayout, TextureBindingLayout,
                                 StorageTextureBindingLayout, AccelerationStructureBindingLayout,
                                 ExternalTextureBindingLayout>;
// A binding type's debug form, such as "AccelerationStructure".
std::string binding_type_name(const BindingType& type);

// The binding number identifies the entry, not its place in a list, so bindings 0 and 5 can sit at
// positions 0 and 1. A default entry is a uniform buffer, the variant's first alternative, and its
// visibility of 0 names no stage; vertex and fragment together are 1 | 2 = 3.
struct BindGroupLayoutEntry {
  std::uint32_t binding = 0;
  std::uint32_t visibility = 0;  // shader_stage bits
  BindingType type;
  std::optional<std::uint32_t> count;
  bool operator==(const BindGroupLayoutEntry&) const = default;
};

struct BindGroupLayoutDescriptor {
  std::string label;
  // May be in any order, but BindGroupLayout::entries() reports them sorted: 2, 0, 1 here reads
  // back as 0, 1, 2.
  std::vector<BindGroupLayoutEntry> entries;
};

class BindGroupLayout {
 public:
  virtual ~BindGroupLayout() = default;
  // Sorted by binding.
  virtual const std::vector<BindGroupLayoutEntry>& entries() const = 0;
};

struct PipelineLayoutDescriptor {
  std::string label;
  // The position is the group index, so a null keeps later groups in place: in {a, null, b}, b
  // stays at index 2 for set_bind_group.
  std::vector<std::shared_ptr<BindGroupLayout>> bind_group_layouts;  // null: an empty group
  std::uint32_t immediate_size = 0;
};

class PipelineLayout {
 public:
  virtual ~PipelineLayout() = default;
};

struct BufferBinding {
  std::shared_ptr<Buffer> buffer;
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> size;
};

// A resource kind a backend may refuse, by its debug form (e.g. "TextureViewArray").
struct OtherResource {
  std::string name;
};

using BindingResource = std::variant<BufferBinding, std::shared_ptr<Sampler>,
                                     std::shared_ptr<TextureView>, OtherResource>;

struct BindGroupEntry {
  std::uint32_t binding = 0;
  // Starts as a BufferBinding with a null buffer, the first alternative, so an entry needs its
  // resource assigned before use.
  BindingResource resource;
};

struct BindGroupDescriptor {
  std::string label;
  std::shared_ptr<BindGroupLayout> layout;
  std::vector<BindGroupEntry> entries;
};

class BindGroup {
 public:
  virtual ~BindGroup() = default;
};

// Names give the component type, its bits and the component count: Float32x3 takes 12 bytes and
// Unorm8x4 takes 4. Values follow the declaration order, so an insertion in the middle renumbers
// everything after it.
enum class VertexFormat : std::uint8_t {
  Uint8,
  Uint8x2,
  Uint8x4,
  Sint8,
  Sint8x2,
  Sint8x4,
  Unorm8,
  Unorm8x2,
  Unorm8x4,
  Snorm8,
  Snorm8x2,
  Snorm8x4,
  Uint16,
  Uint16x2,
  Uint16x4,
  Sint16,
  Sint16x2,
  Sint16x4,
  Unorm16,
  Unorm16x2,
  Unorm16x4,
  Snorm16,
  Snorm16x2,
  Snorm16x4,
  Float16,
  Float16x2,
  Float16x4,
  Float32,
  Float32x2,
  Float32x3,
  Float32x4,
  Uint32,
  Uint32x2,
  Uint32x3,
  Uint32x4,
  Sint32,
  Sint32x2,
  Sint32x3,
  Sint32x4,
  Float64,
  Float64x2,
  Float64x3,
  Float64x4,
  Unorm10_10_10_2,
  Unorm8x4Bgra,
};
std::string_view vertex_format_name(VertexFormat format);

enum class VertexStepMode : std::uint8_t { vertex, instance };

struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32x4;
  std::uint64_t offset = 0;
  std::uint32_t shader_location = 0;
};

// Stride and offsets are in bytes and are not worked out from the attributes. A Float32x2 at
// offset 0 followed by a Unorm8x4 at offset 8 needs a stride of 12.
struct VertexBufferLayout {
  std::uint64_t array_stride = 0;
  VertexStepMode step_mode = VertexStepMode::vertex;
  std::vector<VertexAttribute> attributes;
};

// Constants are a list rather than a map, so a name may occur twice: {"n", 1} then {"n", 2} gives
// 2. Code that reads them must keep the order.
struct ProgrammableStage {
  std::shared_ptr<ShaderModule> module;
  std::optional<std::string> entry_point;
  // Overrides by name; a later name replaces an earlier one.
  std::vector<std::pair<std::string, double>> constants;
};

struct VertexState : ProgrammableStage {
  // The position is the slot given to set_vertex_buffer; an unset element leaves a gap without
  // renumbering the slots after it.
  std::vector<std::optional<VertexBufferLayout>> buffers;
};

enum class BlendFactor : std::uint8_t {
  zero,
  one,
  src,
  one_minus_src,
  src_alpha,
  one_minus_src_alpha,
  dst,
  one_minus_dst,
  dst_alpha,
  one_minus_dst_alpha,
  // For colour this is the smaller of source alpha and one minus destination alpha; for alpha it
  // is 1.
  src_alpha_saturated,
  constant,
  one_minus_constant,
  // The src1 factors read the fragment shader's second colour output, as dual-source blending
  // needs.
  src1,
  one_minus_src1,
  src1_alpha,
  one_minus_src1_alpha,
};
// subtract takes the weighted destination from the weighted source, and reverse_subtract the other
// way round; min and max ignore the factors.
enum class BlendOperation : std::uint8_t { add, subtract, reverse_subtract, min, max };

// The defaults give source * 1 + destination * 0, which replaces what was there. For premultiplied
// alpha, set dst_factor to one_minus_src_alpha: source 0.25 with alpha 0.5 over 0.8 gives 0.25 +
// 0.8 * 0.5 = 0.65.
struct BlendComponent {
  BlendFactor src_factor = BlendFactor::one;
  BlendFactor dst_factor = BlendFactor::zero;
  BlendOperation operation = BlendOperation::add;
};
struct BlendState {
  BlendComponent color;
  BlendComponent alpha;
};

namespace color_write {
inline constexpr std::uint32_t red = 1, green = 2, blue = 4, alpha = 8, all = 15;
}

struct ColorTargetState {
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::optional<BlendState> blend;
  std::uint32_t write_mask = color_write::all;
};

struct FragmentState : ProgrammableStage {
  // The position matches the pass's colour attachment index, so an unset target holds the place of
  // an attachment the shader does not write.
  std::vector<std::optional<ColorTargetState>> targets;
};

// Lists use vertices once and strips share them: six vertices make two triangles as a list and
// four as a strip.
enum class PrimitiveTopology : std::uint8_t {
  point_list,
  line_list,
  line_strip,
  triangle_list,
  triangle_strip
};
enum class IndexFormat : std::uint8_t { uint16, uint32 };
enum class FrontFace : std::uint8_t { ccw, cw };
enum class Face : std::uint8_t { front, back };
enum class PolygonMode : std::uint8_t { fill, line, point };

struct PrimitiveState {
  PrimitiveTopology topology = PrimitiveTopology::triangle_list;
  std::optional<IndexFormat> strip_index_format;
  FrontFace front_face = FrontFace::ccw;
  // Unset culls nothing. When set, front_face decides by winding which triangles count as front.
  std::optional<Face> cull_mode;
  bool unclipped_depth = false;
  PolygonMode polygon_mode = PolygonMode::fill;
  bool conservative = false;
};

struct DepthStencilState {
  TextureFormat format = TextureFormat::Depth32Float;
};

struct MultisampleState {
  std::uint32_t count = 1;
  // Bit i enables sample i, so with four samples a mask of 5 writes samples 0 and 2. The default
  // enables every sample at any count.
  std::uint64_t mask = ~std::uint64_t{0};
  bool alpha_to_coverage_enabled = false;
};

struct RenderPipelineDescriptor {
  std::string label;
  std::shared_ptr<PipelineLayout> layout;  // none: derived from the shaders
  VertexState vertex;
  PrimitiveState primitive;
  std::optional<DepthStencilState> depth_stencil;
  MultisampleState multisample;
  // Unset means no fragment stage runs, as for a pass that writes only depth.
  std::optional<FragmentState> fragment;
};

struct ComputePipelineDescriptor {
  std::string label;
  std::shared_ptr<PipelineLayout> layout;
  ProgrammableStage compute;
};

class RenderPipeline {
 public:
  virtual ~RenderPipeline() = default;
  // When the layout was derived from the shaders, this is how a caller gets the layout that a
  // BindGroupDescriptor needs.
  virtual std::shared_ptr<BindGroupLayout> bind_group_layout(std::uint32_t index) = 0;
};

class ComputePipeline {
 public:
  virtual ~ComputePipeline() = default;
  virtual std::shared_ptr<BindGroupLayout> bind_group_layout(std::uint32_t index) = 0;
};

struct Color {
  // A double holds every 32-bit integer exactly, so clear values for integer formats lose nothing
  // here.
  double r = 0, g = 0, b = 0, a = 0;
};

enum class LoadOp : std::uint8_t { clear, load };
enum class StoreOp : std::uint8_t { store, discard };

struct RenderPassColorAttachment {
  std::shared_ptr<TextureView> view;
  std::optional<std::uint32_t> depth_slice;
  // Receives the resolved samples of a multisampled view; null means no resolve. The view itself
  // can then use StoreOp::discard, since the resolved image is kept separately.
  std::shared_ptr<TextureView> resolve_target;
  LoadOp load = LoadOp::clear;
  // Integer formats clear to the components as integers.
  Color clear_value;
  StoreOp store = StoreOp::store;
};

struct RenderPassDepthStencilAttachment {
  std::shared_ptr<TextureView> view;
};

// The two indices are slots in query_set and either may be left unset. With beginning 0 and end 1,
// the pass's duration is the difference between those two slots.
struct PassTimestampWrites {
  std::shared_ptr<QuerySet> query_set;
  std::optional<std::uint32_t> beginning;
  std::optional<std::uint32_t> end;
};

struct RenderPassDescriptor {
  std::string label;
  std::vector<std::optional<RenderPassColorAttachment>> color_attachments;
  std::optional<RenderPassDepthStencilAttachment> depth_stencil_attachment;
  std::optional<PassTimestampWrites> timestamp_writes;
};

struct ComputePassDescriptor {
  std::string label;
  std::optional<PassTimestampWrites> timestamp_writes;
};

// A render pass: it ends when dropped.
class RenderPass {
 public:
  // Ending the pass hangs on this destructor, so it must be virtual for a drop through a base
  // pointer to reach the backend's own. A reference held too long keeps the pass open.
  virtual ~RenderPass() = default;
  virtual void set_pipeline(const std::shared_ptr<RenderPipeline>& pipeline) = 0;
  // The offsets apply to bindings whose layout has has_dynamic_offset set, so one group can serve
  // several ranges of a buffer. The span only borrows the caller's array.
  virtual void set_bind_group(std::uint32_t index, const std::shared_ptr<BindGroup>& group,
                              std::span<const std::uint32_t> dynamic_offsets = {}) = 0;
  virtual void set_vertex_buffer(std::uint32_t slot, const std::shared_ptr<Buffer>& buffer,
                                 std::uint64_t offset = 0,
                                 std::optional<std::uint64_t> size = std::nullopt) = 0;
  virtual void set_index_buffer(const std::shared_ptr<Buffer>& buffer, IndexFormat format,
                                std::uint64_t offset = 0,
                                std::optional<std::uint64_t> size = std::nullopt) = 0;
  // The bytes must fit the pipeline layout's immediate_size: 8 bytes at offset 16 need a size of
  // at least 24.
  virtual void set_immediates(std::uint32_t offset, std::span<const std::byte> bytes) = 0;
  virtual void set_viewport(float x, float y, float width, float height, float min_depth,
                            float max_depth) = 0;
  virtual void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                std::uint32_t height) = 0;
  virtual void set_blend_constant(const Color& color) = 0;
  virtual void set_stencil_reference(std::uint32_t reference) = 0;
  virtual void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1,
                    std::uint32_t first_vertex = 0, std::uint32_t first_instance = 0) = 0;
  // first_index counts indices, not bytes, and base_vertex is added to each index read: index 5
  // with base_vertex -2 fetches vertex 3.
  virtual void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count = 1,
                            std::uint32_t first_index = 0, std::int32_t base_vertex = 0,
                            std::uint32_t first_instance = 0) = 0;
  // The counts come from the buffer when the GPU runs the draw: four 32-bit values here, 16 bytes,
  // and five for the indexed form, 20 bytes.
  virtual void draw_indirect(const std::shared_ptr<Buffer>& buffer, std::uint64_t offset) = 0;
  virtual void draw_indexed_indirect(const std::shared_ptr<Buffer>& buffer,
                                     std::uint64_t offset) = 0;
  virtual void draw_mesh_tasks(std::uint32_t x, std::uint32_t y, std::uint32_t z) = 0;
  virtual void execute_bundles() = 0;
  virtual void write_timestamp(const std::shared_ptr<QuerySet>& set, std::uint32_t index) = 0;
  virtual void begin_occlusion_query(std::uint32_t index) = 0;
  virtual void end_occlusion_query() = 0;
  virtual void begin_pipeline_statistics_query(const std::shared_ptr<QuerySet>& set,
                                               std::uint32_t index) = 0;
  // Takes no set or index, so it closes the query that the matching begin opened.
  virtual void end_pipeline_statistics_query() = 0;
  // Debug calls have empty bodies rather than being pure, so a backend without markers need not
  // override them.
  virtual void insert_debug_marker(std::string_view) {}
  virtual void push_debug_group(std::string_view) {}
  virtual void pop_debug_group() {}
};

// A compute pass: it ends when dropped.
class ComputePass {
 public:
  virtual ~ComputePass() = default;
  virtual void set_pipeline(const std::shared_ptr<ComputePipeline>& pipeline) = 0;
  virtual void set_bind_group(std::uint32_t index, const std::shared_ptr<BindGroup>& group,
                              std::span<const std::uint32_t> dynamic_offsets = {}) = 0;
  virtual void set_immediates(std::uint32_t offset, std::span<const std::byte> bytes) = 0;
  // Counts are workgroups, not invocations: x = 8 and y = 4 start 32 groups, which is 2048
  // invocations when each group is 8 by 8 by 1.
  virtual void dispatch_workgroups(std::uint32_t x, std::uint32_t y = 1, std::uint32_t z = 1) = 0;
  // Reads x, y and z from the buffer as three 32-bit values, 12 bytes from offset.
  virtual void dispatch_workgroups_indirect(const std::shared_ptr<Buffer>& buffer,
                                            std::uint64_t offset) = 0;
  virtual void write_timestamp(const std::shared_ptr<QuerySet>& set, std::uint32_t index) = 0;
  virtual void begin_pipeline_statistics_query(const std::shared_ptr<QuerySet>& set,
                                               std::uint32_t index) = 0;
  virtual void end_pipeline_statistics_query() = 0;
  virtual void insert_debug_marker(std::string_view) {}
  virtual void push_debug_group(std::string_view) {}
  virtual void pop_debug_group() {}
};

}  // namespace quarl::gpu
