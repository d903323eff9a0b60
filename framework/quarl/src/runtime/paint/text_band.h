// A long text shaped only in windows (around an input's caret, or a static text's start) draws
// the lines its scroller shows from a layout that shapes them too, made as soon as they come into
// view; the next commit's layout shapes them as well.
#pragma once

#include <optional>
#include <utility>

#include "quarl_base/rc.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/engine/layout.h"

namespace quarl::runtime::text_band {

// The bytes of `layout`'s lines reaching into [top, bottom] (layout units) of which it shaped
// nothing, from the first such line's start to the last one's end; none when it shaped some of
// each (a single long line is shaped around its caret only).
std::optional<std::pair<std::size_t, std::size_t>> left_out_between(
    const text::engine::Layout& layout, float top, float bottom);

// The layout to draw the node's lines between `top` and `bottom` with: its own while that shapes
// them, else one laid out to shape them too.
const Rc<text::engine::Layout>& drawn(WindowState& w, const types::Node& node, float top,
                                      float bottom);

}  // namespace quarl::runtime::text_band
