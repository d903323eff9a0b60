// FNV-1a with 64-bit state: a small, stable hash for cache keys and for the interface checks of
// baked shaders.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quarl {

inline constexpr std::uint64_t kFnvOffsetBasis = 14695981039346656037ull;
inline constexpr std::uint64_t kFnvPrime = 1099511628211ull;

constexpr std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = kFnvOffsetBasis;
  for (std::uint8_t b : bytes) h = (h ^ b) * kFnvPrime;
  return h;
}

constexpr std::uint64_t fnv1a64(std::string_view text) {
  std::uint64_t h = kFnvOffsetBasis;
  for (char c : text) h = (h ^ static_cast<std::uint8_t>(c)) * kFnvPrime;
  return h;
}

}  // namespace quarl
