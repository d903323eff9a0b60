// Render pipelines for dynamic rendering (viewport, scissor, blend constant and stencil
// reference left dynamic) and compute pipelines.
#include <fmt/format.h>

#include <algorithm>

#include "gpu/vulkan/draw.h"
#include "quarl_base/fatal.h"

namespace quarl::gpu::vulkan {

namespace {

// The format pairs with its size in bytes because vertex_buffers needs the size to work out a
// stride the caller left at zero; the driver is given only the format.
struct VertexFormatInfo {
  VkFormat format;
  std::uint32_t size;
};

// Lists the vertex formats this backend takes; any other yields nullopt, which vertex_buffers
// turns into a refusal that names the format. The size is that of the whole attribute, not of one
// component: Float32x3 gives 12. A new case needs both halves right, since a size too small would
// make a derived stride shorter than its data.
std::optional<VertexFormatInfo> vertex_format(VertexFormat f) {
  using V = VertexFormat;
  switch (f) {
    case V::Uint8x2:
      return {{VK_FORMAT_R8G8_UINT, 2}};
    case V::Uint8x4:
      return {{VK_FORMAT_R8G8B8A8_UINT, 4}};
    case V::Unorm8x2:
      return {{VK_FORMAT_R8G8_UNORM, 2}};
    case V::Unorm8x4:
      return {{VK_FORMAT_R8G8B8A8_UNORM, 4}};
    case V::Uint16x2:
      return {{VK_FORMAT_R16G16_UINT, 4}};
    case V::Uint16x4:
      return {{VK_FORMAT_R16G16B16A16_UINT, 8}};
    case V::Unorm16x2:
      return {{VK_FORMAT_R16G16_UNORM, 4}};
    case V::Unorm16x4:
      return {{VK_FORMAT_R16G16B16A16_UNORM, 8}};
    case V::Snorm16x2:
      return {{VK_FORMAT_R16G16_SNORM, 4}};
    case V::Snorm16x4:
      return {{VK_FORMAT_R16G16B16A16_SNORM, 8}};
    case V::Float16x2:
      return {{VK_FORMAT_R16G16_SFLOAT, 4}};
    case V::Float16x4:
      return {{VK_FORMAT_R16G16B16A16_SFLOAT, 8}};
    case V::Float32:
      return {{VK_FORMAT_R32_SFLOAT, 4}};
    case V::Float32x2:
      return {{VK_FORMAT_R32G32_SFLOAT, 8}};
    case V::Float32x3:
      return {{VK_FORMAT_R32G32B32_SFLOAT, 12}};
    case V::Float32x4:
      return {{VK_FORMAT_R32G32B32A32_SFLOAT, 16}};
    case V::Uint32:
      return {{VK_FORMAT_R32_UINT, 4}};
    case V::Uint32x2:
      return {{VK_FORMAT_R32G32_UINT, 8}};
    case V::Uint32x3:
      return {{VK_FORMAT_R32G32B32_UINT, 12}};
    case V::Uint32x4:
      return {{VK_FORMAT_R32G32B32A32_UINT, 16}};
    case V::Sint32:
      return {{VK_FORMAT_R32_SINT, 4}};
    case V::Sint32x2:
      return {{VK_FORMAT_R32G32_SINT, 8}};
    case V::Sint32x3:
      return {{VK_FORMAT_R32G32B32_SINT, 12}};
    case V::Sint32x4:
      return {{VK_FORMAT_R32G32B32A32_SINT, 16}};
    // The default turns a format added to the enum but not here into a refusal at run time; it
    // also keeps the compiler from pointing out the missing case.
    default:
      return std::nullopt;
  }
}

// Looks the factor up by its enumerator's number, with no range check, so the table has to follow
// the order of BlendFactor entry for entry. A new enumerator needs its row at the same position,
// or every later factor would shift by one.
VkBlendFactor blend_factor(BlendFactor f) {
  static constexpr VkBlendFactor kFactors[] = {
      VK_BLEND_FACTOR_ZERO,
      VK_BLEND_FACTOR_ONE,
      VK_BLEND_FACTOR_SRC_COLOR,
      VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
      VK_BLEND_FACTOR_SRC_ALPHA,
      VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
      VK_BLEND_FACTOR_DST_COLOR,
      VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR,
      VK_BLEND_FACTOR_DST_ALPHA,
      VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
      VK_BLEND_FACTOR_SRC_ALPHA_SATURATE,
      VK_BLEND_FACTOR_CONSTANT_COLOR,
      VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR,
      VK_BLEND_FACTOR_SRC1_COLOR,
      VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR,
      VK_BLEND_FACTOR_SRC1_ALPHA,
      VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA,
  };
  return kFactors[static_cast<std::size_t>(f)];
}

// Indexed like the factors above: the order has to match BlendOperation, and a value outside the
// table would read past its end.
VkBlendOp blend_op(BlendOperation op) {
  static constexpr VkBlendOp kOps[] = {VK_BLEND_OP_ADD, VK_BLEND_OP_SUBTRACT,
                                       VK_BLEND_OP_REVERSE_SUBTRACT, VK_BLEND_OP_MIN,
                                       VK_BLEND_OP_MAX};
  return kOps[static_cast<std::size_t>(op)];
}

std::shared_ptr<LayoutRaw> layout_of(const std::shared_ptr<PipelineLayout>& given) {
  // The cast gives null both for a missing layout and for one of another backend, so the one test
  // below stops the program for either.
  auto* v = dynamic_cast<VulkanPipelineLayout*>(given.get());
  if (!v) quarl::fatal("a Vulkan pipeline layout");
  return v->raw();
}

// Describes one stage without copying anything: the name and the specialization pointers lead into
// s, and the result points at *spec. Both have to stay alive and unmoved until the pipeline has
// been created, which is why the caller provides the storage for spec. A stage without constants
// gets a specialization of zero entries, which Vulkan accepts.
VkPipelineShaderStageCreateInfo stage_info(const CompiledStage& s, VkShaderStageFlagBits stage,
                                           VkSpecializationInfo* spec) {
  VkPipelineShaderStageCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  info.stage = stage;
  info.module = s.shader->module;
  info.pName = s.function.c_str();
  *spec = {static_cast<std::uint32_t>(s.spec_entries.size()), s.spec_entries.data(),
           s.spec_data.size(), s.spec_data.data()};
  info.pSpecializationInfo = spec;
  return info;
}

// A failed creation: an open scope of its kind takes the error and an invalid pipeline stands in;
// without one the program stops.
template <class Pipeline>
std::shared_ptr<Pipeline> failed(Core& core, ErrorFilter kind, const std::string& message) {
  if (!core.scopes.raise(kind, message)) quarl::fatal(message);
  return std::make_shared<Pipeline>(nullptr);
}

// A target's blending; an absent target keeps its slot and writes nothing.
VkPipelineColorBlendAttachmentState blend_state(const std::optional<ColorTargetState>& target) {
  VkPipelineColorBlendAttachmentState blend{};
  // The zeroed state has an empty write mask and blending off, which is what keeps an absent
  // target's attachment untouched.
  if (!target) return blend;
  // The low four bits are used as Vulkan's red, green, blue and alpha bits (1, 2, 4, 8), so a mask
  // of 0x9 writes red and alpha. Higher bits are dropped because Vulkan has no meaning for them
  // here.
  blend.colorWriteMask = target->write_mask & 0xF;
  // Without a blend state blendEnable stays false, and the shader's output replaces the target's
  // value under the write mask.
  if (target->blend) {
    const BlendState& b = *target->blend;
    blend.blendEnable = VK_TRUE;
    blend.srcColorBlendFactor = blend_factor(b.color.src_factor);
    blend.dstColorBlendFactor = blend_factor(b.color.dst_factor);
    blend.colorBlendOp = blend_op(b.color.operation);
    blend.srcAlphaBlendFactor = blend_factor(b.alpha.src_factor);
    blend.dstAlphaBlendFactor = blend_factor(b.alpha.dst_factor);
    blend.alphaBlendOp = blend_op(b.alpha.operation);
  }
  return blend;
}

// The two arrays that the vertex input state points at. They are joined by the binding number each
// attribute carries, not by their position.
struct VertexBuffers {
  std::vector<VkVertexInputBindingDescription> bindings;
  std::vector<VkVertexInputAttributeDescription> attributes;
};

// A buffer without a stride is as wide as its attributes reach, rounded up to four bytes.
VertexBuffers vertex_buffers(const VertexState& vertex) {
  VertexBuffers out;
  for (std::uint32_t slot = 0; slot < vertex.buffers.size(); ++slot) {
    const auto& buffer = vertex.buffers[slot];
    // An absent buffer gets no binding but still uses up its slot, so the buffers after it keep
    // their numbers: with buffers 0 and 2 present, the bindings are 0 and 2.
    if (!buffer) continue;
    std::uint64_t stride = buffer->array_stride;
    for (const VertexAttribute& a : buffer->attributes) {
      auto info = vertex_format(a.format);
      if (!info) refuse(fmt::format("vertex format {}", vertex_format_name(a.format)));
      out.attributes.push_back(
          {a.shader_location, slot, info->format, static_cast<std::uint32_t>(a.offset)});
      // The furthest end counts, not the sum of the sizes, so attributes may come in any order or
      // overlap. A stride the caller gave is left as it is.
      if (buffer->array_stride == 0) stride = std::max(stride, a.offset + info->size);
    }
    // A Float32x3 at offset 0 ends at 12 and a Uint8x2 at offset 12 ends at 14, so the stride
    // becomes (14 + 3) / 4 * 4 = 16. A buffer without attributes stays at 0.
    if (buffer->array_stride == 0) stride = (stride + 3) / 4 * 4;
    out.bindings.push_back({slot, static_cast<std::uint32_t>(stride),
                            buffer->step_mode == VertexStepMode::instance
                                ? VK_VERTEX_INPUT_RATE_INSTANCE
                                : VK_VERTEX_INPUT_RATE_VERTEX});
  }
  return out;
}

}  // namespace

PipelineRaw::~PipelineRaw() {
  // The makers below set core only once creation has succeeded, so a raw dropped after a failure
  // has nothing to destroy. Holding core also keeps the device there for this call.
  if (core) vkDestroyPipeline(core->device, pipeline, nullptr);
}

std::shared_ptr<gpu::RenderPipeline> make_render_pipeline(const std::shared_ptr<Core>& core,
                                                          const RenderPipelineDescriptor& d) {
  const std::string label = d.label.empty() ? "pipeline" : d.label;
  std::shared_ptr<LayoutRaw> layout;
  if (d.layout) {
    layout = layout_of(d.layout);
  } else {
    // Without a given layout, one is derived from what the entry points use. The fragment stage
    // has to be listed too, or resources that only it uses would be left out.
    std::vector<Use> uses{{d.vertex.module, d.vertex.entry_point, ShaderStage::vertex}};
    if (d.fragment) {
      uses.push_back({d.fragment->module, d.fragment->entry_point, ShaderStage::fragment});
    }
    layout = derive_layout(core, label, uses);
  }
  if (d.depth_stencil) refuse("depth and stencil");
  const PrimitiveTopology topology = d.primitive.topology;
  // Both stages are told whether the pipeline draws points, so the flag has to be known before
  // either is compiled.
  const bool points = topology == PrimitiveTopology::point_list;
  // Indexed by the number of the topology, so the order has to follow PrimitiveTopology.
  static constexpr VkPrimitiveTopology kTopologies[] = {
      VK_PRIMITIVE_TOPOLOGY_POINT_LIST, VK_PRIMITIVE_TOPOLOGY_LINE_LIST,
      VK_PRIMITIVE_TOPOLOGY_LINE_STRIP, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,
      VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP};

  auto vertex = compile(
      core, {d.vertex.module, d.vertex.constants, d.vertex.entry_point, ShaderStage::vertex},
      points);
  // A shader that doesn't compile is the caller's mistake and counts as a validation error; a
  // failure of the driver further down counts as an internal one.
  if (!vertex) {
    return failed<VulkanRenderPipeline>(*core, ErrorFilter::validation,
                                        fmt::format("{}: {}", label, vertex.error()));
  }
  std::optional<CompiledStage> fragment;
  // Filled in step, one entry each per target, so that index i means the same attachment in both
  // and their counts agree. Without a fragment stage both stay empty and the pipeline has no color
  // attachments.
  std::vector<VkFormat> formats;
  std::vector<VkPipelineColorBlendAttachmentState> blends;
  if (d.fragment) {
    auto compiled = compile(
        core,
        {d.fragment->module, d.fragment->constants, d.fragment->entry_point, ShaderStage::fragment},
        points);
    if (!compiled) {
      return failed<VulkanRenderPipeline>(*core, ErrorFilter::validation,
                                          fmt::format("{}: {}", label, compiled.error()));
    }
    // The compiled stage moves to its final place before stage_info takes pointers into it; a
    // later move could leave the entry point's name pointing at the old object.
    fragment = std::move(*compiled);
    if (d.fragment->targets.size() > 8) refuse("more than eight color targets");
    for (const auto& target : d.fragment->targets) {
      // An undefined format marks the slot as unused for dynamic rendering while the targets after
      // it keep their index.
      formats.push_back(target ? vk_format(target->format) : VK_FORMAT_UNDEFINED);
      blends.push_back(blend_state(target));
    }
  }
  const VertexBuffers buffers = vertex_buffers(d.vertex);

  // One slot per stage, declared here because the stage infos point into it until the pipeline is
  // created. The second stays unset, and nothing points at it, when there is no fragment stage.
  VkSpecializationInfo specs[2];
  std::vector<VkPipelineShaderStageCreateInfo> stages{
      stage_info(*vertex, VK_SHADER_STAGE_VERTEX_BIT, &specs[0])};
  if (fragment) stages.push_back(stage_info(*fragment, VK_SHADER_STAGE_FRAGMENT_BIT, &specs[1]));

  VkPipelineVertexInputStateCreateInfo input{
      VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  input.vertexBindingDescriptionCount = static_cast<std::uint32_t>(buffers.bindings.size());
  input.pVertexBindingDescriptions = buffers.bindings.data();
  input.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(buffers.attributes.size());
  input.pVertexAttributeDescriptions = buffers.attributes.data();
  VkPipelineInputAssemblyStateCreateInfo assembly{
      VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = kTopologies[static_cast<int>(topology)];
  VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  // The counts belong to the pipeline even though the rectangles are dynamic, so the pointers to
  // them stay null and the draw commands have to set one of each.
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{
      VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.polygonMode =
      d.primitive.polygon_mode == PolygonMode::line ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
  raster.cullMode = !d.primitive.cull_mode                  ? VK_CULL_MODE_NONE
                    : *d.primitive.cull_mode == Face::front ? VK_CULL_MODE_FRONT_BIT
                                                            : VK_CULL_MODE_BACK_BIT;
  // The flipped viewport turns the clip space's winding around.
  raster.frontFace = d.primitive.front_face == FrontFace::ccw ? VK_FRONT_FACE_COUNTER_CLOCKWISE
                                                              : VK_FRONT_FACE_CLOCKWISE;
  // Line width is not among the dynamic states below, so it has to be given here; a width other
  // than 1 would need a device feature of its own.
  raster.lineWidth = 1;
  VkPipelineMultisampleStateCreateInfo multisample{
      VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  // One sample per pixel, in keeping with make_texture, which refuses any other sample count.
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  multisample.alphaToCoverageEnable = d.multisample.alpha_to_coverage_enabled;
  VkPipelineColorBlendStateCreateInfo blend{
      VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  blend.attachmentCount = static_cast<std::uint32_t>(blends.size());
  blend.pAttachments = blends.data();
  const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                           VK_DYNAMIC_STATE_BLEND_CONSTANTS,
                                           VK_DYNAMIC_STATE_STENCIL_REFERENCE};
  VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  // Has to equal the length of dynamic_states. A state listed there is no longer taken from the
  // pipeline and has to be set in the command buffer before a draw.
  dynamic.dynamicStateCount = 4;
  dynamic.pDynamicStates = dynamic_states;
  VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
  rendering.colorAttachmentCount = static_cast<std::uint32_t>(formats.size());
  rendering.pColorAttachmentFormats = formats.data();

  VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  // The attachment formats come in through this chain instead of a render pass, which stays null.
  // The depth and stencil formats stay undefined, as depth and stencil states were refused above.
  info.pNext = &rendering;
  info.stageCount = static_cast<std::uint32_t>(stages.size());
  info.pStages = stages.data();
  info.pVertexInputState = &input;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  info.layout = layout->layout;
  auto raw = std::make_shared<PipelineRaw>();
  const VkResult result = vkCreateGraphicsPipelines(core->device, core->pipeline_cache(), 1, &info,
                                                    nullptr, &raw->pipeline);
  if (result != VK_SUCCESS) {
    return failed<VulkanRenderPipeline>(*core, ErrorFilter::internal,
                                        fmt::format("{}: VkResult {}", label, int(result)));
  }
  // Set only now, so that the failed path above never destroys a handle that was not created. From
  // here on the raw shares ownership of the device's core and of the layout.
  raw->core = core;
  raw->layout = std::move(layout);
  return std::make_shared<VulkanRenderPipeline>(std::move(raw));
}

// The same path as for render pipelines with a single stage: layout, compile, create, and the same
// split between validation and internal errors.
std::shared_ptr<gpu::ComputePipeline> make_compute_pipeline(const std::shared_ptr<Core>& core,
                                                            const ComputePipelineDescriptor& d) {
  const std::string label = d.label.empty() ? "compute pipeline" : d.label;
  std::shared_ptr<LayoutRaw> layout =
      d.layout ? layout_of(d.layout)
               : derive_layout(core, label,
                               {{d.compute.module, d.compute.entry_point, ShaderStage::compute}});
  // The last argument is the flag for point drawing, which has no meaning for a compute stage.
  auto compiled = compile(
      core, {d.compute.module, d.compute.constants, d.compute.entry_point, ShaderStage::compute},
      false);
  if (!compiled) {
    return failed<VulkanComputePipeline>(*core, ErrorFilter::validation,
                                         fmt::format("{}: {}", label, compiled.error()));
  }
  // Lives in this function because info.stage points at it until the pipeline is created.
  VkSpecializationInfo spec;
  VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
  info.stage = stage_info(*compiled, VK_SHADER_STAGE_COMPUTE_BIT, &spec);
  info.layout = layout->layout;
  auto raw = std::make_shared<PipelineRaw>();
  const VkResult result = vkCreateComputePipelines(core->device, core->pipeline_cache(), 1, &info,
                                                   nullptr, &raw->pipeline);
  if (result != VK_SUCCESS) {
    return failed<VulkanComputePipeline>(*core, ErrorFilter::internal,
                                         fmt::format("{}: VkResult {}", label, int(result)));
  }
  raw->core = core;
  raw->layout = std::move(layout);
  // The workgroup size is known from the compiled stage, which ends with this function, so it is
  // kept with the pipeline.
  raw->workgroup = compiled->workgroup;
  return std::make_shared<VulkanComputePipeline>(std::move(raw));
}

}  // namespace quarl::gpu::vulkan
