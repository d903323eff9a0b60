// What the build works out over all nodes before it walks them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace quarl::runtime {
struct WindowState;
}

namespace quarl::runtime::paint {

// The window-wide key every cached layer's state includes: a change of anything that changes how
// painted content looks everywhere (hover, focus, colours, blending, families, scale, selection,
// scroll and input offsets) changes it, so each cached layer is painted again once.
std::uint64_t environment_key(const WindowState& rt);

// Cached-layer liveness: fills the runtime's per-node cache tables (emptied when no node asks for
// a cached layer) and says whether some node asks.
bool cache_liveness(WindowState& rt);

// The current value of the node's loop when the loop fades it (a pulse, key frames or a beat
// sequence); none for other loops and nodes without one.
std::optional<float> loop_opacity(const WindowState& rt, std::uint32_t i);

// Group translucency over the nodes in `order` (parents before children): fills the runtime's
// group tables (emptied when no node is a group) and says whether some node is one.
bool group_translucency(WindowState& rt, std::span<const std::uint32_t> order);

// Growing rows: each row of a growing list is drawn where the current heights of the rows before
// it put it, at its own current height; fills the runtime's growth tables (emptied without
// growing lists) and keeps the row-key map to the rows placed. Says whether some list grows.
bool place_growth(WindowState& rt);

}  // namespace quarl::runtime::paint
