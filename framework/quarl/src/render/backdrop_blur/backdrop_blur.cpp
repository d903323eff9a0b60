/*
 * Blurs the backdrop behind a few effect records by running it down and back up a chain of halved
 * textures. The plan picks the records, their level counts and the pyramid size they share; that
 * size then feeds both the texture allocation and the uniform entries of each site. Encoding walks
 * a pass list and finds each pass's uniforms by site slot and level slot. The caller fills `sites`
 * and the level buffer, and makes the backdrop group and the pyramid before encoding. All sites
 * reuse one pyramid, so a site's result must be drawn before the next site is encoded.
 */
#include "render/backdrop_blur/backdrop_blur.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "quarl_base/fatal.h"
#include "render/layer_blur/layer_blur.h"
#include "render/renderer.h"

namespace quarl::render::backdrop_blur {

namespace {

constexpr gpu::TextureFormat kFormat = gpu::TextureFormat::Rgba16Float;

// A float as an unsigned 32-bit count: negative and NaN give 0, too large saturates.
std::uint32_t count_of(float v) {
  // Written as a negated test so that NaN, which fails every comparison, also gives 0.
  if (!(v > 0)) return 0;
  // The literal rounds to 2^32 as a float, so whatever gets past this test fits the cast.
  if (v >= 4294967295.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(v);
}

// Rounds up to a multiple of 64: 64 stays 64, 65 gives 128. The sum is done in 64 bits so that it
// can't wrap, and the cap is the largest multiple of 64 that 32 bits hold.
std::uint32_t up64(std::uint32_t v) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>((std::uint64_t{v} + 63) / 64 * 64, 0xFFFFFFC0u));
}

// The kind is stored as a float and truncated, so 13.0 and 13.9 both match. The test against 0
// keeps negative values and NaN away from the cast.
bool is_blur(const Instance& r) {
  const float k = r.params.y;
  return k >= 0 && static_cast<std::int64_t>(k) == 13;
}

gpu::BufferBinding slot_binding(const std::shared_ptr<gpu::Buffer>& levels) {
  return {.buffer = levels, .offset = 0, .size = sizeof(Level)};
}

}  // namespace

// Works in frame pixels. Sites keep the order of the effect list, and `needed` is the per-axis
// maximum over them, never below 64, because they share one pyramid.
SitePlan plan_sites(std::span<const std::pair<std::uint32_t, Instance>> effects,
                    std::uint32_t width, std::uint32_t height) {
  SitePlan plan;
  std::size_t seen = 0;
  const float fw = static_cast<float>(width), fh = static_cast<float>(height);
  for (const auto& [index, r] : effects) {
    if (!is_blur(r)) continue;
    // Counts blur records before the empty ones are dropped, so a record outside the frame still
    // uses up one of the four places.
    if (++seen > kMaxSites) break;
    const float x = r.params.x;
    const float radius = std::clamp(x, kLevelRadii[0], kLevelRadii[6]);
    std::uint64_t levels = 6;
    // Takes the fewest levels whose radius covers the request: 15 is above 9.62 but not 19.51, so
    // it gets 3. Anything above 78.36 keeps the default of 6.
    for (std::uint64_t l = 1; l < 6; ++l) {
      if (radius <= kLevelRadii[l]) {
        levels = l;
        break;
      }
    }
    // Uses the unclamped radius, so a blur under 1.58 gets a smaller margin, while a huge one
    // stops at the reach of its level count. A radius of 15 gives a margin of 47 pixels.
    const float reach = std::fmin(x, kLevelRadii[levels]);
    const float margin = 3 * reach + 2;
    Prepared p;
    p.lo = {std::fmax(r.rect.x - margin, 0.0f), std::fmax(r.rect.y - margin, 0.0f)};
    p.hi = {std::fmin(r.rect.x + r.rect.z + margin, fw),
            std::fmin(r.rect.y + r.rect.w + margin, fh)};
    // Clipping to the frame leaves nothing of a record that lies wholly outside it, or of any
    // record when the frame has no area.
    if (!(p.hi[0] > p.lo[0]) || !(p.hi[1] > p.lo[1])) continue;
    // The side in pixels of one texel at the deepest level: level 0 is already half resolution, so
    // 3 levels give 16. Snapping the origin to it keeps the texel grids of all the site's levels
    // fixed to the frame while the record moves, instead of sliding with it.
    const float step = static_cast<float>(std::uint32_t{1} << (levels + 1));
    p.origin = {std::floor(p.lo[0] / step) * step, std::floor(p.lo[1] / step) * step};
    const float coarse = kLevelRadii[levels] * kLevelRadii[levels];
    const float finer = kLevelRadii[levels - 1] * kLevelRadii[levels - 1];
    // How far the radius lies between the next shallower level count and this one, measured on
    // squared radii. For 15 at 3 levels: (225 - 92.5) / (380.6 - 92.5), about 0.46.
    p.weight = std::clamp((radius * radius - finer) / (coarse - finer), 0.0f, 1.0f);
    p.levels = levels;
    p.index = index;
    for (int a = 0; a < 2; ++a) {
      // Halved because a level 0 texel spans two pixels: a site reaching 204 pixels past its
      // origin needs 102 texels, which rounds up to 128.
      const std::uint32_t half = count_of(std::ceil((p.hi[a] - p.origin[a]) / 2));
      plan.needed[a] = std::max(plan.needed[a], up64(half));
    }
    plan.sites.push_back(p);
  }
  return plan;
}

