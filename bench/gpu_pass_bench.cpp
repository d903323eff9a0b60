// A render pass from encoder creation to retirement through the Vulkan backend, against a raw
// Vulkan loop doing the same work in the same run: an empty pass, and 1,000 instanced quads.
// Both clear a 40 x 25 target, put the same barriers around the pass and wait on a timeline.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "gpu/vulkan/builtin.h"
#include "gpu/vulkan/vulkan.h"
#include "quarl_base/blake3.h"

namespace {

using namespace quarl::gpu;

// Times one frame at a time through two implementations that must stay in step: Ours goes through
// the framework, Raw calls Vulkan directly. Each frame records one pass, submits it and blocks
// until the GPU has finished, so a sample covers recording, submission and execution, and frames
// never overlap. Both sides start from the text source() returns: Ours hands it to a shader
// module, Raw uses it to look up baked words. The two objects live in function-local statics, so
// device and pipeline setup falls outside the timed loops and their state carries over between
// runs.
constexpr std::uint32_t kWidth = 40, kHeight = 25;

std::string_view source() {
  for (const auto& s : vulkan::builtin::kSources) {
    if (s.name == "draw.glsl") return s.text;
  }
  std::fputs("no baked draw.glsl\n", stderr);
  std::abort();
}

// Any result but VK_SUCCESS aborts, including non-error codes such as VK_INCOMPLETE and
// VK_TIMEOUT, so a caller that accepts one of those has to filter it out first.
void check(VkResult result) {
  if (result != VK_SUCCESS) {
    std::fprintf(stderr, "VkResult %d\n", int(result));
    std::abort();
  }
}

// The framework's side: a device, a target and the quads pipeline.
struct Ours {
  std::shared_ptr<Device> device;
  std::shared_ptr<TextureView> view;
  std::shared_ptr<RenderPipeline> pipeline;

  Ours() {
    std::string error;
    auto adapter = vulkan::create_instance()->request_adapter({}, &error);
    if (!adapter) std::abort();
    device = adapter->request_device({});
    auto texture = device->create_texture(
        {.size = {kWidth, kHeight, 1},
         .format = TextureFormat::Rgba8Unorm,
         .usage = texture_usage::render_attachment | texture_usage::copy_src});
    view = texture->create_view({});
    auto module = device->create_shader_module({"draw", {.text = std::string(source())}});
    RenderPipelineDescriptor d;
    // One module serves both stages and the entry point names pick the code; Raw looks up the same
    // two names, "quads" and "varying".
    d.vertex.module = module;
    d.vertex.entry_point = "quads";
    // Four strip vertices make two triangles, so each instance of the draw is one quad.
    d.primitive.topology = PrimitiveTopology::triangle_strip;
    d.fragment = FragmentState{{.module = module, .entry_point = "varying"},
                               {ColorTargetState{.format = TextureFormat::Rgba8Unorm}}};
    pipeline = device->create_render_pipeline(d);
  }

  void frame(std::uint32_t quads) {
    auto encoder = device->create_command_encoder();
    {
      // The block ends the life of pass before finish() is called on the encoder; there is no
      // explicit end call.
      RenderPassDescriptor d;
      // Only the view is set; load, clear and store settings are the descriptor's defaults and
      // have to match the clear and store Raw spells out.
      d.color_attachments.push_back(RenderPassColorAttachment{.view = view});
      auto pass = encoder->begin_render_pass(d);
      if (quads) {
        pass->set_pipeline(pipeline);
        // The same four numbers as Raw's vkCmdDraw; change both together or the two sides no
        // longer do equal work.
        pass->draw(4, quads, 0, 5);
      }
    }
    const std::uint64_t index = device->queue()->submit({encoder->finish()});
    // Waits for this very submission, as Raw does on its timeline, so the next frame starts with
    // no work of this one in flight.
    device->poll({.wait = true, .index = index});
  }
};

// Finds the compiled words by a key made from the digest of the shader text, the stage and the
// entry name. Hashing source() ties them to the same text Ours uses. A miss aborts, since there is
// no compiler here to fall back on.
std::span<const std::uint32_t> baked(ShaderStage stage, std::string_view entry) {
  const auto digest = quarl::blake3(std::as_bytes(std::span(source())));
  auto words = vulkan::builtin::find(vulkan::builtin::key(digest, stage, entry, false, {}));
  if (!words) std::abort();
  return *words;
}

// The same work written straight on Vulkan 1.3.
struct Raw {
  VkInstance instance = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkSemaphore timeline = VK_NULL_HANDLE;
  VkCommandPool pool = VK_NULL_HANDLE;
  // Allocated from pool and reused by every frame; it is freed along with the pool, so the
  // destructor doesn't mention it.
  VkCommandBuffer cb = VK_NULL_HANDLE;
  // Last value the timeline was told to signal. Zero also means no frame has run yet, which
  // frame() uses to choose the image's old layout.
  std::uint64_t value = 0;

