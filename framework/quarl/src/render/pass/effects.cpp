// The renderer's side of records that read their backdrop: the backdrop copies and blur sites
// frame preparation makes, and the draw step's handling of effect slots and backdrop blurs.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "quarl_base/fatal.h"
#include "render/renderer.h"

namespace quarl::render {

namespace {

// The kind travels in a float lane and is compared after truncation. The sign test keeps a value
// such as -0.5 from truncating to 0 and matching kind 0; NaN fails it too.
bool kind_is(const Instance& r, std::int64_t k) {
  return r.params.y >= 0 && static_cast<std::int64_t>(r.params.y) == k;
}

// Converting a float outside the integer's range is undefined in C++, so both ends are handled
// before the cast. The negated test also catches NaN. In range the fraction is dropped: 12.9 gives
// 12.
std::uint32_t pixel_count(float v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(v);
}

// Rounds up to a multiple of 64: 1 and 64 give 64, 65 gives 128.
std::uint32_t grid64(std::uint32_t v) { return (v + 63) / 64 * 64; }

// `lo` and `hi` (target pixels, rounded outwards) within the target's size; none when empty.
std::optional<pass::Scissor> scissor_of(std::array<float, 2> lo, std::array<float, 2> hi,
                                        std::array<std::uint32_t, 2> size) {
  // Scissors hold x, y, width and height. On an axis of 15 pixels, lo 10.2 and hi 20.5 become 10
  // and 21, then 15 after the cut, so the result starts at 10 and is 5 long.
  pass::Scissor out{};
  for (int a = 0; a < 2; ++a) {
    const std::uint32_t l = std::min(pixel_count(std::floor(lo[a])), size[a]);
    const std::uint32_t h = std::min(pixel_count(std::ceil(hi[a])), size[a]);
    if (h <= l) return std::nullopt;
    out[a] = l;
    out[a + 2] = h - l;
  }
  return out;
}

// Works on edges and converts back to a size: {0, 0, 10, 10} and {5, 5, 10, 10} meet in {5, 5, 5,
// 5}. Rectangles that only touch give none.
std::optional<pass::Scissor> meet(const pass::Scissor& a, const pass::Scissor& b) {
  const std::uint32_t x0 = std::max(a[0], b[0]), y0 = std::max(a[1], b[1]);
  const std::uint32_t x1 = std::min(a[0] + a[2], b[0] + b[2]);
  const std::uint32_t y1 = std::min(a[1] + a[3], b[1] + b[3]);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return pass::Scissor{x0, y0, x1 - x0, y1 - y0};
}

// A pass keeps its scissor from draw to draw, so a record that narrowed it must put back the saved
// one, or the whole target when none was saved.
void restore(pass::ActivePass& active, std::array<std::uint32_t, 2> size) {
  const auto& saved = active.scissor();
  const pass::Scissor s = saved ? *saved : pass::Scissor{0, 0, size[0], size[1]};
  active.pass().set_scissor_rect(s[0], s[1], s[2], s[3]);
}

}  // namespace

// Keeps one copy texture per format. A change of size replaces that format's entry in place, so
// views taken from the old texture no longer show the current copy.
const BackdropCopy& Renderer::ensure_backdrop(gpu::Device& device, gpu::TextureFormat format,
                                              std::uint32_t width, std::uint32_t height) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  auto found = std::find_if(backdrops_.begin(), backdrops_.end(),
                            [&](const BackdropCopy& c) { return c.format == format; });
  if (found != backdrops_.end() && found->width == width && found->height == height) {
    return *found;
  }
  BackdropCopy c;
  c.texture = device.create_texture({.label = "effect backdrop",
                                     .size = {width, height, 1},
                                     .format = format,
                                     .usage = gpu::texture_usage::copy_dst |
                                              gpu::texture_usage::texture_binding |
                                              gpu::texture_usage::render_attachment});
  c.view = c.texture->create_view({});
  c.format = format;
  c.width = width;
  c.height = height;
  // The blur's binding for this format would otherwise still point at the replaced texture. When
  // no blur exists yet, prepare_sites binds every copy as it creates one.
  if (backdrop_blur_) backdrop_blur_->bind_backdrop(device, format, c.view);
  if (found != backdrops_.end()) {
    *found = std::move(c);
    return *found;
  }
  backdrops_.push_back(std::move(c));
  return backdrops_.back();
}

const BackdropCopy* Renderer::backdrop(gpu::TextureFormat format) const {
  for (const auto& c : backdrops_) {
    if (c.format == format) return &c;
  }
  return nullptr;
}

