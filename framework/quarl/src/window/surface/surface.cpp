/*
 * Chooses a window surface's configuration, applies it, and hands out each frame's texture.
 * surface_config turns the adapter's capabilities into a configuration, configure applies it and
 * gives any GPU error back as text, and reblend runs both again when the blend changes, then
 * brings the renderer and the alpha surface to the matching format. acquire_checked relies on the
 * same configuration to revive a stale surface, so the caller must pass the one now in force.
 * LayerHook ties a surface to a present log for as long as the hook lives.
 */
#include "window/surface/surface.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>

#include "common/text.h"
#include "render/gpu/translucency.h"

namespace quarl::window {

namespace {

// True just for the formats linear_twin maps to another one, so a new sRGB pair added there is
// picked up here too.
bool is_srgb(gpu::TextureFormat format) { return linear_twin(format) != format; }

std::string_view alpha_name(gpu::AlphaMode mode) {
  switch (mode) {
    case gpu::AlphaMode::auto_:
      return "Auto";
    case gpu::AlphaMode::opaque:
      return "Opaque";
    case gpu::AlphaMode::premultiplied:
      return "PreMultiplied";
    case gpu::AlphaMode::postmultiplied:
      return "PostMultiplied";
    case gpu::AlphaMode::inherit:
      break;
  }
  return "Inherit";
}

std::string_view present_name(gpu::PresentMode mode) {
  switch (mode) {
    case gpu::PresentMode::fifo:
      return "Fifo";
    case gpu::PresentMode::immediate:
      return "Immediate";
    case gpu::PresentMode::auto_vsync:
      return "AutoVsync";
    case gpu::PresentMode::auto_no_vsync:
      break;
  }
  return "AutoNoVsync";
}

// The error's text with its "Caused by:" lines and empty lines dropped, the rest joined by ": ".
std::string one_line(std::string_view text) {
  // "Invalid surface\n\nCaused by:\n  too large" becomes "Invalid surface: too large".
  std::string out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = oculet::text::trim(text.substr(0, end));
    // Without a newline the whole rest is consumed, otherwise the line and its newline, so each
    // pass shortens the text and the loop ends. The view in line stays valid, since only the
    // window onto the characters moves.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line == "Caused by:") continue;
    if (!out.empty()) out += ": ";
    out += line;
  }
  return out;
}

// What the surface offers by default: its first format and alpha mode, vsync.
std::optional<SurfaceConfig> default_config(const gpu::Surface& surface,
                                            const gpu::Adapter& adapter, std::uint32_t width,
                                            std::uint32_t height,
                                            const gpu::SurfaceCapabilities& caps) {
  // An empty format list has to be caught here because front() is taken below.
  if (!adapter.surface_supported(surface) || caps.formats.empty()) return std::nullopt;
  SurfaceConfig config;
  config.gpu.usage = gpu::texture_usage::render_attachment;
  config.gpu.format = caps.formats.front();
  config.gpu.width = width;
  config.gpu.height = height;
  config.gpu.present_mode = gpu::PresentMode::fifo;
  config.gpu.desired_maximum_frame_latency = 2;
  config.gpu.alpha_mode =
      caps.alpha_modes.empty() ? gpu::AlphaMode::opaque : caps.alpha_modes.front();
  return config;
}

}  // namespace

gpu::TextureFormat linear_twin(gpu::TextureFormat format) {
  switch (format) {
    case gpu::TextureFormat::Rgba8UnormSrgb:
      return gpu::TextureFormat::Rgba8Unorm;
    case gpu::TextureFormat::Bgra8UnormSrgb:
      return gpu::TextureFormat::Bgra8Unorm;
    default:
      return format;
  }
}

