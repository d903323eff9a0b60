// What the commit and the measured passes share: the selection carried by key path, the scroll-bar
// settings a pass lays out with and the rectangles map handed from pass to pass.
#pragma once

#include "platform/scroll_bars.h"
#include "runtime/commit/measured.h"
#include "runtime/state/layout_read.h"

namespace quarl::runtime {
struct WindowState;
}

namespace quarl::runtime::commit {

PathSelection selection_by_path(const WindowState& rt);
platform::scroll_bars::SystemScrollBars scroll_bars_of(const WindowState& rt);
// The rectangles map of the pass applied last on this thread, emptied into the next pass's.
layout_read::LayoutRects& spare_rects();

}  // namespace quarl::runtime::commit
