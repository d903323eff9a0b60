/*
 * Draws one window's runtime into its compositor slot, recording a single command encoder per call
 * and submitting it before returning. The function is handed on as a plain pointer through
 * install_render, and the renderer belongs to the caller: the first call makes it and later calls
 * reuse it.
 */
#include "headless/desktop/render.h"

#include <memory>

#include "app/drawer.h"
#include "headless/desktop/composite.h"
#include "headless/desktop/window.h"
#include "native_surface/surface.h"
#include "pixels/image_atlas.h"
#include "quarl_motion/scene/scene.h"
#include "render/gpu/choice.h"
#include "render/renderer.h"
#include "runtime/runtime.h"
#include "text/text_system.h"

namespace quarl::desktop::window {
namespace {

void render(runtime::Runtime& rt, std::shared_ptr<render::Renderer>& renderer,
            const render::Gpu& gpu, const composite::Slot& slot, std::uint32_t width,
            std::uint32_t height, app::Drawer* drawer, FrameTime time) {
  // A runtime that blends in sRGB writes encoded values itself: the slot's plain view.
  const gpu::TextureFormat format =
      rt.drawn().srgb_blend ? gpu::TextureFormat::Rgba8Unorm : gpu::TextureFormat::Rgba8UnormSrgb;
  const std::shared_ptr<gpu::TextureView>& target =
      rt.drawn().srgb_blend ? slot.render_view : slot.sample_view;
  // The runtime's blend mode decides the format and may differ from the last call's, so an
  // existing renderer is given the format again each time to keep it matched to the view picked
  // above.
  if (!renderer)
    renderer = std::make_shared<render::Renderer>(gpu.device, format);
  else
    renderer->set_format(*gpu.device, format);
  renderer->upload_images(gpu.device, gpu.queue, rt.drawn().image_pages);
  renderer->prepare_surfaces(gpu.device, gpu.queue, rt.drawn().surface_draws, width, height);
  std::shared_ptr<gpu::CommandEncoder> encoder = gpu.device->create_command_encoder();
  // A drawer takes over the glyph and instance work as well, so it receives the renderer and the
  // runtime; images and surfaces are uploaded for both branches.
  if (drawer) {
    drawer->draw({gpu.device,
                  gpu.queue,
                  *encoder,
                  target,
                  format,
                  {width, height},
                  time.step,
                  time.cpu_ms,
                  rt,
                  *renderer});
  } else {
    renderer->prepare(gpu.device, gpu.queue, rt.text().glyph_atlas(), rt.drawn().instances, width,
                      height);
    renderer->draw(*encoder, target, format, rt.drawn().clear_color);
  }
  renderer->submit(*gpu.queue, *encoder);
}

}  // namespace

void install_renderer() { install_render(&render); }

}  // namespace quarl::desktop::window
