// The edge fades a stuck node shows: what its scroller inherits from outside, each node on the way
// down to it bringing the fades its sticky setting declares.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "el/sticky.h"
#include "quarl_motion/value.h"
#include "runtime/paint/inherit.h"
#include "runtime/runtime.h"
#include "runtime/types.h"

namespace quarl::runtime {
namespace {

constexpr float kFar = 1000000;

float side(const quarl::Edges& e, std::size_t edge) {
  switch (edge) {
    case 0:
      return e.left;
    case 1:
      return e.top;
    case 2:
      return e.right;
    default:
      return e.bottom;
  }
}

// The node's declared fade on `edge`, points: its sticky setting's first length at the edge it
// sticks to, the second at the opposite one.
float declared(const el::sticky::Sticky& st, std::size_t edge) {
  if (!st.fade) return 0;
  using el::sticky::StickyEdge;
  const std::size_t near = st.edge == StickyEdge::Left ? 0 : st.edge == StickyEdge::Top ? 1 : 3;
  const std::size_t far = near == 0 ? 2 : near == 1 ? 3 : 1;
  return edge == near ? st.fade->first : edge == far ? st.fade->second : 0.0f;
}

}  // namespace

std::pair<float, float> Runtime::sticky_fade(std::uint32_t i, std::uint32_t stop, std::size_t edge,
                                             std::uint8_t which) const {
  if (edge > 3) quarl_motion::value::index_out_of_bounds(edge, 4);
  const types::Node& node = nodes.at(i);
  const bool leading = edge < 2;
  std::pair<float, float> out{0.0f, leading ? -kFar : kFar};
  if (which != 0) return out;
  if (i == stop || !node.parent) {
    const std::optional<std::uint32_t> up = nodes.at(stop).parent;
    if (up && *up < inherited.size()) {
      const paint::Inherited& a = inherited[*up];
      out = {side(a.fade_widths, edge), side(a.fade_origin, edge)};
    }
    return out;
  }
  out = sticky_fade(*node.parent, stop, edge, which);
  const std::optional<el::sticky::Sticky> st = sticky_of(i);
  const float length = st ? declared(*st, edge) * node.paint.opacity * scale : 0.0f;
  if (!(length != 0) || !std::isfinite(length) || i >= drawn_boxes.size()) return out;
  const quarl_motion::value::Rect& b = drawn_boxes[i];
  const float at = (edge == 0 ? b.x : edge == 1 ? b.y : edge == 2 ? b.x + b.w : b.y + b.h) * scale;
  // The current fade gives way to one as strong, or to one it does not reach.
  const float reach =
      leading ? out.second + std::fabs(out.first) : out.second - std::fabs(out.first);
  if (std::fabs(length) >= std::fabs(out.first) || (leading ? reach < at : reach > at))
    out = {length, at};
  return out;
}

}  // namespace quarl::runtime
