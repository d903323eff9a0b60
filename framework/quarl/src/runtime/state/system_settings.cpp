/*
 * Draws process-wide ids from one atomic counter; relaxed order suffices because only distinctness
 * matters.
 */
#include "runtime/state/system_settings.h"

#include <atomic>

namespace quarl::runtime::system_settings {

std::uint64_t next_scroll_bar_host_id() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace quarl::runtime::system_settings
