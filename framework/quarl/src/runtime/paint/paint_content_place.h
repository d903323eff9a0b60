// Where a node's text is drawn inside its box: the padded edges, the start of its lines by
// alignment and the scroll of a single-line input, shared by text painting and the caret.
#pragma once

#include "render/instance.h"
#include "runtime/state/path_map.h"
#include "tokens/font.h"

namespace quarl::el::text_spec {
struct TextSpec;
}
namespace quarl::text::engine {
class Layout;
}
namespace quarl::runtime::types {
struct Node;
}

namespace quarl::runtime::text_place {

// The padded box of a text drawn at box `box`, the padding scaled by `m` and the window scale.
struct Edges {
  float left = 0, right = 0, top = 0;
};
Edges edges(const types::Node& node, const render::Edges& box, float m, float z);

// The x at which lines start: the left edge, unless a text that keeps to one line is centred or
// put at the end, when its width times `s`, rounded up, is placed between the edges.
float line_start(const el::text_spec::TextSpec& spec, const text::engine::Layout& layout,
                 const Edges& edges, float s);

// A focused single-line input's horizontal scroll in layout pixels, remembered in `scrolls` by
// the node's key path; 0 (and forgotten) while unfocused.
float line_scroll(const types::Node& node, PathMap<float>& scrolls, const Edges& edges, float s,
                  float z);

// A font's line height in points: its own when above 0, else 1.25 times its size.
inline float line_height(const tok::Font& font) {
  return font.line_height > 0 ? font.line_height : 1.25f * font.size;
}

}  // namespace quarl::runtime::text_place
