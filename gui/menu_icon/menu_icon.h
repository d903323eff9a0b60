// The status item's picture: a viewfinder of four rounded corner brackets around a centre mark
// that tells the hub's state (0 hub off, 1 no apps, 2 apps connected; any other value draws 2).
// One geometry, written as a one-page PDF document and as an SVG, whose coverage the tray's
// pixmaps are made of.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oculet_mcp_gui::menu_icon {

// The page's side in points.
inline constexpr int kSide = 18;

// The icon as an 18 x 18 point PDF document, byte for byte the same for a state.
std::string pdf(std::uint8_t state);

// The same picture as an SVG document on an 18 x 18 view box (y down).
std::string svg(std::uint8_t state);

// The icon's coverage at px x px, one byte a pixel, rows from the top.
std::vector<std::uint8_t> mask(std::uint8_t state, std::uint32_t px);

}  // namespace oculet_mcp_gui::menu_icon
