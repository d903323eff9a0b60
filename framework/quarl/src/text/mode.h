// The text rendering mode a transaction may choose for its window's text system.
#pragma once

#include <cstdint>

namespace quarl::text {

// A byte: 1 is a new text system's; choosing 0 leaves a change pending for the next commit. A
// transaction's other values are kept as given.
enum class TextMode : std::uint8_t { Alternate = 0, Standard = 1 };

}  // namespace quarl::text
