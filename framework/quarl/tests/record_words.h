// Draw records as their 32 lanes' bits, so that -0, NaN and the packed words compare exactly.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "render/instance.h"

namespace quarl_test {

using RecordWords = std::array<std::uint32_t, 32>;

inline RecordWords words(const quarl::render::Instance& r) { return std::bit_cast<RecordWords>(r); }

inline std::vector<RecordWords> words(const std::vector<quarl::render::Instance>& list) {
  std::vector<RecordWords> out;
  for (const quarl::render::Instance& r : list) out.push_back(words(r));
  return out;
}

}  // namespace quarl_test
