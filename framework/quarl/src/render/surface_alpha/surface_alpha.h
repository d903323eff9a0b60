// Straight alpha for surfaces whose compositor expects colour not yet multiplied by alpha: the
// frame is drawn premultiplied into a texture of the surface's format and size, and one last pass
// copies it into the surface, dividing colour by alpha.
#pragma once

#include <cstdint>
#include <memory>

#include "gpu/gpu.h"

namespace quarl::render::surface_alpha {

class AlphaSurface {
 public:
  struct Target {
    std::shared_ptr<gpu::Texture> texture;
    std::shared_ptr<gpu::TextureView> view;
    std::shared_ptr<gpu::BindGroup> group;
  };

  AlphaSurface(gpu::Device& device, gpu::TextureFormat format, std::uint32_t width,
               std::uint32_t height);

  // The intermediate texture ("premultiplied composition", at least 1 x 1), its view and its
  // bind group "alpha source".
  static Target target(gpu::Device& device, const std::shared_ptr<gpu::BindGroupLayout>& layout,
                       gpu::TextureFormat format, std::uint32_t width, std::uint32_t height);

  // Remakes the intermediate texture when the size (at least 1 x 1) changed.
  void resize(gpu::Device& device, std::uint32_t width, std::uint32_t height);
  // The pass "straight alpha" into the surface's view, cleared to transparent black first.
  void draw(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::TextureView>& surface) const;

  // What the renderer draws the frame into.
  const std::shared_ptr<gpu::TextureView>& view() const { return target_.view; }
  const std::shared_ptr<gpu::Texture>& texture() const { return target_.texture; }
  gpu::TextureFormat format() const { return format_; }

 private:
  std::shared_ptr<gpu::RenderPipeline> pipeline_;
  std::shared_ptr<gpu::BindGroupLayout> layout_;
  Target target_;
  gpu::TextureFormat format_;
};

}  // namespace quarl::render::surface_alpha
