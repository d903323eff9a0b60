/*
 * Builds the virtual displays and pointer from a script and answers geometry questions about them.
 * Parsing stops at the first fault and returns its text, so a desktop that is returned has at
 * least one display, which the fallback to the primary display relies on. Frames are in points in
 * one shared space, while requested window positions are in pixels, a display's points times its
 * own scale. Because scales differ, pixel areas of neighbouring displays can overlap, and the
 * lookups have to settle which one is meant.
 */
#include "headless/desktop/displays.h"

#include <cmath>
#include <limits>
#include <variant>

#include "quarl_base/numeric.h"

namespace quarl::desktop::displays {
namespace {

namespace json = oculet::json;

std::string frame_error(std::size_t i) {
  return "script: display " + std::to_string(i) + " needs \"frame\": [x, y, width, height]";
}

std::expected<VirtualDisplay, std::string> display_from(const json::Value& v, std::size_t i,
                                                        double run_scale) {
  VirtualDisplay d;
  const json::Value* frame = v.find("frame");
  const json::Array* sides = frame ? frame->as_array() : nullptr;
  // The length is checked before any side is read, so the indexing below stays in range.
  if (!sides || sides->size() != 4) return std::unexpected(frame_error(i));
  std::array<double, 4> given{};
  for (std::size_t k = 0; k < 4; ++k) {
    const std::optional<double> n = (*sides)[k].as_number();
    if (!n) return std::unexpected(frame_error(i));
    given[k] = *n;
  }
  d.frame = {given[0], given[1], given[2], given[3]};
  // Written as a negation so that NaN fails as well as zero and negative sizes.
  if (!(d.frame.w > 0 && d.frame.h > 0)) return std::unexpected(frame_error(i));

  d.scale = run_scale;
  // A null scale counts as absent and keeps the run's scale.
  if (const json::Value* scale = v.find("scale"); scale && !scale->is_null()) {
    const std::optional<double> n = scale->as_number();
    if (!n || !std::isfinite(*n) || !(*n > 0))
      return std::unexpected("script: display " + std::to_string(i) +
                             " \"scale\" must be a number above 0");
    d.scale = *n;
  }
  const std::optional<std::uint64_t> id = v["id"].as_uint();
  // Without a usable id the place in the list counts from 1, so the first display gets id 1.
  d.id = id ? static_cast<std::uint32_t>(*id) : static_cast<std::uint32_t>(i + 1);
  d.primary = v["primary"].as_bool().value_or(false);
  return d;
}

// Both rectangles take their left and top edges and leave their right and bottom ones.
bool holds(double x0, double y0, double w, double h, double x, double y) {
  // With half-open edges, a point on the seam between two adjoining displays belongs to just one
  // of them.
  return x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
}
bool pixels_hold(const VirtualDisplay& d, double x, double y) {
  // The corner is scaled along with the size: a display at 1000 points with scale 2 starts at
  // pixel 2000.
  const auto& f = d.frame;
  return holds(f.x * d.scale, f.y * d.scale, f.w * d.scale, f.h * d.scale, x, y);
}
bool points_hold(const VirtualDisplay& d, double x, double y) {
  const auto& f = d.frame;
  return holds(f.x, f.y, f.w, f.h, x, y);
}

// The nearest whole point, halves away from zero, as 32-bit floats round it.
float whole_points(float v) { return std::trunc(v + std::copysign(0.49999997f, v)); }

// The id a display choice names; none for a handle beyond 32 bits.
std::optional<std::uint32_t> named_id(const windows::Screen& screen) {
  if (const auto* m = std::get_if<windows::screen::Monitor>(&screen)) {
    // Checked before the cast, which would otherwise cut a large handle down to some other
    // display's id.
    if (m->handle > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(m->handle);
  }
  if (const auto* id = std::get_if<windows::screen::Id>(&screen)) return id->display;
  return std::nullopt;
}

}  // namespace

std::expected<VirtualDesktop, std::string> VirtualDesktop::from_script_sized(
    const json::Value* script, std::optional<std::array<double, 2>> fallback, double scale) {
  VirtualDesktop desk;
  // A script that is not an object is treated like no script at all.
  const json::Value* list = script && script->is_object() ? script->find("displays") : nullptr;
  if (list) {
    const json::Array* items = list->as_array();
    if (!items) return std::unexpected(std::string("script: \"displays\" must be an array"));
    if (items->empty()) return std::unexpected(std::string("script: \"displays\" is empty"));
    for (std::size_t i = 0; i < items->size(); ++i) {
      std::expected<VirtualDisplay, std::string> d = display_from((*items)[i], i, scale);
      if (!d) return std::unexpected(std::move(d.error()));
      desk.displays.push_back(*d);
    }
  } else {
    // The default size is fixed in pixels, so at scale 2 it is 960 x 540 points.
    const std::array<double, 2> size = fallback.value_or(std::array{1920 / scale, 1080 / scale});
    desk.displays.push_back(VirtualDisplay{{0, 0, size[0], size[1]}, scale, 1, true});
  }
  if (const json::Value* pointer =
          script && script->is_object() ? script->find("pointer") : nullptr) {
    const json::Array* xy = pointer->as_array();
    // The size test comes first, so neither element is read from an array of another length.
    std::optional<double> x = xy && xy->size() == 2 ? (*xy)[0].as_number() : std::nullopt;
    std::optional<double> y = xy && xy->size() == 2 ? (*xy)[1].as_number() : std::nullopt;
    if (!x || !y) return std::unexpected(std::string("script: \"pointer\" must be [x, y]"));
    desk.pointer = std::array{*x, *y};
  }
  return desk;
}

const VirtualDisplay& VirtualDesktop::primary() const {
  for (const VirtualDisplay& d : displays)
    if (d.primary) return d;
  // Needs a non-empty list.
  return displays.front();
}

const VirtualDisplay& VirtualDesktop::display_at(
    std::optional<std::array<std::int32_t, 2>> position) const {
  if (!position) return primary();
  const double x = (*position)[0], y = (*position)[1];
  // Overlapping pixel areas are settled by also reading the position as points. Let A span points
  // 0 to 1000 at scale 2 and B 1000 to 2000 at scale 1: both hold pixel 1500, but only B also
  // holds point 1500, so B is chosen.
  for (const VirtualDisplay& d : displays)
    if (pixels_hold(d, x, y) && points_hold(d, x, y)) return d;
  // The stricter test misses pixels beyond a scaled display's point range, such as pixel 1500 on A
  // when it stands alone, so pixels alone decide here.
  for (const VirtualDisplay& d : displays)
    if (pixels_hold(d, x, y)) return d;
  return primary();
}

std::array<float, 2> VirtualDesktop::to_points(std::int32_t x, std::int32_t y) const {
  const VirtualDisplay& d = display_at(std::array{x, y});
  const double dx = d.frame.x, dy = d.frame.y;
  // Measured from the display's own pixel corner: with a corner at 100 points and scale 2, pixel
  // 260 gives (260 - 200) / 2 + 100 = 130.
  return {static_cast<float>((x - dx * d.scale) / d.scale + dx),
          static_cast<float>((y - dy * d.scale) / d.scale + dy)};
}

Rect VirtualDesktop::open_at(std::optional<std::array<std::int32_t, 2>> position, float width,
                             float height) const {
  if (position) {
    // A requested position is converted but not clamped, so the window may reach past its display.
    const std::array<float, 2> at = to_points((*position)[0], (*position)[1]);
    return {at[0], at[1], width, height};
  }
  const VirtualDisplay& d = primary();
  // Only the offset inside the display is rounded, before its corner is added: 801 points in 1920
  // leave 559.5, which becomes 560.
  const float x =
      static_cast<float>(d.frame.x) + whole_points(static_cast<float>((d.frame.w - width) / 2));
  const float y =
      static_cast<float>(d.frame.y) + whole_points(static_cast<float>((d.frame.h - height) / 2));
  return {x, y, width, height};
}

std::pair<std::uint32_t, Rect> VirtualDesktop::place(const windows::PlaceRequest& request,
                                                     float width, float height) const {
  width = std::max(width, 1.0f);
  height = std::max(height, 1.0f);
  const VirtualDisplay* chosen = nullptr;
  // An id that matches no display ends at the primary one; the pointer is not consulted for it.
  if (const std::optional<std::uint32_t> id = named_id(request.requested)) {
    for (const VirtualDisplay& d : displays)
      if (d.id == *id) {
        chosen = &d;
        break;
      }
  } else if (std::holds_alternative<windows::screen::Pointer>(request.requested) && pointer) {
    for (const VirtualDisplay& d : displays)
      if (points_hold(d, (*pointer)[0], (*pointer)[1])) {
        chosen = &d;
        break;
      }
  }
  const VirtualDisplay& d = chosen ? *chosen : primary();
  const double dw = d.frame.w, dh = d.frame.h;
  // Offsets within the chosen display, whose corner is added at the end.
  double x = 0, y = 0;
  if (const auto* edge = std::get_if<windows::anchor::Edge>(&request.anchor)) {
    switch (edge->align) {
      case windows::HAlign::Start:
        x = edge->margin_x;
        break;
      case windows::HAlign::Centre:
        // Centring ignores the horizontal margin.
        x = (dw - width) / 2;
        break;
      case windows::HAlign::End:
        // The margin counts inward from the far edge: a window of 200 in 1000 with margin 10
        // starts at 790.
        x = dw - width - edge->margin_x;
        break;
    }
    y = edge->side == windows::VSide::Top ? double(edge->margin_y) : dh - height - edge->margin_y;
  } else if (const auto* rect = std::get_if<windows::anchor::Rect>(&request.anchor)) {
    x = rect->x;
    y = rect->y;
    // The anchor's own size replaces the one passed in, with the same minimum of one point.
    width = std::max(rect->w, 1.0f);
    height = std::max(rect->h, 1.0f);
  } else if (std::holds_alternative<windows::anchor::Fill>(request.anchor)) {
    // The offsets stay zero, so the window covers the display's frame exactly.
    width = static_cast<float>(dw);
    height = static_cast<float>(dh);
  } else {
    // The remaining anchors centre the window along the top edge, as y stays zero.
    x = (dw - width) / 2;
  }
  return {d.id,
          {static_cast<float>(d.frame.x) + static_cast<float>(x),
           static_cast<float>(d.frame.y) + static_cast<float>(y), width, height}};
}

std::vector<windows::Display> VirtualDesktop::display_records() const {
  std::vector<windows::Display> out;
  out.reserve(displays.size());
  for (const VirtualDisplay& d : displays) {
    const auto side = [&](double points) {
      // Rounded to whole pixels and then held to the 32-bit range: 683.25 points at scale 2 are
      // 1366.5 pixels and become 1367.
      return saturate<std::uint32_t>(round_half_away(points * d.scale));
    };
    out.push_back(windows::Display{
        .name = "headless",
        .monitor = std::nullopt,
        .position = {windows::origin_pixels(d.frame.x, d.scale),
                     windows::origin_pixels(d.frame.y, d.scale)},
        .size = {side(d.frame.w), side(d.frame.h)},
        .scale = d.scale,
        .primary = d.primary,
    });
  }
  return out;
}

}  // namespace quarl::desktop::displays
