/*
 * Insets a node's box by its padding, then uses those edges to find where lines start or how far
 * an input scrolls.
 */
#include "runtime/paint/paint_content_place.h"

#include <algorithm>
#include <cmath>

#include "el/input.h"
#include "el/text_spec.h"
#include "runtime/commit/system_text.h"
#include "runtime/commit/text_layout.h"
#include "runtime/state/types.h"
#include "text/engine/layout.h"

namespace quarl::runtime::text_place {

Edges edges(const types::Node& node, const render::Edges& box, float m, float z) {
  return {box.left + node.padding.left * m * z, box.right - node.padding.right * m * z,
          box.top + node.padding.top * m * z};
}

float line_start(const el::text_spec::TextSpec& spec, const text::engine::Layout& layout,
                 const Edges& edges, float s) {
  // Wrapped text aligns its lines inside its own layout.
  if (spec.wrap || spec.align == text::Align::Start) return edges.left;
  // With edges 10 and 110 and a scaled width of 40.2, `w` is 41: centred text starts at 39.5,
  // end-aligned at 69.
  const float w = std::ceil(layout.width() * s);
  return spec.align == text::Align::Center ? edges.left + (edges.right - edges.left - w) / 2
                                           : edges.right - w;
}

float line_scroll(const types::Node& node, PathMap<float>& scrolls, const Edges& edges, float s,
                  float z) {
  // The node must have both `text_layout` and `input`. Dividing by `s` below gives the visible
  // width in layout units, with a floor against a zero scale.
  const text::engine::Layout& layout = *node.text_layout;
  return text_layout::single_line_scroll<text_layout::SystemText>(
      scrolls, node.path, node.input->edit, layout.text(), z,
      (edges.right - edges.left) / std::max(s, 0.0001f), node.text_layout);
}

}  // namespace quarl::runtime::text_place
