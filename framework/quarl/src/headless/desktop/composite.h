// The virtual desktop's compositor: the backdrop filling the output and over it, bottom to top,
// each window with a soft drop shadow and rounded corners. One slot per window holds its texture
// and its shadow masks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "gpu/gpu.h"

namespace quarl::desktop::composite {

// The 64-byte block each window is drawn with, in output pixels.
struct WindowBlock {
  std::array<float, 2> origin{};
  std::array<float, 2> size{};
  std::array<float, 2> out_size{};
  std::array<float, 2> shadow_offset{};
  std::array<float, 2> mask_size{};
  float radius = 0;
  float pad = 0;
  float sigma = 0;  // in mask texels
  float opacity = 0;
  std::array<float, 2> unused{};
};
static_assert(sizeof(WindowBlock) == 64);

class Composite;

struct Mask {
  std::shared_ptr<gpu::Texture> texture;
  std::shared_ptr<gpu::TextureView> view;
  std::shared_ptr<gpu::BindGroup> group;
};

class Slot {
 public:
  Slot(gpu::Device& device, const Composite& composite, std::uint32_t width, std::uint32_t height,
       float scale);

  std::shared_ptr<gpu::BindGroup> window_group;
  std::array<std::uint32_t, 2> size{};
  std::array<std::uint32_t, 2> mask_size{};
  std::shared_ptr<gpu::Buffer> uniforms;  // the window's block, written by the runner
  std::array<Mask, 2> masks;
  std::shared_ptr<gpu::TextureView> sample_view;  // sRGB: what the compositor reads
  std::shared_ptr<gpu::TextureView> render_view;  // Rgba8Unorm, for windows that blend encoded
  std::shared_ptr<gpu::Texture> window_texture;
  std::uint32_t shadow_pad = 0;
};

class Composite {
 public:
  // The backdrop at `path` fitted to width x height; a backdrop that cannot be used ends the
  // program with its text and status 2.
  Composite(const std::shared_ptr<gpu::Device>& device, const std::string& path,
            std::uint32_t width, std::uint32_t height);

  // `windows` bottom to top: each window's slot and whether it casts a shadow.
  void draw(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::TextureView>& output,
            std::span<const std::pair<const Slot*, bool>> windows) const;

  // A bind group of the layout: (uniforms, view, the shadow sampler).
  std::shared_ptr<gpu::BindGroup> group(gpu::Device& device,
                                        const std::shared_ptr<gpu::Buffer>& uniforms,
                                        const std::shared_ptr<gpu::TextureView>& view) const;
  const std::shared_ptr<gpu::Texture>& backdrop() const { return backdrop_; }

 private:
  std::shared_ptr<gpu::RenderPipeline> blur_x_;
  std::shared_ptr<gpu::RenderPipeline> blur_y_;
  std::shared_ptr<gpu::BindGroupLayout> layout_;
  std::shared_ptr<gpu::Sampler> sampler_;
  std::shared_ptr<gpu::BindGroup> backdrop_group_;
  std::shared_ptr<gpu::RenderPipeline> backdrop_pipeline_;
  std::shared_ptr<gpu::RenderPipeline> window_;
  std::shared_ptr<gpu::RenderPipeline> shadow_;
  std::shared_ptr<gpu::RenderPipeline> mask_;
  std::shared_ptr<gpu::Texture> backdrop_;
  std::shared_ptr<gpu::TextureView> backdrop_view_;
};

}  // namespace quarl::desktop::composite
