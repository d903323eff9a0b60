/*
 * Serves small blocks from per-thread free lists, one per 64-byte size class, and turns to
 * operator new when the list is empty or the size is past `kLargest`. A waiting block holds the
 * link to the next in its own first bytes, and no list is shared, so no lock is needed. `take` and
 * `give` must arrive at the same class, so a block goes back with the size it was taken with.
 */
#include "quarl_base/pool.h"

#include <array>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QUARL_POOL_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARL_POOL_POISON 1
#endif
#endif
#ifdef QUARL_POOL_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace quarl::pool {
namespace {

constexpr std::size_t kPoolGrain = 64;
constexpr std::size_t kPoolClasses = kLargest / kPoolGrain;
// What one size's list keeps at most; past it blocks go back to operator new's heap.
constexpr std::size_t kPoolKeptBytes = std::size_t{64} << 20;

struct FreeBlock {
  FreeBlock* next;
};

// Trivially destructible, so that reaching it needs no guard; `PoolCloser` empties it when the
// thread ends.
struct PoolLists {
  std::array<FreeBlock*, kPoolClasses> head;
  std::array<std::uint32_t, kPoolClasses> count;
  std::uint64_t reused;
  bool armed;   // its closer is registered
  bool closed;  // the thread is ending: blocks go straight back
};
constinit thread_local PoolLists pool_lists{};

// Sizes 1 to 64 give class 0, 65 gives 1 and 1024 gives 15; a size of 0 would wrap, so callers
// raise it to 1 first.
std::size_t size_class(std::size_t size) { return (size - 1) / kPoolGrain; }

void release_block(void* block) { ::operator delete(block); }

struct PoolCloser {
  PoolCloser() = default;
  PoolCloser(const PoolCloser&) = delete;
  PoolCloser& operator=(const PoolCloser&) = delete;
  ~PoolCloser() {
    // Set before the lists are emptied: a block given by a later destructor on this thread then
    // goes to the heap, not onto a list nobody empties again.
    pool_lists.closed = true;
    for (std::size_t cls = 0; cls < kPoolClasses; ++cls) {
      while (FreeBlock* f = pool_lists.head[cls]) {
#ifdef QUARL_POOL_POISON
        ASAN_UNPOISON_MEMORY_REGION(f, (cls + 1) * kPoolGrain);
#endif
        pool_lists.head[cls] = f->next;
        release_block(f);
      }
      pool_lists.count[cls] = 0;
    }
  }
};
thread_local PoolCloser pool_closer;

}  // namespace

void* take(std::size_t size) {
  if (size == 0) size = 1;
  if (size > kLargest) return ::operator new(size);
  const std::size_t cls = size_class(size);
  if (FreeBlock* f = pool_lists.head[cls]) {
#ifdef QUARL_POOL_POISON
    ASAN_UNPOISON_MEMORY_REGION(f, (cls + 1) * kPoolGrain);
#endif
    pool_lists.head[cls] = f->next;
    --pool_lists.count[cls];
    ++pool_lists.reused;
    return f;
  }
  // Rounded up to the whole class, so the block can later serve a larger size of it.
  return ::operator new((cls + 1) * kPoolGrain);
}

void give(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  if (size == 0) size = 1;
  if (size > kLargest) {
    ::operator delete(block);
    return;
  }
  const std::size_t cls = size_class(size);
  // The limit is 1,048,576 blocks for class 0 and 65,536 for class 15.
  if (pool_lists.closed || pool_lists.count[cls] >= kPoolKeptBytes / ((cls + 1) * kPoolGrain)) {
    release_block(block);
    return;
  }
  if (!pool_lists.armed) {
    pool_lists.armed = true;
    // Naming the thread-local constructs it, which registers its destructor for the thread's end.
    [[maybe_unused]] const PoolCloser& c = pool_closer;
  }
  FreeBlock* f = static_cast<FreeBlock*>(block);
  f->next = pool_lists.head[cls];
  pool_lists.head[cls] = f;
  ++pool_lists.count[cls];
#ifdef QUARL_POOL_POISON
  // Poisoned only after the link is written; `take` and the closer unpoison before reading it.
  ASAN_POISON_MEMORY_REGION(f, (cls + 1) * kPoolGrain);
#endif
}

std::uint64_t reused() { return pool_lists.reused; }

std::size_t held() {
  std::size_t n = 0;
  for (const std::uint32_t c : pool_lists.count) n += c;
  return n;
}

}  // namespace quarl::pool
