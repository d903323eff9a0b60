// Where the frame put what input reads back: hit regions, help targets, drop targets and sticky
// fade edges, recorded by the draw-list build while it paints each node, valid until the next
// build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "quarl_base/geometry.h"
#include "quarl_motion/props.h"

namespace quarl::runtime::paint {

// A hit region: a node and its rectangle (corners) in window points. Regions are listed in paint
// order, so a later one lies above an earlier one. A node in a turned layer has its rectangle in
// that layer's unturned frame; hit testing maps the point through the turn.
struct HitEntry {
  quarl_motion::props::NodeId id{};
  std::array<float, 2> min{};
  std::array<float, 2> max{};
  friend bool operator==(const HitEntry&, const HitEntry&) = default;
};

// A node with help text: its rectangle (corners, window points, unturned like a hit region).
struct HelpTarget {
  std::array<float, 2> min{};
  std::array<float, 2> max{};
  std::uint32_t node = 0;
  bool link = false;
  std::uint32_t link_index = 0;
  std::size_t hit_position = 0;  // how many hit regions were listed before the node's own
  friend bool operator==(const HelpTarget&, const HelpTarget&) = default;
};

// A drawn drop zone: its node and rectangle (corners, window points, clipped and unturned like a
// hit region).
struct DropRegion {
  quarl_motion::props::NodeId id{};
  std::array<float, 2> min{};
  std::array<float, 2> max{};
  std::size_t hit_position = 0;  // how many hit regions were listed before the node's own
  friend bool operator==(const DropRegion&, const DropRegion&) = default;
};

// A stuck node whose edges fade: per side (left, top, right, bottom) the fade's width and where
// it starts, device pixels; a side without a fade has width 0.
struct StickyEdge {
  std::uint32_t node = 0;
  quarl::Edges widths{};
  quarl::Edges origins{};
  friend bool operator==(const StickyEdge&, const StickyEdge&) = default;
};

}  // namespace quarl::runtime::paint
