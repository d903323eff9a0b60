// The Gaussian blur of an isolated group's texture, in place after its records are drawn: two
// separable passes at full resolution, or, for larger radii, an exact area reduction, the two
// passes on the reduced copy and a bilinear expansion back.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gpu/gpu.h"
#include "quarl_staging/staging.h"

namespace quarl::render::layer_blur {

inline constexpr std::size_t kMaxTaps = 128;

// One pass's uniform block as the blur shader reads it.
struct Block {
  std::array<float, 4> config{};                      // used source extent, pass code, tap count
  std::array<float, 4> mapping{};                     // target position to source position
  std::array<std::array<float, 4>, kMaxTaps> taps{};  // offset, weight
};
static_assert(sizeof(Block) == 2080);

struct Tap {
  float offset = 0;
  float weight = 0;
};

// The taps of one axis for σ in the pass's texel units after a reduction by the axis ratio `g`;
// every tap after the first stands for a pair of texels sampled between them.
std::vector<Tap> taps(float sigma, float g);

// The reduction factor for a clamped σ: σ / 3 within 1..8.
float reduction(float sigma);

// The blocks of the 2 or 4 passes for a used extent and σ (already clamped).
std::vector<Block> blocks(std::array<float, 2> extent, float sigma);

// Pipelines of one of the framework's shader files, labelled as its module, over one input
// group: the vertex entry "vs" draws a full-screen triangle, a fragment entry writes one
// Rgba16Float target unblended.
struct WorkPipelines {
  WorkPipelines(gpu::Device& device, std::string_view file, std::string_view label,
                std::string_view layout_label, std::shared_ptr<gpu::BindGroupLayout> inputs);
  std::shared_ptr<gpu::RenderPipeline> make(
      gpu::Device& device, std::string_view entry,
      std::vector<std::pair<std::string, double>> constants = {}) const;

  std::string label;
  std::shared_ptr<gpu::ShaderModule> module;
  std::shared_ptr<gpu::PipelineLayout> layout;
};

class Pipeline;

// One blurred layer target's work textures and pass uniforms.
class Scratch {
 public:
  struct Reduced {
    std::shared_ptr<gpu::Texture> texture;
    std::shared_ptr<gpu::TextureView> view;
    std::shared_ptr<gpu::BindGroup> group;
  };

  // Sets up the passes for this extent, flag and σ; true exactly when it made the reduced work
  // texture. Unchanged values write nothing.
  bool prepare(gpu::Device& device, const Pipeline& pipeline, quarl_staging::Staging& staging,
               std::array<float, 2> extent, bool plus_lighter, float sigma);
  // After lost uploads: the next prepare writes every block again.
  void forget();
  bool reduces() const { return reduced_extent != extent; }
  // 8 bytes per texel of its work textures.
  std::uint64_t cost() const;

  std::array<std::shared_ptr<gpu::BindGroup>, 4> pass_bind_groups;
  std::array<std::shared_ptr<gpu::Buffer>, 4> pass_uniforms;
  std::optional<Reduced> reduced;
  std::array<float, 2> extent{};
  std::array<float, 2> reduced_extent{};
  std::shared_ptr<gpu::Texture> scratch_texture;
  std::shared_ptr<gpu::TextureView> scratch_view;
  float sigma = 0;
  bool plus_lighter = false;
};

// The renderer's shared blur objects: five pipelines by (MODE, ADDITIVE), their layout and the
// linear clamp sampler.
class Pipeline {
 public:
  explicit Pipeline(gpu::Device& device);

  Scratch scratch(gpu::Device& device, const std::shared_ptr<gpu::Texture>& layer) const;
  // Records the scratch's passes over the layer's texture.
  void encode(gpu::CommandEncoder& encoder, const Scratch& scratch,
              const std::shared_ptr<gpu::TextureView>& layer) const;

  const std::shared_ptr<gpu::BindGroupLayout>& layout() const { return layout_; }
  const std::shared_ptr<gpu::Sampler>& sampler() const { return sampler_; }

 private:
  std::array<std::shared_ptr<gpu::RenderPipeline>, 5> pipelines_;
  std::shared_ptr<gpu::BindGroupLayout> layout_;
  std::shared_ptr<gpu::Sampler> sampler_;
};

}  // namespace quarl::render::layer_blur
