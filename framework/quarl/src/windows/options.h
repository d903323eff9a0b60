// A window's options, the screens offered to window factories, and placement requests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quarl_base/geometry.h"

namespace quarl::windows {

// The platform's handle of a screen; 0 is no screen.
using MonitorHandle = std::uint64_t;

struct WindowOptions {
  std::optional<std::array<std::int32_t, 2>> position;  // pixels
  std::optional<std::array<std::uint32_t, 2>> size;     // content, pixels
  std::optional<std::array<float, 2>> min_size;         // content, points
  std::optional<std::array<float, 2>> max_size;         // content, points
  bool transparent = false;
  bool borderless = false;
  bool click_through = false;
  bool always_on_top = false;
  bool visible = true;
  bool resizable = true;
  friend bool operator==(const WindowOptions&, const WindowOptions&) = default;
};

enum class Level : std::uint8_t { Normal, Floating };

// What the window layer creates a platform window from. Sizes are in points unless `size_pixels`.
struct Attributes {
  std::string title;
  std::array<double, 2> size{800, 600};
  bool size_pixels = false;
  std::optional<std::array<double, 2>> min_size;
  std::optional<std::array<double, 2>> max_size;
  std::optional<std::array<std::int32_t, 2>> position;  // pixels
  bool resizable = true;
  bool close_button = true;
  bool minimize_button = true;
  bool zoom_button = true;
  bool visible = true;
  bool maximized = false;
  bool transparent = false;
  bool decorations = true;
  // The content runs under the title bar: the window's whole area is the application's.
  bool full_size_content = false;
  Level level = Level::Normal;
  friend bool operator==(const Attributes&, const Attributes&) = default;
};

// The attributes of a new platform window: the layer's defaults with the options applied.
// `fallback_min` is used when the options give no minimum.
Attributes attributes(const WindowOptions& options, std::string title,
                      std::optional<std::array<float, 2>> fallback_min, bool visible, double width,
                      double height);

struct Display {
  std::optional<std::string> name;
  std::optional<MonitorHandle> monitor;
  std::array<std::int32_t, 2> position{};  // pixels
  std::array<std::uint32_t, 2> size{};     // pixels
  double scale = 1;
  bool primary = false;
  friend bool operator==(const Display&, const Display&) = default;
};

// A screen as the window layer reports it.
struct Monitor {
  MonitorHandle handle = 0;
  std::optional<std::string> name;
  std::array<double, 2> origin{};       // the bounds' origin, points
  std::array<std::uint32_t, 2> size{};  // pixels
  double scale = 1;
};

// The screens offered to the window factory, in the layer's order.
std::vector<Display> displays(const std::vector<Monitor>& monitors,
                              std::optional<MonitorHandle> primary);

// One coordinate of a screen's origin in pixels: rounded with halves away from zero, clamped to
// 32 bits, 0 for a value that is not a number.
std::int32_t origin_pixels(double points, double scale);

namespace screen {
struct Monitor {
  MonitorHandle handle = 0;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};
struct Main {
  friend bool operator==(const Main&, const Main&) = default;
};
struct Pointer {
  friend bool operator==(const Pointer&, const Pointer&) = default;
};
struct Id {
  std::uint32_t display = 0;
  friend bool operator==(const Id&, const Id&) = default;
};
}  // namespace screen
using Screen = std::variant<screen::Monitor, screen::Main, screen::Pointer, screen::Id>;

enum class HAlign : std::uint8_t { Start, Centre, End };
enum class VSide : std::uint8_t { Top, Bottom };

namespace anchor {
struct Edge {
  HAlign align = HAlign::Centre;
  VSide side = VSide::Top;
  float margin_x = 0;
  float margin_y = 0;
  friend bool operator==(const Edge&, const Edge&) = default;
};
using Rect = quarl::Rect;
struct Fill {
  friend bool operator==(const Fill&, const Fill&) = default;
};
struct TopCentre {
  friend bool operator==(const TopCentre&, const TopCentre&) = default;
};
}  // namespace anchor
using Anchor = std::variant<anchor::Edge, anchor::Rect, anchor::Fill, anchor::TopCentre>;

// Where the mouse is and which display holds a point, in global points.
class PointerQuery {
 public:
  virtual ~PointerQuery() = default;
  virtual std::optional<std::array<double, 2>> mouse_location() = 0;
  virtual std::optional<std::uint32_t> display_at(std::array<double, 2> point) = 0;
};

// The query of the process's window layer, installed while one exists; none otherwise.
PointerQuery* pointer_query();
void install_pointer_query(PointerQuery* query);

struct PlaceRequest {
  Screen screen;
  Screen requested;
  Anchor anchor;

  // The pointer's screen is resolved at once, through the installed query.
  static PlaceRequest make(Screen screen, Anchor anchor);
  static PlaceRequest make(Screen screen, Anchor anchor, PointerQuery* query);
  friend bool operator==(const PlaceRequest&, const PlaceRequest&) = default;
};

}  // namespace quarl::windows