  Raw() {
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    // Dynamic rendering, synchronization2 and timeline semaphores are core in 1.3, so no extension
    // has to be enabled; the feature bits below still do.
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo instance_info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    instance_info.pApplicationInfo = &app;
    check(vkCreateInstance(&instance_info, nullptr, &instance));
    // Room for one device only, so the first one listed is taken. With several present the call
    // fills the slot and returns VK_INCOMPLETE, which is let through before check() would abort on
    // it.
    std::uint32_t count = 1;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    const VkResult listed = vkEnumeratePhysicalDevices(instance, &count, &physical);
    if (listed != VK_SUCCESS && listed != VK_INCOMPLETE) check(listed);
    std::uint32_t families = 0;
    // First call gets the count, the second fills the array sized from it.
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, nullptr);
    std::vector<VkQueueFamilyProperties> props(families);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, props.data());
    std::uint32_t family = 0;
    while (!(props[family].queueFlags & VK_QUEUE_GRAPHICS_BIT)) ++family;
    const float priority = 1;
    VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue_info.queueFamilyIndex = family;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    v13.dynamicRendering = VK_TRUE;
    v13.synchronization2 = VK_TRUE;
    VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    v12.timelineSemaphore = VK_TRUE;
    // The chain runs device_info, v12, v13. Dropping a link would leave its features disabled, and
    // frame() depends on all three.
    v12.pNext = &v13;
    VkDeviceCreateInfo device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    device_info.pNext = &v12;
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue_info;
    check(vkCreateDevice(physical, &device_info, nullptr, &device));
    vkGetDeviceQueue(device, family, 0, &queue);

    // Fields left at zero matter too: optimal tiling, exclusive sharing and an undefined initial
    // layout, which is why the first barrier must start from VK_IMAGE_LAYOUT_UNDEFINED.
    VkImageCreateInfo image_info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    image_info.imageType = VK_IMAGE_TYPE_2D;
    image_info.format = VK_FORMAT_R8G8B8A8_UNORM;
    image_info.extent = {kWidth, kHeight, 1};
    image_info.mipLevels = 1;
    image_info.arrayLayers = 1;
    image_info.samples = VK_SAMPLE_COUNT_1_BIT;
    image_info.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    check(vkCreateImage(device, &image_info, nullptr, &image));
    VkMemoryRequirements needs;
    vkGetImageMemoryRequirements(device, image, &needs);
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    // The driver's size is used because it may exceed the 40 * 25 * 4 = 4000 bytes of pixels. The
    // type index starts at zero and climbs to the first set bit: memoryTypeBits of 12 (binary
    // 1100) gives index 2. Nothing maps this memory, so its property flags aren't consulted.
    alloc.allocationSize = needs.size;
    while (!(needs.memoryTypeBits & (1u << alloc.memoryTypeIndex))) ++alloc.memoryTypeIndex;
    check(vkAllocateMemory(device, &alloc, nullptr, &memory));
    // Must come before the view is created, as Vulkan wants memory bound to the image by then.
    check(vkBindImageMemory(device, image, memory, 0));
    VkImageViewCreateInfo view_info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view_info.image = image;
    view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view_info.format = image_info.format;
    view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    check(vkCreateImageView(device, &view_info, nullptr, &view));

    make_pipeline(image_info.format);