// Starts from the defaults and overrides them step by step; the order matters, because the blend
// step works on the format the sRGB search settled on. Zero sizes are raised to 1, as a surface
// cannot be configured with an empty extent.
std::optional<SurfaceConfig> surface_config(const gpu::Surface& surface,
                                            const gpu::Adapter& adapter, std::uint32_t width,
                                            std::uint32_t height, bool srgb_blend) {
  const gpu::SurfaceCapabilities caps = adapter.surface_capabilities(surface);
  std::optional<SurfaceConfig> config =
      default_config(surface, adapter, std::max(width, 1u), std::max(height, 1u), caps);
  if (!config) return std::nullopt;
  // The first sRGB format wins over the surface's first choice; with none on offer the default
  // stays.
  for (gpu::TextureFormat f : caps.formats) {
    if (is_srgb(f)) {
      config->gpu.format = f;
      break;
    }
  }
  // Blending on encoded values needs a target the GPU does not convert. With Bgra8UnormSrgb and
  // Bgra8Unorm both offered, the surface itself becomes Bgra8Unorm; with only Bgra8UnormSrgb it
  // keeps that format and lists Bgra8Unorm as a view format. A format that is its own twin is
  // found in the list and stays as it is.
  if (srgb_blend) {
    const gpu::TextureFormat twin = linear_twin(config->gpu.format);
    if (std::find(caps.formats.begin(), caps.formats.end(), twin) != caps.formats.end()) {
      config->gpu.format = twin;
    } else {
      config->view_formats = {twin};
    }
  }
  // Added only where offered, since asking for an unsupported usage fails validation.
  if (caps.usages & gpu::texture_usage::copy_src) {
    config->gpu.usage |= gpu::texture_usage::copy_src;
  }
  config->gpu.present_mode = gpu::PresentMode::auto_vsync;
  config->gpu.desired_maximum_frame_latency = 2;
  config->translucency = render::translucency::mode(surface, adapter);
  return config;
}

std::optional<std::string> configure(gpu::Surface& surface,
                                     const std::shared_ptr<gpu::Device>& device,
                                     const SurfaceConfig& config) {
  // Error scopes form a stack, so the internal scope, pushed last, is popped first. Both are
  // popped before either result is looked at, which keeps the device's stack balanced on each
  // path. When both caught something, the internal error is the one reported.
  device->push_error_scope(gpu::ErrorFilter::validation);
  device->push_error_scope(gpu::ErrorFilter::internal);
  surface.configure(device, config.gpu);
  std::optional<gpu::Error> internal = device->pop_error_scope();
  std::optional<gpu::Error> validation = device->pop_error_scope();
  std::optional<gpu::Error>& error = internal ? internal : validation;
  if (!error) return std::nullopt;
  return fmt::format("{} ({}x{}, {}, {}, {})", one_line(error->message), config.gpu.width,
                     config.gpu.height, gpu::format_name(config.gpu.format),
                     alpha_name(config.gpu.alpha_mode), present_name(config.gpu.present_mode));
}

// Only the format and the view formats are taken from the fresh configuration; size, usage,
// present mode and alpha mode stay as they were. The renderer is switched after the surface has
// accepted the change, so a refusal leaves it on its old format.
bool reblend(gpu::Surface& surface, const render::Gpu& gpu, std::optional<SurfaceConfig>& config,
             render::Renderer& renderer,
             std::shared_ptr<render::surface_alpha::AlphaSurface>& alpha, bool srgb_blend) {
  if (!config) return false;
  std::optional<SurfaceConfig> fresh =
      surface_config(surface, *gpu.adapter, config->gpu.width, config->gpu.height, srgb_blend);
  if (!fresh) return false;
  // Skips the reconfiguration when the blend leads to the same surface formats.
  if (fresh->gpu.format != config->gpu.format || fresh->view_formats != config->view_formats) {
    config->gpu.format = fresh->gpu.format;
    config->view_formats = fresh->view_formats;
    if (std::optional<std::string> error = configure(surface, gpu.device, *config)) {
      std::fprintf(stderr, "quarl: could not reconfigure a surface for a blend switch: %s\n",
                   error->c_str());
      return false;
    }
  }
  // The renderer draws in the linear twin for sRGB blending, whether the surface has that format
  // itself or offers it only as a view: Bgra8Unorm and Bgra8UnormSrgb both give Bgra8Unorm here.
  const gpu::TextureFormat format =
      srgb_blend ? linear_twin(config->gpu.format) : config->gpu.format;
  renderer.set_format(*gpu.device, format);
  // Rebuilt only if one was in use, because its format and size are fixed by the constructor
  // arguments.
  if (alpha)
    alpha = std::make_shared<render::surface_alpha::AlphaSurface>(
        *gpu.device, format, config->gpu.width, config->gpu.height);
  return true;
}

