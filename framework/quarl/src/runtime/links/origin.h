// Where a node's text layout starts inside its box, in points: the padding, and the start of a
// single kept line placed by its alignment.
#pragma once

#include <array>

namespace quarl::runtime::types {
struct Node;
}

namespace quarl::runtime::links {

// From the box's top-left corner; (0, 0) without a laid-out text.
std::array<float, 2> origin(const types::Node& node, float scale);

}  // namespace quarl::runtime::links