// `backdrop` may be null: the effect doesn't read one, or the pass could not be split.
EffectSite Renderer::effect_site(std::uint32_t index, const Instance& record,
                                 gpu::TextureFormat format, std::array<float, 2> origin,
                                 std::array<std::uint32_t, 2> size, bool isolated,
                                 std::shared_ptr<gpu::TextureView> backdrop) const {
  return {.params = record.uv,
          .origin = origin,
          .size = size,
          .backdrop = std::move(backdrop),
          .record = record,
          .index = index,
          .effect = pass::effect_id(record),
          .scale = record.params.w,
          .format = format,
          .isolated = isolated,
          .srgb = srgb_blend_};
}

// Kind 13 always needs a copy, kind 12 only when its params.x is not zero, the same test
// draw_effect uses before splitting the pass.
bool Renderer::reads_backdrop() const {
  return std::any_of(effects_.begin(), effects_.end(), [](const auto& e) {
    return kind_is(e.second, 13) || (kind_is(e.second, 12) && e.second.params.x != 0);
  });
}

bool Renderer::any_layer_target() const {
  return std::any_of(layers_.targets.begin(), layers_.targets.end(),
                     [](const auto& t) { return t.has_value(); });
}

// Must run before drawing, because the split step only looks copies up and gives up when its
// format has none. Layer copies are as large as the window's, since layer pixels are placed in
// them at their window position.
void Renderer::prepare_backdrops(gpu::Device& device, std::uint32_t width, std::uint32_t height) {
  if (!reads_backdrop()) return;
  ensure_backdrop(device, format_, width, height);
  for (std::size_t k = 0; k < format_pipelines_.size(); ++k) {
    ensure_backdrop(device, format_pipelines_[k].first, width, height);
  }
  if (any_layer_target()) ensure_backdrop(device, layers::kFormat, width, height);
}

void Renderer::prepare_sites(gpu::Device& device, quarl_staging::Staging& staging,
                             std::uint32_t width, std::uint32_t height) {
  // Cleared ahead of the early returns, so a frame without blurs can't find the sites of the frame
  // before.
  if (backdrop_blur_) backdrop_blur_->sites.clear();
  if (width == 0 || height == 0) return;
  if (std::none_of(effects_.begin(), effects_.end(),
                   [](const auto& e) { return kind_is(e.second, 13); })) {
    return;
  }
  if (!backdrop_blur_) {
    backdrop_blur_.emplace(device, group0_);
    // Copies made before the blur existed were not bound when they were created.
    for (const auto& c : backdrops_) backdrop_blur_->bind_backdrop(device, c.format, c.view);
  }
  auto& blur = *backdrop_blur_;
  blur.ensure_composite(device, format_);
  for (std::size_t k = 0; k < format_pipelines_.size(); ++k) {
    blur.ensure_composite(device, format_pipelines_[k].first);
  }
  if (any_layer_target()) blur.ensure_composite(device, layers::kFormat);
  const auto plan = backdrop_blur::plan_sites(effects_, width, height);
  if (plan.sites.empty()) return;
  // The second argument is half the window, rounded up to 64, plus 64 more. A 1920x1080 window
  // gives 960 + 64 = 1024 by 576 + 64 = 640.
  blur.ensure_pyramid(device, plan.needed,
                      {grid64((width + 1) / 2) + 64, grid64((height + 1) / 2) + 64});
  if (!blur.pyramid) return;
  std::array<std::byte, backdrop_blur::kLevelsBytes> block{};
  for (std::size_t slot = 0; slot < plan.sites.size(); ++slot) {
    // Checked before the copy below, which would otherwise write past the fixed block.
    if (slot >= backdrop_blur::kMaxSites) quarl::fatal("at most four backdrop-blur sites");
    const auto& p = plan.sites[slot];
    const auto levels = backdrop_blur::site_levels(p, blur.pyramid->size, width, height);
    for (std::size_t k = 0; k < levels.size(); ++k) {
      // Each site owns kSiteBytes of the block and each level kSlotBytes within that. Levels a
      // site doesn't use stay zero from the block's initialisation.
      std::memcpy(block.data() + slot * backdrop_blur::kSiteBytes + k * backdrop_blur::kSlotBytes,
                  &levels[k], sizeof(backdrop_blur::Level));
    }
    // The slot stored here is what draw_backdrop_blur turns into its dynamic offset, so it must
    // match the site's position in the block.
    blur.sites.push_back({{p.lo[0], p.lo[1], p.hi[0], p.hi[1]}, slot, p.levels, p.origin, p.index});
  }
  staging.write_buffer(blur.levels(), 0,
                       std::span(block).first(plan.sites.size() * backdrop_blur::kSiteBytes));
}