bool surface_occluded(const gpu::Surface& surface) { return !surface.visible(); }

}  // namespace quarl::window

namespace quarl::window::pacing {

// Asks for a texture at most retries + 1 times. With retries at 1, a first outdated answer
// reconfigures and asks again, and a second one reconfigures and returns Missed::reconfigured.
// Other failures return at once, since a new configuration is the remedy for a stale surface only.
Acquired acquire_checked(gpu::Surface& surface, const std::shared_ptr<gpu::Device>& device,
                         const SurfaceConfig& config, std::uint32_t retries,
                         quarl::frame::surface_stats::SurfaceMeter& meter, bool check_occlusion) {
  namespace ss = quarl::frame::surface_stats;
  // Checked before a texture is requested, and metered as a skip, not as a failure.
  if (check_occlusion && surface_occluded(surface)) {
    meter.skipped();
    return std::unexpected(Missed{Missed::occluded});
  }
  for (;;) {
    gpu::SurfaceTexture texture = surface.get_current_texture();
    Missed::Kind kind = Missed::not_ready;
    switch (texture.status) {
      case gpu::SurfaceStatus::good:
        return texture;
      case gpu::SurfaceStatus::occluded:
        kind = Missed::occluded;
        meter.failed(ss::occluded);
        break;
      // A lost surface is counted as outdated and handled the same way.
      case gpu::SurfaceStatus::outdated:
      case gpu::SurfaceStatus::lost:
        kind = Missed::reconfigured;
        meter.failed(ss::outdated);
        break;
      // Errors share the timeout count, and kind keeps its initial not_ready.
      case gpu::SurfaceStatus::timeout:
      case gpu::SurfaceStatus::error:
        meter.failed(ss::timed_out);
        break;
    }
    if (kind != Missed::reconfigured) return std::unexpected(Missed{kind});
    if (std::optional<std::string> error = window::configure(surface, device, config)) {
      std::fprintf(stderr, "quarl: a surface refused its configuration: %s\n", error->c_str());
      return std::unexpected(Missed{Missed::refused});
    }
    // Tested after the reconfiguration, so even a call with no retries leaves the surface
    // configured anew for the next frame, and before the decrement, so the unsigned count cannot
    // wrap.
    if (retries == 0) return std::unexpected(Missed{Missed::reconfigured});
    --retries;
  }
}

Acquired acquire(gpu::Surface& surface, const std::shared_ptr<gpu::Device>& device,
                 const SurfaceConfig& config, std::uint32_t retries,
                 quarl::frame::surface_stats::SurfaceMeter& meter) {
  return acquire_checked(surface, device, config, retries, meter, true);
}

}  // namespace quarl::window::pacing

namespace quarl::frame::present_time::metal {

namespace {

// Passes the surface's present events to the log. The serial that acquired returns is the one
// presented gets back, which pairs a present time with its image. Sharing ownership keeps the log
// alive while the surface holds the observer.
class LogObserver final : public gpu::PresentObserver {
 public:
  explicit LogObserver(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  std::uint64_t acquired() override { return log_->drawable(); }
  void presented(std::uint64_t serial, double seconds) override {
    log_->presented(serial, seconds);
  }

 private:
  std::shared_ptr<Log> log_;
};

}  // namespace

std::optional<LayerHook> LayerHook::attach(const std::shared_ptr<gpu::Surface>& surface,
                                           std::shared_ptr<Log> log) {
  if (!surface || !log) return std::nullopt;
  surface->set_present_observer(std::make_shared<LogObserver>(std::move(log)));
  LayerHook hook;
  hook.surface_ = surface;
  // Moving the hook into the result empties surface_ in the local, so its destructor does not
  // remove the observer just set.
  return hook;
}

LayerHook& LayerHook::operator=(LayerHook&& other) noexcept {
  if (this != &other) {
    // The surface held until now loses its observer first, as its pointer is about to be
    // overwritten.
    if (surface_) surface_->set_present_observer(nullptr);
    surface_ = std::move(other.surface_);
  }
  return *this;
}

LayerHook::~LayerHook() {
  // Empty after a move, in which case the new owner does the unhooking.
  if (surface_) surface_->set_present_observer(nullptr);
}

}  // namespace quarl::frame::present_time::metal
