// Flattening the element tree into the node list: key paths, stable ids and the style and paint
// adjustments made on the way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "color/color.h"
#include "el/visual.h"
#include "pixels/pixels.h"
#include "quarl_base/fx.h"
#include "quarl_layout/style.h"
#include "runtime/types.h"

namespace quarl::runtime::flatten {

struct NodeIdHash {
  std::size_t operator()(types::NodeId id) const { return FxHash{}(id.value); }
};

// One pass's view of the runtime: the previous node list (whose path strings may be taken), the
// persistent id table and counter, and what the pass moved.
struct FlattenContext {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> moved_paths;  // (old index, new index)
  std::vector<types::Node>* old_nodes = nullptr;
  const std::unordered_map<types::NodeId, std::size_t, NodeIdHash>* id_to_old = nullptr;
  std::unordered_map<std::string, types::NodeId, FxHash, std::equal_to<>>* ids = nullptr;
  std::uint64_t* next_id = nullptr;
  std::size_t boundary = 0;
  std::size_t cursor = 0;
  std::optional<color::Color> foreground;
  bool move_from_old = false;
};

// Appends an element's segment: its key as written, or "#" and its index; "/" joins segments.
void push_segment(std::string& buffer, const std::optional<std::string>& key, std::uint64_t index);
std::string node_path(std::string_view parent, const std::optional<std::string>& key, std::uint64_t index);
// The path string and id of the node that will have index `new_index`: an old node's string is
// taken when it may give it away; an id is given out once per distinct path.
std::pair<std::string, types::NodeId> resolve_path_and_id(std::string_view path, std::uint32_t new_index,
                                                          FlattenContext& cx);
// True when the scope is absent or one of the path's segments is the scope.
bool in_scope(std::string_view path, std::optional<std::string_view> scope);

// Snaps the border widths to whole device pixels (at least one when not zero).
void lay_out_border(quarl_layout::style::CompactStyle& style, const el::visual::VisualCold& visual,
                    float width, float scale);
// The style sized to `ratio` within the available width and the height limit.
quarl_layout::style::CompactStyle fitted(const quarl_layout::style::CompactStyle& style, float ratio,
                                         float width, float height_limit);
// Width over height of an image's pixels; 0 when either is 0.
float pixel_ratio(const pixels::Pixels& pixels);

}  // namespace quarl::runtime::flatten