// The window starts at 0, 0 with the frame's size; a layer's place comes from its planned bounds,
// so layers must be planned first. Fractions of a layer's size are dropped.
std::pair<std::array<float, 2>, std::array<std::uint32_t, 2>> Renderer::target_place(
    std::optional<std::size_t> layer) const {
  if (!layer) return {{0, 0}, layers_.frame_size};
  const auto& b = layers_.layers[*layer].bounds;
  return {{b.x, b.y}, {pixel_count(b.w), pixel_count(b.h)}};
}

void Renderer::draw_backdrop_blur(pass::ActivePass& active, gpu::TextureFormat format,
                                  std::uint32_t index, const Instance& record,
                                  std::optional<std::size_t> layer) {
  if (!backdrop_blur_) return;
  const auto* site = backdrop_blur_->site_of(index);
  const auto* composite = backdrop_blur_->composite(format);
  // A record without a planned site, a composite pipeline for this format or a pyramid is skipped,
  // and the pass stays as it was.
  if (!site || !composite || !backdrop_blur_->pyramid) return;
  const auto [origin, size] = target_place(layer);
  const Vec4& r = record.rect;
  const Vec4& c = record.clip;
  // The record's rect is position and size, its clip is edges; their overlap is moved into target
  // pixels. Rect {100, 50, 200, 100} with clip {0, 0, 250, 400} and origin {80, 40} gives {20, 10,
  // 150, 100} in a large enough target.
  const auto region = scissor_of(
      {std::fmax(r.x, c.x) - origin[0], std::fmax(r.y, c.y) - origin[1]},
      {std::fmin(r.x + r.z, c.z) - origin[0], std::fmin(r.y + r.w, c.w) - origin[1]}, size);
  if (!region) return;
  // Splitting ends the current pass and opens another, so the pass reference must be fetched after
  // it.
  if (!active.split(*this, format, origin, size, layer.has_value(), site->region, &*backdrop_blur_,
                    *site)) {
    return;
  }
  const auto& saved = active.scissor();
  const auto cut = saved ? meet(*region, *saved) : region;
  // Nothing to restore here: reopening the pass has already applied the saved scissor.
  if (!cut) return;
  gpu::RenderPass& pass = active.pass();
  pass.set_scissor_rect((*cut)[0], (*cut)[1], (*cut)[2], (*cut)[3]);
  pass.set_pipeline(*composite);
  const layers::Target* target =
      layer && layers_.targets[*layer] ? &*layers_.targets[*layer] : nullptr;
  // A layer's base group carries the layer's own projection; the window's would put the record in
  // the wrong place.
  pass.set_bind_group(0, target ? target->base_bind_group : base_group_);
  const auto offset = static_cast<std::uint32_t>(site->slot * backdrop_blur::kSiteBytes);
  pass.set_bind_group(1, backdrop_blur_->pyramid->result, std::span(&offset, 1));
  pass.set_vertex_buffer(0, instances_);
  // Four vertices of one instance, with `index` as the first instance, which picks this record out
  // of the shared buffer.
  pass.draw(4, 1, 0, index);
  restore(active, size);
}

void Renderer::draw_effect(pass::ActivePass& active, gpu::TextureFormat format, std::uint32_t index,
                           const Instance& record, std::optional<std::size_t> layer,
                           EffectHook& hook) {
  const auto [origin, size] = target_place(layer);
  const Vec4& c = record.clip;
  const auto slot =
      scissor_of({c.x - origin[0], c.y - origin[1]}, {c.z - origin[0], c.w - origin[1]}, size);
  // Leaving before the split keeps a fully clipped effect from breaking the pass.
  if (!slot) return;
  std::shared_ptr<gpu::TextureView> backdrop;
  // The hook's backdrop phase runs inside this call, before the draw phase below. A refused split
  // leaves the backdrop null and the draw phase still runs.
  if (record.params.x != 0) {
    backdrop = active.split_for_backdrop(*this, index, record, format, origin, size,
                                         layer.has_value(), hook);
  }
  gpu::RenderPass& pass = active.pass();
  pass.set_scissor_rect((*slot)[0], (*slot)[1], (*slot)[2], (*slot)[3]);
  if (hook) {
    hook(DrawPhase{&pass},
         effect_site(index, record, format, origin, size, layer.has_value(), std::move(backdrop)));
  }
  // The hook may have changed the viewport and scissor, so both are put back. Pipeline, bind
  // groups and vertex buffers are not, so later draws must set their own.
  pass.set_viewport(0, 0, static_cast<float>(size[0]), static_cast<float>(size[1]), 0, 1);
  restore(active, size);
}

}  // namespace quarl::render
