// Reading and writing 32-bit words of GPU buffers in tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "gpu/gpu.h"

namespace quarl::gpu {

inline std::span<const std::byte> bytes_of(const std::uint32_t& value) {
  return {reinterpret_cast<const std::byte*>(&value), sizeof value};
}

inline std::uint32_t word(Buffer& buffer, std::uint64_t offset) {
  std::uint32_t value;
  std::memcpy(&value, buffer.mapped_range(offset, 4).data(), 4);
  return value;
}

}  // namespace quarl::gpu
