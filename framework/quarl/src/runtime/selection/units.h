// Selection units over a text (a position, a word, a line) and over a node's text, and the box a
// node shows, which selection drags measure the pointer against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "quarl_base/geometry.h"
#include "runtime/selection/model.h"
#include "runtime/state/fwd.h"

namespace quarl::runtime::selectable {

// The byte range of the unit (0 position, 1 word, 2 line) around byte `i` of the text.
std::pair<std::size_t, std::size_t> unit_at(std::string_view text, std::size_t i,
                                            std::uint8_t unit);
// `unit_at` over the node's text; a word leaves out the spans not copied at its ends.
std::pair<std::uint32_t, std::uint32_t> unit_in(const Parts& p, std::uint32_t node, std::uint32_t i,
                                                std::uint8_t unit);
// The node's box as the last frame showed it (within its screen clip), else its laid-out box;
// none when it was clipped away.
std::optional<quarl::Edges> shown_box(const WindowState& rt, std::uint32_t node);

}  // namespace quarl::runtime::selectable
