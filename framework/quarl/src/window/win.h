// A created window's frame state beside its runtime: the platform window with its surface and
// display link, the reveal of its first frame, the hidden-window pace, the missed-frame back-offs,
// the snapshot that recognises a frame identical to the one on screen, and the launch latency.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "a11y/link.h"
#include "a11y/mirror.h"
#include "cursor/os.h"
#include "frame/surface_stats.h"
#include "gpu/format.h"
#include "platform/display_link.h"
#include "platform/help.h"
#include "platform/macos/panel.h"
#include "platform/macos/window_shape.h"
#include "system_material/macos.h"
#include "window/chrome.h"
#include "window/layer/layer.h"
#include "window/pacing.h"
#include "window/surface/config.h"

namespace quarl::render::surface_alpha {
class AlphaSurface;
}  // namespace quarl::render::surface_alpha
namespace quarl::frame::present_time::metal {
class LayerHook;
}  // namespace quarl::frame::present_time::metal

namespace quarl::window::win {

using Instant = pacing::Instant;
using Duration = pacing::Duration;

struct FirstFrame {
  std::optional<Instant> prepared_at;
  Instant reveal_by{};
  std::optional<Instant> ready_by;
  bool complete = false;
  bool reveal_requested = false;
  bool revealed = false;
  bool signalled = false;

  // At window creation: ready one second later at the latest.
  static FirstFrame opened(Instant now);
  void prepare(Instant now);
  // True to reveal now; otherwise the reveal waits for a first frame prepared for it.
  bool request_reveal(bool fresh, bool immediate, Instant now);
  // The retry time after a missed first frame, none while preparing; doubles the back-off.
  std::optional<Instant> missed(Instant now, Duration& backoff);
  void skipped(Instant now);
  bool ready_due(Instant now) const;
  std::optional<Instant> ready_deadline() const;
};

// The frame latency window creation lowered, restored once the window settles or after a second.
struct LaunchDrawables {
  bool done = true;
  std::uint32_t latency = 2;
  std::optional<Instant> started;

  // The latency to restore, once.
  std::optional<std::uint32_t> settle(bool settled, Instant now);
};

// The configured surface a frame went to.
struct SurfaceShape {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  gpu::TextureFormat format = gpu::TextureFormat::Bgra8UnormSrgb;
  bool operator==(const SurfaceShape&) const = default;
};

// What a frame's settling reads of the runtime and the frame.
struct FrameFacts {
  bool stale = false;
  // Counted visible, with live values that changed or want frames.
  bool live_busy = false;
  bool window_frame_request = false;
  bool queued_actions = false;
  bool native_surfaces = false;
  bool material_regions = false;
  bool atlas_pending = false;
  bool images_pending = false;
  std::optional<Instant> wall_wake;  // wall_wake_deadline of the runtime
  std::span<const std::byte> draw_list;
  std::array<float, 4> clear{};
  float scale = 1;
  bool srgb_blend = false;
  bool translucent = false;
};

// What the screen shows after a settled frame.
struct Presented {
  std::vector<std::byte> instances;
  std::array<float, 4> clear{};
  SurfaceShape shape;
  float scale = 1;
  bool srgb_blend = false;
  bool translucent = false;
  bool custom = false;

  // Whether the frame settled; keeps the snapshot only for a final settled frame.
  static bool settle(std::optional<Presented>& snapshot, const FrameFacts& facts,
                     const SurfaceShape& shape, bool moving, std::optional<Instant> next_tick,
                     bool final, bool custom);
  // Whether drawing now would put the same pixels on screen.
  static bool unchanged(const std::optional<Presented>& snapshot, const FrameFacts& facts,
                        const SurfaceShape& shape, bool changed, std::optional<Instant> next_tick);
};

// A created window's platform parts and frame state; main thread only.
struct Win {
  std::shared_ptr<layer::Window> window;
  // The panel form of a panel window; dropped before the window it took the content of.
  std::optional<platform::macos::Panel> panel;
  std::shared_ptr<gpu::Surface> surface;
  // The frame drawn premultiplied first, for a surface that composites straight alpha.
  std::shared_ptr<render::surface_alpha::AlphaSurface> alpha;
  std::shared_ptr<quarl::frame::present_time::metal::LayerHook> present_hook;
  std::optional<platform::display_link::DisplayLink> display_link;
  // The system's material views behind the frame, with the presents-with-transaction flags.
  system_material::macos::Materials materials = system_material::macos::Materials::make();
  // Refreshes a shaped window's shadow once the frame with its new shape is on screen.
  std::optional<platform::macos::window_shape::Shadow> shadow;
  // On X11, the kit's stand-in for the window whose layer cuts its rounded shape.
  platform::appkit::Id shape_kit;
  std::optional<cursor::os::OsCursor> os_cursor;
  // The content view's accessibility bridge and the adapter that feeds it; none when refused.
  a11y::mirror::View a11y_view;
  std::optional<a11y::Adapter> a11y;
  std::unique_ptr<platform::macos::help::NativeHelp> native_help =
      std::make_unique<platform::macos::help::NativeHelp>();
  // Tells the host to redo its chrome after the window entered or left full screen.
  std::optional<chrome::FullScreenWatch> full_screen;
  std::uint8_t presume_shown = 0;
  LaunchDrawables launch_drawables;
  // What the surface was last configured with.
  std::optional<SurfaceConfig> config;
  std::optional<Presented> presented;
  Duration missed_backoff = std::chrono::milliseconds(250);
  Duration reveal_backoff = std::chrono::milliseconds(16);
  FirstFrame first_frame;
  std::optional<Instant> retry_at;
  pacing::HiddenPace hidden_pace;
  bool visible = false;
  bool covered = false;
  bool woken = false;

  void show(bool activate);
  void hide();
  void focus();
  // Configures the surface at a new size (each side at least 1, without error scopes: an error
  // shows as a failed acquisition); false when the size is the configured one.
  bool resize_surface(const std::shared_ptr<gpu::Device>& device, std::uint32_t width,
                      std::uint32_t height);
  // Stops a running display link and drops its pending tick.
  void stop_pacing();
  // The host's own wish for presents inside transactions, beside the materials' and the live
  // resize's.
  void present_with_transaction(bool forced);
  void set_live_resize(bool live);
  quarl::frame::surface_stats::Pacing pacing_state(bool active) const;
  // One effective period after now while the display link runs.
  std::optional<Instant> next_tick(Instant now) const;
};

// What a panel takes of a window of the window layer: its kit view, X window, title and frame in
// points.
platform::macos::LayerWindow panel_source(layer::Window& window);

}  // namespace quarl::window::win