    // The initial value stays zero, matching the value field, so the first frame can signal 1.
    VkSemaphoreTypeCreateInfo type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
    type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
    VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    semaphore.pNext = &type;
    check(vkCreateSemaphore(device, &semaphore, nullptr, &timeline));
    VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // No per-buffer reset flag is given, so cb can only be made recordable again by resetting the
    // whole pool, as frame() does at its end.
    pool_info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pool_info.queueFamilyIndex = family;
    check(vkCreateCommandPool(device, &pool_info, nullptr, &pool));
    VkCommandBufferAllocateInfo cb_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    cb_info.commandPool = pool;
    cb_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cb_info.commandBufferCount = 1;
    check(vkAllocateCommandBuffers(device, &cb_info, &cb));
  }

  // Wraps SPIR-V words in a module; codeSize is in bytes, four per word. The caller owns the
  // result and destroys it.
  VkShaderModule module(std::span<const std::uint32_t> words) {
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = words.size_bytes();
    info.pCode = words.data();
    VkShaderModule out;
    check(vkCreateShaderModule(device, &info, nullptr, &out));
    return out;
  }

  // Fills layout and pipeline. It needs device to exist already, and format must be that of the
  // view frame() renders to.
  void make_pipeline(VkFormat format) {
    // The layout has no descriptor sets, just 16 bytes of push constants visible to all graphics
    // stages.
    VkPushConstantRange range{VK_SHADER_STAGE_ALL_GRAPHICS, 0, 16};
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.pushConstantRangeCount = 1;
    layout_info.pPushConstantRanges = &range;
    check(vkCreatePipelineLayout(device, &layout_info, nullptr, &layout));
    VkShaderModule vs = module(baked(ShaderStage::vertex, "quads"));
    VkShaderModule fs = module(baked(ShaderStage::fragment, "varying"));
    VkPipelineShaderStageCreateInfo stages[2]{
        {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
        {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vs;
    // The entry name was used up in the lookup: each baked blob is entered through "main",
    // whatever it is called in the source.
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fs;
    stages[1].pName = "main";
    // Left empty: no vertex buffers are bound, so the shader has only its built-in inputs, such as
    // the vertex and instance index, to build the quads from.
    VkPipelineVertexInputStateCreateInfo vertex{
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipelineInputAssemblyStateCreateInfo assembly{
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    VkPipelineViewportStateCreateInfo viewport{
        VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    // The counts are required even though the rectangles themselves are dynamic and left null
    // here.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{
        VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // With culling off, the winding doesn't matter, so the flipped viewport in frame() can't make
    // quads vanish.
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1;
    VkPipelineMultisampleStateCreateInfo multisample{
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    // Zeroed, so blending is off. The write mask has to be set by hand, as a zero mask would write
    // no channel.
    VkPipelineColorBlendAttachmentState attachment{};
    attachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                                VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo blend{
        VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = 1;
    blend.pAttachments = &attachment;
    // Making these dynamic obliges frame() to set both before it draws.
    const VkDynamicState states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = states;
    // Stands in for a render pass object: with dynamic rendering the attachment format reaches the
    // pipeline through pNext.
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachmentFormats = &format;
    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.pNext = &rendering;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertex;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = layout;
    check(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline));
    // Modules are needed only while the pipeline is being created, so both can go now.
    vkDestroyShaderModule(device, vs, nullptr);
    vkDestroyShaderModule(device, fs, nullptr);
  }

  // Waits for the device to go idle, then destroys users before what they use: view, image, then
  // memory, with the device and the instance last.
  ~Raw() {
    vkDeviceWaitIdle(device);
    vkDestroyCommandPool(device, pool, nullptr);
    vkDestroySemaphore(device, timeline, nullptr);
    vkDestroyPipeline(device, pipeline, nullptr);
    vkDestroyPipelineLayout(device, layout, nullptr);
    vkDestroyImageView(device, view, nullptr);
    vkDestroyImage(device, image, nullptr);
    vkFreeMemory(device, memory, nullptr);
    vkDestroyDevice(device, nullptr);
    vkDestroyInstance(instance, nullptr);
  }

  // Moves the image from the given layout to GENERAL and makes earlier writes visible to later
  // reads and writes in any stage. Starting from UNDEFINED lets the old contents be discarded.
  void barrier(VkImageLayout from) {
    VkImageMemoryBarrier2 b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.oldLayout = from;
    b.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkDependencyInfo info{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    info.imageMemoryBarrierCount = 1;
    info.pImageMemoryBarriers = &b;
    vkCmdPipelineBarrier2(cb, &info);
  }

  // Records, submits, waits and resets, in that order. On return cb is back in its initial state,
  // which the next vkBeginCommandBuffer relies on.
  void frame(std::uint32_t quads) {
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    check(vkBeginCommandBuffer(cb, &begin));
    // value is raised only at submission, so it is zero here in the first frame alone; from then
    // on the image stays in GENERAL.
    barrier(value == 0 ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_GENERAL);
    VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    color.imageView = view;
    color.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    // clearValue is left zeroed, so the target clears to transparent black.
    color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {kWidth, kHeight}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &color;
    vkCmdBeginRendering(cb, &rendering);
    if (quads) {
      vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
      // The negative height flips y: clip y of -1 lands on row 25, the bottom edge, and +1 on row
      // 0, the top.
      const VkViewport viewport{0, float(kHeight), float(kWidth), -float(kHeight), 0, 1};
      vkCmdSetViewport(cb, 0, 1, &viewport);
      const VkRect2D scissor{{0, 0}, {kWidth, kHeight}};
      vkCmdSetScissor(cb, 0, 1, &scissor);
      // First instance is 5, so with 1,000 quads the shader sees instance indexes 5 to 1004.
      vkCmdDraw(cb, 4, quads, 0, 5);
    }
    vkCmdEndRendering(cb);
    // Same layout on both sides: this one is purely a memory dependency, so that later work sees
    // the pass's writes.
    barrier(VK_IMAGE_LAYOUT_GENERAL);
    check(vkEndCommandBuffer(cb));
    VkCommandBufferSubmitInfo buffer{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
    buffer.commandBuffer = cb;
    VkSemaphoreSubmitInfo signal{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
    signal.semaphore = timeline;
    // Timeline values must rise with each signal. The wait below reads this same field, so it
    // waits for exactly this submission.
    signal.value = ++value;
    signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
    submit.commandBufferInfoCount = 1;
    submit.pCommandBufferInfos = &buffer;
    submit.signalSemaphoreInfoCount = 1;
    submit.pSignalSemaphoreInfos = &signal;
    check(vkQueueSubmit2(queue, 1, &submit, VK_NULL_HANDLE));
    VkSemaphoreWaitInfo wait{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
    wait.semaphoreCount = 1;
    wait.pSemaphores = &timeline;
    wait.pValues = &value;
    // With the longest possible timeout the wait won't come back as VK_TIMEOUT, which check()
    // would treat as fatal.
    check(vkWaitSemaphores(device, &wait, std::numeric_limits<std::uint64_t>::max()));
    // Legal only because the wait has shown cb is no longer pending. Flags of zero let the pool
    // keep its memory for the next frame.
    check(vkResetCommandPool(device, pool, 0));
  }
};

// Built on the first call and shared by both arguments and every rerun the benchmark library
// makes.
Ours& ours() {
  static Ours kept;
  return kept;
}

// Kept for the whole process, so the timeline value and the image layout go on from one run to the
// next.
Raw& raw() {
  static Raw kept;
  return kept;
}

void BM_PassOurs(benchmark::State& state) {
  const auto quads = static_cast<std::uint32_t>(state.range(0));
  Ours& o = ours();
  for (auto _ : state) o.frame(quads);
}

void BM_PassRawVulkan(benchmark::State& state) {
  const auto quads = static_cast<std::uint32_t>(state.range(0));
  Raw& r = raw();
  for (auto _ : state) r.frame(quads);
}

// Real time is what counts, as the thread spends much of a frame blocked on the GPU, which CPU
// time would leave out. Argument 0 is the empty pass, 1000 the quads.
BENCHMARK(BM_PassRawVulkan)->Arg(0)->Arg(1000)->UseRealTime();
BENCHMARK(BM_PassOurs)->Arg(0)->Arg(1000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
