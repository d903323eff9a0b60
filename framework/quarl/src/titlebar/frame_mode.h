// Which frame the framework draws around a window's root.
#pragma once

#include <cstdint>

namespace quarl::titlebar::caption {

// A frame with a caption bar, one without, or none at all (the native window draws the chrome).
enum class FrameMode : std::uint8_t { Captioned, Bare, Native };

}  // namespace quarl::titlebar::caption
