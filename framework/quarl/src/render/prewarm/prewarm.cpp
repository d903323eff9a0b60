#include "render/prewarm/prewarm.h"

#include "quarl_base/fatal.h"

namespace quarl::render::prewarm {

namespace {

// Linked in with take, which every window's GPU choice calls.
const bool kBodySet = (set_body([] { return body(); }), true);

}  // namespace

std::shared_ptr<Prewarmed> body(gpu::Settings& settings) {
  gpu_events::starting();
  // No feature is asked for, so the general layer is never forced here.
  const std::shared_ptr<gpu::Instance> instance = Gpu::instance_for({}, settings);
  auto made = Gpu::try_for(instance, nullptr, {}, false, settings);
  if (!made) return nullptr;
  auto renderer = std::make_unique<Renderer>(made->device, gpu::TextureFormat::Bgra8Unorm);
  expect_fresh(*renderer);
  return std::make_shared<Prewarmed>(Prewarmed{std::move(*made), std::move(renderer)});
}

void expect_fresh(const Renderer& renderer) {
  if (renderer.surface_pipeline() != nullptr)
    quarl::fatal("a new renderer has no native surface renderer");
}

std::shared_ptr<Prewarmed> take() {
  (void)kBodySet;
  return GLOBAL.take();
}

}  // namespace quarl::render::prewarm
