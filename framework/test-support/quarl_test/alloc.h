// Counts heap allocations made on the calling thread while a counter is alive, and the blocks it
// takes: those and the ones the thread's pool hands out again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarl_test {

class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  // Allocations on this thread since construction (or the last reset).
  std::size_t count() const;
  // Allocations and blocks from the thread's pool: the same whether the pool was full or empty.
  std::size_t blocks() const;
  void reset();

 private:
  std::size_t start_;
  std::uint64_t reused_;
};

}  // namespace quarl_test
