// The per-node settings and records the runtime's motion steps read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "growth/growth_spec.h"
#include "quarl_motion/props.h"
#include "quarl_motion/spring.h"
#include "quarl_motion/value.h"
#include "render/blend.h"
#include "render/instance.h"
#include "runtime/state/pixel_snap.h"

namespace quarl::runtime {

using quarl_motion::props::NodeId;
using quarl_motion::value::Rect;
using quarl_motion::value::Vec2;

enum class ScrollKind : std::uint8_t { kNone, kOrdinary, kStickToBottom };
enum class ScrollAxes : std::uint8_t { kVertical, kHorizontal, kBoth };

namespace types {
struct Node;
}
// The node's own scroll setting: none, vertical, or horizontal (a horizontal scroller may also
// move vertically, which requests leave to its vertical ancestors).
std::optional<ScrollAxes> scroll_axes(const types::Node& n);

// The element settings of a node that the motion steps read.
struct NodeMotion {
  ScrollKind scroll = ScrollKind::kNone;
  ScrollAxes axes = ScrollAxes::kVertical;
  std::optional<growth::GrowthSpec> growth;
  std::optional<std::string> matched;  // matched id
  std::optional<quarl_motion::spring::Spring> matched_spring;
  bool hold = false;       // holds its contents in place while its width lands
  bool unclipped = false;  // a matched flight of it is drawn above its containers' clips
  float reveal = 0;        // seconds over which each new word of its text fades in
};

// What the last paint build recorded for a node.
struct PaintRecord {
  Vec2 translation;         // accumulated offsets and containers' scroll offsets
  float scale = 1;          // drawn scale
  Vec2 scale_point;         // the layout point it is scaled about
  Vec2 scale_window_point;  // the window point that point is drawn on
  float draw_offset_y = 0;  // vertical draw offset
  std::optional<Vec2> text_origin;
  std::optional<render::blend::Fade> fade;       // fade edges, device pixels
  render::Edges clip{-1e6f, -1e6f, 1e6f, 1e6f};  // screen clip, device pixels
  bool visible = true;
  Rect drawn;         // drawn rectangle, points
  float opacity = 1;  // painted opacity
  // What snapping the node's box to pixels left for its next snap; none before it was snapped
  // in full.
  std::optional<pixel_snap::SnapState> snap;
};

// A text flight asked for by a handler: from the element the first key selects to the second.
struct FlightRequest {
  std::string from;
  std::string to;
};

}  // namespace quarl::runtime
