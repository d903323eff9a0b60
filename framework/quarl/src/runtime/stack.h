// A list's state shared by growth and row reorder, keyed by the list's node id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarl::runtime::types {

struct Stack {
  std::vector<std::string> order;  // row keys as last placed
  std::vector<float> places;       // their positions along the axis
  std::uint32_t reorder_generation = 0;
};

}  // namespace quarl::runtime::types
