// Where a text's links lie: the boxes of a range of its shown text, and a link's boxes in window
// points tagged with the link's index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quarl_base/geometry.h"
#include "text/engine/cursor.h"

namespace quarl::runtime::links {

// One box of link `index`, window points; a wrapped link has one per line.
struct LinkBox {
  std::uint32_t index = 0;
  quarl::Edges rect{};
  friend bool operator==(const LinkBox&, const LinkBox&) = default;
};

// The union of link `index`'s boxes among `boxes` in link order, as link_boxes gives them; none
// when it has none.
std::optional<quarl::Edges> united(const std::vector<LinkBox>& boxes, std::uint32_t index);

// The text system's boxes of shown range [start, end), both ends held to `shown_len`, with their
// line indices, in layout pixels.
std::vector<std::pair<text::engine::Rect, std::size_t>> boxes(const text::engine::Layout& layout,
                                                              std::uint32_t shown_len,
                                                              std::uint32_t start,
                                                              std::uint32_t end);

}  // namespace quarl::runtime::links
