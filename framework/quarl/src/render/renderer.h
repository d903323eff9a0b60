// The per-window renderer: one instanced uber pipeline draws every record of a draw list; frame
// preparation brings the GPU copies of records, atlas pages and globals up to date through the
// staging belt, and the draw step records the frame pass.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "gpu/gpu.h"
#include "native_surface/pipeline.h"
#include "pixels/image_atlas.h"
#include "quarl_staging/staging.h"
#include "render/backdrop_blur/backdrop_blur.h"
#include "render/instance.h"
#include "render/layers/layers.h"
#include "render/pass/pass.h"
#include "render/springs/springs.h"
#include "text/atlas.h"

namespace quarl::render {

namespace upload {

// Records [start, end) drawn with one binding: source 0 an image page, 1 a glyph page.
struct TextureRun {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint64_t source = 0;
  std::uint64_t page = 0;
  friend bool operator==(const TextureRun&, const TextureRun&) = default;
};

struct Uploads {
  // The records exactly as last written to the instance buffer.
  std::vector<Instance> uploaded;
  std::optional<quarl_staging::Staging> staging;
  // Width in the high 32 bits, height in the low; all ones before the first write.
  std::uint64_t viewport_key = ~std::uint64_t{0};
  std::uint64_t loss_stamp = 0;
  // The belt's loss count last seen by upload_images.
  std::uint64_t image_loss_stamp = 0;
  bool plan_valid = false;
  bool has_layers = false;
  // 0, 1, or 2 before the first write.
  std::uint8_t srgb_written = 2;
};

// Whether the first min(a, b) records are byte for byte equal; true when either is empty.
bool same(std::span<const Instance> a, std::span<const Instance> b);

}  // namespace upload

// The text of one of the framework's shader files.
std::string_view shader_source(std::string_view file);
// The shader's source: the clip maths followed by the uber body.
std::string_view uber_source();
// The clip maths alone, for shaders that clip the same way.
std::string_view clip_source();

class Renderer {
 public:
  // Without GPU springs.
  Renderer(const std::shared_ptr<gpu::Device>& device, gpu::TextureFormat format);
  // With a spring set: at least one node and one id, every id naming a node (fatal otherwise);
  // every frame then has one record per id.
  Renderer(const std::shared_ptr<gpu::Device>& device, gpu::TextureFormat format,
           std::optional<springs::SpringSet> springs);
  static Renderer create(const std::shared_ptr<gpu::Device>& device, gpu::TextureFormat format,
                         std::optional<springs::SpringSet> springs = std::nullopt);

  // The spring clock, in seconds; written into the globals by the next prepare.
  void set_spring_time(double seconds) { spring_time_ = seconds; }
  bool has_springs() const { return springs_.has_value(); }
  // The latest time any of the set's nodes settles at (0 without springs).
  double spring_settle() const { return springs_ ? springs_->settle : 0.0; }

  void set_format(gpu::Device& device, gpu::TextureFormat format);
  void add_format(gpu::Device& device, gpu::TextureFormat format);
  void add_layer_format(gpu::Device& device, gpu::TextureFormat format);
  static std::shared_ptr<gpu::BindGroup> bind_group(
      gpu::Device& device, const std::shared_ptr<gpu::BindGroupLayout>& layout,
      const std::shared_ptr<gpu::Buffer>& uniforms, std::uint64_t projection_offset,
      const std::shared_ptr<gpu::Texture>& glyph, const std::shared_ptr<gpu::Texture>& image,
      const std::shared_ptr<gpu::Buffer>& projection);

  // Puts `texture` in image page slot `slot`; the page's bind group also holds glyph page 0.
  void set_image_page(gpu::Device& device, std::size_t slot, std::shared_ptr<gpu::Texture> texture);
  // One texture per page of the image atlas, its dirty rows uploaded through the belt; a page
  // made, resized or freed bumps the binding epoch. Takes and clears the pages' dirty rows.
  void upload_images(const std::shared_ptr<gpu::Device>& device,
                     const std::shared_ptr<gpu::Queue>& queue, std::span<pixels::ImagePage> pages);

