// Links of a text as they are drawn: which link is hovered, pressed or keyboard-focused, their
// ranges in the shown text of an elided text, and the decorations and glyph colours of their
// looks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "color/color.h"
#include "text/decorations.h"
#include "text/span.h"

namespace quarl::text::engine {
class Layout;
}
namespace quarl::runtime {
struct WindowState;
}
namespace quarl::runtime::types {
struct Node;
}

namespace quarl::runtime::links {

// The interactive states of a text's links, each an index into its links.
struct LinkStates {
  std::optional<std::uint32_t> hovered;
  std::optional<std::uint32_t> pressed;
  std::optional<std::uint32_t> focused;
  friend bool operator==(const LinkStates&, const LinkStates&) = default;
};
// Node `i`'s link states: the link under the pointer while its element is hovered, that link
// again while the press that began on it is still armed, and the link the keyboard stops at
// while the focus ring shows on the element. An index beyond the node list stops the program.
LinkStates link_states(const WindowState& rt, std::uint32_t i);

// The length of the shown text of a node whose source text is `text`.
std::uint32_t layout_len(const types::Node& node, std::string_view text);
// A source range [start, end) moved onto the shown text: positions from the end of the cut on
// move by cut + 3 - end, a start inside the cut goes after the ellipsis, an end inside it before.
std::pair<std::uint32_t, std::uint32_t> drawn(const types::Node& node, std::uint32_t start,
                                              std::uint32_t end);

// A text's link looks of one frame.
class LinkFx {
 public:
  struct Entry {
    std::uint32_t start = 0, end = 0;  // in the shown text
    text::span::LinkPaint paint;
    float padding = 2;  // points
    bool merge = false;
  };
  std::vector<Entry> entries;

  bool empty() const { return entries.empty(); }
  // Restyles the decorations a link's box covers, else adds its box; adds underlines. `origin`
  // is the layout's origin in device pixels, `scale` the window's pixels per point.
  void decos(const text::engine::Layout& layout, std::uint32_t shown_len,
             std::array<float, 2> origin, std::vector<text::decorations::PaintedDeco>& out,
             float scale) const;
  // The colour of the first link look over shown position `at` that sets one.
  std::optional<color::Color> glyph_color(std::uint32_t at) const;
};

// The looks of node `i`'s links in their states: pressed (else hovered) takes the press look
// when there is one, hovered the hover look, focused the focus look, and a focused link whose
// look sets nothing is underlined in the text colour at its start.
LinkFx link_fx(const WindowState& rt, std::uint32_t i);

}  // namespace quarl::runtime::links
