// The backdrop blur: the frame's blur sites (at most four backdrop-blur records), a pyramid of
// 13-tap downsamples from a half-resolution copy of the backdrop and 9-tap tent upsamples back,
// and the composite that draws a record over the blurred result.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "gpu/gpu.h"
#include "quarl_base/geometry.h"
#include "render/instance.h"

namespace quarl::render::backdrop_blur {

// The blur radius each level count reaches, levels 0 to 6.
inline constexpr std::array<float, 7> kLevelRadii{1.58f,  4.53f,  9.62f, 19.51f,
                                                  39.15f, 78.36f, 156.2f};
inline constexpr std::size_t kMaxSites = 4;
inline constexpr std::uint64_t kSiteBytes = 2048;
inline constexpr std::uint64_t kSlotBytes = 256;
inline constexpr std::uint64_t kLevelsBytes = kSiteBytes * kMaxSites;
inline constexpr std::uint32_t kMips = 7;
// The level slot the first down pass reads.
inline constexpr std::uint32_t kCopySlot = 7;

// The pyramid shaders' uniform, at the start of a 256-byte slot.
struct Level {
  std::array<float, 4> w{};
  std::array<float, 4> region{};
  std::array<float, 4> map{};
  std::array<float, 4> place{};
  friend bool operator==(const Level&, const Level&) = default;
};
static_assert(sizeof(Level) == 64);

// A site as prepared from its record.
struct Prepared {
  std::array<float, 2> lo{};
  std::array<float, 2> hi{};
  std::uint64_t levels = 0;
  std::uint32_t index = 0;
  float weight = 0;
  std::array<float, 2> origin{};
};

// A site as the passes read it.
struct Site {
  quarl::Edges region{};
  std::uint64_t slot = 0;
  std::uint64_t levels = 0;
  std::array<float, 2> origin{};
  std::uint32_t index = 0;
  friend bool operator==(const Site&, const Site&) = default;
};

// The first four backdrop-blur records of the effect list, with the pyramid size they need.
struct SitePlan {
  std::vector<Prepared> sites;
  std::array<std::uint32_t, 2> needed{64, 64};
};
SitePlan plan_sites(std::span<const std::pair<std::uint32_t, Instance>> effects,
                    std::uint32_t width, std::uint32_t height);

// The eight level entries of a site, for a pyramid whose level 0 is `size`.
std::array<Level, 8> site_levels(const Prepared& site, std::array<std::uint32_t, 2> size,
                                 std::uint32_t width, std::uint32_t height);

// The size a pyramid takes for what the sites need, its current size and the limit.
std::array<std::uint32_t, 2> pyramid_size(std::array<std::uint32_t, 2> needed,
                                          std::array<std::uint32_t, 2> current,
                                          std::array<std::uint32_t, 2> limit);

// One pass of a site's pyramid.
struct PyramidPass {
  enum class Reads : std::uint8_t { backdrop, down, up_first, up_second };
  bool up = false;  // writes the up texture, else the down texture
  std::uint32_t level = 0;
  Reads reads = Reads::backdrop;
  std::uint32_t slot = 0;
  friend bool operator==(const PyramidPass&, const PyramidPass&) = default;
};
std::vector<PyramidPass> pyramid_passes(std::uint64_t levels);

// A pass's scissor (x, y, width, height) within level `level` of a pyramid of `size`.
std::array<std::uint32_t, 4> pass_scissor(std::uint32_t level, std::array<std::uint32_t, 2> size,
                                          const Site& site);

struct Pyramid {
  std::shared_ptr<gpu::Texture> down;
  std::shared_ptr<gpu::Texture> up;
  std::array<std::shared_ptr<gpu::TextureView>, kMips> down_views;
  std::array<std::shared_ptr<gpu::TextureView>, kMips> up_views;
  // Entry k - 1 reads down level k - 1 (k = 1 to 6).
  std::array<std::shared_ptr<gpu::BindGroup>, 6> down_groups;
  struct Up {
    std::shared_ptr<gpu::BindGroup> first;   // down k + 1 over down k
    std::shared_ptr<gpu::BindGroup> second;  // up k + 1 over down k; none at k = 5
  };
  std::array<Up, 6> up_entries;
  std::array<std::uint32_t, 2> size{};
  std::shared_ptr<gpu::BindGroup> result;
};

class BackdropBlur {
 public:
  // `group0` is the uber shader's group-0 layout, which the composite shares.
  BackdropBlur(gpu::Device& device, const std::shared_ptr<gpu::BindGroupLayout>& group0);

  void bind_backdrop(gpu::Device& device, gpu::TextureFormat format,
                     const std::shared_ptr<gpu::TextureView>& copy);
  void ensure_composite(gpu::Device& device, gpu::TextureFormat format);
  void ensure_pyramid(gpu::Device& device, std::array<std::uint32_t, 2> needed,
                      std::array<std::uint32_t, 2> limit);
  // One pyramid pass into `target`, level `level` of its texture, reading `group` at the site's
  // slot and level slot `slot`.
  void encode(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::TextureView>& target,
              const std::shared_ptr<gpu::RenderPipeline>& pipeline,
              const std::shared_ptr<gpu::BindGroup>& group, std::uint32_t level, std::uint32_t slot,
              const Site& site) const;
  // Every pyramid pass of `site` from the backdrop copy of `format`; nothing without a backdrop
  // group for it or a pyramid.
  void encode_site(gpu::CommandEncoder& encoder, gpu::TextureFormat format, const Site& site) const;

  const std::shared_ptr<gpu::RenderPipeline>* composite(gpu::TextureFormat format) const;
  const std::shared_ptr<gpu::BindGroup>* backdrop_group(gpu::TextureFormat format) const;
  const Site* site_of(std::uint32_t index) const;
  const std::shared_ptr<gpu::Buffer>& levels() const { return levels_; }

  std::vector<std::pair<gpu::TextureFormat, std::shared_ptr<gpu::RenderPipeline>>> composites;
  std::vector<std::pair<gpu::TextureFormat, std::shared_ptr<gpu::BindGroup>>> backdrop_groups;
  std::vector<Site> sites;
  std::optional<Pyramid> pyramid;

 private:
  std::shared_ptr<gpu::BindGroup> level_group(gpu::Device& device,
                                              const std::shared_ptr<gpu::TextureView>& src,
                                              const std::shared_ptr<gpu::TextureView>& fine) const;

  std::shared_ptr<gpu::TextureView> placeholder_;
  std::shared_ptr<gpu::Buffer> levels_;
  std::shared_ptr<gpu::RenderPipeline> down_;
  std::shared_ptr<gpu::RenderPipeline> up_;
  std::shared_ptr<gpu::BindGroupLayout> level_layout_;
  std::shared_ptr<gpu::BindGroupLayout> result_layout_;
  std::shared_ptr<gpu::PipelineLayout> composite_layout_;
  std::shared_ptr<gpu::ShaderModule> composite_shader_;
  std::shared_ptr<gpu::Sampler> sampler_;
};

}  // namespace quarl::render::backdrop_blur
