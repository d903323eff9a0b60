// The frame's layer plan: one layer per isolated group of the draw list, an offscreen target for
// each that needs one, and the retained textures of cached layers kept across frames.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "gpu/gpu.h"
#include "quarl_base/geometry.h"
#include "render/layer_blur/layer_blur.h"

namespace quarl::render::layers {

inline constexpr std::uint64_t kRetainedBudget = 67108864;
inline constexpr gpu::TextureFormat kFormat = gpu::TextureFormat::Rgba16Float;

struct Layer {
  std::optional<std::uint64_t> parent;
  std::uint64_t cached = 0;
  // Cache key and signature of a cached layer.
  std::array<std::uint64_t, 2> identity{};
  std::uint32_t turned = 0;
  float angle = 0;
  std::array<float, 2> pivot{};
  // What the layer draws, as the walk finds it; then its origin and size, once planned.
  quarl::Edges extent{};
  quarl::Rect bounds{};
  // The extent's whole device pixels, grown by the blur and cut to the clips and the window.
  quarl::Edges pixels{};
  quarl::Edges clip{};
  quarl::Edges inherited_clip{};
  std::array<std::uint32_t, 4> fade{};
  // In turned space only: the part of the layer's upright plane that can reach the window.
  quarl::Edges visible{};
  // The begin record's round hole: centre, clear radius, whole radius.
  std::array<float, 4> hole{};
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  float opacity = 0;
  float blur = 0;
  float margin = 0;
  std::uint8_t plus_lighter = 0;
  std::uint8_t needs_draw = 1;
  std::uint8_t turned_space = 0;
};

// Bind groups that draw with a target's own projection: one per image page (glyph page 0 beside
// it) and one per further glyph page.
struct PageBindGroups {
  std::vector<std::shared_ptr<gpu::BindGroup>> images;
  std::vector<std::shared_ptr<gpu::BindGroup>> glyphs;
};

struct Target {
  // The serial of the target this one is composited into; none for the window.
  std::optional<std::uint64_t> destination;
  std::uint64_t cached = 0;
  std::uint64_t cache_key = 0;
  PageBindGroups page_bind_groups;
  std::shared_ptr<gpu::Texture> texture;
  std::shared_ptr<gpu::TextureView> view;
  std::optional<layer_blur::Scratch> scratch;
  std::shared_ptr<gpu::Buffer> projection;
  std::shared_ptr<gpu::Buffer> composite_buffer;
  std::uint64_t serial = 0;
  std::shared_ptr<gpu::BindGroup> composite_bind_group;
  std::shared_ptr<gpu::BindGroup> base_bind_group;
  std::uint64_t binding_epoch = ~std::uint64_t{0};
  std::uint64_t signature = 0;
  std::uint64_t last_used = 0;
  std::array<float, 2> content_size{};

  // 8 bytes per texel of its texture and of its blur scratch's textures.
  std::uint64_t cost() const;
};

struct Layers {
  // One/One pipelines into Rgba16Float: the main vertex entry's, then the plain one's.
  std::optional<
      std::pair<std::shared_ptr<gpu::RenderPipeline>, std::shared_ptr<gpu::RenderPipeline>>>
      plus_lighter_pipelines;
  std::vector<Layer> layers;
  std::vector<std::optional<Target>> targets;
  std::vector<Target> pool;
  std::vector<std::uint64_t> open_scopes;
  std::vector<std::pair<gpu::TextureFormat, std::shared_ptr<gpu::RenderPipeline>>> group_pipelines;
  // Made with the first blurred layer.
  std::optional<layer_blur::Pipeline> blur_pipeline;
  std::array<std::uint32_t, 2> frame_size{};
  std::uint64_t allocations = 0;
  std::uint64_t retained_budget = kRetainedBudget;
  std::uint64_t generation = 0;
};

// Targets (in use and pooled), their bytes, this frame's passes, textures made so far.
struct Stats {
  std::uint64_t targets = 0;
  std::uint64_t bytes = 0;
  std::uint64_t passes = 0;
  std::uint64_t allocations = 0;
  friend bool operator==(const Stats&, const Stats&) = default;
};

// A float lane as an unsigned integer (negative and NaN give 0, saturating), its low 16 bits.
std::uint64_t low16(float lane);

}  // namespace quarl::render::layers
