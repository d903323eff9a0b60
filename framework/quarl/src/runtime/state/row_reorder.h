// How far each row of a stacked list jumped when the rows changed order: the row's slide starts
// that far from its new place, so it moves from where it was instead of jumping.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "growth/track.h"
#include "quarl_base/fx.h"
#include "runtime/state/fwd.h"
#include "runtime/state/types_fwd.h"

namespace quarl::runtime::row_reorder {

// Row id to the row's size motion; its height is the row's size along the list's axis.
using Sizes = std::unordered_map<std::uint64_t, growth::GrowTrack, quarl::FxHash>;

class Reorder {
 public:
  // Replaces the jumps with those of the change from `previous` to `current` (row ids in order).
  // Only rows in both lists that `sizes` knows take part, stacked from 0 with `gap` between them;
  // nothing jumps when `animate` is off or those rows kept their relative order.
  void measure(bool animate, std::span<const std::uint64_t> previous,
               std::span<const std::uint64_t> current, float gap, const Sizes& sizes);
  // Old place minus new place along the axis; 0 for a row that kept its place.
  float jump(std::uint64_t row) const;
  bool empty() const { return jumps_.empty(); }

 private:
  struct Kept {
    std::uint64_t id;
    std::uint32_t before;  // index in the previous order
    float size;
    float place;  // in the current order
  };
  std::unordered_map<std::uint64_t, float, quarl::FxHash> jumps_;
  // Working sets, kept for their room.
  std::unordered_map<std::uint64_t, std::uint32_t, quarl::FxHash> before_;
  std::vector<Kept> kept_;
};

// How far node `i` of the first `count` of `list` jumped when its stacked list last changed order
// (old place minus new along the list's axis); 0 for a node outside a list that did.
float reorder_jump(const ScrollingState& scrolling, std::span<const types::Node> list,
                   std::size_t count, std::uint32_t i);

}  // namespace quarl::runtime::row_reorder
