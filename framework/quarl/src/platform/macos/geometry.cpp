#include "platform/macos/geometry.h"

#include <algorithm>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/macos/appearance.h"

namespace quarl::platform::macos {

using appkit::as_id;
using appkit::as_int;
using appkit::as_rect;
using appkit::Id;
using appkit::Rect;
using appkit::send;

namespace {

Id window_of(const Id& view) { return view ? as_id(send(view, "window")) : Id{}; }

std::optional<double> primary_height() {
  const auto all = appkit::screens();
  if (all.empty()) return std::nullopt;
  return as_rect(send(all.front(), "frame")).size.height;
}

Frame to_frame(Rect r) {
  return {float(r.origin.x), float(r.origin.y), float(r.size.width), float(r.size.height)};
}

Rect to_rect(Frame f) { return {{f.x, f.y}, {f.w, f.h}}; }

bool contains_pointer(Rect f, appkit::Point p) {
  return f.origin.x <= p.x && p.x < f.origin.x + f.size.width && f.origin.y < p.y &&
         p.y <= f.origin.y + f.size.height;
}

// The offset of a side of length `length` on a screen side of `screen` by an alignment.
float aligned(Placement::Align align, float screen, float length, float margin) {
  switch (align) {
    case Placement::Align::Left:
      return margin;
    case Placement::Align::Centre:
      return (screen - length) * 0.5f;
    case Placement::Align::Right:
      break;
  }
  return screen - length - margin;
}

}  // namespace

Rect flip(Rect r, double h0) { return {{r.origin.x, h0 - r.origin.y - r.size.height}, r.size}; }

Placement Placement::standard(std::array<float, 2> size) {
  Placement p;
  p.size = size;
  return p;
}

std::optional<std::array<float, 2>> outer_size(const Id& view, float width, float height) {
  const Id window = window_of(view);
  if (!window) return std::nullopt;
  const Rect r = as_rect(send(window, "frameRectForContentRect:", {Rect{{0, 0}, {width, height}}}));
  return std::array<float, 2>{float(r.size.width), float(r.size.height)};
}

std::optional<Rect> overlay_rect_on(const Placement& defaults, const Placement& placement,
                                    std::optional<std::uint32_t> fallback_display) {
  if (!appkit::kit().main_thread) return std::nullopt;
  const auto all = appkit::screens();
  const appkit::Point pointer = appkit::kit().mouse;
  const auto with_id = [&all](std::uint32_t id) -> Id {
    for (const Id& s : all)
      if (screen_id(s) == id) return s;
    return {};
  };
  Id chosen;
  switch (placement.display) {
    case Placement::Display::Monitor:
    case Placement::Display::Id:
      chosen = with_id(placement.display_id);
      break;
    case Placement::Display::Pointer:
      for (const Id& s : all)
        if (contains_pointer(as_rect(send(s, "frame")), pointer)) {
          chosen = s;
          break;
        }
      if (!chosen && fallback_display) chosen = with_id(*fallback_display);
      break;
    case Placement::Display::Main:
      break;
  }
  if (!chosen && !all.empty()) chosen = all.front();
  if (!chosen) return std::nullopt;

  const Rect s = as_rect(send(chosen, "frame"));
  const Frame f = placed_on(defaults, placement, float(s.size.width), float(s.size.height));
  return Rect{{s.origin.x + f.x, s.origin.y + s.size.height - (f.h + f.y)}, {f.w, f.h}};
}

Frame placed_on(const Placement& defaults, const Placement& placement, float sw, float sh) {
  float w = 0, h = 0, dx = 0, dy = 0;
  const auto anchored = [&](const Placement& p, float margin_x, float margin_y) {
    w = std::max(defaults.size[0], 1.0f);
    h = std::max(defaults.size[1], 1.0f);
    dx = aligned(p.align, sw, w, margin_x);
    dy = p.from_bottom ? sh - h - margin_y : margin_y;
  };
  switch (placement.mode) {
    case Placement::Mode::Fill:
      w = sw, h = sh;
      break;
    case Placement::Mode::Rect:
      w = std::max(placement.size[0], 1.0f);
      h = std::max(placement.size[1], 1.0f);
      dx = placement.a, dy = placement.b;
      break;
    case Placement::Mode::Edge:
      anchored(placement, placement.b, placement.a);
      break;
    case Placement::Mode::None:
      anchored(defaults, defaults.b, defaults.a);
      break;
  }
  return {dx, dy, w, h};
}

void place_window(const Id& view, const Placement& placement, std::array<float, 2> content) {
  const auto rect = overlay_rect_on(Placement::standard(content), placement, std::nullopt);
  const Id window = window_of(view);
  if (!rect || !window) return;
  if (as_rect(send(window, "frame")) != *rect) send(window, "setFrame:display:", {*rect, true});
}

std::optional<std::array<float, 2>> content_origin(const Id& view) {
  if (!appkit::kit().main_thread) return std::nullopt;
  const Id window = window_of(view);
  const auto h0 = primary_height();
  if (!window || !h0) return std::nullopt;
  const Rect c = as_rect(send(window, "contentRectForFrameRect:", {send(window, "frame")}));
  return std::array<float, 2>{float(c.origin.x), float(*h0 - c.origin.y - c.size.height)};
}

std::optional<WindowGeometry> window_geometry(const Id& view) {
  if (!appkit::kit().main_thread) return std::nullopt;
  const Id window = window_of(view);
  const auto h0 = primary_height();
  if (!window || !h0) return std::nullopt;
  Id screen = as_id(send(window, "screen"));
  if (!screen) screen = appkit::main_screen();
  if (!screen) return std::nullopt;
  return WindowGeometry{
      to_frame(flip(as_rect(send(window, "frame")), *h0)),
      to_frame(flip(as_rect(send(screen, "visibleFrame")), *h0)),
      float(appkit::as_double(send(window, "backingScaleFactor"))),
  };
}

void set_window_frame(const Id& view, Frame frame) {
  if (!appkit::kit().main_thread) return;
  const Id window = window_of(view);
  const auto h0 = primary_height();
  if (!window || !h0) return;
  const Rect target = flip(to_rect(frame), *h0);
  if (as_rect(send(window, "frame")) != target) send(window, "setFrame:display:", {target, false});
}

bool in_live_resize(const Id& view) {
  const Id window = window_of(view);
  return window && appkit::as_bool(send(window, "inLiveResize"));
}

bool window_occluded(const Id& view) {
  const Id window = window_of(view);
  return window && !(as_int(send(window, "occlusionState")) & 2);
}

bool surface_occluded(const gpu::Layer* layer) {
  return layer && layer->delegate && !layer->delegate->window_visible();
}

void show_without_focus(const Id& view) {
  if (const Id window = window_of(view)) send(window, "orderFrontRegardless");
}

void configure_window(const Id& view, const MacWindowOptions& options) {
  appearance::install();
  const Id window = window_of(view);
  if (!window) return;
  if (options.shadow) send(window, "setHasShadow:", {*options.shadow});
  if (options.level) send(window, "setLevel:", {*options.level});
  if (options.collection_behavior)
    send(window, "setCollectionBehavior:", {std::int64_t(*options.collection_behavior)});
  if (options.private_sharing)
    send(window, "setSharingType:", {std::int64_t(*options.private_sharing ? 0 : 1)});
}

void pin_contents_top_left(gpu::Layer* layer) {
  if (!layer) return;
  // The framework's own layers never flip their contents.
  layer->gravity = gpu::Layer::Gravity::top_left;
  layer->colour_space = gpu::Layer::ColourSpace::srgb;
}

void present_with_transaction(gpu::Layer* layer, bool on) {
  if (layer) layer->presents_with_transaction = on;
}

std::uint32_t screen_id(const Id& screen) {
  const Id description = as_id(send(screen, "deviceDescription"));
  const Id number = as_id(send(description, "objectForKey:", {std::string("NSScreenNumber")}));
  return std::uint32_t(as_int(send(number, "unsignedIntValue")));
}

}  // namespace quarl::platform::macos