// Slots 0 to 6 place the site's region in pyramid coordinates from 0 to 1, which hold for every
// mip. The last slot relates the pyramid to the whole frame for the copy pass. The results depend
// on `size`, so they must be computed again when the pyramid is resized.
std::array<Level, 8> site_levels(const Prepared& site, std::array<std::uint32_t, 2> size,
                                 std::uint32_t width, std::uint32_t height) {
  // The pixels the pyramid spans, two per level 0 texel: a size of 64 covers 128 pixels.
  const float pw = 2.0f * static_cast<float>(size[0]), ph = 2.0f * static_cast<float>(size[1]);
  const float vw = static_cast<float>(width), vh = static_cast<float>(height);
  const auto& o = site.origin;
  const std::array<float, 4> place{o[0], o[1], pw, ph};
  std::array<Level, 8> out;
  for (std::uint64_t k = 0; k < 7; ++k) {
    // The fractional weight goes into slot `levels - 1`, the one the first up pass binds; the
    // other slots carry 1.
    out[k].w = {k + 1 == site.levels ? site.weight : 1.0f, 0, 0, 0};
    out[k].region = {(site.lo[0] - o[0]) / pw, (site.lo[1] - o[1]) / ph, (site.hi[0] - o[0]) / pw,
                     (site.hi[1] - o[1]) / ph};
    out[k].map = {1, 1, 0, 0};
    out[k].place = place;
  }
  out[kCopySlot].w = {1, 0, 0, 0};
  out[kCopySlot].region = {site.lo[0] / vw, site.lo[1] / vh, site.hi[0] / vw, site.hi[1] / vh};
  // Scale, then offset, from pyramid to frame coordinates. With a span of 128 pixels at origin 320
  // in a frame 1280 wide, the scale is 0.1 and the offset 0.25.
  out[kCopySlot].map = {pw / vw, ph / vh, o[0] / vw, o[1] / vh};
  out[kCopySlot].place = place;
  return out;
}

// Each axis keeps its current size, up to the limit, so that smaller needs don't cause a
// reallocation. The limit restrains only what is kept: with a limit of 256, a current 512 and a
// need of 128 give 256, but a need of 300 gives 300.
std::array<std::uint32_t, 2> pyramid_size(std::array<std::uint32_t, 2> needed,
                                          std::array<std::uint32_t, 2> current,
                                          std::array<std::uint32_t, 2> limit) {
  return {std::max(needed[0], std::min(current[0], limit[0])),
          std::max(needed[1], std::min(current[1], limit[1]))};
}

// Lists 2 * levels + 1 passes in dependency order. For 3 levels: the backdrop into down 0, then
// down 1, 2 and 3, then up 2 from down 3, then up 1 and up 0, each from the up level below it.
std::vector<PyramidPass> pyramid_passes(std::uint64_t levels) {
  using R = PyramidPass::Reads;
  // Zero would wrap `l - 1` below, and 7 would address a mip past the last view.
  if (levels == 0 || levels > 6) quarl::fatal("a level beyond the pyramid's views");
  const auto l = static_cast<std::uint32_t>(levels);
  std::vector<PyramidPass> out{{false, 0, R::backdrop, kCopySlot}};
  for (std::uint32_t k = 1; k <= l; ++k) out.push_back({false, k, R::down, k});
  out.push_back({true, l - 1, R::up_first, l - 1});
  // Tests before decrementing, so the unsigned counter ends after level 0, and a single level adds
  // no pass here.
  for (std::uint32_t k = l - 1; k-- > 0;) out.push_back({true, k, R::up_second, k});
  return out;
}

