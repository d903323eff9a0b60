// Records of memoised node spans carried between frames, and the helpers that read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "color/color.h"
#include "el/drop.h"
#include "el/effect.h"
#include "el/handler_set.h"
#include "el/visual.h"
#include "quarl_base/box.h"
#include "quarl_base/fx.h"
#include "quarl_base/rc.h"
#include "quarl_layout/store.h"
#include "quarl_motion/curve.h"
#include "quarl_motion/looping.h"
#include "quarl_motion/transition.h"
#include "runtime/state/types.h"

namespace quarl::el {
class El;
struct Paint;
}  // namespace quarl::el

namespace quarl::runtime::flatten {
struct FlattenContext;
}  // namespace quarl::runtime::flatten

namespace quarl::runtime::memo_reuse {

using HoverWithin = Rc<std::pair<quarl_motion::curve::Anim, quarl_motion::curve::Anim>>;

// What a memo's subtree inherited from above when it was flattened.
struct InheritedFlatten {
  std::optional<std::pair<std::string_view, std::string_view>> names;
  float spring_duration = 0;
  float spring_bounce = 0;
  float scale = 1;
  std::optional<color::Color> foreground;
  std::uint8_t row_state = 0;
  bool parent_growth = false;
  bool parent_flag_a = false;
  bool parent_flag_b = false;

  // Floats exactly (NaN never equal), but the scale by bit pattern.
  friend bool operator==(const InheritedFlatten& a, const InheritedFlatten& b);
};

// A memo span completed in the current pass.
struct PendingFlat {
  std::uint64_t hash = 0;
  std::size_t start = 0;
  std::size_t len = 0;
  HoverWithin hover_within;
  InheritedFlatten inherited;
};

// A memo span of the last committed frame.
struct FlattenedMemo {
  std::size_t start = 0;
  std::size_t len = 0;
  types::NodeId first_id{};
  types::NodeId last_id{};
  HoverWithin hover_within;
  InheritedFlatten inherited;
};

// A span of the previous frame's nodes reused by the current pass.
struct MovedSpan {
  std::size_t new_start = 0;
  std::size_t old_start = 0;
  std::size_t len = 0;
  bool same_path = true;
  bool moved = false;
};

// The flattened memos of the last committed frame by memo hash.
using FlattenedMemos = std::unordered_map<std::uint64_t, FlattenedMemo, FxHash>;

// Nodes that need no reconciliation: new start, old start, length.
struct CleanSpan {
  std::uint64_t new_start = 0;
  std::uint64_t old_start = 0;
  std::uint64_t len = 0;
};

// Whether `previous` is the path of a child of `parent` with this key, or without a key with
// this index ("#3", "#+3" and "#03" match index 3).
bool path_matches(std::string_view previous, std::string_view parent,
                  const std::optional<std::string_view>& key, std::uint64_t index);

// Whether index `i` lies in one of the spans, which are sorted by new start.
bool is_in_clean_spans(const std::vector<CleanSpan>& spans, std::uint64_t i);

// Gives the previous list back what an abandoned pass borrowed: path strings and moved nodes.
// What a record moved out of the previous list leaves in its place: parent, id, slot, geometry, the
// state bytes and the reuse mark, so that `restore_moved_nodes` can put the record back.
types::Node moved_placeholder(const types::Node& from);

void restore_moved_nodes(std::vector<types::Node>& now, std::vector<types::Node>& previous,
                         const std::vector<MovedSpan>& spans,
                         const std::vector<std::pair<std::uint32_t, std::uint32_t>>& moved_paths);

// ---- reuse ----

// What the place under `parent` passes down, and the parent's hover-within pair.
std::pair<InheritedFlatten, HoverWithin> inherited_for(
    std::optional<std::uint32_t> parent, const std::vector<types::Node>& nodes,
    std::uint8_t row_state, float spring_duration, float spring_bounce, float scale,
    const std::optional<color::Color>& foreground);

// Copies (or moves) the previous frame's nodes of the element's memo into `nodes` when they are
// still valid at this place; the slot of the span's root when it did. `parent_path` is the path
// before the element's segment.
std::optional<std::uint32_t> try_reuse_memo(
    const el::El& element, std::optional<std::uint32_t> parent, std::string_view parent_path,
    std::uint64_t index, std::uint8_t row_state, float spring_duration, float spring_bounce,
    float scale, quarl_layout::store::LayoutStore& store, std::vector<types::Node>& nodes,
    flatten::FlattenContext& cx);

// Whether `element` is the root its memo was built with (its children live in the memo).
bool same_root_el(const el::El& element, const el::El& root);

// Paint records: floats exactly, the cold parts by identity or else member by member.
bool same_visual(const el::Paint& a, const el::Paint& b);
bool same_visual_cold(const el::visual::VisualCold& a, const el::visual::VisualCold& b);
// Handler records: the same record, or closures by identity and settings by value; one that
// sets the third optional setting never equals another.
bool same_handlers(const cold::Cold<el::handler_set::Handlers>& a,
                   const cold::Cold<el::handler_set::Handlers>& b);
bool same_gestures(const Box<el::handler_set::Gestures>& a,
                   const Box<el::handler_set::Gestures>& b);
bool same_drop(const Box<el::drop::DropSpec>& a, const Box<el::drop::DropSpec>& b);

// Both absent, or both present with equal values.
bool value_eq(const el::RadialGradient& a, const el::RadialGradient& b);
template <class T>
bool value_eq(const T& a, const T& b) {
  return a == b;
}
template <class T, class Holder>
bool opt_box_eq(const Holder& a, const Holder& b) {
  if (!a || !b) return !a && !b;
  return value_eq(*a, *b);
}
template <class T>
bool opt_box_eq(const Box<T>& a, const Box<T>& b) {
  return opt_box_eq<T, Box<T>>(a, b);
}
template <class T>
bool opt_box_eq(const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) {
  return opt_box_eq<T, std::unique_ptr<T>>(a, b);
}

}  // namespace quarl::runtime::memo_reuse
