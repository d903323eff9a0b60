// Where a node's text layout starts, in points: inside its padding, and a single kept line placed
// by its alignment.
#pragma once

#include <array>

#include "quarl_base/geometry.h"

namespace quarl::el::text_spec {
struct TextSpec;
}
namespace quarl::text::engine {
class Layout;
}
namespace quarl::runtime::types {
struct Node;
}

namespace quarl::runtime::links {

// The layout's origin, window points, for the node drawn at `rect` at `zoom`; `scale` is the
// window's pixels per point.
std::array<float, 2> origin(const types::Node& node, const el::text_spec::TextSpec& text,
                            const text::engine::Layout& layout, const quarl::Edges& rect,
                            float scale, float zoom);
// From the laid-out box's top-left corner, unzoomed; (0, 0) without a laid-out text.
std::array<float, 2> origin(const types::Node& node, float scale);

}  // namespace quarl::runtime::links
