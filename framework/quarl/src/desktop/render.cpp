#include "desktop/render.h"

#include <memory>

#include "desktop/composite.h"
#include "desktop/window.h"
#include "quarl_motion/scene/scene.h"
#include "render/gpu/choice.h"
#include "render/renderer.h"
#include "runtime/paint/paint_helpers.h"
#include "runtime/runtime.h"
#include "runtime/types.h"
#include "text/text_system.h"

namespace quarl::desktop::window {
namespace {

void render(runtime::Runtime& rt, std::shared_ptr<render::Renderer>& renderer,
            const render::Gpu& gpu, const composite::Slot& slot, std::uint32_t width,
            std::uint32_t height) {
  // A runtime that blends in sRGB writes encoded values itself: the slot's plain view.
  const gpu::TextureFormat format =
      rt.srgb_blend ? gpu::TextureFormat::Rgba8Unorm : gpu::TextureFormat::Rgba8UnormSrgb;
  const std::shared_ptr<gpu::TextureView>& target =
      rt.srgb_blend ? slot.render_view : slot.sample_view;
  if (!renderer)
    renderer = std::make_shared<render::Renderer>(gpu.device, format);
  else
    renderer->set_format(*gpu.device, format);
  renderer->upload_images(gpu.device, gpu.queue, rt.images.pages());
  renderer->prepare_surfaces(gpu.device, gpu.queue, rt.surface_draws, width, height);
  renderer->prepare(gpu.device, gpu.queue, rt.text->glyph_atlas(), rt.instances, width, height);
  std::shared_ptr<gpu::CommandEncoder> encoder = gpu.device->create_command_encoder();
  renderer->draw(*encoder, target, format, clear_color(rt));
  renderer->submit(*gpu.queue, *encoder);
}

}  // namespace

void install_renderer() { install_render(&render); }

std::array<float, 4> clear_color(const runtime::Runtime& rt) {
  std::optional<color::Color> fill;
  if (const std::optional<std::uint32_t> root = rt.window_focus_root();
      root && *root < rt.nodes.size()) {
    const runtime::types::Node& node = rt.nodes[*root];
    fill = rt.color(node.id, quarl_motion::scene::kFill, 5, node.paint.fill_color);
  }
  const render::Vec4 c = runtime::paint_helpers::clear_color(rt.transparent, fill, rt.srgb_blend);
  return {c.x, c.y, c.z, c.w};
}

}  // namespace quarl::desktop::window
