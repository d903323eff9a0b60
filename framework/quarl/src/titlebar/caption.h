// The framework-drawn caption bar around a window's root element.
#pragma once

#include <cstdint>

#include "color/color.h"
#include "el/el.h"

namespace quarl::titlebar::caption {

// Caption kinds: 0 and 1 have the framework draw a caption bar; 2 leaves the root as it is.
inline constexpr std::uint8_t kNone = 2;

// The root as the window shows it. Kinds other than 2 put it inside "quarl-frame" as the frame's
// first child, ahead of the bar.
el::El frame(el::El root, std::uint8_t kind, const color::Color& colour, bool content_height,
             float scale);

}  // namespace quarl::titlebar::caption
