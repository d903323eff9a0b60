/*
 * Keeps the GPU resources that draw a list of instance records and turns that list into draw
 * calls. A frame goes through prepare, which uploads what changed and plans texture runs and
 * effects, then a draw call that records passes, then submit. Drawing relies on the plan, the
 * instance count and the layer state that prepare left behind. Native surfaces are woven between
 * records by position, and effect records may split the pass so that they can read what lies below
 * them. Pipelines are kept per target format and must exist before a draw asks for them.
 */
#include "render/renderer.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "gpu/vulkan/builtin.h"
#include "quarl_base/fatal.h"
#include "render/metallib.h"
#include "render/uber_interface.h"

namespace quarl::render {

namespace {

constexpr std::uint64_t kRecord = sizeof(Instance);
// Records are copied to the GPU as raw bytes, so the C++ size has to equal the stride the shader
// interface declares.
static_assert(kRecord == uber::kRecordStride);
// Counted in records: the block size in which upload_records compares, and the largest gap across
// which it joins two changed ranges.
constexpr std::uint32_t kChunk = 64;
// Whole records that fit in one staging chunk of the size the belt keeps; the division rounds
// down.
constexpr std::size_t kPiece = quarl_staging::kKeepChunkMax / kRecord;
constexpr std::string_view kClipBegin = "// -- clip maths --\n";
constexpr std::string_view kClipEnd = "// -- end clip maths --\n";

bool is_srgb(gpu::TextureFormat format) {
  return format == gpu::TextureFormat::Rgba8UnormSrgb ||
         format == gpu::TextureFormat::Bgra8UnormSrgb;
}

std::span<const std::byte> bytes_of(std::span<const Instance> records) {
  return std::as_bytes(records);
}

// A float as an unsigned 64-bit index: negative and NaN give 0, too large saturates.
std::uint64_t index_of(float value) {
  // Written as a negated comparison so that NaN, which fails every ordering test, also gives 0.
  if (!(value > 0)) return 0;
  // The literal is 2 to the 64th; converting a float of that size or more to the integer type
  // would be undefined.
  if (value >= 18446744073709551615.0f) return ~std::uint64_t{0};
  return static_cast<std::uint64_t>(value);
}

}  // namespace

std::string_view shader_source(std::string_view file) {
  for (const auto& s : gpu::vulkan::builtin::kSources) {
    if (s.name == file) return s.text;
  }
  quarl::fatal("the shader among the built-in sources");
}

std::string_view uber_source() { return shader_source("uber.glsl"); }

// Cuts out the text strictly between the two marker lines, leaving both markers out. Renaming or
// removing a marker in the shader stops the program here.
std::string_view clip_source() {
  const std::string_view all = uber_source();
  const auto begin = all.find(kClipBegin);
  const auto end = all.find(kClipEnd);
  if (begin == std::string_view::npos || end == std::string_view::npos) {
    quarl::fatal("the clip maths in the uber shader");
  }
  return all.substr(begin + kClipBegin.size(), end - begin - kClipBegin.size());
}

namespace upload {

// Compares bytes over the shorter of the two lengths, so spans of different length can count as
// the same and an empty one matches anything. Callers compare the lengths themselves. Equal NaN
// bit patterns match, while 0 and -0 differ.
bool same(std::span<const Instance> a, std::span<const Instance> b) {
  const std::size_t n = std::min(a.size(), b.size());
  return n == 0 || std::memcmp(a.data(), b.data(), n * kRecord) == 0;
}

}  // namespace upload

Renderer::Renderer(const std::shared_ptr<gpu::Device>& device, gpu::TextureFormat format)
    : Renderer(device, format, std::nullopt) {}

Renderer::Renderer(const std::shared_ptr<gpu::Device>& device, gpu::TextureFormat format,
                   std::optional<springs::SpringSet> set)
    : format_(format), srgb_blend_(!is_srgb(format)) {
  // Each id picks a node, so an id at or past the node count would make the vertex shader read
  // outside the buffer. The number of ids also fixes the number of records that prepare accepts.
  if (set) {
    if (set->nodes.empty() || set->ids.empty()) {
      quarl::fatal("assertion failed: !nodes.is_empty() && !ids.is_empty()");
    }
    const std::size_t nodes = set->nodes.size();
    if (!std::all_of(set->ids.begin(), set->ids.end(),
                     [&](std::uint32_t id) { return id < nodes; })) {
      quarl::fatal("assertion failed: ids.iter().all(|&id| (id as usize) < nodes.len())");
    }
  }
  gpu::Device& d = *device;
  const uber::Interface shape = uber::interface();
  group0_ = d.create_bind_group_layout({.label = "uber", .entries = shape.group0});
  // The uniform buffer holds the viewport at byte 0, the spring clock at 8, the blend flags at 16
  // and a 16-byte projection from this offset on. The projection is bound at an offset, which must
  // respect the device's alignment: 256 gives offset 256 and 272 bytes in all, while 16 still
  // gives 32, clear of the flags.
  projection_offset_ = std::max<std::uint64_t>(32, d.limits().min_uniform_buffer_offset_alignment);
  uniforms_ = d.create_buffer({.label = "uniforms",
                               .size = projection_offset_ + 16,
                               .usage = gpu::buffer_usage::uniform | gpu::buffer_usage::copy_dst});
  const std::uint32_t sampled = gpu::texture_usage::texture_binding | gpu::texture_usage::copy_dst;
  glyph_atlas_ = d.create_texture({.label = "glyph atlas",
                                   .size = {text::atlas::kPageSize, text::atlas::kPageSize, 1},
                                   .format = gpu::TextureFormat::R8Unorm,
                                   .usage = sampled});
  placeholder_ = d.create_texture(
      {.label = "image atlas", .format = gpu::TextureFormat::Rgba8UnormSrgb, .usage = sampled});
  base_group_ =
      bind_group(d, group0_, uniforms_, projection_offset_, glyph_atlas_, placeholder_, nullptr);
  if (!set) {
    // Has to be set before the pipeline is built, because make_pipeline reads layout_.
    layout_ = d.create_pipeline_layout({.label = "uber", .bind_group_layouts = {group0_}});
    auto uber = metallib::uber_shader_and_pipeline(
        d, [&](const std::shared_ptr<gpu::ShaderModule>& module) {
          return make_pipeline(d, module, format, vertex_entry_);
        });
    module_ = std::move(uber.module);
    pipeline_ = std::move(uber.pipeline);
  } else {
    // The baked library holds no spring code.
    module_ = d.create_shader_module(
        {.label = "uber",
         .source = {.kind = gpu::ShaderSource::Kind::glsl,
                    .text = std::string(uber_source()) + "\n" + std::string(springs::source())}});
    Springs s;
    const gpu::BufferBindingLayout storage{.type = gpu::BufferBindingType::read_only_storage};
    s.layout = d.create_bind_group_layout(
        {.label = "spring properties",
         .entries = {{.binding = 0, .visibility = gpu::shader_stage::vertex, .type = storage},
                     {.binding = 1, .visibility = gpu::shader_stage::vertex, .type = storage}}});
    layout_ =
        d.create_pipeline_layout({.label = "uber", .bind_group_layouts = {group0_, s.layout}});
    // Switched before make_pipeline, and kept so that pipelines added later for other formats use
    // the spring entry too.
    vertex_entry_ = "vs_springs";
    pipeline_ = make_pipeline(d, module_, format, vertex_entry_);
    // The set has settled when its slowest node has, so the largest time is kept.
    for (const auto& node : set->nodes) {
      const double at = node.settle_at();
      if (at > s.settle) s.settle = at;
    }
    const auto node_bytes = std::as_bytes(std::span(set->nodes));
    const auto id_bytes = std::as_bytes(std::span(set->ids));
    s.nodes = d.create_buffer({.label = "spring nodes",
                               .size = node_bytes.size(),
                               .usage = gpu::buffer_usage::storage | gpu::buffer_usage::copy_dst,
                               .mapped_at_creation = true});
    // Filled while mapped at creation, so no staging write is needed; the buffer must be unmapped
    // before the GPU uses it.
    std::memcpy(s.nodes->mapped_range(0, node_bytes.size()).data(), node_bytes.data(),
                node_bytes.size());
    s.nodes->unmap();
    s.ids = d.create_buffer({.label = "spring ids",
                             .size = id_bytes.size(),
                             .usage = gpu::buffer_usage::storage,
                             .mapped_at_creation = true});
    std::memcpy(s.ids->mapped_range(0, id_bytes.size()).data(), id_bytes.data(), id_bytes.size());
    s.ids->unmap();
    s.group = d.create_bind_group(
        {.label = "spring properties",
         .layout = s.layout,
         .entries = {{.binding = 0, .resource = gpu::BufferBinding{.buffer = s.nodes}},
                     {.binding = 1, .resource = gpu::BufferBinding{.buffer = s.ids}}}});
    s.count = static_cast<std::uint32_t>(set->ids.size());
    springs_ = std::move(s);
  }
  instances_ = d.create_buffer({.label = "instances",
                                .size = instance_capacity_ * kRecord,
                                .usage = gpu::buffer_usage::vertex | gpu::buffer_usage::copy_dst});
}

Renderer Renderer::create(const std::shared_ptr<gpu::Device>& device, gpu::TextureFormat format,
                          std::optional<springs::SpringSet> springs) {
  return Renderer(device, format, std::move(springs));
}

// Builds group 0 for one pair of glyph and image textures. A null projection selects the 16 bytes
// inside the uniform buffer at projection_offset; a buffer given instead is bound whole. The
// entries have to match the layout that uber::interface describes.
std::shared_ptr<gpu::BindGroup> Renderer::bind_group(
    gpu::Device& device, const std::shared_ptr<gpu::BindGroupLayout>& layout,
    const std::shared_ptr<gpu::Buffer>& uniforms, std::uint64_t projection_offset,
    const std::shared_ptr<gpu::Texture>& glyph, const std::shared_ptr<gpu::Texture>& image,
    const std::shared_ptr<gpu::Buffer>& projection) {
  gpu::BufferBinding proj =
      projection ? gpu::BufferBinding{.buffer = projection}
                 : gpu::BufferBinding{.buffer = uniforms, .offset = projection_offset, .size = 16};
  return device.create_bind_group(
      {.label = "uber",
       .layout = layout,
       .entries = {{.binding = 0, .resource = gpu::BufferBinding{.buffer = uniforms}},
                   {.binding = 1, .resource = glyph->create_view({})},
                   {.binding = 2, .resource = image->create_view({})},
                   {.binding = 3, .resource = std::move(proj)}}});
}

std::shared_ptr<gpu::RenderPipeline> Renderer::make_pipeline(
    gpu::Device& device, const std::shared_ptr<gpu::ShaderModule>& module,
    gpu::TextureFormat format, std::string_view entry, std::optional<gpu::BlendState> blend) {
  gpu::RenderPipelineDescriptor d;
  d.label = "uber";
  d.layout = layout_;
  d.vertex.module = module;
  d.vertex.entry_point = std::string(entry);
  const uber::Interface shape = uber::interface();
  d.vertex.buffers.push_back(shape.records);
  d.primitive = shape.primitive;
  gpu::FragmentState f;
  f.module = module;
  f.entry_point = "fs";
  // Premultiplied "over", used when the caller passes no blend: the source is added to the target
  // scaled by one minus source alpha. A source of 0.25 at alpha 0.5 over 0.5 gives 0.25 + 0.25 =
  // 0.5.
  const gpu::BlendComponent over{gpu::BlendFactor::one, gpu::BlendFactor::one_minus_src_alpha,
                                 gpu::BlendOperation::add};
  f.targets.push_back(gpu::ColorTargetState{.format = format,
                                            .blend = blend.value_or(gpu::BlendState{over, over})});
  d.fragment = std::move(f);
  return device.create_render_pipeline(d);
}

// Swaps the current pipeline with the one kept for the new format, building it if there is none.
// format_pipelines_ holds the formats other than the current one: with A current and B and C kept,
// choosing B leaves C and A in the list. Going back to an earlier format therefore compiles
// nothing.
void Renderer::set_format(gpu::Device& device, gpu::TextureFormat format) {
  if (format == format_) return;
  std::shared_ptr<gpu::RenderPipeline> next;
  auto kept = std::find_if(format_pipelines_.begin(), format_pipelines_.end(),
                           [&](const auto& e) { return e.first == format; });
  if (kept != format_pipelines_.end()) {
    // Taken out before the last entry is moved into this place, which would overwrite it.
    next = std::move(kept->second);
    *kept = std::move(format_pipelines_.back());
    format_pipelines_.pop_back();
  } else {
    next = make_pipeline(device, module_, format, vertex_entry_);
  }
  format_pipelines_.emplace_back(format_, std::move(pipeline_));
  format_ = format;
  pipeline_ = std::move(next);
  srgb_blend_ = !is_srgb(format);
  keep_backdrop(device, format);
  // The surface renderer blends into the same target, so it has to learn both the new encoding and
  // the new format.
  if (surfaces_) {
    surfaces_->set_encoded_target(srgb_blend_);
    surfaces_->add_format(device, format);
  }
}

// Makes a format drawable without making it current. Calling it again for a known format builds no
// second pipeline.
void Renderer::add_format(gpu::Device& device, gpu::TextureFormat format) {
  const bool known =
      format == format_ || std::any_of(format_pipelines_.begin(), format_pipelines_.end(),
                                       [&](const auto& e) { return e.first == format; });
  if (!known) {
    format_pipelines_.emplace_back(format, make_pipeline(device, module_, format, vertex_entry_));
  }
  keep_backdrop(device, format);
  if (surfaces_) surfaces_->add_format(device, format);
}

void Renderer::keep_backdrop(gpu::Device& device, gpu::TextureFormat format) {
  const auto& size = layers_.frame_size;
  // Without a frame size there is nothing to size a copy by, and without an existing copy no
  // backdrop has been needed yet.
  if (size[0] > 0 && size[1] > 0 && !backdrops_.empty()) {
    ensure_backdrop(device, format, size[0], size[1]);
  }
}

void Renderer::add_layer_format(gpu::Device& device, gpu::TextureFormat format) {
  for (const auto& e : layers_.group_pipelines) {
    if (e.first == format) return;
  }
  // Uses the plain "vs" entry, not vertex_entry_, so group pipelines do not run the spring vertex
  // code even in a renderer with springs.
  layers_.group_pipelines.emplace_back(format, make_pipeline(device, module_, format, "vs"));
}

// The reference points into this renderer's own storage; set_format and add_format can move what
// it refers to, so it should not be held across them.
const std::shared_ptr<gpu::RenderPipeline>& Renderer::pipeline_for(
    gpu::TextureFormat format) const {
  if (format == format_) return pipeline_;
  for (const auto& e : format_pipelines_) {
    if (e.first == format) return e.second;
  }
  quarl::fatal("Renderer::add_format first");
}

void Renderer::set_image_page(gpu::Device& device, std::size_t slot,
                              std::shared_ptr<gpu::Texture> texture) {
  // Slots may be filled in any order. Those skipped stay empty, and draw_instances then uses the
  // base group for them.
  if (image_pages_.size() <= slot) image_pages_.resize(slot + 1);
  auto group =
      bind_group(device, group0_, uniforms_, projection_offset_, glyph_atlas_, texture, nullptr);
  image_pages_[slot] = GlyphPage{std::move(texture), std::move(group)};
  // Marks the page bindings as changed, as prepare does when glyph pages come or go.
  ++binding_epoch_;
}

// Brings the GPU up to date with one frame's records and atlas, writing what differs from the last
// upload. The order matters: records are uploaded before the plan is made, because the upload
// decides whether the old plan still holds, and the plan says whether there are layers to prepare.
void Renderer::prepare(const std::shared_ptr<gpu::Device>& device,
                       const std::shared_ptr<gpu::Queue>& queue, text::atlas::Atlas& atlas,
                       std::span<const Instance> records, std::uint32_t width,
                       std::uint32_t height) {
  // Spring ids are matched to records by position, so a list of another length would animate the
  // wrong records.
  if (springs_ && records.size() != springs_->count) {
    quarl::fatal(fmt::format("assertion `left == right` failed\n  left: {}\n right: {}",
                             records.size(), springs_->count));
  }
  // Map callbacks of returned chunks run on the polling thread; no window host polls here.
  device->poll({});
  if (!uploads_.staging) uploads_.staging.emplace(device, queue);
  quarl_staging::Staging staging = *uploads_.staging;

  // A changed loss count means that writes believed done may not have arrived, so everything
  // remembered about the GPU's contents is dropped. The sentinels force a rewrite: 2 equals
  // neither blend flag, and the all-ones key stands for no real viewport.
  if (const std::uint64_t lost = staging.lost(); lost != uploads_.loss_stamp) {
    uploads_.loss_stamp = lost;
    uploads_.uploaded.clear();
    uploads_.plan_valid = false;
    uploads_.viewport_key = ~std::uint64_t{0};
    uploads_.srgb_written = 2;
    atlas.invalidate();
    for (auto& t : layers_.targets) {
      if (t && t->scratch) t->scratch->forget();
    }
    for (auto& t : layers_.pool) {
      if (t.scratch) t.scratch->forget();
    }
  }

  auto& pages = atlas.pages();
  // A page that is new at its place is uploaded as far as images were written on it: below,
  // a new texture reads zero and one that held another page is read nowhere.
  page_created_.resize(pages.size(), 0);
  for (std::size_t k = 0; k < pages.size(); ++k) {
    if (page_created_[k] != pages[k].created) {
      page_created_[k] = pages[k].created;
      pages[k].dirty = text::atlas::Rows{0, pages[k].written_rows};
      // Columns left from an earlier change would narrow the upload, while a new page needs its
      // full rows.
      pages[k].dirty_columns.reset();
    }
  }
  // The changed rectangle of each page: its dirty rows, cut to their changed columns.
  auto upload_page = [&](text::atlas::Page& page, const std::shared_ptr<gpu::Texture>& texture) {
    const auto columns = page.dirty_columns;
    const auto rows = page.take_dirty();
    if (!rows || rows->end <= rows->start) return;
    // Bytes in one full texture row. With one byte per texel and a width of 1024, rows 3 to 5 (end
    // excluded) are bytes 3072 to 5120 of the page.
    const std::size_t row =
        std::size_t{gpu::format_info(texture->format()).block_bytes} * texture->size().width;
    const auto bytes =
        std::as_bytes(page.bytes().subspan(rows->start * row, (rows->end - rows->start) * row));
    if (columns && columns->start < columns->end) {
      staging.write_texture_columns(texture, rows->start, columns->start,
                                    columns->end - columns->start, bytes);
    } else {
      staging.write_texture_rows(texture, rows->start, bytes);
    }
  };
  upload_page(pages[0], glyph_atlas_);

  // Page 0 lives in glyph_atlas_ and page k + 1 in glyph_pages_[k]. The atlas must have at least
  // one page, or this subtraction wraps around.
  const std::size_t further = pages.size() - 1;
  bool changed = false;
  if (glyph_pages_.size() > further) {
    glyph_pages_.resize(further);
    changed = true;
  }
  for (std::size_t k = 0; k < further; ++k) {
    if (k == glyph_pages_.size()) {
      auto texture = device->create_texture(
          {.label = "glyph atlas",
           .size = {text::atlas::kPageSize, text::atlas::kPageSize, 1},
           .format = gpu::TextureFormat::R8Unorm,
           .usage = gpu::texture_usage::copy_dst | gpu::texture_usage::texture_binding});
      // The page's texture fills both the glyph and the image binding, so image records cannot be
      // drawn with this group; plan_runs starts a new run for them.
      auto group =
          bind_group(*device, group0_, uniforms_, projection_offset_, texture, texture, nullptr);
      glyph_pages_.push_back({std::move(texture), std::move(group)});
      changed = true;
    }
    upload_page(pages[k + 1], glyph_pages_[k].texture);
  }
  if (changed) ++binding_epoch_;

  const std::size_t n = records.size();
  if (n > instance_capacity_) {
    // Grows to the next power of two, so 600 records make room for 1024 and a slowly growing list
    // does not reallocate every frame.
    instance_capacity_ = std::bit_ceil(n);
    instances_ =
        device->create_buffer({.label = "instances",
                               .size = instance_capacity_ * kRecord,
                               .usage = gpu::buffer_usage::vertex | gpu::buffer_usage::copy_dst});
    // The new buffer holds none of the old records, so the mirror is emptied and the whole list
    // counts as added.
    uploads_.uploaded.clear();
    uploads_.plan_valid = false;
  }
  upload_records(staging, records);

  // Both dimensions in one value: 800 x 600 gives 800 in the high half and 600 in the low, so a
  // change of either one is noticed.
  const std::uint64_t key = (std::uint64_t{width} << 32) | height;
  if (key != uploads_.viewport_key) {
    uploads_.viewport_key = key;
    const float viewport[2] = {static_cast<float>(width), static_cast<float>(height)};
    staging.write_buffer(uniforms_, 0, std::as_bytes(std::span(viewport)));
  }
  if (uploads_.srgb_written != (srgb_blend_ ? 1 : 0)) {
    uploads_.srgb_written = srgb_blend_ ? 1 : 0;
    const float flags[4] = {srgb_blend_ ? 1.0f : 0.0f, 0, 0, 0};
    staging.write_buffer(uniforms_, 16, std::as_bytes(std::span(flags)));
  }
  if (springs_) {
    // Written on every prepare without a comparison, as the time is expected to move between
    // frames.
    float clock[2];
    springs::split(spring_time_, clock);
    staging.write_buffer(uniforms_, 8, std::as_bytes(std::span(clock)));
  }
  instance_count_ = static_cast<std::uint32_t>(n);
  plan_runs(records);
  // has_layers was settled by plan_runs just above. An empty list still goes through, so the layer
  // state follows a frame that has no layers.
  prepare_layers(device, staging, uploads_.has_layers ? records : std::span<const Instance>{},
                 width, height);
  if (surfaces_ && any_layer_target()) position_layer_surfaces(*queue);
  write_cache_signatures(atlas);
  prepare_backdrops(*device, width, height);
  prepare_sites(*device, staging, width, height);
}

// Finds what differs between the records and the mirror of the last upload, and writes just those
// ranges. It also drops the plan when the count or any record's params changed, since plan_runs
// derives runs and effects from params alone. Other fields, such as a moved position, leave the
// plan standing.
void Renderer::upload_records(quarl_staging::Staging& staging, std::span<const Instance> records) {
  auto& mirror = uploads_.uploaded;
  const std::size_t n = records.size();
  const std::size_t old = mirror.size();
  mirror.resize(n);
  const bool grew = n > old;
  bool structure = n != old;
  const std::size_t common = std::min(old, n);

  auto flush = [&](std::size_t a, std::size_t b) {
    if (a > b || b > mirror.size() || b > n) quarl::fatal("a record write inside the draw list");
    // Has to run before the copy below, which makes the mirror equal to the records. It stops at
    // the first difference, as one is enough.
    for (std::size_t i = a; i < b && !structure; ++i) {
      structure = std::memcmp(&records[i].params, &mirror[i].params, sizeof(Vec4)) != 0;
    }
    std::copy(records.begin() + a, records.begin() + b, mirror.begin() + a);
    // Pieces no larger than a chunk the belt keeps, so a large upload reuses its chunks every
    // frame instead of making and zeroing a fresh one.
    for (std::size_t p = a; p < b; p += kPiece) {
      const std::size_t e = std::min(b, p + kPiece);
      staging.write_buffer(instances_, p * kRecord, bytes_of(records.subspan(p, e - p)));
    }
  };

  std::optional<std::pair<std::size_t, std::size_t>> pending;
  // Taken after the resize, which may move the mirror's storage. Flushes write to ranges already
  // passed, so the comparisons still to come see the old contents.
  const std::span<const Instance> before(mirror.data(), common);
  for (std::size_t c = 0; c < common; c += kChunk) {
    const std::size_t e = std::min(c + kChunk, common);
    // The first record is compared alone as a cheap way out for a chunk that changed from its
    // start.
    if (upload::same(records.subspan(c, 1), before.subspan(c, 1)) &&
        upload::same(records.subspan(c, e - c), before.subspan(c, e - c))) {
      continue;
    }
    // The chunk is known to differ somewhere, which is what stops this loop and the one that trims
    // the end. If records 70 and 90 changed in chunk 64 to 128, the range becomes 70 to 91.
    std::size_t lo = c;
    while (upload::same(records.subspan(lo, 1), before.subspan(lo, 1))) ++lo;
    std::size_t hi = e;
    while (upload::same(records.subspan(hi - 1, 1), before.subspan(hi - 1, 1))) --hi;
    if (!pending) {
      pending = {lo, hi};
    } else if (lo <= pending->second + kChunk) {
      pending->second = hi;
    } else {
      flush(pending->first, pending->second);
      pending = {lo, hi};
    }
  }
  if (grew) {
    // The added tail is written in any case, so a pending range close to it goes out in the same
    // write. On a first upload common is 0 and the tail is the whole list.
    if (pending && pending->second + kChunk >= common) {
      flush(pending->first, n);
    } else {
      if (pending) flush(pending->first, pending->second);
      flush(common, n);
    }
  } else if (pending) {
    flush(pending->first, pending->second);
  }
  if (structure) uploads_.plan_valid = false;
}

// Splits the list into runs that share one texture page, and collects the effect records. Source 0
// with a page means an image page, source 1 a further glyph page. For a plain record, an image on
// page 3, a glyph with z 0 and a glyph with z 2, the runs are 0 to 1 on (0, 0), 1 to 3 on (0, 3)
// and 3 to 4 on (1, 1).
void Renderer::plan_runs(std::span<const Instance> records) {
  const std::size_t n = records.size();
  if (uploads_.plan_valid) {
    // The runs still hold, but effects_ keeps copies, and fields outside params may have changed
    // since they were made.
    for (auto& [index, record] : effects_) {
      if (index >= n) quarl::fatal("an effect index inside the draw list");
      record = records[index];
    }
    return;
  }
  texture_runs_.clear();
  effects_.clear();
  std::uint64_t source = 0, page = 0;
  std::uint32_t start = 0;
  bool has_layers = false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const float k = records[i].params.y;
    // The mask has bits 2, 7, 8, 12 and 13 set, the kinds handled below. Other kinds under 16 need
    // no page of their own and simply stay in the current run.
    if (k >= 0 && k < 16 && ((0x3184u >> static_cast<std::uint32_t>(k)) & 1u) == 0) continue;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> wanted;
    const auto whole = static_cast<std::int64_t>(k);
    if (k >= 0 && (whole == 12 || whole == 13)) {
      effects_.emplace_back(i, records[i]);
    } else if (k >= 0 && whole == 8) {
      has_layers = true;
    } else if (k >= 0 && whole == 7) {
      wanted = {0, index_of(records[i].params.x)};
    } else if (k >= 0 && whole == 2) {
      // z counts from 1 for the further glyph pages, and 0 means the first page. The first page is
      // bound in the base group and in every image page group, so such a glyph forces a switch
      // only when a further glyph page is current.
      const std::uint64_t z = index_of(records[i].params.z);
      if (z > 0) {
        wanted = {1, z - 1};
      } else if (source == 1) {
        wanted = {0, 0};
      }
    }
    if (wanted && (wanted->first != source || wanted->second != page)) {
      // Skipped when the very first record already wants another page, which would leave an empty
      // run.
      if (start < i) texture_runs_.push_back({start, i, source, page});
      start = i;
      source = wanted->first;
      page = wanted->second;
    }
  }
  if (start < n) texture_runs_.push_back({start, static_cast<std::uint32_t>(n), source, page});
  uploads_.has_layers = has_layers;
  uploads_.plan_valid = true;
}

