// Icons with their own colours, rendered to RGBA images per size and colour text and kept per
// text system; pruned to the images of the last frame once they pass 4 MiB.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "color/color.h"
#include "pixels/pixels.h"
#include "quarl_base/fx.h"
#include "text/icon.h"

namespace quarl::text::color_icon {

enum Kind : std::uint8_t { Plain = 0, Fixed = 1, FixedAndCurrent = 2 };

struct Key {
  std::uint64_t icon = 0;
  std::uint32_t px = 0;
  std::string color;
  friend bool operator==(const Key&, const Key&) = default;
};

struct KeyHash {
  std::size_t operator()(const Key& key) const {
    Fx fx;
    fx.write_int(key.icon);
    fx.write_int(key.px);
    fx.write_str(key.color);
    return fx.finish();
  }
};

struct Entry {
  std::optional<pixels::Pixels> pixels;  // none when rendering failed
  bool used = false;
};

inline constexpr std::uint64_t kBudget = 4u << 20;

struct ColorIcons {
  std::unordered_map<std::uint64_t, Kind> kinds;
  std::unordered_map<Key, Entry, KeyHash> entries;
  std::uint64_t bytes = 0;

  void begin_frame();
};

Kind kind_of(std::string_view svg);
// "#rrggbb" of a linear-light colour, sRGB-encoded.
std::string hex(const color::Color& color);
std::optional<pixels::Pixels> rasterize(const icon::IconSource& icon, std::uint32_t px,
                                        std::string_view color,
                                        const std::optional<color::Color>& tint);

}  // namespace quarl::text::color_icon
