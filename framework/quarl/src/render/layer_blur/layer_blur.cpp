/*
 * Blurs a layer's texture in place with render passes that alternate between the layer and work
 * textures of the same size. `blocks` turns an extent and a σ into one uniform block per pass,
 * `Scratch::prepare` uploads those blocks when an input changed, and `Pipeline::encode` records
 * the matching passes. The block order, the bind groups made by `Pipeline::scratch` and the pass
 * lists in `encode` share one index, so they have to change together. A scratch needs `prepare`
 * before `encode`, with the staged writes flushed ahead of the recorded passes.
 */
#include "render/layer_blur/layer_blur.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>

#include "quarl_base/fatal.h"
#include "render/renderer.h"

namespace quarl::render::layer_blur {

namespace {

constexpr gpu::TextureFormat kFormat = gpu::TextureFormat::Rgba16Float;

// (MODE, ADDITIVE) of pipelines 0 to 4.
constexpr std::array<std::pair<int, int>, 5> kVariants{{{0, 0}, {0, 1}, {2, 0}, {2, 1}, {3, 0}}};

// `!(v > 0)` also sends NaN to 0, and the upper test comes before the cast because converting a
// float beyond the integer's range is undefined.
std::uint32_t whole_count(float v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(v);
}

std::shared_ptr<gpu::Texture> work_texture(gpu::Device& device, const char* label,
                                           gpu::Extent3d size) {
  return device.create_texture(
      {.label = label,
       .size = size,
       .format = kFormat,
       .usage = gpu::texture_usage::texture_binding | gpu::texture_usage::render_attachment});
}

std::shared_ptr<gpu::BindGroup> input_group(gpu::Device& device, const Pipeline& pipeline,
                                            const char* label,
                                            const std::shared_ptr<gpu::TextureView>& view,
                                            const std::shared_ptr<gpu::Buffer>& uniforms) {
  return device.create_bind_group(
      {.label = label,
       .layout = pipeline.layout(),
       .entries = {{.binding = 0, .resource = view},
                   {.binding = 1, .resource = pipeline.sampler()},
                   {.binding = 2, .resource = gpu::BufferBinding{.buffer = uniforms}}}});
}

std::uint64_t texels(const std::shared_ptr<gpu::Texture>& t) {
  if (!t) return 0;
  const gpu::Extent3d s = t->size();
  return std::uint64_t{s.width} * s.height;
}

}  // namespace

WorkPipelines::WorkPipelines(gpu::Device& device, std::string_view file, std::string_view name,
                             std::string_view layout_label,
                             std::shared_ptr<gpu::BindGroupLayout> inputs)
    : label(name) {
  module = device.create_shader_module({.label = label,
                                        .source = {.kind = gpu::ShaderSource::Kind::glsl,
                                                   .text = std::string(shader_source(file))}});
  layout = device.create_pipeline_layout(
      {.label = std::string(layout_label), .bind_group_layouts = {std::move(inputs)}});
}

std::shared_ptr<gpu::RenderPipeline> WorkPipelines::make(
    gpu::Device& device, std::string_view entry,
    std::vector<std::pair<std::string, double>> constants) const {
  gpu::RenderPipelineDescriptor d;
  d.label = label;
  d.layout = layout;
  d.vertex.module = module;
  d.vertex.entry_point = "vs";
  gpu::FragmentState f;
  f.module = module;
  f.entry_point = std::string(entry);
  f.constants = std::move(constants);
  f.targets.push_back(gpu::ColorTargetState{.format = kFormat});
  d.fragment = std::move(f);
  return device.create_render_pipeline(d);
}

// Works in the reduced texel grid: σ² loses (g² - 1) / 4, the variance that averaging g texels and
// interpolating back add, and the root is divided by g. For σ = 6 and g = 2 that is √35.25 / 2 ≈
// 2.97, a reach of 9 texels and 6 taps: the centre, four pairs and a lone ninth texel.
std::vector<Tap> taps(float sigma, float g) {
  const float s = std::sqrt(sigma * sigma - (g * g - 1) / 4) / g;
  const float reach = std::ceil(3 * s);
  const std::uint32_t n = whole_count(reach);
  if (n == 0) return {{0, 1}};
  auto w = [&](std::uint32_t j) {
    const float x = static_cast<float>(j) / s;
    return std::exp(-(x * x) / 2);
  };
  float sum = 0;
  for (std::uint32_t j = 1; j <= n; ++j) sum += w(j);
  // The centre counts once and every other texel twice, because a tap stands for both sides. The
  // first weight plus twice the rest is therefore 1.
  const float total = 1 + 2 * sum;
  std::vector<Tap> out{{0, 1 / total}};
  for (std::uint32_t m = 1; 2 * m - 1 <= n; ++m) {
    // One linear sample placed b / (a + b) past the nearer texel returns both in the ratio of
    // their weights. For s = 1 the weights 0.607 and 0.135 give offset 1.18; the third texel has
    // no partner, so its b is 0 and its offset stays 3.
    const float a = w(2 * m - 1);
    const float b = 2 * m <= n ? w(2 * m) : 0.0f;
    // Both weights underflow to 0 at a tiny σ: at 0.001, w(1) is exp(-500000). The test avoids 0 /
    // 0 and leaves just the centre tap.
    if (a + b > 0) {
      // σ = 64 with g = 1 reaches 192 texels, which is 96 pairs and 97 taps. `blocks` relies on
      // this limit when it copies into the fixed array.
      if (out.size() == kMaxTaps) quarl::fatal("at most 128 blur taps");
      out.push_back({static_cast<float>(2 * m - 1) + b / (a + b), (a + b) / total});
    }
  }
  return out;
}

float reduction(float sigma) { return std::clamp(sigma / 3, 1.0f, 8.0f); }

// Reduced sizes are rounded up to whole texels, so the real ratio per axis is computed back from
// them. An extent of 100 by 50 at σ = 9 has d = 3, a reduced 34 by 17 and a ratio of 2.94 on both
// axes.
std::vector<Block> blocks(std::array<float, 2> extent, float sigma) {
  const float d = reduction(sigma);
  const std::array<float, 2> reduced{std::ceil(extent[0] / d), std::ceil(extent[1] / d)};
  // Compares sizes, not d: a 1 by 1 extent stays 1 by 1 at d = 8 and takes the two-pass path.
  // `Scratch::reduces` must give the same answer, or `encode` would run passes whose blocks were
  // not written.
  const bool reduces = reduced != extent;
  std::array<float, 2> f{1, 1};
  if (reduces) f = {extent[0] / reduced[0], extent[1] / reduced[1]};
  struct Pass {
    float code;
    std::array<float, 2> source;
    float g;
    std::array<float, 2> mapping;
  };
  std::vector<Pass> passes;
  if (!reduces) {
    passes = {{0, extent, f[0], {1, 1}}, {1, extent, f[1], {1, 1}}};
  } else {
    // Codes 2, 0, 1 and 3 are reduction, first axis, second axis and expansion. Each source extent
    // is that of the texture being read, and the mapping scales target positions by f going in and
    // by 1 / f coming out.
    passes = {{2, extent, f[0], f},
              {0, reduced, f[0], {1, 1}},
              {1, reduced, f[1], {1, 1}},
              {3, reduced, f[1], {1 / f[0], 1 / f[1]}}};
  }
  std::vector<Block> out;
  for (const Pass& p : passes) {
    const auto t = taps(sigma, p.g);
    Block b;
    b.config = {p.source[0], p.source[1], p.code, static_cast<float>(t.size())};
    b.mapping = {p.mapping[0], p.mapping[1], 0, 0};
    for (std::size_t i = 0; i < t.size(); ++i) b.taps[i] = {t[i].offset, t[i].weight, 0, 0};
    out.push_back(b);
  }
  return out;
}

// A change in any of the three inputs rewrites all blocks, even `plus`, which no block holds but
// `encode` reads to pick the first pipeline.
bool Scratch::prepare(gpu::Device& device, const Pipeline& pipeline,
                      quarl_staging::Staging& staging, std::array<float, 2> size, bool plus,
                      float radius) {
  const float s = std::clamp(radius, 0.001f, 64.0f);
  if (size == extent && s == sigma && plus == plus_lighter) return false;
  extent = size;
  sigma = s;
  plus_lighter = plus;
  const float d = reduction(s);
  reduced_extent = {std::ceil(extent[0] / d), std::ceil(extent[1] / d)};
  bool made = false;
  // The reduced texture takes the scratch texture's full size, not the reduced extent, so it is
  // made once and serves later extents too. It stays when a later σ needs no reduction, and `cost`
  // goes on counting it.
  if (reduces() && !reduced) {
    Reduced r;
    r.texture = work_texture(device, "gaussian reduced work", scratch_texture->size());
    r.view = r.texture->create_view({});
    r.group = input_group(device, pipeline, "gaussian reduced input", r.view, pass_uniforms[2]);
    reduced = std::move(r);
    made = true;
  }
  const auto written = blocks(extent, s);
  // With two passes the last two buffers keep their old contents, which `encode` does not bind in
  // that case.
  for (std::size_t i = 0; i < written.size(); ++i) {
    staging.write_buffer(pass_uniforms[i], 0, std::as_bytes(std::span(&written[i], 1)));
  }
  return made;
}

// NaN equals nothing, itself included, so the comparison in `prepare` cannot report unchanged
// values.
void Scratch::forget() { sigma = std::numeric_limits<float>::quiet_NaN(); }

std::uint64_t Scratch::cost() const {
  return 8 * (texels(scratch_texture) + (reduced ? texels(reduced->texture) : 0));
}

Pipeline::Pipeline(gpu::Device& device) {
  const std::uint32_t fragment = gpu::shader_stage::fragment;
  layout_ = device.create_bind_group_layout(
      {.label = "gaussian inputs",
       .entries = {{.binding = 0, .visibility = fragment, .type = gpu::TextureBindingLayout{}},
                   {.binding = 1, .visibility = fragment, .type = gpu::SamplerBindingLayout{}},
                   {.binding = 2, .visibility = fragment, .type = gpu::BufferBindingLayout{}}}});
  // Linear filtering is what lets one tap return two texels; the fractional offsets from `taps`
  // depend on it.
  sampler_ = device.create_sampler({.label = "gaussian linear taps",
                                    .mag_filter = gpu::FilterMode::linear,
                                    .min_filter = gpu::FilterMode::linear,
                                    .mipmap_filter = gpu::FilterMode::nearest,
                                    .lod_min_clamp = 0,
                                    .lod_max_clamp = 32});
  const WorkPipelines work(device, "layer_gaussian.glsl", "layer gaussian", "gaussian", layout_);
  // `encode` picks these by index: 0 and 1 for a blur axis, 2 and 3 for the reduction, 4 for the
  // expansion. Both axes share pipeline 0 and differ by the pass code in their block.
  for (std::size_t i = 0; i < kVariants.size(); ++i) {
    pipelines_[i] =
        work.make(device, "fs", {{"MODE", kVariants[i].first}, {"ADDITIVE", kVariants[i].second}});
  }
}

// `sigma` starts at 0, below the 0.001 floor in `prepare`, so the first `prepare` writes the
// blocks whatever its arguments.
Scratch Pipeline::scratch(gpu::Device& device, const std::shared_ptr<gpu::Texture>& layer) const {
  Scratch s;
  s.scratch_texture = work_texture(device, "layer gaussian scratch", layer->size());
  s.scratch_view = s.scratch_texture->create_view({});
  const auto layer_view = layer->create_view({});
  for (auto& b : s.pass_uniforms) {
    b = device.create_buffer({.label = "gaussian taps",
                              .size = sizeof(Block),
                              .usage = gpu::buffer_usage::uniform | gpu::buffer_usage::copy_dst});
  }
  s.pass_bind_groups[0] =
      input_group(device, *this, "gaussian input", layer_view, s.pass_uniforms[0]);
  for (std::size_t i = 1; i < 4; ++i) {
    s.pass_bind_groups[i] =
        input_group(device, *this, "gaussian input", s.scratch_view, s.pass_uniforms[i]);
  }
  return s;
}

// A pass cannot sample the texture it renders to, so input and output alternate: layer, scratch,
// layer, or layer, scratch, reduced, scratch, layer. The additive variant is for the first pass
// alone, the one that reads the layer's own contents.
void Pipeline::encode(gpu::CommandEncoder& encoder, const Scratch& s,
                      const std::shared_ptr<gpu::TextureView>& layer) const {
  struct Pass {
    std::size_t pipeline;
    const std::shared_ptr<gpu::BindGroup>* group;
    const std::shared_ptr<gpu::TextureView>* writes;
    std::array<float, 2> viewport;
  };
  std::vector<Pass> passes;
  if (!s.reduces()) {
    passes = {{s.plus_lighter ? 1u : 0u, &s.pass_bind_groups[0], &s.scratch_view, s.extent},
              {0, &s.pass_bind_groups[1], &layer, s.extent}};
  } else {
    if (!s.reduced) quarl::fatal("a reduced blur without its work texture");
    passes = {{s.plus_lighter ? 3u : 2u, &s.pass_bind_groups[0], &s.scratch_view, s.reduced_extent},
              {0, &s.pass_bind_groups[1], &s.reduced->view, s.reduced_extent},
              {0, &s.reduced->group, &s.scratch_view, s.reduced_extent},
              {4, &s.pass_bind_groups[3], &layer, s.extent}};
  }
  for (const Pass& p : passes) {
    gpu::RenderPassDescriptor d;
    d.label = "layer gaussian axis";
    d.color_attachments.push_back(gpu::RenderPassColorAttachment{
        .view = *p.writes, .load = gpu::LoadOp::clear, .clear_value = {0, 0, 0, 0}});
    auto pass = encoder.begin_render_pass(d);
    // The textures can be larger than the used extent, so the viewport keeps the full-screen
    // triangle to the part the blocks describe.
    pass->set_viewport(0, 0, p.viewport[0], p.viewport[1], 0, 1);
    pass->set_pipeline(pipelines_[p.pipeline]);
    pass->set_bind_group(0, *p.group);
    pass->draw(3, 1, 0, 0);
  }
}

}  // namespace quarl::render::layer_blur
