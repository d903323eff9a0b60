// A window's GPU surface: the configuration chosen for it, applied with any GPU error as one line,
// switched between blending on linear and on sRGB-encoded values, and the frame's texture
// obtained with each failure counted and classified.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/present_time.h"
#include "frame/surface_stats.h"
#include "gpu/gpu.h"
#include "render/gpu/choice.h"
#include "render/renderer.h"
#include "render/surface_alpha/surface_alpha.h"
#include "window/pacing.h"
#include "window/surface/config.h"

namespace quarl::window {

// The same format without sRGB encoding; every other format is its own twin.
gpu::TextureFormat linear_twin(gpu::TextureFormat format);

// None when the adapter cannot present to the surface.
std::optional<SurfaceConfig> surface_config(const gpu::Surface& surface,
                                            const gpu::Adapter& adapter, std::uint32_t width,
                                            std::uint32_t height, bool srgb_blend);

// Applies the configuration; the GPU's error as one line with the configuration's size, format,
// alpha and present modes.
std::optional<std::string> configure(gpu::Surface& surface,
                                     const std::shared_ptr<gpu::Device>& device,
                                     const SurfaceConfig& config);

// Switches the surface, the renderer and the straight-alpha surface to the blend; false without a
// configuration or when the surface refused it.
bool reblend(gpu::Surface& surface, const render::Gpu& gpu, std::optional<SurfaceConfig>& config,
             render::Renderer& renderer,
             std::shared_ptr<render::surface_alpha::AlphaSurface>& alpha, bool srgb_blend);

// The platform reports the surface's window occluded.
bool surface_occluded(const gpu::Surface& surface);

}  // namespace quarl::window

namespace quarl::window::pacing {

using Acquired = std::expected<gpu::SurfaceTexture, Missed>;

// A stale surface is reconfigured and asked again while retries remain.
Acquired acquire_checked(gpu::Surface& surface, const std::shared_ptr<gpu::Device>& device,
                         const SurfaceConfig& config, std::uint32_t retries,
                         quarl::frame::surface_stats::SurfaceMeter& meter, bool check_occlusion);
Acquired acquire(gpu::Surface& surface, const std::shared_ptr<gpu::Device>& device,
                 const SurfaceConfig& config, std::uint32_t retries,
                 quarl::frame::surface_stats::SurfaceMeter& meter);

}  // namespace quarl::window::pacing

namespace quarl::frame::present_time::metal {

// The window's surface reporting to a present log: each image it hands out numbered, each
// present's time reported from the surface's worker. Unhooks when dropped.
class LayerHook {
 public:
  static std::optional<LayerHook> attach(const std::shared_ptr<gpu::Surface>& surface,
                                         std::shared_ptr<Log> log);
  LayerHook(LayerHook&& other) noexcept = default;
  LayerHook& operator=(LayerHook&& other) noexcept;
  ~LayerHook();

 private:
  LayerHook() = default;
  std::shared_ptr<gpu::Surface> surface_;
};

}  // namespace quarl::frame::present_time::metal
