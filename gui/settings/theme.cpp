/*
 * Fills the Settings window's colours from hex literals, one for dark and one for light, around
 * the palette that palette(dark) returns.
 */
#include "settings/theme.h"

#include <string_view>

namespace oculet_mcp_gui::settings {

namespace {

// Callers pass only literals, so value() is taken without a check.
quarl::color::Color hex(std::string_view text) { return quarl::color::hex(text).value(); }

}  // namespace

Theme theme(bool dark) {
  Palette p = palette(dark);
  p.separator = hex(dark ? "#363636" : "#e3e3e3");
  return Theme{
      .window = hex(dark ? "#1e1e1e" : "#f6f6f6"),
      .bar = hex(dark ? "#2a2a2a" : "#f6f6f6"),
      .card = hex(dark ? "#2b2b2b" : "#ffffff"),
      .track = hex(dark ? "#363636" : "#efefef"),
      .palette = p,
  };
}

}  // namespace oculet_mcp_gui::settings