// Converts the site's pixel region to texels of the level, widens it by two texels on each side
// for the taps of the pass that reads it, and keeps it inside the mip. At level 1 of a 128
// pyramid, a region from 100 to 300 with origin 96 covers texels 1 to 51, so the scissor starts at
// 0 and is 53 wide.
std::array<std::uint32_t, 4> pass_scissor(std::uint32_t level, std::array<std::uint32_t, 2> size,
                                          const Site& site) {
  const float s = static_cast<float>(std::uint32_t{1} << (level + 1));
  std::array<std::uint32_t, 4> out{};
  for (int a = 0; a < 2; ++a) {
    const std::uint32_t extent = std::max(size[a] >> level, 1u);
    const float lo = (site.region[a] - site.origin[a]) / s;
    const float hi = (site.region[a + 2] - site.origin[a]) / s;
    const std::uint32_t floor_lo = count_of(std::floor(lo));
    // Subtracts only when that can't wrap below 0, and stays on the last texel at most, so at
    // least one texel remains.
    const std::uint32_t x0 = std::min(floor_lo > 2 ? floor_lo - 2 : 0u, extent - 1);
    const std::uint32_t ceil_hi = count_of(std::ceil(hi));
    const std::uint32_t x1 = std::min(ceil_hi > 0xFFFFFFFDu ? 0xFFFFFFFFu : ceil_hi + 2, extent);
    out[a] = x0;
    out[a + 2] = std::max(x1, x0 + 1) - x0;
  }
  return out;
}

BackdropBlur::BackdropBlur(gpu::Device& device,
                           const std::shared_ptr<gpu::BindGroupLayout>& group0) {
  const std::uint32_t fragment = gpu::shader_stage::fragment;
  const gpu::BufferBindingLayout slot{.has_dynamic_offset = true, .min_binding_size = 64};
  // Down and up passes share this layout with its two textures; groups for down passes fill the
  // second one with the placeholder.
  level_layout_ = device.create_bind_group_layout(
      {.label = "backdrop blur level",
       .entries = {{.binding = 0, .visibility = fragment, .type = gpu::TextureBindingLayout{}},
                   {.binding = 1, .visibility = fragment, .type = gpu::TextureBindingLayout{}},
                   {.binding = 2, .visibility = fragment, .type = gpu::SamplerBindingLayout{}},
                   {.binding = 3, .visibility = fragment, .type = slot}}});
  result_layout_ = device.create_bind_group_layout(
      {.label = "backdrop blur result",
       .entries = {{.binding = 0, .visibility = fragment, .type = gpu::TextureBindingLayout{}},
                   {.binding = 1, .visibility = fragment, .type = gpu::SamplerBindingLayout{}},
                   {.binding = 2, .visibility = fragment, .type = slot}}});
  const layer_blur::WorkPipelines work(device, "backdrop_blur.glsl", "backdrop blur",
                                       "backdrop blur", level_layout_);
  down_ = work.make(device, "fs_down");
  up_ = work.make(device, "fs_up");
  composite_shader_ = device.create_shader_module(
      {.label = "backdrop blur composite",
       .source = {.kind = gpu::ShaderSource::Kind::glsl,
                  .text = std::string(shader_source("backdrop_composite.glsl"))}});
  composite_layout_ = device.create_pipeline_layout(
      {.label = "backdrop blur composite", .bind_group_layouts = {group0, result_layout_}});
  sampler_ = device.create_sampler({.label = "backdrop blur",
                                    .mag_filter = gpu::FilterMode::linear,
                                    .min_filter = gpu::FilterMode::linear,
                                    .mipmap_filter = gpu::FilterMode::nearest,
                                    .lod_min_clamp = 0,
                                    .lod_max_clamp = 32});
  placeholder_ = device
                     .create_texture({.label = "backdrop blur stand-in",
                                      .format = kFormat,
                                      .usage = gpu::texture_usage::texture_binding})
                     ->create_view({});
  // Holds four sites of 2048 bytes, each with eight slots of 256. This class only binds it: the
  // entries are written through `levels()`, at the same offsets that `encode` computes.
  levels_ =
      device.create_buffer({.label = "backdrop blur levels",
                            .size = kLevelsBytes,
                            .usage = gpu::buffer_usage::uniform | gpu::buffer_usage::copy_dst});
}

