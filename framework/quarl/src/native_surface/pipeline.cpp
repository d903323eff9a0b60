/*
 * Turns the frames held by surfaces into textures, uniform blocks and draws, and tells the
 * surfaces when the GPU has finished with them. Calls go in the order prepare, draw_blended,
 * submit: prepare clears the drawn marks, draw_blended sets them, and submit reports for the
 * marked entries. The cache, the prepared list and the completion report share the imported
 * planes, so a replaced frame does not free textures the GPU may still read. A thread polls the
 * device after a submission and shares a Wake with the renderer, not the renderer itself.
 */
#include "native_surface/pipeline.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "gpu/vulkan/builtin.h"
#include "quarl_base/fatal.h"

namespace quarl::native_surface::pipeline {

namespace {

using gpu::TextureFormat;

// The tolerance absorbs float error from the scaling: 12.0004 counts as whole, 12.01 does not.
bool near_whole(float v) { return std::fabs(v - std::round(v)) < 0.001f; }

std::string video_source() {
  for (const auto& s : gpu::vulkan::builtin::kSources) {
    if (s.name == "video.glsl") return std::string(s.text);
  }
  quarl::fatal("the video shader among the built-in sources");
}

// What one drawn surface reports, kept with its planes until the GPU is done with them.
struct Entry {
  NativeSurface surface;
  std::shared_ptr<Imported> imported;
  FrameTiming timing;
};

// The completion reports of one frame. Dropped without delivering (a readback that never ran),
// it still reports, without GPU times.
struct Completion {
  std::vector<Entry> entries;
  // Set when the GPU work ends and before the timestamp readback starts, so that the readback's
  // delay stays out of the reported time. While unset, deliver uses the moment it runs.
  std::optional<Clock::time_point> at;
  bool delivered = false;

