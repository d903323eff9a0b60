/*
 * Translates between the options and screens of the application and what the platform layer works
 * with. Window attributes come from options plus fallbacks, and displays from the layer's monitors
 * with their origins converted to pixels. Placement requests settle the pointer's screen when they
 * are made, through a query shared by the whole process that has to be installed beforehand to
 * have an effect.
 */
#include "windows/options.h"

#include <atomic>
#include <cmath>

#include "quarl_base/fatal.h"
#include "quarl_base/numeric.h"

namespace quarl::windows {

Attributes attributes(const WindowOptions& options, std::string title,
                      std::optional<std::array<float, 2>> fallback_min, bool visible, double width,
                      double height) {
  Attributes a;
  a.title = std::move(title);
  // An explicit size is in pixels, while the fallback width and height are points; `size_pixels`
  // tells the two apart.
  if (options.size) {
    a.size = {double((*options.size)[0]), double((*options.size)[1])};
    a.size_pixels = true;
  } else {
    a.size = {width, height};
  }
  std::array<float, 2> min = options.min_size ? *options.min_size
                             : fallback_min   ? *fallback_min
                                              : std::array<float, 2>{420, 400};
  if (options.max_size) {
    for (int i = 0; i < 2; ++i) {
      // The maximum wins over a larger minimum, side by side: the default 420 by 400 under a
      // maximum of 300 by 500 becomes 300 by 400.
      const float most = (*options.max_size)[i];
      // A NaN side compares false and leaves the minimum alone.
      if (most < min[i]) min[i] = most;
    }
    a.max_size = std::array<double, 2>{(*options.max_size)[0], (*options.max_size)[1]};
  }
  a.min_size = std::array<double, 2>{min[0], min[1]};
  a.position = options.position;
  a.resizable = options.resizable;
  a.close_button = true;
  a.minimize_button = true;
  a.zoom_button = options.resizable;
  a.visible = visible;
  a.transparent = options.transparent;
  a.decorations = !options.borderless;
  a.level = options.always_on_top ? Level::Floating : Level::Normal;
  return a;
}

std::int32_t origin_pixels(double points, double scale) {
  // 100.25 points at scale 2 are 200.5 pixels, which round to 201.
  return saturate<std::int32_t>(round_half_away(points * scale));
}

std::vector<Display> displays(const std::vector<Monitor>& monitors,
                              std::optional<MonitorHandle> primary) {
  std::vector<Display> out;
  out.reserve(monitors.size());
  for (const Monitor& m : monitors) {
    out.push_back(Display{
        .name = m.name,
        .monitor = m.handle,
        .position = {origin_pixels(m.origin[0], m.scale), origin_pixels(m.origin[1], m.scale)},
        .size = m.size,
        .scale = m.scale,
        .primary = primary && *primary == m.handle,
    });
  }
  return out;
}

namespace {
std::atomic<PointerQuery*> installed{nullptr};
}  // namespace

// The acquire pairs with the release in the install, so a thread that sees the pointer also sees
// the object built behind it. Ownership stays with the installer.
PointerQuery* pointer_query() { return installed.load(std::memory_order_acquire); }
void install_pointer_query(PointerQuery* query) {
  installed.store(query, std::memory_order_release);
}

PlaceRequest PlaceRequest::make(Screen screen, Anchor anchor) {
  return make(std::move(screen), std::move(anchor), pointer_query());
}

PlaceRequest PlaceRequest::make(Screen screen, Anchor anchor, PointerQuery* query) {
  if (const auto* m = std::get_if<screen::Monitor>(&screen); m && m->handle == 0)
    fatal("a placement names a null monitor");
  Screen resolved = screen;
  if (std::holds_alternative<screen::Pointer>(screen)) {
    // The main screen stands in when there is no query, no mouse location or no display under the
    // mouse.
    resolved = screen::Main{};
    if (query) {
      if (const auto at = query->mouse_location()) {
        if (const auto id = query->display_at(*at)) resolved = screen::Id{*id};
      }
    }
  }
  // Keeps the screen as asked for beside the resolved one, so a request for the pointer's screen
  // can still be recognised.
  return PlaceRequest{std::move(resolved), std::move(screen), std::move(anchor)};
}

}  // namespace quarl::windows
