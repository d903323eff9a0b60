// The built-in faces: Inter Regular, Medium and SemiBold as TrueType, embedded in the program.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace quarl::text::inter {

// The three faces, weights 400, 500 and 600, in that order.
std::array<std::span<const std::uint8_t>, 3> faces();

}  // namespace quarl::text::inter
