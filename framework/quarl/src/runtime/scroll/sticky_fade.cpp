// The edge fades a stuck node shows: what its scroller inherits from outside, each node on the way
// down to it bringing the fades its sticky setting declares.
#include "runtime/scroll/sticky_fade.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "el/sticky.h"
#include "quarl_motion/value.h"
#include "runtime/scroll/sticky.h"
#include "runtime/state/inherit.h"
#include "runtime/state/sticky.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {
namespace {

constexpr float kFar = 1000000;

using sticky::Edge;

float side(const quarl::Edges& e, Edge edge) {
  switch (edge) {
    case Edge::Left:
      return e.left;
    case Edge::Top:
      return e.top;
    case Edge::Right:
      return e.right;
    case Edge::Bottom:
      break;
  }
  return e.bottom;
}

// The node's declared fade on `edge`, points: its sticky setting's first length at the edge it
// sticks to, the second at the opposite one.
float declared(const el::sticky::Sticky& st, Edge edge) {
  if (!st.fade) return 0;
  using el::sticky::StickyEdge;
  const Edge near = st.edge == StickyEdge::Left  ? Edge::Left
                    : st.edge == StickyEdge::Top ? Edge::Top
                                                 : Edge::Bottom;
  const Edge far = near == Edge::Left ? Edge::Right : near == Edge::Top ? Edge::Bottom : Edge::Top;
  return edge == near ? st.fade->first : edge == far ? st.fade->second : 0.0f;
}

}  // namespace

std::pair<float, float> sticky_fade(const ScrollingState& scrolling, const MotionState& motion,
                                    const LayoutState& layout, const PaintState& paint,
                                    std::uint32_t i, std::uint32_t stop, Edge edge,
                                    sticky::FadeSet which) {
  if (edge > Edge::Bottom)
    quarl_motion::value::index_out_of_bounds(static_cast<std::size_t>(edge), 4);
  const types::Node& node = layout.nodes.at(i);
  const bool leading = edge == Edge::Left || edge == Edge::Top;
  std::pair<float, float> out{0.0f, leading ? -kFar : kFar};
  if (which != sticky::FadeSet::First) return out;
  if (i == stop || !node.parent) {
    const std::optional<std::uint32_t> up = layout.nodes.at(stop).parent;
    if (up && *up < paint.inherited.size()) {
      const paint::Inherited& a = paint.inherited[*up];
      out = {side(a.fade_widths, edge), side(a.fade_origin, edge)};
    }
    return out;
  }
  out = sticky_fade(scrolling, motion, layout, paint, *node.parent, stop, edge, which);
  const std::optional<el::sticky::Sticky> st = sticky_of(scrolling, layout, i);
  const float length = st ? declared(*st, edge) * node.paint.opacity * layout.scale : 0.0f;
  if (!(length != 0) || !std::isfinite(length) || i >= paint.drawn_boxes.size()) return out;
  const quarl_motion::value::Rect& b = paint.drawn_boxes[i];
  const float at = (edge == Edge::Left    ? b.x
                    : edge == Edge::Top   ? b.y
                    : edge == Edge::Right ? b.x + b.w
                                          : b.y + b.h) *
                   layout.scale;
  // The current fade gives way to one as strong, or to one it does not reach.
  const float reach =
      leading ? out.second + std::fabs(out.first) : out.second - std::fabs(out.first);
  if (std::fabs(length) >= std::fabs(out.first) || (leading ? reach < at : reach > at))
    out = {length, at};
  return out;
}

}  // namespace quarl::runtime
