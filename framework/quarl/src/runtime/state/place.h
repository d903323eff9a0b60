// Where nodes end up after the layout engine solved the tree: absolute frames from the parents'
// origins, and anchored elements placed next to the element whose own key they name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "el/anchor.h"
#include "el/sticky.h"
#include "quarl_base/fx.h"
#include "quarl_base/geometry.h"
#include "quarl_layout/store.h"
#include "runtime/state/key_path.h"
#include "runtime/state/scroll.h"
#include "runtime/state/types.h"

namespace quarl::runtime::anchor {

// A rectangle by its edges, in window points.
using Corners = quarl::Edges;
using Scrolls = std::unordered_map<std::uint64_t, types::ScrollState, FxHash>;

inline constexpr float kMargin = 8;

// The anchor specification of a node, when it has one.
const el::anchor::Anchor* anchor_of(const types::Node& node);
// The first node before `n` whose own key is `key`: anchors precede what they anchor.
std::optional<std::uint32_t> anchor_index(std::span<const types::Node> nodes, std::uint32_t n,
                                          std::string_view key);
// Up from `n`: through its anchor when it is anchored, else to its parent.
std::optional<std::uint32_t> step_up(std::span<const types::Node> nodes, std::uint32_t n);
// The zoom an anchored node takes from its anchor's surroundings (1 when it takes none).
float inherited_zoom(std::span<const types::Node> nodes, std::uint32_t n);
el::anchor::Anchor zoomed_gap(const el::anchor::Anchor& anchor, float zoom);
// `rect` mapped through the zooms of n's ancestors (anchored ones escape those above them).
Corners zoomed_rect(std::span<const types::Node> nodes, const Scrolls& scrolls, std::uint32_t n,
                    Corners rect, float viewport_width, float viewport_height);
// The top-left corner of a `width` x `height` element anchored to `anchor_rect`, kept inside the
// window with an 8-point margin and flipped to the other side when only that side has room.
std::array<float, 2> anchor_position(const el::anchor::Anchor& anchor, Corners anchor_rect,
                                     float width, float height, float viewport_width,
                                     float viewport_height);

}  // namespace quarl::runtime::anchor

namespace quarl::runtime::sticky {

// The sum of the scroll offsets on one axis of the scrollers from `from` up to and including
// `scroller`.
float target_shift(std::span<const types::Node> nodes, const anchor::Scrolls& scrolls,
                   std::uint32_t from, std::uint32_t scroller, bool horizontal);
// The node's rectangle as scrolling, sticking and anchoring place it, from layout alone: its
// laid-out frame moved by the offsets of the scrollers around it, the shifts of the sticky nodes
// on the way and, when it lies in an anchored element, that element's placement.
anchor::Corners anchored_target(std::span<const types::Node> nodes, const anchor::Scrolls& scrolls,
                                std::uint32_t anchor, float viewport_width, float viewport_height);

}  // namespace quarl::runtime::sticky

namespace quarl::runtime::commit {

using PathIds = types::KeyPathMap<types::NodeId>;

// What `place` reads and writes besides the nodes.
struct PlaceContext {
  const quarl_layout::store::LayoutStore* store = nullptr;
  PathIds* ids = nullptr;            // key path to id, for nodes that have none yet
  std::uint64_t* next_id = nullptr;  // the id counter
  std::unordered_map<std::uint64_t, std::uint32_t, FxHash>* index_of_id =
      nullptr;  // filled when given
  const anchor::Scrolls* scrolls = nullptr;
  float viewport_width = 0;
  float viewport_height = 0;
};

// After a solve: every node gets its id, padding, box relative to its parent and absolute frame
// (x, y, width, height); anchored nodes whose anchor is found are placed next to it.
void place(std::span<types::Node> nodes, const PlaceContext& cx);

}  // namespace quarl::runtime::commit
