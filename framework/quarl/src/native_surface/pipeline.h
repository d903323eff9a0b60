// The video-frame pipeline: each frame it imports the latest frame of every surface shown, places
// it in its node, draws it where the renderer's walk reaches its position, and reports timing
// back to the surface at submission and, from the completion thread, at completion.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gpu/gpu.h"
#include "native_surface/surface.h"
#include "quarl_staging/staging.h"

namespace quarl::native_surface::pipeline {

struct Imported {
  std::shared_ptr<gpu::Texture> plane0;
  std::shared_ptr<gpu::Texture> plane1;  // plane0 for BGRA frames
  std::shared_ptr<const Frame> frame;
};

struct Prepared {
  NativeSurface surface;
  pixels::AxisAlign align_x = pixels::AxisAlign::Centre;
  pixels::AxisAlign align_y = pixels::AxisAlign::Centre;
  std::shared_ptr<gpu::Buffer> uniforms;  // "video node", 144 bytes
  std::shared_ptr<Imported> imported;
  std::shared_ptr<gpu::BindGroup> group;
  std::uint32_t position = 0;
  bool drawn = false;
};

// Sixteen timestamp queries in eight slots of two.
struct TimingPool {
  std::shared_ptr<gpu::QuerySet> set;
  std::mutex mutex;
  std::vector<std::uint32_t> free{0, 2, 4, 6, 8, 10, 12, 14};
};

// Gives its base back to the pool when dropped.
struct TimingSlot {
  std::shared_ptr<TimingPool> pool;
  std::uint32_t base = 0;
  TimingSlot(std::shared_ptr<TimingPool> p, std::uint32_t b) : pool(std::move(p)), base(b) {}
  TimingSlot(const TimingSlot&) = delete;
  TimingSlot& operator=(const TimingSlot&) = delete;
  ~TimingSlot();
};

// The placed image and whether it shows frame texels one to one on whole pixels.
struct Placement {
  quarl::Rect image{};
  bool exact = false;
};
Placement place(const SurfaceDraw& draw, const Frame& frame);

// The 144-byte uniform block, nine vectors of four 32-bit values.
struct Block {
  std::array<float, 4> viewport{};
  quarl::Rect node{};
  quarl::Rect image{};
  quarl::Corners radii{};
  quarl::Edges clip{};
  std::array<std::uint32_t, 4> fade{};
  std::array<float, 4> color{};
  std::array<float, 4> sampling{};
  std::array<float, 4> orient{};
};
static_assert(sizeof(Block) == 144);

// A texture "video plane" of `format` at width x height, filled with `bytes` through the queue.
std::shared_ptr<gpu::Texture> upload(gpu::Device& device, gpu::Queue& queue, std::uint32_t width,
                                     std::uint32_t height, gpu::TextureFormat format,
                                     std::span<const std::uint8_t> bytes);

class SurfaceRenderer {
 public:
  SurfaceRenderer(const std::shared_ptr<gpu::Device>& device, gpu::TextureFormat format);
  ~SurfaceRenderer();
  SurfaceRenderer(const SurfaceRenderer&) = delete;
  SurfaceRenderer& operator=(const SurfaceRenderer&) = delete;

  void add_format(gpu::Device& device, gpu::TextureFormat format);
  void add_plus_lighter(gpu::Device& device, gpu::TextureFormat format);
  static std::shared_ptr<gpu::RenderPipeline> pipeline(
      gpu::Device& device, const std::shared_ptr<gpu::BindGroupLayout>& layout,
      gpu::TextureFormat format, bool plus_lighter);

  void prepare(gpu::Device& device, gpu::Queue& queue, std::span<const SurfaceDraw> draws,
               std::uint32_t width, std::uint32_t height);
  void draw_blended(gpu::RenderPass& pass, std::size_t index, gpu::TextureFormat format,
                    bool dissolve);
  // Finishes and submits the encoder, arranges the timing reports; the submission index.
  std::uint64_t submit(gpu::Queue& queue, gpu::CommandEncoder& encoder);

  // Writes go through the belt from now on.
  void set_staging(quarl_staging::Staging staging) { staging_ = std::move(staging); }
  const std::optional<quarl_staging::Staging>& staging() const { return staging_; }
  // Set when the target is not sRGB, so that blending works on encoded values.
  void set_encoded_target(bool encoded) { encoded_target_ = encoded; }
  // The renderer wrote this frame's pass timestamps into the slot's two queries.
  void set_timestamps_written(bool written) { timestamps_written_ = written; }
  // The pass timestamps this frame's slot asks for; none without a slot.
  std::optional<gpu::PassTimestampWrites> timestamp_writes() const;

  const std::vector<Prepared>& prepared() const { return prepared_; }
  std::size_t cached() const { return cache_.size(); }
  gpu::TextureFormat format() const { return format_; }

 private:
  std::optional<std::string> import(gpu::Device& device, gpu::Queue& queue,
                                    const std::shared_ptr<const Frame>& frame,
                                    std::shared_ptr<Imported>& out);
  void write(gpu::Queue& queue, const std::shared_ptr<gpu::Buffer>& buffer, const Block& block);

  struct Wake {
    std::mutex mutex;
    std::condition_variable ready;
    bool pending = false;
    bool closed = false;
  };

  std::shared_ptr<gpu::Device> device_;
  std::shared_ptr<gpu::BindGroupLayout> layout_;
  std::shared_ptr<gpu::Sampler> sampler_;
  gpu::TextureFormat format_;
  std::shared_ptr<gpu::RenderPipeline> primary_;
  std::vector<std::pair<gpu::TextureFormat, std::shared_ptr<gpu::RenderPipeline>>> formats_;
  std::optional<std::pair<gpu::TextureFormat, std::shared_ptr<gpu::RenderPipeline>>> plus_lighter_;
  std::map<const void*, std::shared_ptr<Imported>> cache_;
  std::vector<Prepared> prepared_;
  std::shared_ptr<TimingPool> pool_;
  std::shared_ptr<TimingSlot> slot_;
  bool timestamps_written_ = false;
  bool encoded_target_ = false;
  std::optional<quarl_staging::Staging> staging_;
  std::shared_ptr<Wake> wake_;
  std::thread completion_;
};

}  // namespace quarl::native_surface::pipeline
