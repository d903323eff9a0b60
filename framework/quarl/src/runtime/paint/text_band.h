// A long text shaped only near its caret draws the lines its scroller shows from a layout that
// shapes them too, made as soon as they come into view, and the next layout shapes them.
#pragma once

#include "quarl_base/rc.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/engine/layout.h"

namespace quarl::runtime::text_band {

// The bytes of `layout`'s lines that reach into [top, bottom] (layout units); none when no line
// does.
std::pair<std::size_t, std::size_t> bytes_between(const text::engine::Layout& layout, float top,
                                                  float bottom);

// The layout to draw the node's lines between `top` and `bottom` with: its own while that shapes
// them, else one laid out to shape them too.
const Rc<text::engine::Layout>& drawn(WindowState& w, const types::Node& node, float top,
                                      float bottom);

}  // namespace quarl::runtime::text_band
