// The layout caches: entries stamped with the commit that last used them, released by their
// owners or evicted when idle entries exceed a byte budget.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "quarl_base/rc.h"
#include "text/engine/layout.h"

namespace quarl::text::layout_cache {

inline constexpr std::uint64_t kIdleBudget = 3 * 1024 * 1024;

template <class V>
struct Entry {
  V value;
  std::uint64_t key = 0;  // the shape key the value was made from
  std::uint32_t stamp = 0;
  std::uint32_t bytes = 0;
};

template <class V>
using Cache = std::unordered_map<std::uint64_t, Entry<V>>;

// text length * 64 + 2048, saturated.
inline std::uint32_t cost(std::size_t text_bytes) {
  const std::uint64_t c = std::uint64_t{text_bytes} * 64 + 2048;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(c, std::numeric_limits<std::uint32_t>::max()));
}

struct CachedElision {
  Rc<engine::Layout> layout;
  std::size_t start = 0, end = 0;  // the range of the full text the ellipsis replaced
};

// Keeps entries used in this commit or the last; of the colder ones, the most recently used
// up to the budget. Only the sums of the age groups decide the cut, so the group where the
// running total passes the budget is found by selection rather than a sort of every cold entry:
// a cache at its budget is evicted at every commit. `dropped(key, entry)` hears of each entry
// before it goes.
struct NoDropped {
  template <class E>
  void operator()(std::uint64_t, const E&) const {}
};

template <class V, class Dropped = NoDropped>
void evict(Cache<V>& cache, std::uint32_t now, Dropped dropped = {}) {
  using Cold = std::pair<std::uint32_t, std::uint32_t>;  // (age, bytes)
  std::vector<Cold> cold;
  std::uint64_t total = 0;
  for (const auto& [key, entry] : cache) {
    const std::uint32_t age = now - entry.stamp;
    if (age < 2) continue;
    cold.emplace_back(age, entry.bytes);
    total += entry.bytes;
  }
  if (total <= kIdleBudget) return;
  auto first = cold.begin(), last = cold.end();
  std::uint64_t younger = 0;  // bytes of the groups younger than every entry in [first, last)
  std::uint32_t cut = 0;
  while (true) {
    const std::uint32_t pivot = first[(last - first) / 2].first;
    const auto lt = std::partition(first, last, [&](const Cold& c) { return c.first < pivot; });
    const auto eq = std::partition(lt, last, [&](const Cold& c) { return c.first == pivot; });
    std::uint64_t below = 0, at = 0;
    for (auto it = first; it != lt; ++it) below += it->second;
    for (auto it = lt; it != eq; ++it) at += it->second;
    if (younger + below > kIdleBudget) {
      last = lt;
    } else if (younger + below + at > kIdleBudget) {
      cut = pivot;
      younger += below;
      break;
    } else {
      younger += below + at;
      first = eq;
    }
  }
  std::uint64_t left = kIdleBudget - younger;
  for (auto it = cache.begin(); it != cache.end();) {
    const std::uint32_t age = now - it->second.stamp;
    bool keep = age < cut;
    if (age == cut && it->second.bytes <= left) {
      left -= it->second.bytes;
      keep = true;
    }
    if (keep) {
      ++it;
    } else {
      dropped(it->first, it->second);
      it = cache.erase(it);
    }
  }
}

}  // namespace quarl::text::layout_cache
