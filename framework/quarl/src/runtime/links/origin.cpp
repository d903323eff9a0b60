#include "runtime/links/origin.h"

#include "runtime/paint/paint_content_place.h"
#include "runtime/types.h"

namespace quarl::runtime::links {

std::array<float, 2> origin(const types::Node& node, float scale) {
  if (!node.text || !node.text_layout) return {0, 0};
  const float z = scale > 0 ? scale : 1;
  // Placed as painting places it, in device pixels from the box's corner.
  const render::Edges box{0, 0, node.rect.w * z, node.rect.h * z};
  const text_place::Edges edges = text_place::edges(node, box, 1, z);
  const float start = text_place::line_start(**node.text, *node.text_layout, edges, 1);
  return {start / z, edges.top / z};
}

}  // namespace quarl::runtime::links
