/*
 * Draws a desktop of windows with shadows over a backdrop on the GPU. Composite makes what all
 * windows share once: the bind group layout, sampler, pipelines and backdrop texture. Each Slot
 * then adds one window's uniform block, texture and two shadow masks, bound through
 * Composite::group, so any slot works with any of the pipelines. draw() records the mask passes
 * first and then a single pass over the output; a slot's block and window texture need their
 * contents by the time those commands run.
 */
#include "headless/desktop/composite.h"

#include <cmath>

#include "headless/desktop/backdrop.h"
#include "quarl_base/fatal.h"
#include "render/renderer.h"
#include "tooling/args/args.h"

namespace quarl::desktop::composite {

namespace {

using gpu::TextureFormat;

// Expects fragment colours already multiplied by their alpha: black at alpha 0.25 leaves 75% of
// what lies below.
constexpr gpu::BlendComponent kOver{gpu::BlendFactor::one, gpu::BlendFactor::one_minus_src_alpha,
                                    gpu::BlendOperation::add};

// No vertex buffers are described here or bound when drawing, so the vertex entry points must
// place their vertices themselves.
std::shared_ptr<gpu::RenderPipeline> make(gpu::Device& device,
                                          const std::shared_ptr<gpu::PipelineLayout>& layout,
                                          const std::shared_ptr<gpu::ShaderModule>& module,
                                          const char* vertex, const char* fragment,
                                          TextureFormat format, bool over) {
  gpu::RenderPipelineDescriptor d;
  d.label = fragment;
  d.layout = layout;
  d.vertex.module = module;
  d.vertex.entry_point = vertex;
  gpu::FragmentState f;
  f.module = module;
  f.entry_point = fragment;
  gpu::ColorTargetState target{.format = format};
  // Set for the window and shadow pipelines, which draw on top of what the output already holds.
  if (over) target.blend = gpu::BlendState{kOver, kOver};
  f.targets.push_back(target);
  d.fragment = std::move(f);
  return device.create_render_pipeline(d);
}

std::unique_ptr<gpu::RenderPass> begin(gpu::CommandEncoder& encoder,
                                       const std::shared_ptr<gpu::TextureView>& view,
                                       const gpu::Color& clear) {
  gpu::RenderPassDescriptor d;
  d.label = "desktop";
  d.color_attachments.push_back(gpu::RenderPassColorAttachment{.view = view, .clear_value = clear});
  return encoder.begin_render_pass(d);
}

// One full-target triangle into a mask.
void pass(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::TextureView>& view,
          const std::shared_ptr<gpu::RenderPipeline>& pipeline,
          const std::shared_ptr<gpu::BindGroup>& group) {
  auto p = begin(encoder, view, {0, 0, 0, 0});
  p->set_pipeline(pipeline);
  p->set_bind_group(0, group);
  p->draw(3, 1, 0, 0);
}

}  // namespace

Composite::Composite(const std::shared_ptr<gpu::Device>& device, const std::string& path,
                     std::uint32_t width, std::uint32_t height) {
  // Loaded before any GPU object is made. After the check below, the image is exactly width x
  // height, which the upload relies on.
  auto image = backdrop::load(path, width, height);
  if (!image) tooling::args::die(image.error());
  gpu::Device& d = *device;
  const auto fragment = gpu::shader_stage::fragment;
  // All pipelines use this one layout, so a group must fill all three bindings even where a shader
  // reads fewer. The block is visible to the vertex stage as well.
  layout_ = d.create_bind_group_layout(
      {.label = "desktop",
       .entries = {{.binding = 0,
                    .visibility = gpu::shader_stage::vertex | fragment,
                    .type = gpu::BufferBindingLayout{}},
                   {.binding = 1, .visibility = fragment, .type = gpu::TextureBindingLayout{}},
                   {.binding = 2, .visibility = fragment, .type = gpu::SamplerBindingLayout{}}}});
  sampler_ = d.create_sampler({.label = "desktop shadow",
                               .mag_filter = gpu::FilterMode::linear,
                               .min_filter = gpu::FilterMode::linear,
                               .mipmap_filter = gpu::FilterMode::nearest,
                               .lod_min_clamp = 0,
                               .lod_max_clamp = 32});
  auto module = d.create_shader_module(
      {.label = "desktop",
       .source = {.kind = gpu::ShaderSource::Kind::glsl,
                  .text = std::string(render::shader_source("desktop.glsl"))}});
  auto layout = d.create_pipeline_layout({.label = "desktop", .bind_group_layouts = {layout_}});
  // `out` must match the format of the view passed to draw(). Because it is sRGB, the hardware
  // encodes on write and blends windows and shadows in linear light.
  const TextureFormat out = TextureFormat::Rgba8UnormSrgb, mask = TextureFormat::R16Float;
  blur_x_ = make(d, layout, module, "vs_full", "fs_blur_x", mask, false);
  blur_y_ = make(d, layout, module, "vs_full", "fs_blur_y", mask, false);
  backdrop_pipeline_ = make(d, layout, module, "vs_full", "fs_backdrop", out, false);
  window_ = make(d, layout, module, "vs_window", "fs_window", out, true);
  shadow_ = make(d, layout, module, "vs_shadow", "fs_shadow", out, true);
  mask_ = make(d, layout, module, "vs_full", "fs_mask", mask, false);

  // A texture needs at least one texel per side, so an empty desktop gets a 1x1 texture and the
  // upload is skipped.
  const std::uint32_t w = std::max(width, 1u), h = std::max(height, 1u);
  backdrop_ = d.create_texture(
      {.label = "desktop backdrop",
       .size = {w, h, 1},
       .format = out,
       .usage = gpu::texture_usage::copy_dst | gpu::texture_usage::texture_binding});
  if (width > 0 && height > 0) {
    device->queue()->write_texture({.texture = backdrop_}, std::as_bytes(std::span(image->rgba)),
                                   {.bytes_per_row = 4 * width, .rows_per_image = height},
                                   {width, height, 1});
  }
  backdrop_view_ = backdrop_->create_view({});
  // Never written: the backdrop passes do not read it.
  auto unread = d.create_buffer(
      {.label = "desktop backdrop", .size = 64, .usage = gpu::buffer_usage::uniform});
  // The layout still demands a buffer in binding 0; the 64 bytes match the size of WindowBlock.
  backdrop_group_ = group(d, unread, backdrop_view_);
}

std::shared_ptr<gpu::BindGroup> Composite::group(
    gpu::Device& device, const std::shared_ptr<gpu::Buffer>& uniforms,
    const std::shared_ptr<gpu::TextureView>& view) const {
  return device.create_bind_group(
      {.label = "desktop",
       .layout = layout_,
       .entries = {{.binding = 0, .resource = gpu::BufferBinding{uniforms}},
                   {.binding = 1, .resource = view},
                   {.binding = 2, .resource = sampler_}}});
}

Slot::Slot(gpu::Device& device, const Composite& composite, std::uint32_t width,
           std::uint32_t height, float scale) {
  // `g` is the margin in mask texels, and one texel stands for 4 pixels. At scale 2 it is ceil(21)
  // = 21, so shadow_pad is 84 pixels.
  const auto g = static_cast<std::uint32_t>(std::ceil(10.5 * static_cast<double>(scale)));
  shadow_pad = 4 * g;
  size = {width, height};
  // A quarter of the window, rounded up, plus the margin on both sides: 801x600 at scale 2 gives
  // 201 + 42 = 243 by 150 + 42 = 192.
  mask_size = {(width + 3) / 4 + 2 * g, (height + 3) / 4 + 2 * g};
  // Made before the groups below, since each of them binds it.
  uniforms =
      device.create_buffer({.label = "desktop window",
                            .size = sizeof(WindowBlock),
                            .usage = gpu::buffer_usage::uniform | gpu::buffer_usage::copy_dst});
  for (Mask& m : masks) {
    m.texture = device.create_texture(
        {.label = "desktop shadow",
         .size = {std::max(mask_size[0], 1u), std::max(mask_size[1], 1u), 1},
         .format = gpu::TextureFormat::R16Float,
         .usage = gpu::texture_usage::texture_binding | gpu::texture_usage::render_attachment});
    m.view = m.texture->create_view({});
    // Each group reads its own mask, so it serves the passes that render into something else.
    m.group = composite.group(device, uniforms, m.view);
  }
  // Rgba8Unorm has to be listed in view_formats for render_view to be allowed; both views then
  // share the same bytes, one with sRGB conversion and one without.
  window_texture = device.create_texture({.label = "desktop window",
                                          .size = {std::max(width, 1u), std::max(height, 1u), 1},
                                          .format = gpu::TextureFormat::Rgba8UnormSrgb,
                                          .usage = gpu::texture_usage::texture_binding |
                                                   gpu::texture_usage::render_attachment |
                                                   gpu::texture_usage::copy_src,
                                          .view_formats = {gpu::TextureFormat::Rgba8Unorm}});
  sample_view = window_texture->create_view({});
  render_view = window_texture->create_view({.format = gpu::TextureFormat::Rgba8Unorm});
  window_group = composite.group(device, uniforms, sample_view);
}

void Composite::draw(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::TextureView>& output,
                     std::span<const std::pair<const Slot*, bool>> windows) const {
  // The masks are finished before the output pass begins, because an encoder can have only one
  // render pass open at a time.
  for (const auto& [slot, shadowed] : windows) {
    // Tested ahead of the shadow flag, so the second loop can use every slot without checking
    // again.
    if (!slot) quarl::fatal("desktop composite: a window without a slot");
    if (!shadowed) continue;
    // The masks alternate because a pass cannot sample the texture it renders to: the shape goes
    // into 0, the first blur reads 0 into 1, and the second reads 1 back into 0, which the shadow
    // is drawn from.
    pass(encoder, slot->masks[0].view, mask_, slot->window_group);
    pass(encoder, slot->masks[1].view, blur_x_, slot->masks[0].group);
    pass(encoder, slot->masks[0].view, blur_y_, slot->masks[1].group);
  }
  // With no windows, this pass still draws the backdrop.
  auto p = begin(encoder, output, {0, 0, 0, 1});
  p->set_pipeline(backdrop_pipeline_);
  p->set_bind_group(0, backdrop_group_);
  p->draw(3, 1, 0, 0);
  // Each shadow comes right before its own window, so it falls on the windows beneath and is
  // covered by its own window and those above.
  for (const auto& [slot, shadowed] : windows) {
    if (shadowed) {
      p->set_pipeline(shadow_);
      p->set_bind_group(0, slot->masks[0].group);
      p->draw(6, 1, 0, 0);
    }
    p->set_pipeline(window_);
    p->set_bind_group(0, slot->window_group);
    p->draw(6, 1, 0, 0);
  }
}

}  // namespace quarl::desktop::composite