void Renderer::draw(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::TextureView>& view,
                    gpu::TextureFormat format, const std::array<float, 4>& clear) {
  draw_load(encoder, view, format, gpu::LoadOp::clear, {clear[0], clear[1], clear[2], clear[3]},
            std::nullopt);
}

void Renderer::draw_over(gpu::CommandEncoder& encoder,
                         const std::shared_ptr<gpu::TextureView>& view, gpu::TextureFormat format) {
  draw_load(encoder, view, format, gpu::LoadOp::load, {}, std::nullopt);
}

void Renderer::draw_load(gpu::CommandEncoder& encoder,
                         const std::shared_ptr<gpu::TextureView>& view, gpu::TextureFormat format,
                         gpu::LoadOp load, const gpu::Color& clear,
                         std::optional<gpu::PassTimestampWrites> timestamps) {
  // The hook is taken by reference, so an empty one needs a variable to live in.
  EffectHook none;
  draw_load(encoder, view, format, load, clear, std::move(timestamps), none);
}

// Records the frame: layers first, in passes of their own, since the frame pass then draws with
// their results, and after that the frame pass itself. The frame pass becomes splittable only when
// something reads the backdrop.
void Renderer::draw_load(gpu::CommandEncoder& encoder,
                         const std::shared_ptr<gpu::TextureView>& view, gpu::TextureFormat format,
                         gpu::LoadOp load, const gpu::Color& clear,
                         std::optional<gpu::PassTimestampWrites> timestamps, EffectHook& hook) {
  // Timestamps passed by the caller win. Otherwise the surface renderer's own are used when it has
  // surfaces to draw, and it is told that they are being written.
  if (!timestamps && surfaces_ && !surfaces_->prepared().empty()) {
    timestamps = surfaces_->timestamp_writes();
    if (timestamps) surfaces_->set_timestamps_written(true);
  }
  const bool begin_here = encode_layers_timed(encoder, timestamps, hook);
  // The measured span runs from the frame's first pass to the end of the frame pass.
  if (timestamps && !begin_here) timestamps->beginning.reset();
  gpu::RenderPassDescriptor d;
  d.label = "frame";
  d.color_attachments.push_back(
      gpu::RenderPassColorAttachment{.view = view, .load = load, .clear_value = clear});
  d.timestamp_writes = timestamps;
  auto pass = encoder.begin_render_pass(d);
  if (!reads_backdrop()) {
    draw_range_with(*pass, format, 0, instance_count_, hook);
    return;
  }
  auto texture = view->texture();
  // A split copies from the target, which needs copy_src usage. Without it the pass is marked as
  // not copyable.
  const bool copyable = texture && (texture->usage() & gpu::texture_usage::copy_src) != 0;
  pass::ActivePass active(encoder, std::move(pass),
                          {std::move(texture), view, layers_.frame_size, copyable},
                          std::move(timestamps), false);
  draw_layer_range(active, format, 0, instance_count_, std::nullopt, hook);
  active.end();
}

