// The kit's operations on a window that the window host needs, in the framework's coordinates
// (points, origin at the primary screen's top-left, y down): frames, placement on a screen,
// occlusion and live resize, the presentation layer's settings. Every operation takes the window
// layer's content view and acts on that view's window. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "gpu/layer.h"
#include "platform/appkit/objc.h"
#include "platform/macos/panel.h"
#include "quarl_base/geometry.h"

namespace quarl::platform::macos {

// (x, y, w, h) in the kit's bottom-left coordinates to the framework's top-left ones against the
// primary screen's height, and back (the same arithmetic).
appkit::Rect flip(appkit::Rect r, double h0);

using Frame = quarl::Rect;

struct WindowGeometry {
  Frame frame{};
  Frame visible{};  // the window's screen without menu bar and Dock
  float scale = 1;
  friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

// A display choice with its anchor, in the kit's terms.
struct Placement {
  enum class Display : std::uint8_t { Main, Pointer, Monitor, Id };
  // Without an anchor the window keeps its size, placed as the defaults say.
  enum class Mode : std::uint8_t { Edge, Rect, Fill, None };
  enum class Align : std::uint8_t { Left, Centre, Right };
  Display display = Display::Main;
  std::uint32_t display_id = 0;  // of a monitor or an identifier
  Mode mode = Mode::None;
  Align align = Align::Centre;
  bool from_bottom = false;
  float a = 0, b = 0;
  std::array<float, 2> size{};

  // The window's own size, centred, from the top, no margins.
  static Placement standard(std::array<float, 2> size);
};

std::optional<std::array<float, 2>> outer_size(const appkit::Id& view, float width, float height);
void place_window(const appkit::Id& view, const Placement& placement, std::array<float, 2> content);
// The kit frame the placement gives on its screen; none without screens or off the main thread.
std::optional<appkit::Rect> overlay_rect_on(const Placement& defaults, const Placement& placement,
                                            std::optional<std::uint32_t> fallback_display);
// The placement on a screen of sw x sh: (left offset, top offset, width, height).
Frame placed_on(const Placement& defaults, const Placement& placement, float sw, float sh);
std::optional<std::array<float, 2>> content_origin(const appkit::Id& view);
std::optional<WindowGeometry> window_geometry(const appkit::Id& view);
void set_window_frame(const appkit::Id& view, Frame frame);
bool in_live_resize(const appkit::Id& view);
bool window_occluded(const appkit::Id& view);
// Whether the window the layer shows in is covered; false when the layer has no window.
bool surface_occluded(const gpu::Layer* layer);
void show_without_focus(const appkit::Id& view);
void configure_window(const appkit::Id& view, const MacWindowOptions& options);
void pin_contents_top_left(gpu::Layer* layer);
void present_with_transaction(gpu::Layer* layer, bool on);
std::uint32_t screen_id(const appkit::Id& screen);

}  // namespace quarl::platform::macos
