// A request to scroll an element into view, as handlers make it.
#pragma once

#include "el/reveal.h"
#include "runtime/state/window.h"

namespace quarl::el::reveal {
struct ScrollReveal;
}  // namespace quarl::el::reveal

namespace quarl::runtime::reveal {
using el::reveal::ScrollReveal;
}  // namespace quarl::runtime::reveal

namespace quarl::runtime {

// The reveal's target (named within its scope, not exiting) lies in the scroller it names.
bool reveal_mounted(const MotionState& motion, const LayoutState& layout,
                    const el::hold::Reveal& reveal);
// Scrolls the target into view in its vertical scroller and leaves a pending reveal; `instant`:
// the frame must not animate.
void reveal_row(WindowState& w, const el::reveal::ScrollReveal& request, bool instant);
RevealPass reveal_row_once(WindowState& w, std::optional<std::string_view> scope,
                           std::string_view key, bool center, bool first, bool layout_motion);

// The nearest scroller above the node that scrolls vertically.
std::optional<std::uint32_t> vertical_scroller(const MotionState& motion, const LayoutState& layout,
                                               std::uint32_t i);

}  // namespace quarl::runtime
