// Counts heap allocations made on the calling thread while a counter is alive.
#pragma once

#include <cstddef>

namespace quarl_test {

class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  // Allocations on this thread since construction (or the last reset).
  std::size_t count() const;
  void reset();

 private:
  std::size_t start_;
};

}  // namespace quarl_test
