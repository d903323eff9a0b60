// Records of memoised node spans carried between frames, and the helpers that read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "color/color.h"
#include "quarl_base/rc.h"
#include "quarl_motion/curve.h"
#include "runtime/types.h"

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

// Nodes that need no reconciliation: new start, old start, length.
struct CleanSpan {
  std::uint64_t new_start = 0;
  std::uint64_t old_start = 0;
  std::uint64_t len = 0;
};

// Whether `previous` is the path of a child of `parent` with this key, or without a key with
// this index ("#3", "#+3" and "#03" match index 3).
bool path_matches(std::string_view previous, std::string_view parent, const std::optional<std::string_view>& key,
                  std::uint64_t index);

// Whether index `i` lies in one of the spans, which are sorted by new start.
bool is_in_clean_spans(const std::vector<CleanSpan>& spans, std::uint64_t i);

// Gives the previous list back what an abandoned pass borrowed: path strings and moved nodes.
void restore_moved_nodes(std::vector<types::Node>& now, std::vector<types::Node>& previous,
                         const std::vector<MovedSpan>& spans,
                         const std::vector<std::pair<std::uint32_t, std::uint32_t>>& moved_paths);

}  // namespace quarl::runtime::memo_reuse
