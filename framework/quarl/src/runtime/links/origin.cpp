/*
 * Places a text layout within its node's padding and shifts it sideways only for unwrapped text
 * that is centred or end-aligned.
 */
#include "runtime/links/origin.h"

#include <cmath>

#include "el/text_spec.h"
#include "runtime/state/types.h"
#include "text/engine/layout.h"

namespace quarl::runtime::links {

std::array<float, 2> origin(const types::Node& node, const el::text_spec::TextSpec& text,
                            const text::engine::Layout& layout, const quarl::Edges& rect,
                            float scale, float zoom) {
  const float s = scale > 0 ? scale : 1;
  const float start = rect.left + node.padding.left * zoom;
  const float y = rect.top + node.padding.top * zoom;
  // Wrapped text aligns its lines inside its own layout.
  if (text.wrap || text.align == text::Align::Start) return {start, y};
  // The zoomed width is rounded up to whole pixels, then turned into points: 100.2 pixels at scale
  // 2 gives 50.5. Text wider than its space puts `end` left of `start`.
  const float w = std::ceil(layout.width() * zoom) / s;
  const float end = rect.right - node.padding.right * zoom - w;
  return {text.align == text::Align::Center ? (start + end) / 2 : end, y};
}

// A box at (0, 0) makes the result relative to the node's corner.
std::array<float, 2> origin(const types::Node& node, float scale) {
  if (!node.text || !node.text_layout) return {0, 0};
  return origin(node, **node.text, *node.text_layout, {0, 0, node.rect.w, node.rect.h}, scale, 1);
}

}  // namespace quarl::runtime::links