void Renderer::draw_range(gpu::RenderPass& pass, gpu::TextureFormat format, std::uint32_t start,
                          std::uint32_t end) {
  EffectHook none;
  draw_range_with(pass, format, start, end, none);
}

void Renderer::draw_range_with(gpu::RenderPass& pass, gpu::TextureFormat format,
                               std::uint32_t start, std::uint32_t end, EffectHook& hook) {
  // An empty range is ignored unless it reaches the end of the list, where a surface may stand
  // after the last record or in a frame without records.
  if (start >= end && end != instance_count_) return;
  if (uploads_.staging) uploads_.staging->submit();
  for (const auto& l : layers_.layers) {
    // Neither boundary may fall after a layer's first record and up to its end. For a layer from 4
    // to 9, boundaries 5 to 9 stop the program, while 4 and 10 are accepted.
    if ((l.first < start && l.end >= start) || (l.first < end && l.end >= end)) {
      quarl::fatal("draw_range must not split a layer scope");
    }
  }
  pass::ActivePass plain(pass);
  draw_layer_range(plain, format, start, end, std::nullopt, hook);
}

// Draws the records from start to end, stopping at each surface's position to blend it in. A
// surface at position p goes above record p - 1 and below record p. This relies on the prepared
// surfaces being in ascending position, since start moves forward and earlier positions are passed
// over.
void Renderer::draw_plain(pass::ActivePass& pass, gpu::TextureFormat format, std::uint32_t start,
                          std::uint32_t end, std::optional<std::size_t> layer, bool ends_scope,
                          EffectHook& hook) {
  if (surfaces_) {
    const bool dissolve = layer && layers_.layers[*layer].plus_lighter;
    const auto& prepared = surfaces_->prepared();
    for (std::size_t k = 0; k < prepared.size(); ++k) {
      const std::uint32_t p = prepared[k].position;
      // A surface exactly at the end is left out unless the range ends its scope; otherwise the
      // range that begins there draws it, and it would appear twice.
      if (p < start || p > end || (p == end && !ends_scope)) continue;
      draw_with_effects(pass, format, start, p, layer, hook);
      surfaces_->draw_blended(pass.pass(), k, format, dissolve);
      start = p;
    }
  }
  draw_with_effects(pass, format, start, end, layer, hook);
}

