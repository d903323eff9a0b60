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
#include "quarl_layout/store.h"
#include "quarl_layout/style.h"
#include "runtime/state/memo_reuse.h"
#include "runtime/state/types.h"

namespace quarl::runtime::flatten {

struct NodeIdHash {
  std::size_t operator()(types::NodeId id) const { return FxHash{}(id.value); }
};

// One pass's view of the runtime: the previous node list (whose path strings and memo spans may be
// taken), the persistent id table and counter, the last frame's flattened memos, and what the pass
// moved and flattened.
struct FlattenContext {
  std::vector<memo_reuse::PendingFlat> pending_memos;
  std::vector<memo_reuse::MovedSpan> moved_spans;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> moved_paths;  // (old index, new index)
  std::vector<types::Node>* old_nodes = nullptr;
  const std::unordered_map<types::NodeId, std::size_t, NodeIdHash>* id_to_old = nullptr;
  // Without `id_to_old`: the map to fill from `old_nodes` on the first lookup (when still empty).
  std::unordered_map<types::NodeId, std::size_t, NodeIdHash>* id_to_old_lazy = nullptr;
  const memo_reuse::FlattenedMemos* flat_memos = nullptr;
  types::KeyPathMap<types::NodeId>* ids = nullptr;
  std::uint64_t* next_id = nullptr;
  std::size_t boundary = 0;
  std::size_t cursor = 0;
  std::optional<color::Color> foreground;
  bool move_from_old = false;
  // The layout slot of the old node the last `resolve_path_and_id` matched (kUnclaimed when none):
  // the store's hint for the new node's slot.
  quarl_layout::store::SlotId slot_hint = quarl_layout::store::kUnclaimed;

  // The old nodes' indices by id: `id_to_old`, else `id_to_old_lazy` filled now; none without
  // either.
  const std::unordered_map<types::NodeId, std::size_t, NodeIdHash>* old_index();

  // A pass over the previous frame's nodes, all of which may be matched.
  static FlattenContext over(
      std::vector<types::Node>& old,
      const std::unordered_map<types::NodeId, std::size_t, NodeIdHash>& id_to_old,
      types::KeyPathMap<types::NodeId>& ids, std::uint64_t& next_id, bool move_from_old) {
    FlattenContext cx;
    cx.old_nodes = &old;
    cx.id_to_old = &id_to_old;
    cx.ids = &ids;
    cx.next_id = &next_id;
    cx.boundary = old.size();
    cx.move_from_old = move_from_old;
    return cx;
  }
};

// Appends an element's segment: its key as written, or "#" and its index; "/" joins segments.
void push_segment(std::string& buffer, const std::optional<std::string>& key, std::uint64_t index);
std::string node_path(std::string_view parent, const std::optional<std::string>& key,
                      std::uint64_t index);
// The path string and id of the node that will have index `new_index`: an old node's string is
// taken when it may give it away; an id is given out once per distinct path.
// `parent` is the parent node's path, when the path continues it.
std::pair<types::KeyPath, types::NodeId> resolve_path_and_id(std::string_view path,
                                                             const types::KeyPath* parent,
                                                             std::uint32_t new_index,
                                                             FlattenContext& cx);

// Snaps the border widths to whole device pixels (at least one when not zero).
void lay_out_border(quarl_layout::style::CompactStyle& style, const el::visual::VisualCold& visual,
                    float width, float scale);
// The style sized to `ratio` within the available width and the height limit.
quarl_layout::style::CompactStyle fitted(const quarl_layout::style::CompactStyle& style,
                                         float ratio, float width, float height_limit);
// Width over height of an image's pixels; 0 when either is 0.
float pixel_ratio(const pixels::Pixels& pixels);

}  // namespace quarl::runtime::flatten

namespace quarl::runtime::flatten {

// What a flattened element gives its parent.
struct Flat {
  std::uint32_t slot = 0;
  bool dirty = false;
};

// Inherited from parent to child.
struct Down {
  std::optional<std::uint32_t> parent;
  std::uint64_t index = 0;
  std::uint8_t row_state = 0;
  std::pair<float, float> spring{0.3f, 0.0f};
  float scale = 1;
  bool row_axis = true;  // the parent lays its children out in a row
  std::optional<std::uint8_t>
      scroll_kind;  // 0 sole child of a horizontal scroller, 1 one of several
  bool both_axes = false;
};

// Flattens an owned element and its subtree into `nodes` in pre-order, syncing each node's layout
// slot; `path` holds the parent's path and is restored before returning. A memoised element whose
// last frame's nodes are still valid here has them reused instead.
Flat flatten_owned(el::El&& element, std::string& path, const Down& down,
                   quarl_layout::store::LayoutStore& store, std::vector<types::Node>& nodes,
                   FlattenContext& cx);
// The same for a borrowed element (a memo's child): its parts are shared or copied.
Flat flatten_ref(const el::El& element, std::string& path, const Down& down,
                 quarl_layout::store::LayoutStore& store, std::vector<types::Node>& nodes,
                 FlattenContext& cx);
// The commit's entry for a root element.
Flat flatten_with_buf(el::El&& element, std::optional<std::uint32_t> parent, std::string& path,
                      std::uint64_t index, std::uint8_t row_state, std::pair<float, float> spring,
                      float scale, bool row_axis, quarl_layout::store::LayoutStore& store,
                      std::vector<types::Node>& nodes, FlattenContext& cx);

// The text measure key and secrecy of an element's text, after preparing it for shaping; none
// without text. `before` is the text the element showed the last time, if any: a long content
// that did not change takes its hash from there.
std::optional<std::pair<std::uint64_t, bool>> prepare_text(
    std::optional<cold::SharedBox<el::text_spec::TextSpec>>& text, const el::InputSpec* input,
    float scale, const el::text_spec::TextSpec* before = nullptr);
// Colours that text, inputs and icons take from the foreground when they set none.
void take_foreground(std::optional<cold::SharedBox<el::text_spec::TextSpec>>& text,
                     el::InputSpec* input, el::Paint& paint,
                     const std::optional<color::Color>& foreground);
// The style of a child of a horizontal scroll container.
void apply_scroll_x_child(quarl_layout::style::CompactStyle& style, std::uint8_t kind,
                          bool both_axes);
// The style that fits into the element's room.
quarl_layout::style::CompactStyle fit_room(const quarl_layout::style::CompactStyle& style,
                                           bool row_axis);

}  // namespace quarl::runtime::flatten
