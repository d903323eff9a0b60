/*
 * Turns a connected app's platform key and simulator flag into the label, glyph and tint its row
 * shows, through a fixed table with a fallback for keys the table lacks.
 */
#include "settings/platform_stand_in.h"

#include <array>
#include <string_view>

#include "glyphs/glyphs.h"

namespace oculet_mcp_gui::settings::stand_in {

namespace {

struct Badge {
  std::string_view platform;
  std::string_view label;
  const quarl::text::icon::IconSource* glyph;
  float hue;
  float chroma;
};

const std::array<Badge, 7> kBadges{{
    {"ios", "iOS", &glyphs::PHONE, 268, 0.16f},
    {"ipados", "iPadOS", &glyphs::PHONE, 268, 0.16f},
    {"macos", "macOS", &glyphs::LAPTOP, 250, 0.15f},
    {"tvos", "tvOS", &glyphs::TV, 250, 0.02f},
    {"watchos", "watchOS", &glyphs::WATCH, 35, 0.16f},
    {"visionos", "visionOS", &glyphs::VISION, 300, 0.13f},
    {"carplay", "CarPlay", &glyphs::CAR, 150, 0.15f},
}};

}  // namespace

Platform platform(const watch::AppRow& row) {
  // Android returns early because its label already tells emulator from device; the suffix below
  // would double it.
  if (row.platform == "android")
    return {row.simulator ? "Android emulator" : "Android device", &glyphs::PHONE, 145, 0.15f};
  // The fallback shows the raw key with a window glyph. A match replaces it whole, so "ios" on a
  // simulator becomes "iOS", then "iOS Simulator".
  Platform out{row.platform, &glyphs::WINDOW, 70, 0.14f};
  for (const Badge& b : kBadges) {
    if (b.platform == row.platform) out = {std::string(b.label), b.glyph, b.hue, b.chroma};
  }
  if (row.simulator) out.label += " Simulator";
  return out;
}

}  // namespace oculet_mcp_gui::settings::stand_in
