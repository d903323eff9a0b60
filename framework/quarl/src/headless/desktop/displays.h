// The screens of the headless virtual desktop: displays laid out in one global point space, each
// with its own device scale, and the virtual pointer. They answer where the desktop's windows open
// and where placement requests put them.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"
#include "quarl_base/geometry.h"
#include "windows/options.h"

namespace quarl::desktop::displays {

struct VirtualDisplay {
  BasicRect<double> frame{};  // in points; y grows downward
  double scale = 1;
  std::uint32_t id = 0;
  bool primary = false;
  friend bool operator==(const VirtualDisplay&, const VirtualDisplay&) = default;
};

struct VirtualDesktop {
  std::optional<std::array<double, 2>> pointer;
  std::vector<VirtualDisplay> displays;  // never empty

  // From the script's "displays" and "pointer" keys (only when the script is an object); without
  // displays, one primary display of `fallback` points, else 1920 x 1080 pixels at `scale`.
  static std::expected<VirtualDesktop, std::string> from_script_sized(
      const oculet::json::Value* script, std::optional<std::array<double, 2>> fallback,
      double scale);

  // The first display marked primary, else the first.
  const VirtualDisplay& primary() const;
  // The display that owns a global pixel position; the primary one without a position.
  const VirtualDisplay& display_at(std::optional<std::array<std::int32_t, 2>> position) const;
  // A global pixel position in desktop points.
  std::array<float, 2> to_points(std::int32_t x, std::int32_t y) const;
  // The frame a new window opens at: at its requested pixel position, else centred on the
  // primary display on whole points.
  Rect open_at(std::optional<std::array<std::int32_t, 2>> position, float width,
               float height) const;
  // The chosen display's id and the window's new frame in points.
  std::pair<std::uint32_t, Rect> place(const windows::PlaceRequest& request, float width,
                                       float height) const;
  // The displays as the window factory sees screens.
  std::vector<windows::Display> display_records() const;
};

}  // namespace quarl::desktop::displays
