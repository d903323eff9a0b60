// Placing painted boxes on the device-pixel grid without shimmer: boxes at rest snap edge by edge
// (a centred resize stays centred), moving boxes glide from their old pixel alignment to their
// destination's, and the content of a layer that moved keeps its old alignment and eases to its
// own. Device pixels throughout; edges as left, top, right, bottom.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarl_base/geometry.h"
#include "quarl_motion/props.h"
#include "quarl_motion/value.h"

namespace quarl::runtime::pixel_snap {

using NodeId = quarl_motion::props::NodeId;
using Point = std::array<float, 2>;

// What a snap leaves for the same node's next snap; the caller keeps it with the node. Relative
// to the snapping origin.
struct SnapState {
  Edges target_edges{};   // the destination quantised to 1/64
  Edges target_pixels{};  // the destination snapped
  Edges drawn_edges{};    // drawn this frame, before snapping
  Edges drawn_pixels{};   // drawn this frame, relative to the rounded origin
  Edges progress{};       // per edge: 1 when a motion starts, 0 on landing and at rest
};

struct GlideMotion {
  Edges remaining{};   // drawn minus rest, device pixels, with sign
  Edges rest_edges{};  // identifies the motion: a new rest restarts the glide
  float factor = 1;
};

struct Glide {
  Edges rest_edges{};
  Edges destination{};
  Edges start_offset{};
  Edges end_offset{};
  Edges travel{};
  Edges progress{};
  Edges base_edges{};
  float factor = 1;
  std::uint32_t stamp = 0;
};

// A layer node's settle state; rectangles as two corners x0, y0, x1, y1 relative to the origin.
struct Layer {
  Edges last{};
  double moved_at = 0;
  double settle_from = 0;
  Edges rest_a{};
  float weight_a = 0;
  Edges rest_b{};
  float weight_b = 0;
  std::uint32_t stamp = 0;
  bool moving = false;
};

// One layer of this frame: how its present position maps to its two remembered rests.
struct LayerMap {
  struct Mapping {
    float scale_x = 1, offset_x = 0, scale_y = 1, offset_y = 0, weight = 0;
  };
  Mapping a, b;
  Point origin{};
  float settle = 0;     // 0 while moving, 1 when settled
  float closeness = 0;  // how well the caller's second rectangle agrees with the layer's
};

// A layer's rectangle as two corners and the caller's own rectangle for it as four edges, both
// absolute.
struct LayerRects {
  Point corner0{}, corner1{};
  Edges second{};
};

struct Snap {
  Edges rect{};  // absolute
  SnapState state;
};

struct Snapped {
  Edges rect{};
  std::optional<SnapState> state;  // only when the node was snapped in full
};

struct LayerIndex {
  std::uint32_t index = 0;  // 1-based in `layers`
  float closeness = 0;
};

// How a node moves toward its rest rectangle (both x, y, width, height in points); none when
// `excluded` or without a rest.
std::optional<GlideMotion> motion(const quarl_motion::value::Rect& drawn,
                                  const std::optional<quarl_motion::value::Rect>& rest,
                                  bool excluded, bool bottom_follows_top, float scale);

// A resize about an unchanged centre snapped by the same whole pixels on both sides of `axis` (0
// horizontal, 1 vertical, larger is fatal), from `previous`'s target edges and pixels.
std::optional<std::pair<float, float>> resting(const SnapState& previous, std::size_t axis,
                                               float start, float end);

struct Glides {
  std::vector<LayerMap> layers;  // this frame's; nodes name them 1-based
  std::unordered_map<NodeId, Glide> glides;
  std::unordered_map<NodeId, Layer> layer_states;
  double time = 0;
  Point extent{};
  std::uint32_t frame = 0;
  // Some node in a settling layer is still visibly off its final place: keep frames coming.
  bool unsettled = false;

  void begin_frame(Point extent, double time);

  // `rect` absolute; the pixel grid is `origin`'s, rounded half up.
  Snap at_rest(NodeId node, const Edges& rect, Point origin,
               const std::optional<SnapState>& previous);
  Snap glide(NodeId node, const GlideMotion& motion, const Edges& rect, Point origin,
             const std::optional<SnapState>& previous);

  LayerIndex layer(NodeId node, const LayerRects& rects, Point origin, bool snap_now);

  // The build's entry for every snapped box: `layer` is 0 or the nearest enclosing layer's index.
  Snapped snapped(NodeId node, const std::optional<GlideMotion>& motion, const Edges& drawn,
                  const Edges& reference, Point origin, float blend, std::uint32_t layer,
                  const std::optional<SnapState>& previous);
};

}  // namespace quarl::runtime::pixel_snap