  // Makes the native-surface pipeline the first frame that shows a surface and prepares the
  // frame's surfaces at width x height device pixels.
  void prepare_surfaces(const std::shared_ptr<gpu::Device>& device,
                        const std::shared_ptr<gpu::Queue>& queue,
                        std::span<const native_surface::SurfaceDraw> surfaces, std::uint32_t width,
                        std::uint32_t height);
  // Points each prepared surface at the target that draws it: the nearest enclosing layer with a
  // target, else the window.
  void position_layer_surfaces(gpu::Queue& queue);
  const native_surface::pipeline::SurfaceRenderer* surface_pipeline() const {
    return surfaces_.get();
  }

  // Brings the instance buffer, glyph pages and globals up to date for `records` drawn at
  // width x height device pixels, and works out the texture runs.
  void prepare(const std::shared_ptr<gpu::Device>& device, const std::shared_ptr<gpu::Queue>& queue,
               text::atlas::Atlas& atlas, std::span<const Instance> records, std::uint32_t width,
               std::uint32_t height);

  // Encodes the prepared frame into `view`, cleared to `clear` first.
  void draw(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::TextureView>& view,
            gpu::TextureFormat format, const std::array<float, 4>& clear);
  // The same, keeping the target's contents.
  void draw_over(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::TextureView>& view,
                 gpu::TextureFormat format);
  void draw_load(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::TextureView>& view,
                 gpu::TextureFormat format, gpu::LoadOp load, const gpu::Color& clear,
                 std::optional<gpu::PassTimestampWrites> timestamps);
  // The same with an effect hook, through which an application draws into its effect slots.
  void draw_load(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::TextureView>& view,
                 gpu::TextureFormat format, gpu::LoadOp load, const gpu::Color& clear,
                 std::optional<gpu::PassTimestampWrites> timestamps, EffectHook& hook);
  // Draws records [start, end) into a pass the caller owns; the range must not cut a layer.
  void draw_range(gpu::RenderPass& pass, gpu::TextureFormat format, std::uint32_t start,
                  std::uint32_t end);
  // The isolated-group passes, innermost first; whether none of them took the begin timestamp.
  bool encode_layers_timed(gpu::CommandEncoder& encoder,
                           const std::optional<gpu::PassTimestampWrites>& timestamps);
  bool encode_layers_timed(gpu::CommandEncoder& encoder,
                           const std::optional<gpu::PassTimestampWrites>& timestamps,
                           EffectHook& hook);
  // Records [a, b) at one nesting level, each layer as its composite; `layer` names the layer
  // whose texture is drawn into, none for the window.
  void draw_layer_range(pass::ActivePass& pass, gpu::TextureFormat format, std::uint32_t a,
                        std::uint32_t b, std::optional<std::size_t> layer, EffectHook& hook);
  // Interleaves the surfaces positioned in start..end; one at `end` waits for the next range
  // unless `end` closes a scope or the list.
  void draw_plain(pass::ActivePass& pass, gpu::TextureFormat format, std::uint32_t start,
                  std::uint32_t end, std::optional<std::size_t> layer, bool ends_scope,
                  EffectHook& hook);
  // Ordinary records in instanced runs, effect slots and backdrop blurs where they stand.
  void draw_with_effects(pass::ActivePass& pass, gpu::TextureFormat format, std::uint32_t start,
                         std::uint32_t end, std::optional<std::size_t> layer, EffectHook& hook);
  void draw_instances(gpu::RenderPass& pass, gpu::TextureFormat format, std::uint32_t a,
                      std::uint32_t b, std::optional<std::size_t> layer = std::nullopt);
  layers::Stats layer_stats() const;
  // Rebuilds the per-page bind groups of targets whose binding epoch is behind.
  void refresh_layer_bindings(gpu::Device& device);
  // Submits the belt's pending copies, then the frame.
  void submit(gpu::Queue& queue, gpu::CommandEncoder& encoder);

