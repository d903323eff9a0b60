/*
 * Finds each row's jump by stacking the same rows twice, once in the current order and once in the
 * previous one, and subtracting the places. Both passes use the rows' current sizes, so a size
 * change alone makes no jump. The results stay until the next measurement, and drawing code reads
 * them per node through the parent's stack.
 */
#include "runtime/state/row_reorder.h"

#include <algorithm>
#include <cmath>

#include "runtime/state/scrolling.h"
#include "runtime/state/stack.h"
#include "runtime/state/types.h"

namespace quarl::runtime::row_reorder {

namespace {

constexpr float kLeast = 1.0f / 64;  // a smaller jump is not seen
constexpr std::size_t kInsertionSortMax = 20;

}  // namespace

void Reorder::measure(bool animate, std::span<const std::uint64_t> previous,
                      std::span<const std::uint64_t> current, float gap, const Sizes& sizes) {
  // Cleared before the early return, so a call without a change of order also ends the earlier
  // jumps.
  jumps_.clear();
  if (!animate || std::ranges::equal(previous, current)) return;

  before_.clear();
  for (std::uint32_t k = 0; k < previous.size(); ++k) {
    if (sizes.contains(previous[k])) before_.try_emplace(previous[k], k);
  }
  kept_.clear();
  bool ascending = true;
  for (const std::uint64_t id : current) {
    const auto it = before_.find(id);
    if (it == before_.end()) continue;
    // Stays true while the previous indices strictly rise: previous A B C and current A C gives 0,
    // 2, so removing B moves nothing here.
    ascending = ascending && (kept_.empty() || kept_.back().before < it->second);
    kept_.push_back({id, it->second, sizes.find(id)->second.height, 0});
  }
  // Rows only came or went: the others slide with the growth of their neighbours, not here.
  if (ascending) return;

  float place = 0;
  for (Kept& k : kept_) {
    k.place = place;
    place += k.size + gap;
  }
  const auto earlier = [](const Kept& a, const Kept& b) { return a.before < b.before; };
  if (kept_.size() <= kInsertionSortMax) {
    for (std::size_t i = 1; i < kept_.size(); ++i) {
      const Kept k = kept_[i];
      std::size_t j = i;
      for (; j > 0 && earlier(k, kept_[j - 1]); --j) kept_[j] = kept_[j - 1];
      kept_[j] = k;
    }
  } else {
    std::sort(kept_.begin(), kept_.end(), earlier);
  }
  // Second pass, now in the previous order. With A of size 10, B of size 20 and gap 2, going from
  // A B to B A puts B at 0 and A at 22; before, A was at 0 and B at 12. A jumps -22 and B 12.
  place = 0;
  for (const Kept& k : kept_) {
    const float jump = place - k.place;
    if (std::fabs(jump) > kLeast) jumps_[k.id] = jump;
    place += k.size + gap;
  }
}

float Reorder::jump(std::uint64_t row) const {
  if (jumps_.empty()) return 0;
  const auto it = jumps_.find(row);
  return it == jumps_.end() ? 0.0f : it->second;
}

float reorder_jump(const ScrollingState& scrolling, std::span<const types::Node> list,
                   std::size_t count, std::uint32_t i) {
  const auto& stacks = scrolling.stacks;
  if (stacks.empty() || i >= std::min(count, list.size())) return 0;
  const std::optional<std::uint32_t> parent = list[i].parent;
  // A parent must come before its child in the list; this also keeps the parent lookup below in
  // range.
  if (!parent || *parent >= i) return 0;
  const auto it = stacks.find(list[*parent].id.value);
  return it == stacks.end() ? 0.0f : it->second.reorder.jump(list[i].id.value);
}

}  // namespace quarl::runtime::row_reorder
