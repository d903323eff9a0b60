/*
 * Replaces the global operator new and delete forms with ones built on malloc, aligned_alloc and
 * free, and counts requests per thread. The new operators raise a thread-local total that deletes
 * leave alone, so it measures requests made, not blocks still live. An AllocationCounter stores
 * the total at its start and reports the difference, which lets several counters overlap on one
 * thread.
 */
#include "quarl_test/alloc.h"

#include <cstdlib>
#include <new>

#include "quarl_base/pool.h"

namespace {
// Constant-initialized, so an operator new that runs during static initialization finds a valid
// zero.
thread_local std::size_t allocations = 0;

void* allocate(std::size_t size) {
  ++allocations;
  // malloc(0) may return null, which would read as out of memory here, so an empty request takes
  // one byte.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void* allocate_aligned(std::size_t size, std::align_val_t align) {
  ++allocations;
  std::size_t a = static_cast<std::size_t>(align);
  // Rounds up to a multiple of the alignment, as aligned_alloc expects: size 100 at 64 gives 163 /
  // 64 * 64 = 128. Size 0 stays 0 and takes one full alignment unit below.
  std::size_t rounded = (size + a - 1) / a * a;
  if (void* p = std::aligned_alloc(a, rounded ? rounded : a)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) {
  return allocate_aligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return allocate_aligned(size, align);
}
// The no-throw forms too: a library's nothrow new (std::stable_sort's buffer) is freed by the
// replaced delete, so both sides must be ours.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // Counted here because this form bypasses allocate() and reports failure as null instead of
  // throwing.
  ++allocations;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(size ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  // The bad_alloc must be caught here, since leaving a noexcept function would terminate the
  // program.
  try {
    return allocate_aligned(size, align);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  try {
    return allocate_aligned(size, align);
  } catch (...) {
    return nullptr;
  }
}
// free accepts blocks from both malloc and aligned_alloc, so the delete forms can ignore size and
// alignment.
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace quarl_test {

AllocationCounter::AllocationCounter() : start_(allocations), reused_(quarl::pool::reused()) {}
AllocationCounter::~AllocationCounter() = default;
std::size_t AllocationCounter::count() const { return allocations - start_; }
std::size_t AllocationCounter::blocks() const {
  // With 3 heap allocations and 2 pool reuses since the start, this gives 5.
  return count() + static_cast<std::size_t>(quarl::pool::reused() - reused_);
}
void AllocationCounter::reset() {
  // Both baselines move together, otherwise blocks() would mix two periods.
  start_ = allocations;
  reused_ = quarl::pool::reused();
}

}  // namespace quarl_test
