// Blocks of a few sizes kept per thread between uses, for what a view builds anew in every frame.
// A block given back waits on its thread's list for the next take: handed to malloc, a frame's
// worth of blocks would be trimmed off the heap and fault its pages in again in the next frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarl::pool {

// Blocks up to this size come from the lists; larger ones straight from operator new.
inline constexpr std::size_t kLargest = 1024;

// A block of at least `size` bytes, aligned for any object.
void* take(std::size_t size);
// Gives back a block `take(size)` returned, on any thread.
void give(void* block, std::size_t size) noexcept;
// The blocks the calling thread's lists hold.
std::size_t held();
// How many takes on the calling thread its lists served (the others came from operator new).
std::uint64_t reused();

}  // namespace quarl::pool
