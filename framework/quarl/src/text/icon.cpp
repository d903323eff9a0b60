/*
 * Keeps two process-wide function pointers, one that substitutes icons and one that maps the size
 * of substituted icons, and answers lookups through them. Lookups copy a pointer under a shared
 * lock, so they can run while another thread installs a hook.
 */
#include "text/icon.h"

#include <bit>
#include <mutex>
#include <shared_mutex>

namespace quarl::text::icon {
namespace {

// Each reader copies the function under the read lock and calls it after releasing it.
template <class Fn>
class Hook {
 public:
  Fn get() const {
    // Calling the hook with the lock held would block a hook that itself installs another.
    std::shared_lock lock(mutex_);
    return fn_;
  }
  void set(Fn fn) {
    std::unique_lock lock(mutex_);
    fn_ = fn;
  }

 private:
  mutable std::shared_mutex mutex_;
  Fn fn_ = nullptr;
};

Hook<SwapFn> SWAP;
Hook<SwapSizeFn> SWAP_SIZE;

template <class Fn>
std::uint64_t word(Fn fn) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(fn));
}

}  // namespace

void set_swap(SwapFn fn) { SWAP.set(fn); }
void set_swap_size(SwapSizeFn fn) { SWAP_SIZE.set(fn); }

float swapped_size(const IconSource& icon, float size) {
  const SwapSizeFn map = SWAP_SIZE.get();
  if (map == nullptr) return size;
  const SwapFn swap = SWAP.get();
  if (swap == nullptr) return size;
  const IconSource* other = swap(&icon);
  // Icons are compared by address: a swap that returns the same record leaves the size unmapped.
  if (other == nullptr || other == &icon) return size;
  return map(size);
}

std::pair<std::uint64_t, std::uint64_t> swap_state() {
  return {word(SWAP.get()), word(SWAP_SIZE.get())};
}

std::uint64_t swap_id() { return word(SWAP.get()); }

}  // namespace quarl::text::icon

namespace quarl::text::icon {

const IconSource& swapped(const IconSource& icon) {
  const SwapFn swap = SWAP.get();
  if (swap == nullptr) return icon;
  const IconSource* other = swap(&icon);
  return other != nullptr ? *other : icon;
}

}  // namespace quarl::text::icon
