// The rich-text model's paragraph formatting, as text layout reads it.
#pragma once

#include <cstdint>

namespace quarl::edit::model {

// One paragraph's block: 0 paragraph, 1 and 2 list items, 3 quote, 4 code block; `level` is the
// list nesting level.
struct Block {
  std::uint8_t kind = 0;
  std::uint8_t level = 0;
  friend bool operator==(const Block&, const Block&) = default;
};

}  // namespace quarl::edit::model
