// The frame's scroll requests, applied after its commit: scroll-to targets, page scrolls and
// offset requests, each followed by bounded re-commits while a virtual list wants a new window.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarl::el::tx {
class Tx;
}

namespace quarl::runtime {
struct WindowState;
}

namespace quarl::runtime::frames {

// The nearest scroller from the node named `key` upwards (the node itself first): any scroller
// when both axes are asked, else one that scrolls on the one asked.
std::optional<std::uint32_t> scroll_viewport_on(const WindowState& rt, std::string_view key, bool x,
                                                bool y);

// Applies and drains the transaction's reveals, scroll-to requests, page scrolls and scroll
// requests, in that order; these, and a caret the last commit saw move, keep the focused caret in
// view. `committed`: a commit ran in this frame (requests then move at once);
// `settling`: one settled motion (reveals then move at once).
void apply_scroll_requests(WindowState& rt, el::tx::Tx& tx, bool committed, bool settling);

}  // namespace quarl::runtime::frames
