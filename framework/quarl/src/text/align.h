// The horizontal alignment byte a text carries; 0 is the start.
#pragma once

#include <cstdint>

namespace quarl::text {

enum class Align : std::uint8_t { Start = 0, Center = 1, End = 2 };

}  // namespace quarl::text