  void deliver(std::optional<double> start, std::optional<double> end) {
    delivered = true;
    for (Entry& e : entries) {
      e.timing.completed = at ? *at : Clock::now();
      e.timing.gpu_start = start;
      e.timing.gpu_end = end;
      e.surface.report(e.timing);
    }
    // The planes, and with them the frame, go only now.
    entries.clear();
  }
  ~Completion() {
    if (!delivered) deliver(std::nullopt, std::nullopt);
  }
};

}  // namespace

// Runs on whichever thread drops the last reference, possibly the completion thread, hence the
// lock. Dropping a slot while holding the pool's lock would deadlock.
TimingSlot::~TimingSlot() {
  std::lock_guard lock(pool->mutex);
  pool->free.push_back(base);
}

// Scales the frame to the node, then shares the leftover space by the alignment. A 400x100 frame
// in a 200x100 node has ratios 0.5 and 1: Cover takes 1, and the 400x100 image overhangs the node
// by 200; otherwise 0.5 wins, and the 200x50 image leaves 50 to share out vertically. A natural
// draw keeps scale 1 whatever the node's size.
Placement place(const SurfaceDraw& draw, const Frame& frame) {
  // A zero here means a quarter turn, since from_transform never lets a and b both be non-zero;
  // the shown width is then the stored height.
  const bool quarter = frame.orient.a == 0;
  const float dw = static_cast<float>(quarter ? frame.height : frame.width);
  const float dh = static_cast<float>(quarter ? frame.width : frame.height);
  const auto& node = draw.rect;
  float s = 1;
  if (!draw.natural) {
    const float sx = node.w / dw, sy = node.h / dh;
    if (std::isnan(sy)) {
      s = sx;
    } else {
      s = draw.fit == pixels::Fit::Cover ? std::max(sx, sy) : std::min(sx, sy);
    }
  }
  Placement out;
  const float w = s * dw, h = s * dh;
  float x = node.x + (node.w - w) * pixels::share(draw.align_x);
  float y = node.y + (node.h - h) * pixels::share(draw.align_y);
  // At scale 1 the origin moves to a whole pixel, so that a fractional offset left by the
  // alignment does not blur the texels. At other scales the image is resampled anyway.
  if (std::fabs(s - 1) < 0.000001f) {
    x = std::round(x);
    y = std::round(y);
  }
  out.image = {x, y, w, h};
  out.exact =
      std::fabs(w - dw) < 0.001f && std::fabs(h - dh) < 0.001f && near_whole(x) && near_whole(y);
  return out;
}

// Expects rows packed without padding: the second plane of a 1920x1080 NV12 frame is 960 texels of
// 2 bytes, so 1920 bytes a row for 540 rows.
std::shared_ptr<gpu::Texture> upload(gpu::Device& device, gpu::Queue& queue, std::uint32_t width,
                                     std::uint32_t height, TextureFormat format,
                                     std::span<const std::uint8_t> bytes) {
  auto texture = device.create_texture(
      {.label = "video plane",
       .size = {width, height, 1},
       .format = format,
       .usage = gpu::texture_usage::copy_dst | gpu::texture_usage::texture_binding});
  queue.write_texture(
      {.texture = texture}, std::as_bytes(bytes),
      {.bytes_per_row = width * gpu::format_info(format).block_bytes, .rows_per_image = height},
      {width, height, 1});
  return texture;
}

std::shared_ptr<gpu::RenderPipeline> SurfaceRenderer::pipeline(
    gpu::Device& device, const std::shared_ptr<gpu::BindGroupLayout>& layout, TextureFormat format,
    bool plus_lighter) {
  auto module = device.create_shader_module(
      {.label = "video",
       .source = {.kind = gpu::ShaderSource::Kind::glsl, .text = video_source()}});
  gpu::RenderPipelineDescriptor d;
  d.label = "video";
  d.layout = device.create_pipeline_layout({.label = "video", .bind_group_layouts = {layout}});
  d.vertex.module = module;
  d.vertex.entry_point = "vs";
  d.primitive.topology = gpu::PrimitiveTopology::triangle_strip;
  // The source factor is one in both modes, so the fragment colour must already be multiplied by
  // its alpha. Plus-lighter keeps the whole target and adds: two opaque images dissolving at 0.3
  // and 0.7 sum to 1, where source-over would reach 0.7 + 0.3 * 0.3 = 0.79.
  const gpu::BlendComponent blend{
      gpu::BlendFactor::one,
      plus_lighter ? gpu::BlendFactor::one : gpu::BlendFactor::one_minus_src_alpha,
      gpu::BlendOperation::add};
  gpu::FragmentState f;
  f.module = module;
  f.entry_point = "fs";
  f.targets.push_back(gpu::ColorTargetState{.format = format, .blend = {{blend, blend}}});
  d.fragment = std::move(f);
  return device.create_render_pipeline(d);
}

SurfaceRenderer::SurfaceRenderer(const std::shared_ptr<gpu::Device>& device, TextureFormat format)
    : device_(device), format_(format), wake_(std::make_shared<Wake>()) {
  // Without timestamp support there is no pool, so prepare takes no slot and completion reports
  // carry no GPU times.
  if (device->features().has(gpu::Feature::timestamp_query)) {
    pool_ = std::make_shared<TimingPool>();
    pool_->set = device->create_query_set(
        {.label = "video frame timestamps", .type = gpu::QueryType::timestamp, .count = 16});
  }
  try {
    completion_ = std::thread([device, wake = wake_] {
      // Linux keeps 15 bytes of a thread's name.
      (void)pthread_setname_np(pthread_self(),
                               std::string("quarl-video-completion").substr(0, 15).c_str());
      for (;;) {
        {
          std::unique_lock lock(wake->mutex);
          wake->ready.wait(lock, [&] { return wake->pending || wake->closed; });
          if (wake->closed) return;
          // Cleared before polling starts, so that a submission made while the loop below runs
          // sets it again and gets another round.
          wake->pending = false;
        }
        // One wake covers every submission made before the queue empties.
        while (device->poll({.wait = false}).status != gpu::PollStatus::queue_empty) {
          std::unique_lock lock(wake->mutex);
          if (wake->ready.wait_for(lock, std::chrono::milliseconds(1),
                                   [&] { return wake->closed; })) {
            return;
          }
        }
      }
    });
  } catch (const std::system_error&) {
    quarl::fatal("video completion thread");
  }
  const auto fragment = gpu::shader_stage::fragment;
  // The pipelines kept here share this one layout, so a bind group made by prepare fits whichever
  // of them draw_blended picks.
  layout_ = device->create_bind_group_layout(
      {.label = "video",
       .entries = {{.binding = 0,
                    .visibility = gpu::shader_stage::vertex | fragment,
                    .type = gpu::BufferBindingLayout{}},
                   {.binding = 1, .visibility = fragment, .type = gpu::TextureBindingLayout{}},
                   {.binding = 2, .visibility = fragment, .type = gpu::TextureBindingLayout{}},
                   {.binding = 3, .visibility = fragment, .type = gpu::SamplerBindingLayout{}}}});
  sampler_ = device->create_sampler({.label = "video linear",
                                     .mag_filter = gpu::FilterMode::linear,
                                     .min_filter = gpu::FilterMode::linear});
  primary_ = pipeline(*device, layout_, format, false);
}

SurfaceRenderer::~SurfaceRenderer() {
  {
    // Set under the lock so that the thread cannot miss it between testing its condition and going
    // to sleep. The thread then leaves without waiting for the queue to empty.
    std::lock_guard lock(wake_->mutex);
    wake_->closed = true;
  }
  wake_->ready.notify_all();
  completion_.join();
}

void SurfaceRenderer::add_format(gpu::Device& device, TextureFormat format) {
  if (format == format_) return;
  for (const auto& [f, p] : formats_) {
    if (f == format) return;
  }
  formats_.emplace_back(format, pipeline(device, layout_, format, false));
}

void SurfaceRenderer::add_plus_lighter(gpu::Device& device, TextureFormat format) {
  // One dissolve pipeline is kept: a different format replaces it, and draw_blended then refuses
  // the old one.
  if (plus_lighter_ && plus_lighter_->first == format) return;
  plus_lighter_.emplace(format, pipeline(device, layout_, format, true));
}

// Meaningful once prepare has picked the slot. After writing the two queries the renderer must
// call set_timestamps_written, or submit skips the readback.
std::optional<gpu::PassTimestampWrites> SurfaceRenderer::timestamp_writes() const {
  if (!slot_) return std::nullopt;
  return gpu::PassTimestampWrites{pool_->set, slot_->base, slot_->base + 1};
}

std::optional<std::string> SurfaceRenderer::import(gpu::Device& device, gpu::Queue& queue,
                                                   const std::shared_ptr<const Frame>& frame,
                                                   std::shared_ptr<Imported>& out) {
  const std::uint32_t most = device.limits().max_texture_dimension_2d;
  if (frame->width > most || frame->height > most) {
    return "video dimensions exceed this GPU device's texture limit";
  }
  const auto* bytes = std::get_if<Bytes>(&frame->content);
  // Without a Metal texture cache a platform pixel buffer cannot reach the GPU.
  if (!bytes) return "NativeSurface needs a Metal device";
  auto imported = std::make_shared<Imported>();
  imported->frame = frame;
  if (frame->format == PixelFormat::Bgra) {
    imported->plane0 = upload(device, queue, frame->width, frame->height, TextureFormat::Bgra8Unorm,
                              bytes->plane0);
    // The bind group needs a texture at both plane bindings, so the single BGRA plane serves
    // twice.
    imported->plane1 = imported->plane0;
  } else {
    imported->plane0 =
        upload(device, queue, frame->width, frame->height, TextureFormat::R8Unorm, bytes->plane0);
    // One texel holds the two chroma samples of a 2x2 block, hence half the size each way; the
    // even dimensions demanded at push make the halves exact.
    imported->plane1 = upload(device, queue, frame->width / 2, frame->height / 2,
                              TextureFormat::Rg8Unorm, bytes->plane1);
  }
  out = std::move(imported);
  return std::nullopt;
}

void SurfaceRenderer::write(gpu::Queue& queue, const std::shared_ptr<gpu::Buffer>& buffer,
                            const Block& block) {
  const auto bytes = std::as_bytes(std::span(&block, 1));
  if (staging_) {
    staging_->write_buffer(buffer, 0, bytes);
  } else {
    queue.write_buffer(buffer, 0, bytes);
  }
}

// Rebuilds the prepared list in draw order, reusing what has not changed. Skipped draws take no
// entry, so an index into the list is not an index into draws: with the second of three skipped,
// entries 0 and 1 carry the positions of draws 0 and 2.
void SurfaceRenderer::prepare(gpu::Device& device, gpu::Queue& queue,
                              std::span<const SurfaceDraw> draws, std::uint32_t width,
                              std::uint32_t height) {
  timestamps_written_ = false;
  // Dropped before the pool is locked, since the slot's destructor may take that same lock. A
  // readback still under way keeps its slot through the callback's own reference.
  slot_.reset();
  if (draws.empty()) {
    cache_.clear();
    prepared_.clear();
    return;
  }
  if (pool_) {
    std::lock_guard lock(pool_->mutex);
    // With all eight slots in flight the frame goes untimed rather than waiting.
    if (!pool_->free.empty()) {
      slot_ = std::make_shared<TimingSlot>(pool_, pool_->free.back());
      pool_->free.pop_back();
    }
  }
  std::set<const void*> shown;
  for (const SurfaceDraw& d : draws) shown.insert(d.surface.id());
  std::erase_if(cache_, [&](const auto& entry) { return !shown.contains(entry.first); });

  std::size_t i = 0;
  for (const SurfaceDraw& d : draws) {
    const void* id = d.surface.id();
    auto latest = d.surface.latest_mirrored();
    if (!latest) {
      cache_.erase(id);
      continue;
    }
    // Written as negations so that a NaN size is skipped too. An import already cached stays for
    // when the node has a size again.
    if (!(d.rect.w > 0) || !(d.rect.h > 0)) continue;
    const auto& [frame, mirrored] = *latest;
    auto found = cache_.find(id);
    std::shared_ptr<Imported> imported;
    // Frames are compared by pointer: a push makes a new one, while a changed mirror flag alone
    // needs no upload.
    if (found != cache_.end() && found->second->frame == frame) {
      imported = found->second;
    } else if (auto failed = import(device, queue, frame, imported)) {
      d.surface.set_error(std::move(failed));
      cache_.erase(id);
      continue;
    } else {
      cache_[id] = imported;
      d.surface.set_error(std::nullopt);
    }
    const Placement placed = place(d, *frame);
    Block block;
    block.viewport = {static_cast<float>(width), static_cast<float>(height), 0, 0};
    block.node = d.rect;
    block.image = placed.image;
    block.radii = d.radii;
    block.clip = d.clip;
    block.fade = d.fade;
    block.color = {static_cast<float>(std::to_underlying(frame->format)),
                   static_cast<float>(std::to_underlying(frame->matrix)),
                   encoded_target_ ? 2.0f : static_cast<float>(std::to_underlying(frame->transfer)),
                   d.opacity};
    block.sampling = {placed.exact ? 1.0f : 0.0f, static_cast<float>(frame->width),
                      static_cast<float>(frame->height), mirrored ? 1.0f : 0.0f};
    block.orient = {static_cast<float>(frame->orient.a), static_cast<float>(frame->orient.b),
                    static_cast<float>(frame->orient.c), static_cast<float>(frame->orient.d)};
    // With the same import at the same index, the buffer and bind group still fit and the uniforms
    // alone are rewritten. The drawn mark must be reset, or submit would report a surface this
    // frame never drew.
    if (i < prepared_.size() && prepared_[i].imported == imported) {
      Prepared& p = prepared_[i];
      write(queue, p.uniforms, block);
      p.position = d.position;
      p.surface = d.surface;
      p.align_x = d.align_x;
      p.align_y = d.align_y;
      p.drawn = false;
    } else {
      Prepared p{.surface = d.surface, .align_x = d.align_x, .align_y = d.align_y};
      p.uniforms =
          device.create_buffer({.label = "video node",
                                .size = sizeof(Block),
                                .usage = gpu::buffer_usage::uniform | gpu::buffer_usage::copy_dst});
      queue.write_buffer(p.uniforms, 0, std::as_bytes(std::span(&block, 1)));
      p.imported = imported;
      p.group = device.create_bind_group(
          {.label = "video frame",
           .layout = layout_,
           .entries = {{.binding = 0, .resource = gpu::BufferBinding{p.uniforms}},
                       {.binding = 1, .resource = imported->plane0->create_view({})},
                       {.binding = 2, .resource = imported->plane1->create_view({})},
                       {.binding = 3, .resource = sampler_}}});
      p.position = d.position;
      if (i < prepared_.size()) {
        prepared_[i] = std::move(p);
      } else {
        prepared_.push_back(std::move(p));
      }
    }
    ++i;
  }
  prepared_.resize(i);
}

void SurfaceRenderer::draw_blended(gpu::RenderPass& pass, std::size_t index, TextureFormat format,
                                   bool dissolve) {
  Prepared& p = prepared_.at(index);
  // This mark is what makes submit report the surface and hold its textures until completion.
  p.drawn = true;
  const gpu::RenderPipeline* chosen = nullptr;
  if (dissolve) {
    if (!plus_lighter_) quarl::fatal("prepared dissolve surface");
    if (plus_lighter_->first != format) {
      quarl::fatal("assertion failed: the plus-lighter pipeline's format is the pass's");
    }
    pass.set_pipeline(plus_lighter_->second);
    chosen = plus_lighter_->second.get();
  } else if (format == format_) {
    pass.set_pipeline(primary_);
    chosen = primary_.get();
  } else {
    for (const auto& [f, pipeline] : formats_) {
      if (f == format) {
        pass.set_pipeline(pipeline);
        chosen = pipeline.get();
      }
    }
  }
  if (!chosen) quarl::fatal("SurfaceRenderer::add_format first");
  pass.set_bind_group(0, p.group);
  pass.draw(4, 1, 0, 0);
}

std::uint64_t SurfaceRenderer::submit(gpu::Queue& queue, gpu::CommandEncoder& encoder) {
  const Clock::time_point now = Clock::now();
  auto completion = std::make_shared<Completion>();
  for (const Prepared& p : prepared_) {
    if (!p.drawn) continue;
    completion->entries.push_back(
        {p.surface, p.imported, {.submitted = now, .serial = p.imported->frame->serial}});
  }
  if (completion->entries.empty()) {
    completion->delivered = true;
    return queue.submit({encoder.finish()});
  }
  // Reported before the submission, so that a surface hears of the submission ahead of its
  // completion.
  for (const Entry& e : completion->entries) e.surface.report(e.timing);

  const std::uint64_t index = queue.submit({encoder.finish()});
  // Captures the Wake, not the renderer, as GPU callbacks may outlive the renderer. A wake still
  // pending covers this submission too.
  auto wake = [w = wake_] {
    {
      std::lock_guard lock(w->mutex);
      if (w->closed || w->pending) return;
      w->pending = true;
    }
    w->ready.notify_one();
  };
  if (slot_ && timestamps_written_) {
    auto timestamps = device_->create_buffer(
        {.label = "video timestamps",
         .size = 16,
         .usage = gpu::buffer_usage::query_resolve | gpu::buffer_usage::copy_src});
    auto readback = device_->create_buffer(
        {.label = "video timestamp readback",
         .size = 16,
         .usage = gpu::buffer_usage::map_read | gpu::buffer_usage::copy_dst});
    // Converts nanoseconds per tick to seconds: at 1 ns, 2,500,000 ticks become 0.0025 seconds.
    const double period = static_cast<double>(queue.timestamp_period()) * 0.000000001;
    // Weak, so that a callback waiting on the device's queue does not keep the device alive. If
    // the device is gone, dropping the completion still reports, without GPU times.
    std::weak_ptr<gpu::Device> device = device_;
    queue.on_submitted_work_done(
        [completion, slot = slot_, device, timestamps, readback, period, wake]() mutable {
          completion->at = Clock::now();
          auto d = device.lock();
          if (!d) return;
          auto resolve = d->create_command_encoder();
          resolve->resolve_query_set(slot->pool->set, slot->base, 2, timestamps, 0);
          resolve->copy_buffer_to_buffer(timestamps, 0, readback, 0, 16);
          d->queue()->submit({resolve->finish()});
          readback->map_async(gpu::MapMode::read, 0, 16,
                              [completion, slot = std::move(slot), readback, period]() mutable {
                                std::uint64_t ticks[2];
                                std::memcpy(ticks, readback->mapped_range(0, 16).data(), 16);
                                readback->unmap();
                                // The ticks are copied out by now, so the queries return to the
                                // pool before the surfaces' report callbacks run.
                                slot.reset();
                                if (ticks[1] >= ticks[0] && ticks[1] != 0) {
                                  completion->deliver(static_cast<double>(ticks[0]) * period,
                                                      static_cast<double>(ticks[1]) * period);
                                } else {
                                  completion->deliver(std::nullopt, std::nullopt);
                                }
                              });
          // The readback is a submission of its own and needs another round of polling to
          // complete.
          wake();
        });
  } else {
    queue.on_submitted_work_done([completion] { completion->deliver(std::nullopt, std::nullopt); });
  }
  // Comes after the callback is registered, so that the polling it starts finds the callback
  // there.
  wake();
  return index;
}

}  // namespace quarl::native_surface::pipeline
