// The float values the motion tests feed in where a number is not finite.
#pragma once

#include <limits>

namespace quarl_test {

inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace quarl_test
