/*
 * Holds an off-screen texture for the frame and a pipeline that draws that texture over the real
 * surface. The constructor builds what does not depend on the size (shader module, bind group
 * layout, pipeline); the texture, its view and its bind group form one `Target` that `resize`
 * swaps as a whole. The frame has to be recorded into `view()` before `draw`, which samples it.
 * After a `resize` the view must be fetched again, since an older one still belongs to the
 * replaced texture.
 */
#include "render/surface_alpha/surface_alpha.h"

#include <algorithm>
#include <string>

#include "render/renderer.h"

namespace quarl::render::surface_alpha {

AlphaSurface::AlphaSurface(gpu::Device& device, gpu::TextureFormat format, std::uint32_t width,
                           std::uint32_t height)
    : format_(format) {
  auto module = device.create_shader_module(
      {.label = "straight alpha",
       .source = {.kind = gpu::ShaderSource::Kind::glsl,
                  .text = std::string(shader_source("straight_alpha.glsl"))}});
  // Kept as a member because each later `target` call needs it: the bind group must match the
  // layout the pipeline was built with.
  layout_ = device.create_bind_group_layout({.label = "alpha source",
                                             .entries = {{.binding = 0,
                                                          .visibility = gpu::shader_stage::fragment,
                                                          .type = gpu::TextureBindingLayout{}}}});
  auto pipeline_layout =
      device.create_pipeline_layout({.label = "alpha conversion", .bind_group_layouts = {layout_}});
  gpu::RenderPipelineDescriptor d;
  d.label = "straight alpha";
  d.layout = std::move(pipeline_layout);
  d.vertex.module = module;
  d.vertex.entry_point = "vs";
  gpu::FragmentState f;
  f.module = module;
  f.entry_point = "fs";
  // The view given to `draw` must have this same format, or the pipeline does not fit the render
  // pass.
  f.targets.push_back(gpu::ColorTargetState{.format = format});
  d.fragment = std::move(f);
  pipeline_ = device.create_render_pipeline(d);
  target_ = target(device, layout_, format, width, height);
}

AlphaSurface::Target AlphaSurface::target(gpu::Device& device,
                                          const std::shared_ptr<gpu::BindGroupLayout>& layout,
                                          gpu::TextureFormat format, std::uint32_t width,
                                          std::uint32_t height) {
  Target out;
  // A side of 0, as a minimised window may report, becomes 1 because a texture cannot have an
  // empty side. The frame needs the attachment usage and the last pass the binding usage;
  // `copy_src` lets the premultiplied pixels be copied out.
  out.texture = device.create_texture({.label = "premultiplied composition",
                                       .size = {std::max(width, 1u), std::max(height, 1u), 1},
                                       .format = format,
                                       .usage = gpu::texture_usage::copy_src |
                                                gpu::texture_usage::texture_binding |
                                                gpu::texture_usage::render_attachment});
  out.view = out.texture->create_view({});
  out.group = device.create_bind_group({.label = "alpha source",
                                        .layout = layout,
                                        .entries = {{.binding = 0, .resource = out.view}}});
  return out;
}

void AlphaSurface::resize(gpu::Device& device, std::uint32_t width, std::uint32_t height) {
  const gpu::Extent3d now = target_.texture->size();
  // The same lower bound as in `target`: without it a 0 x 0 surface, whose texture is 1 x 1, would
  // look changed and be remade on each call.
  if (std::max(width, 1u) == now.width && std::max(height, 1u) == now.height) return;
  target_ = target(device, layout_, format_, width, height);
}

void AlphaSurface::draw(gpu::CommandEncoder& encoder,
                        const std::shared_ptr<gpu::TextureView>& surface) const {
  gpu::RenderPassDescriptor d;
  d.label = "straight alpha";
  d.color_attachments.push_back(
      gpu::RenderPassColorAttachment{.view = surface, .clear_value = {0, 0, 0, 0}});
  auto pass = encoder.begin_render_pass(d);
  pass->set_pipeline(pipeline_);
  pass->set_bind_group(0, target_.group, {});
  // No vertex buffer is bound, so the entry point `vs` has to place the three vertices from their
  // index alone.
  pass->draw(3, 1, 0, 0);
}

}  // namespace quarl::render::surface_alpha