std::shared_ptr<gpu::BindGroup> BackdropBlur::level_group(
    gpu::Device& device, const std::shared_ptr<gpu::TextureView>& src,
    const std::shared_ptr<gpu::TextureView>& fine) const {
  return device.create_bind_group({.label = "backdrop blur level",
                                   .layout = level_layout_,
                                   .entries = {{.binding = 0, .resource = src},
                                               {.binding = 1, .resource = fine},
                                               {.binding = 2, .resource = sampler_},
                                               {.binding = 3, .resource = slot_binding(levels_)}}});
}

// Keeps one group per format and replaces it on a repeated call. The group refers to the given
// view, so call this again whenever the copy is recreated.
void BackdropBlur::bind_backdrop(gpu::Device& device, gpu::TextureFormat format,
                                 const std::shared_ptr<gpu::TextureView>& copy) {
  auto group = level_group(device, copy, placeholder_);
  for (auto& [f, g] : backdrop_groups) {
    if (f == format) {
      g = std::move(group);
      return;
    }
  }
  backdrop_groups.emplace_back(format, std::move(group));
}

void BackdropBlur::ensure_composite(gpu::Device& device, gpu::TextureFormat format) {
  if (composite(format)) return;
  gpu::RenderPipelineDescriptor d;
  d.label = "backdrop blur composite";
  d.layout = composite_layout_;
  d.vertex.module = composite_shader_;
  d.vertex.entry_point = "vs";
  gpu::VertexBufferLayout records{.array_stride = sizeof(Instance),
                                  .step_mode = gpu::VertexStepMode::instance};
  // Seven float vectors fill bytes 0 to 111 of a record and the integer vector follows at 112, so
  // this must change together with the layout of `Instance`.
  for (std::uint32_t k = 0; k < 7; ++k) {
    records.attributes.push_back({gpu::VertexFormat::Float32x4, 16u * k, k});
  }
  records.attributes.push_back({gpu::VertexFormat::Uint32x4, 112, 7});
  d.vertex.buffers.push_back(std::move(records));
  d.primitive.topology = gpu::PrimitiveTopology::triangle_strip;
  gpu::FragmentState f;
  f.module = composite_shader_;
  f.entry_point = "fs";
  // Blends as premultiplied alpha, so the composite's colour must already be multiplied by its
  // coverage.
  const gpu::BlendComponent over{gpu::BlendFactor::one, gpu::BlendFactor::one_minus_src_alpha,
                                 gpu::BlendOperation::add};
  f.targets.push_back(
      gpu::ColorTargetState{.format = format, .blend = gpu::BlendState{over, over}});
  d.fragment = std::move(f);
  composites.emplace_back(format, device.create_render_pipeline(d));
}

// Replaces the whole pyramid when its size changes, including every view and bind group, so
// pointers or groups taken from the old one must not be kept.
void BackdropBlur::ensure_pyramid(gpu::Device& device, std::array<std::uint32_t, 2> needed,
                                  std::array<std::uint32_t, 2> limit) {
  const std::array<std::uint32_t, 2> current =
      pyramid ? pyramid->size : std::array<std::uint32_t, 2>{};
  const auto size = pyramid_size(needed, current, limit);
  if (size == current) return;
  Pyramid p;
  p.size = size;
  auto texture = [&](const char* label) {
    return device.create_texture(
        {.label = label,
         .size = {size[0], size[1], 1},
         .mip_level_count = kMips,
         .format = kFormat,
         .usage = gpu::texture_usage::texture_binding | gpu::texture_usage::render_attachment});
  };
  p.down = texture("backdrop blur down");
  p.up = texture("backdrop blur up");
  for (std::uint32_t k = 0; k < kMips; ++k) {
    // One mip per view, which lets a pass read one level of the down texture while it renders into
    // another.
    p.down_views[k] = p.down->create_view({.base_mip_level = k, .mip_level_count = 1});
    p.up_views[k] = p.up->create_view({.base_mip_level = k, .mip_level_count = 1});
  }
  for (std::uint32_t k = 1; k < kMips; ++k) {
    p.down_groups[k - 1] = level_group(device, p.down_views[k - 1], placeholder_);
  }
  for (std::uint32_t k = 0; k + 1 < kMips; ++k) {
    p.up_entries[k].first = level_group(device, p.down_views[k + 1], p.down_views[k]);
    // Up level 6 is never written, since the up passes start at level 5 at the deepest, so entry 5
    // gets no second group.
    if (k + 2 < kMips) {
      p.up_entries[k].second = level_group(device, p.up_views[k + 1], p.down_views[k]);
    }
  }
  p.result =
      device.create_bind_group({.label = "backdrop blur result",
                                .layout = result_layout_,
                                .entries = {{.binding = 0, .resource = p.up_views[0]},
                                            {.binding = 1, .resource = sampler_},
                                            {.binding = 2, .resource = slot_binding(levels_)}}});
  pyramid = std::move(p);
}

