// The alternative rasteriser's ink contrast classes (its rasteriser itself is not built).
#pragma once

#include <cstdint>

namespace quarl::text::windows {

// Linear-light channels to a class 0..7 by sRGB-encoded luma.
std::uint8_t ink_class(float r, float g, float b);

}  // namespace quarl::text::windows
