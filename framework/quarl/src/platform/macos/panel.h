// The panel form of a window: its content view moves into a non-activating floating panel of the
// framework's own class, which joins every space, never becomes the main window and never
// activates the application when clicked; the window layer's own window stays alive but empty and
// answers from the panel through the bridge. Main thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "gpu/layer.h"
#include "platform/appkit/objc.h"
#include "platform/macos/overlay_input.h"
#include "platform/macos/panel_bridge.h"
#include "platform/macos/pointer.h"
#include "platform/macos/window_options.h"
#include "platform/x11/overlay_window.h"

namespace quarl::platform::macos {

// What a panel needs of a window of the window layer (which sits above this module).
struct LayerWindow {
  appkit::Id kit_view;  // its content view in the kit; none for a window the kit does not show
  std::optional<std::int64_t> number;  // its X window
  std::string title;
  std::array<int, 2> position{};  // in points
  std::array<int, 2> size{};      // in points
};

// What `adopt_kind` makes.
struct PanelKind {
  OverlayInput input = OverlayInput::All;
  bool track_screen = false;  // follow the pointer's screen; keep the monitors while shown
  bool is_private = false;    // the first private flag of the visibility
  bool focusable = true;      // canBecomeKeyWindow
  bool hidden_start = false;  // alpha 0, ignoring mouse events
  std::uint8_t level_offset = 0;
};

// Shared with fade completions and prewarm guards.
struct PanelVisibility {
  std::uint64_t generation = 0;  // every show and hide
  bool visible = false;          // what the caller last asked for
  bool is_private = false;
};

// The record of a "QuarlOverlayPanel" object.
struct OverlayRecord {
  std::shared_ptr<bool> prewarming;
  std::shared_ptr<bool> fading;
  bool focusable = true;
  bool adopted = false;
  // On X11, the window that shows the panel: it follows the panel's order, alpha, mouse events
  // and frame.
  std::shared_ptr<x11::OverlayWindow> x11;
};

// "QuarlOverlayPanel", registered once per process.
appkit::Class* overlay_panel_class();

constexpr std::int64_t kNonactivatingPanel = 1 << 7;
constexpr std::uint64_t kPanelCollection = 0x40151;
constexpr std::int64_t kStatusLevel = 25;
constexpr std::int64_t kFloatingLevel = 3;
constexpr std::uint64_t kMonitorMask = 0x80000E6;

using Wake = std::shared_ptr<const std::function<void()>>;

namespace presentation {

// While it lives the panel draws as if shown, at alpha 0.
class Prewarm {
 public:
  Prewarm(std::shared_ptr<bool> prewarming, std::shared_ptr<PanelVisibility> visibility,
          appkit::Id panel)
      : prewarming_(std::move(prewarming)),
        visibility_(std::move(visibility)),
        panel_(std::move(panel)) {}
  Prewarm(Prewarm&&) = default;
  Prewarm& operator=(Prewarm&&) = delete;
  ~Prewarm();

 private:
  std::shared_ptr<bool> prewarming_;
  std::shared_ptr<PanelVisibility> visibility_;
  appkit::Id panel_;
};

}  // namespace presentation

class Panel {
 public:
  using Duration = std::chrono::nanoseconds;

  // The window host's panel: every mouse event taken, no monitors.
  static std::optional<Panel> adopt_window(const appkit::Id& view, const MacWindowOptions& options,
                                           bool launcher_hidden, appkit::Size content);
  // `view` is the window layer's content view; its window is the layer's window.
  static std::optional<Panel> adopt_kind(const appkit::Id& view, bool legacy_interactive,
                                         PanelKind kind, Wake wake, appkit::Size content,
                                         bool adopt);
  // The window host's panel for a window of the window layer: through the window's content view
  // in the kit, else on X11, where an overlay window takes the layer's window in.
  static std::optional<Panel> adopt_layer_window(const LayerWindow& window,
                                                 const MacWindowOptions& options,
                                                 bool launcher_hidden, appkit::Size content);

  Panel(Panel&& other) noexcept;
  Panel& operator=(Panel&&) = delete;
  Panel(const Panel&) = delete;
  ~Panel();

  void show(Duration duration);
  void hide(Duration duration);
  void fade_to(Duration duration, std::uint64_t generation, double alpha);
  presentation::Prewarm prewarm();
  bool is_key() const;
  void keep_view();
  void refresh_monitors();

  std::optional<panel_bridge::Bridge> bridge;
  PanelKind kind;
  std::shared_ptr<PointerState> pointer;
  std::shared_ptr<bool> prewarming;
  std::shared_ptr<bool> fading;
  std::shared_ptr<PanelVisibility> visibility;
  appkit::Id panel;
  appkit::Id window;
  appkit::Id view;
  std::unique_ptr<MouseMonitors> monitors;
  Wake wake;
  bool track_screen = false;
  bool shown = false;

 private:
  Panel() = default;
  // Takes the monitors out of their cell; a use while it is taken is fatal.
  std::unique_ptr<MouseMonitors> take_monitors();
  bool monitors_busy_ = false;
};

// Makes a hidden or covered window's layer draw as if its window were on screen: for one draw,
// the layer's delegate is an object of "QuarlShownWindow", whose window is itself and visible,
// and which asks the layer for no implicit animations.

// "QuarlShownWindow", registered once per process.
appkit::Class* shown_window_class();

// The layer's delegate while the guard lives: the object's window answers.
class ShownWindow final : public gpu::LayerDelegate {
 public:
  explicit ShownWindow(appkit::Id object) : object_(std::move(object)) {}
  bool window_visible() const override;
  const appkit::Id& object() const { return object_; }

 private:
  appkit::Id object_;
};

class PresumeShown {
 public:
  // None without a layer.
  static std::optional<PresumeShown> make(gpu::Layer* layer);
  PresumeShown(PresumeShown&& other) noexcept
      : layer_(std::exchange(other.layer_, nullptr)), previous_(std::move(other.previous_)) {}
  PresumeShown& operator=(PresumeShown&&) = delete;
  ~PresumeShown();

 private:
  PresumeShown(gpu::Layer* layer, std::shared_ptr<gpu::LayerDelegate> previous)
      : layer_(layer), previous_(std::move(previous)) {}
  gpu::Layer* layer_;
  std::shared_ptr<gpu::LayerDelegate> previous_;
};

}  // namespace quarl::platform::macos