void Renderer::prepare_surfaces(const std::shared_ptr<gpu::Device>& device,
                                const std::shared_ptr<gpu::Queue>& queue,
                                std::span<const native_surface::SurfaceDraw> surfaces,
                                std::uint32_t width, std::uint32_t height) {
  // The surface renderer is made with the first surface, so frames without any cost nothing. It is
  // then given the staging belt and the formats added before it existed, because set_format and
  // add_format inform it only once it is there.
  if (!surfaces.empty() && !surfaces_) {
    surfaces_ = std::make_unique<native_surface::pipeline::SurfaceRenderer>(device, format_);
    surfaces_->set_encoded_target(srgb_blend_);
    if (!uploads_.staging) uploads_.staging.emplace(device, queue);
    surfaces_->set_staging(*uploads_.staging);
    for (const auto& [f, pipeline] : format_pipelines_) surfaces_->add_format(*device, f);
  }
  if (!surfaces_) return;
  surfaces_->set_encoded_target(srgb_blend_);
  if (layers_.plus_lighter_pipelines) surfaces_->add_plus_lighter(*device, layers::kFormat);
  surfaces_->prepare(*device, *queue, surfaces, width, height);
  // prepare makes the same call, so whichever of the two runs later in a frame places the surfaces
  // with both layers and surfaces known.
  if (any_layer_target()) position_layer_surfaces(*queue);
}

