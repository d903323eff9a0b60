/*
 * Tests the four sides separately; one match is enough.
 */
#include "runtime/paint/soft_edges.h"

#include <cmath>

namespace quarl::runtime::soft_edges {

bool in_fade(const render::Edges& box, const render::Edges& clip, const render::Edges& widths,
             const render::Edges& edge) {
  // Widths count by size, whatever their sign: with the edge at 0 and a width of 20 or -20, a box
  // starting at 15 is in, one at 20 is not.
  return (widths.left != 0 && edge.left + std::fabs(widths.left) > box.left &&
          box.right > clip.left) ||
         (widths.top != 0 && edge.top + std::fabs(widths.top) > box.top && box.bottom > clip.top) ||
         (widths.right != 0 && box.right > edge.right - std::fabs(widths.right) &&
          clip.right > box.left) ||
         (widths.bottom != 0 && box.bottom > edge.bottom - std::fabs(widths.bottom) &&
          clip.bottom > box.top);
}

}  // namespace quarl::runtime::soft_edges
