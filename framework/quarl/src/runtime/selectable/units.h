// Selection units over a text: a position, a word, a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace quarl::runtime::selectable {

// The byte range of the unit (0 position, 1 word, 2 line) around byte `i` of the text.
std::pair<std::size_t, std::size_t> unit_at(std::string_view text, std::size_t i,
                                            std::uint8_t unit);

}  // namespace quarl::runtime::selectable