// Gives each surface the rectangle of the target it is drawn into. That is the nearest enclosing
// layer with a target of its own, or the whole frame when there is none.
void Renderer::position_layer_surfaces(gpu::Queue& queue) {
  if (!surfaces_) return;
  const auto& ls = layers_.layers;
  const auto has_target = [&](std::size_t i) {
    return i < layers_.targets.size() && layers_.targets[i].has_value();
  };
  for (const auto& entry : surfaces_->prepared()) {
    const std::uint32_t p = entry.position;
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < ls.size(); ++i) {
      // The last match wins, which is the innermost layer as long as inner layers are listed after
      // the ones around them.
      if (ls[i].first < p && p <= ls[i].end) at = i;
    }
    // A layer without a target is drawn into what encloses it, so the search climbs through the
    // parents.
    while (at && !has_target(*at)) {
      at = ls[*at].parent ? std::optional<std::size_t>(*ls[*at].parent) : std::nullopt;
    }
    quarl::Rect place{0, 0, static_cast<float>(layers_.frame_size[0]),
                      static_cast<float>(layers_.frame_size[1])};
    if (at) place = ls[*at].bounds;
    // An empty or NaN size is skipped, leaving the uniforms as they were.
    if (!(place.w > 0) || !(place.h > 0)) continue;
    // Size first, then origin: bounds of 300 x 200 at (100, 50) are written as 300, 200, 100, 50.
    const std::array<float, 4> viewport{place.w, place.h, place.x, place.y};
    const auto bytes = std::as_bytes(std::span(viewport));
    if (const auto& staging = surfaces_->staging()) {
      quarl_staging::Staging belt = *staging;
      belt.write_buffer(entry.uniforms, 0, bytes);
    } else {
      queue.write_buffer(entry.uniforms, 0, bytes);
    }
  }
}

