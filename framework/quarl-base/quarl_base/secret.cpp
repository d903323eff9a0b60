#include "quarl_base/secret.h"

#include <string.h>

#include <atomic>

namespace quarl {
namespace {

std::atomic<WipeObserver> observer{nullptr};

}  // namespace

void wipe(void* data, std::size_t size) {
  if (size == 0) return;
  explicit_bzero(data, size);
  if (const WipeObserver o = observer.load(std::memory_order_acquire)) o(data, size);
}

void set_wipe_observer(WipeObserver o) { observer.store(o, std::memory_order_release); }

}  // namespace quarl
