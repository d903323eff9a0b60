// The runtime's side of a text element's accessibility lines: which text, and where its box is.
#pragma once

#include "runtime/state/window.h"

namespace quarl::runtime::a11y_text {
struct Line;
}  // namespace quarl::runtime::a11y_text

namespace quarl::runtime {

// ---- Accessibility (runtime/a11y_*.cpp; reads only the last frame) ----
// The element's text lines; none without a laid-out text or past 64 KiB.
std::optional<std::vector<a11y_text::Line>> a11y_lines(const InputState& input,
                                                       const LayoutState& layout,
                                                       const PaintState& paint, std::uint32_t i);

}  // namespace quarl::runtime