void Renderer::draw_with_effects(pass::ActivePass& pass, gpu::TextureFormat format,
                                 std::uint32_t start, std::uint32_t end,
                                 std::optional<std::size_t> layer, EffectHook& hook) {
  // plan_runs appends effects in list order, so the first one in the range can be found by binary
  // search.
  auto effect = std::partition_point(effects_.begin(), effects_.end(),
                                     [&](const auto& e) { return e.first < start; });
  for (; effect != effects_.end() && effect->first < end; ++effect) {
    // What lies below the effect is drawn first, so a copied backdrop contains it. With an effect
    // at 4 in the range 0 to 10, the order is records 0 to 5, the effect, then records 5 to 10.
    const std::uint32_t i = effect->first;
    // The effect record itself covers no pixels.
    draw_instances(pass.pass(), format, start, i + 1, layer);
    const Instance& record = effect->second;
    const float k = record.params.y;
    if (k >= 0 && static_cast<std::int64_t>(k) == 13) {
      draw_backdrop_blur(pass, format, i, record, layer);
    } else {
      draw_effect(pass, format, i, record, layer, hook);
    }
    start = i + 1;
  }
  // The pass is asked for again rather than kept in a reference, because an effect may have ended
  // it and begun another.
  draw_instances(pass.pass(), format, start, end, layer);
}

