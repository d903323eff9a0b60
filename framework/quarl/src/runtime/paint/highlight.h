// Drawing selected text: the highlight of a read-only text's selection, which joins the highlight
// of a neighbour on the same line into one band, and the plain boxes of a field's selection.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "render/instance.h"

namespace quarl::text::engine {
class Layout;
}

namespace quarl::runtime::selectable {

// The highlight boxes of [start, end) of `layout` placed at `origin` (layout units times `s`),
// corner radius 2 `f` `s`. A box meeting a highlight of the same colour drawn just before on its
// line (a gap up to 40 `f` `s`) extends it; one behind which another colour was drawn since
// bridges from its right edge instead.
void push_selection(std::vector<render::Instance>& draw, const text::engine::Layout& layout,
                    std::uint32_t start, std::uint32_t end, std::array<float, 2> origin,
                    const render::Vec4& colour, float s, float f, const render::Edges& clip,
                    const render::Edges& fade_widths);

// One highlight box (draw units) of a layout scaled by `s`, joined as `push_selection` joins it.
void push_selection_box(std::vector<render::Instance>& draw, render::Vec4 box,
                        const render::Vec4& colour, float s, float f, const render::Edges& clip,
                        const render::Edges& fade_widths);

// The same boxes for an editable field's selection, never joined.
void push_field_selection(std::vector<render::Instance>& draw, const text::engine::Layout& layout,
                          std::uint32_t start, std::uint32_t end, std::array<float, 2> origin,
                          const render::Vec4& colour, float s, float f, const render::Edges& clip,
                          const render::Edges& fade_widths);

}  // namespace quarl::runtime::selectable
