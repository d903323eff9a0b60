// Text selection by the pointer's press: the byte under a point of a text, and the selection a
// press starts or extends, counting clicks for words and lines.
#pragma once

#include "runtime/state/window.h"

namespace quarl::runtime {

// Hooks of the parts built on the press; each answers "nothing" until its part lands.
std::optional<std::uint32_t> text_index_at(const LayoutState& layout, const PaintState& paint,
                                           std::uint32_t i, float x, float y);
void select_from_press(WindowState& w, std::uint32_t i, std::uint32_t index, float x, float y);

}  // namespace quarl::runtime