// The clear empties the whole level and the scissor bounds only the draw, so nothing of an earlier
// site survives in it.
void BackdropBlur::encode(gpu::CommandEncoder& encoder,
                          const std::shared_ptr<gpu::TextureView>& target,
                          const std::shared_ptr<gpu::RenderPipeline>& pipeline,
                          const std::shared_ptr<gpu::BindGroup>& group, std::uint32_t level,
                          std::uint32_t slot, const Site& site) const {
  gpu::RenderPassDescriptor d;
  d.label = "backdrop blur";
  d.color_attachments.push_back(gpu::RenderPassColorAttachment{
      .view = target, .load = gpu::LoadOp::clear, .clear_value = {0, 0, 0, 0}});
  auto pass = encoder.begin_render_pass(d);
  const auto s =
      pass_scissor(level, pyramid ? pyramid->size : std::array<std::uint32_t, 2>{1, 1}, site);
  pass->set_scissor_rect(s[0], s[1], s[2], s[3]);
  pass->set_pipeline(pipeline);
  // Site slot 2 with level slot 7 gives 2 * 2048 + 7 * 256 = 5888. The site's slot must stay below
  // 4 to remain inside the buffer.
  const std::uint32_t offset =
      static_cast<std::uint32_t>(site.slot * kSiteBytes + std::uint64_t{slot} * kSlotBytes);
  pass->set_bind_group(0, group, std::span(&offset, 1));
  pass->draw(3, 1, 0, 0);
}

void BackdropBlur::encode_site(gpu::CommandEncoder& encoder, gpu::TextureFormat format,
                               const Site& site) const {
  const auto* copy = backdrop_group(format);
  if (!copy || !pyramid) return;
  using R = PyramidPass::Reads;
  for (const PyramidPass& p : pyramid_passes(site.levels)) {
    const std::shared_ptr<gpu::BindGroup>* group = copy;
    if (p.reads == R::down) {
      group = &pyramid->down_groups[p.level - 1];
    } else if (p.reads == R::up_first) {
      group = &pyramid->up_entries[p.level].first;
    } else if (p.reads == R::up_second) {
      group = &pyramid->up_entries[p.level].second;
      // Not reached with the list from `pyramid_passes`, whose second-kind passes start at level 4
      // at most.
      if (!*group) quarl::fatal("an up entry without its second bind group");
    }
    encode(encoder, p.up ? pyramid->up_views[p.level] : pyramid->down_views[p.level],
           p.up ? up_ : down_, *group, p.level, p.slot, site);
  }
}

// The pointer leads into the vector, so it holds only until another format is added. Null means
// `ensure_composite` has not run for this format.
const std::shared_ptr<gpu::RenderPipeline>* BackdropBlur::composite(
    gpu::TextureFormat format) const {
  for (const auto& [f, p] : composites) {
    if (f == format) return &p;
  }
  return nullptr;
}

const std::shared_ptr<gpu::BindGroup>* BackdropBlur::backdrop_group(
    gpu::TextureFormat format) const {
  for (const auto& [f, g] : backdrop_groups) {
    if (f == format) return &g;
  }
  return nullptr;
}

// Looks up by the record's index in the effect list, not by site slot. Null means the record has
// no site, as when it was past the fourth or outside the frame.
const Site* BackdropBlur::site_of(std::uint32_t index) const {
  for (const auto& s : sites) {
    if (s.index == index) return &s;
  }
  return nullptr;
}

}  // namespace quarl::render::backdrop_blur