  // The backdrop copy of `format` at width x height (0 counts as 1), made or replaced.
  const BackdropCopy& ensure_backdrop(gpu::Device& device, gpu::TextureFormat format,
                                      std::uint32_t width, std::uint32_t height);
  const BackdropCopy* backdrop(gpu::TextureFormat format) const;
  const std::vector<BackdropCopy>& backdrops() const { return backdrops_; }
  const std::optional<backdrop_blur::BackdropBlur>& backdrop_blur() const { return backdrop_blur_; }
  // What an effect hook is told of the effect slot `record` at `index`.
  EffectSite effect_site(std::uint32_t index, const Instance& record, gpu::TextureFormat format,
                         std::array<float, 2> origin, std::array<std::uint32_t, 2> size,
                         bool isolated, std::shared_ptr<gpu::TextureView> backdrop) const;

  gpu::TextureFormat format() const { return format_; }
  bool srgb_blend() const { return srgb_blend_; }
  std::uint64_t projection_offset() const { return projection_offset_; }
  const std::shared_ptr<gpu::Buffer>& uniforms() const { return uniforms_; }
  const std::shared_ptr<gpu::RenderPipeline>& pipeline() const { return pipeline_; }
  const std::shared_ptr<gpu::ShaderModule>& module() const { return module_; }
  const std::vector<std::pair<gpu::TextureFormat, std::shared_ptr<gpu::RenderPipeline>>>&
  format_pipelines() const {
    return format_pipelines_;
  }
  std::uint64_t instance_capacity() const { return instance_capacity_; }
  std::uint32_t instance_count() const { return instance_count_; }
  const std::shared_ptr<gpu::Buffer>& instances() const { return instances_; }
  const std::vector<upload::TextureRun>& texture_runs() const { return texture_runs_; }
  const std::vector<std::pair<std::uint32_t, Instance>>& effects() const { return effects_; }
  std::uint64_t binding_epoch() const { return binding_epoch_; }
  std::size_t glyph_page_count() const { return glyph_pages_.size(); }
  const upload::Uploads& uploads() const { return uploads_; }
  const std::shared_ptr<gpu::Texture>& glyph_atlas() const { return glyph_atlas_; }
  const layers::Layers& layers() const { return layers_; }
  std::size_t image_page_count() const { return image_pages_.size(); }
  bool has_image_page(std::size_t slot) const {
    return slot < image_pages_.size() && image_pages_[slot].has_value();
  }

