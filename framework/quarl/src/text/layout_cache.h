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
// up to the budget.
template <class V>
void evict(Cache<V>& cache, std::uint32_t now) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> cold;  // (age, bytes)
  std::uint64_t total = 0;
  for (const auto& [key, entry] : cache) {
    const std::uint32_t age = now - entry.stamp;
    if (age < 2) continue;
    cold.emplace_back(age, entry.bytes);
    total += entry.bytes;
  }
  if (total <= kIdleBudget) return;
  std::sort(cold.begin(), cold.end());
  std::uint32_t cut = 0;
  std::uint64_t left = kIdleBudget, running = 0, younger = 0;
  for (std::size_t i = 0; i < cold.size(); ++i) {
    if (i > 0 && cold[i].first != cold[i - 1].first) younger = running;
    running += cold[i].second;
    if (running > kIdleBudget) {
      cut = cold[i].first;
      left = i == 0 ? kIdleBudget : kIdleBudget - younger;
      break;
    }
  }
  for (auto it = cache.begin(); it != cache.end();) {
    const std::uint32_t age = now - it->second.stamp;
    bool keep = age < cut;
    if (age == cut && it->second.bytes <= left) {
      left -= it->second.bytes;
      keep = true;
    }
    it = keep ? std::next(it) : cache.erase(it);
  }
}

}  // namespace quarl::text::layout_cache
