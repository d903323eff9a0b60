// Working sets apply takes out of the runtime and puts back, so their storage is reused.
#pragma once

#include <cstdint>
#include <vector>

namespace quarl::runtime::apply_scratch {

struct ApplyScratch {
  std::vector<std::uint32_t> old_to_new;  // also kept by the motion step's pruning
  std::vector<std::uint32_t> removed;
};

}  // namespace quarl::runtime::apply_scratch