 private:
  // Blends premultiplied source over, unless `blend` says otherwise.
  std::shared_ptr<gpu::RenderPipeline> make_pipeline(
      gpu::Device& device, const std::shared_ptr<gpu::ShaderModule>& module,
      gpu::TextureFormat format, std::string_view entry,
      std::optional<gpu::BlendState> blend = std::nullopt);
  const std::shared_ptr<gpu::RenderPipeline>& pipeline_for(gpu::TextureFormat format) const;
  void upload_records(quarl_staging::Staging& staging, std::span<const Instance> records);
  void plan_runs(std::span<const Instance> records);
  void prepare_layers(const std::shared_ptr<gpu::Device>& device, quarl_staging::Staging& staging,
                      std::span<const Instance> records, std::uint32_t width, std::uint32_t height);
  void walk_layers(std::span<const Instance> records, std::uint32_t width, std::uint32_t height);
  // The layer passes; `retained` counts the bytes cached targets keep this frame.
  void retain_layers(quarl_staging::Staging& staging, std::uint64_t& retained);
  void draw_layers(gpu::Device& device, quarl_staging::Staging& staging, std::uint64_t& retained);
  void route_layers(gpu::Device& device);
  layers::Target make_target(gpu::Device& device, std::uint32_t width, std::uint32_t height);
  void write_composite(quarl_staging::Staging& staging, const layers::Layer& layer,
                       const layers::Target& target, bool unchanged);
  void finish_layer_pipelines(gpu::Device& device);
  void write_cache_signatures(text::atlas::Atlas& atlas) const;
  // Whether an effect reads the backdrop: a backdrop blur, or a slot whose params.x is not 0.
  bool reads_backdrop() const;
  bool any_layer_target() const;
  // A new target format gets its backdrop copy once the renderer keeps copies of a known size.
  void keep_backdrop(gpu::Device& device, gpu::TextureFormat format);
  void draw_range_with(gpu::RenderPass& pass, gpu::TextureFormat format, std::uint32_t start,
                       std::uint32_t end, EffectHook& hook);
  void prepare_backdrops(gpu::Device& device, std::uint32_t width, std::uint32_t height);
  void prepare_sites(gpu::Device& device, quarl_staging::Staging& staging, std::uint32_t width,
                     std::uint32_t height);
  // The origin and size of the target drawn into: a layer's, or the window's.
  std::pair<std::array<float, 2>, std::array<std::uint32_t, 2>> target_place(
      std::optional<std::size_t> layer) const;
  void draw_backdrop_blur(pass::ActivePass& pass, gpu::TextureFormat format, std::uint32_t index,
                          const Instance& record, std::optional<std::size_t> layer);
  void draw_effect(pass::ActivePass& pass, gpu::TextureFormat format, std::uint32_t index,
                   const Instance& record, std::optional<std::size_t> layer, EffectHook& hook);

  struct Springs {
    std::shared_ptr<gpu::BindGroupLayout> layout;
    std::shared_ptr<gpu::Buffer> nodes;
    std::shared_ptr<gpu::Buffer> ids;
    std::shared_ptr<gpu::BindGroup> group;
    std::uint32_t count = 0;
    double settle = 0;
  };

  gpu::TextureFormat format_;
  bool srgb_blend_ = false;
  std::optional<Springs> springs_;
  double spring_time_ = 0;
  std::shared_ptr<gpu::BindGroupLayout> group0_;
  std::shared_ptr<gpu::PipelineLayout> layout_;
  std::shared_ptr<gpu::ShaderModule> module_;
  std::string vertex_entry_ = "vs";
  std::shared_ptr<gpu::RenderPipeline> pipeline_;
  std::vector<std::pair<gpu::TextureFormat, std::shared_ptr<gpu::RenderPipeline>>>
      format_pipelines_;
  std::uint64_t projection_offset_ = 32;
  std::shared_ptr<gpu::Buffer> uniforms_;
  std::shared_ptr<gpu::Texture> glyph_atlas_;
  std::shared_ptr<gpu::Texture> placeholder_;
  std::shared_ptr<gpu::BindGroup> base_group_;
  std::shared_ptr<gpu::Buffer> instances_;
  std::uint64_t instance_capacity_ = 256;
  std::uint32_t instance_count_ = 0;
  struct GlyphPage {
    std::shared_ptr<gpu::Texture> texture;
    std::shared_ptr<gpu::BindGroup> group;
  };
  std::vector<GlyphPage> glyph_pages_;
  std::vector<std::optional<GlyphPage>> image_pages_;
  // The `created` stamp of each atlas page as last uploaded, page 0 first.
  std::vector<std::uint64_t> page_created_;
  std::uint64_t binding_epoch_ = 0;
  std::vector<upload::TextureRun> texture_runs_;
  std::vector<std::pair<std::uint32_t, Instance>> effects_;
  upload::Uploads uploads_;
  layers::Layers layers_;
  std::vector<BackdropCopy> backdrops_;
  std::optional<backdrop_blur::BackdropBlur> backdrop_blur_;
  std::unique_ptr<native_surface::pipeline::SurfaceRenderer> surfaces_;
};

}  // namespace quarl::render