void Renderer::draw_instances(gpu::RenderPass& pass, gpu::TextureFormat format, std::uint32_t a,
                              std::uint32_t b, std::optional<std::size_t> layer) {
  if (a >= b) return;
  // A layer with its own target brings its own bind groups; one without draws with the frame's.
  const layers::Target* target = layer && *layer < layers_.targets.size() && layers_.targets[*layer]
                                     ? &*layers_.targets[*layer]
                                     : nullptr;
  if (layer && layers_.layers[*layer].plus_lighter) {
    if (!layers_.plus_lighter_pipelines) quarl::fatal("prepared dissolve");
    pass.set_pipeline(layers_.plus_lighter_pipelines->first);
  } else {
    pass.set_pipeline(pipeline_for(format));
  }
  // Pipeline, buffer and groups are set on every call, as a pass reopened by a split starts with
  // no state.
  pass.set_vertex_buffer(0, instances_);
  if (springs_) pass.set_bind_group(1, springs_->group);
  // Runs are in ascending order, so those ending at or before a are skipped by binary search.
  auto run = std::partition_point(texture_runs_.begin(), texture_runs_.end(),
                                  [&](const upload::TextureRun& r) { return r.end <= a; });
  for (; run != texture_runs_.end() && run->start < b; ++run) {
    // The base group is the fallback: a page that has no bind group yet is drawn with it instead
    // of reading past the list.
    const std::shared_ptr<gpu::BindGroup>* group = target ? &target->base_bind_group : &base_group_;
    if (run->source == 1) {
      if (target) {
        if (run->page < target->page_bind_groups.glyphs.size()) {
          group = &target->page_bind_groups.glyphs[run->page];
        }
      } else if (run->page < glyph_pages_.size()) {
        group = &glyph_pages_[run->page].group;
      }
    } else if (target) {
      if (run->page < target->page_bind_groups.images.size() &&
          target->page_bind_groups.images[run->page]) {
        group = &target->page_bind_groups.images[run->page];
      }
    } else if (run->page < image_pages_.size() && image_pages_[run->page]) {
      group = &image_pages_[run->page]->group;
    }
    pass.set_bind_group(0, *group);
    // Four vertices per record, with the run cut to the range asked for: a run of 0 to 100 drawn
    // for 40 to 60 gives 20 instances starting at 40.
    pass.draw(4, std::min(run->end, b) - std::max(a, run->start), 0, std::max(a, run->start));
  }
}

void Renderer::submit(gpu::Queue& queue, gpu::CommandEncoder& encoder) {
  // Staged writes go out before the frame's commands, which read the buffers and textures they
  // fill. The belt is told with submitted() only after the commands are handed over, whether by
  // the surface renderer or directly by the queue.
  if (uploads_.staging) uploads_.staging->submit();
  if (surfaces_) {
    surfaces_->submit(queue, encoder);
  } else {
    queue.submit({encoder.finish()});
  }
  if (uploads_.staging) uploads_.staging->submitted();
}

}  // namespace quarl::render
