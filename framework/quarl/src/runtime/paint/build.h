// The draw-list build: one walk over the nodes in paint order that places each node, opens the
// layer scopes it needs and paints its decorations, and the per-node tables the next steps read.
#pragma once

#include "runtime/state/window.h"

namespace quarl::runtime {

// The paint build, as far as its callers need it until the painters land: every node whose fill
// shows goes into `instances` in paint order (`layer_order`, node ids, when not empty; else tree
// order), and each node's drawn box (the scene's presented frame, else the node's), drawn opacity
// and painted flag are recorded. Whether paint work continues.
bool build(WindowState& w);
// After the build: the held nodes whose screen clip meets the window are presented at once,
// without a transition; the held list is emptied.
void present_unseen(MotionState& motion, LayoutState& layout, PaintState& paint);

}  // namespace quarl::runtime
