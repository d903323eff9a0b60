// The mouse buttons a press can come from.
#pragma once

#include <cstdint>

namespace quarl::runtime {

// The platform's number of an `Other` button travels beside it.
enum class Button : std::uint16_t { Primary, Secondary, Middle, Back, Forward, Other };

}  // namespace quarl::runtime
