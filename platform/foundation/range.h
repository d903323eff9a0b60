// Ranges of text in UTF-16 code units, as the platform's strings count them.
#pragma once

#include <cstddef>
#include <limits>

namespace platform::foundation {

inline constexpr std::size_t notFound = std::numeric_limits<std::size_t>::max() >> 1;

struct Range {
  std::size_t location = 0;
  std::size_t length = 0;
  std::size_t end() const { return location + length; }
  bool operator==(const Range&) const = default;
};

}  // namespace platform::foundation
