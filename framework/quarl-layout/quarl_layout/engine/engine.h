// The layout algorithms: flexbox, block, leaves, hidden subtrees, absolutely positioned children
// and the root. Border-box sizing, left to right, nothing rounded. Each reads the tree only through
// the view and lays out children only through its cached child call.
#pragma once

#include "quarl_layout/engine/records.h"
#include "quarl_layout/store.h"

namespace quarl_layout::view {
class LayoutStoreView;
}

namespace quarl_layout::engine {

using view::LayoutStoreView;
using SlotId = store::SlotId;

void compute_root_layout(LayoutStoreView& view, SlotId root, Size<AvailableSpace> available);
LayoutOutput compute_hidden_layout(LayoutStoreView& view, SlotId node);
// A child with display none: no box, nor has its subtree.
void hide_child(LayoutStoreView& view, SlotId child);
LayoutOutput compute_leaf_layout(LayoutStoreView& view, SlotId node,
                                 const store::RetainedSlot& slot, const LayoutInput& input);
LayoutOutput compute_flexbox_layout(LayoutStoreView& view, SlotId node, const LayoutInput& input);
// The width compute_flexbox_layout would give a size request, without laying out heights.
float compute_flexbox_width(LayoutStoreView& view, SlotId node, const LayoutInput& input);
LayoutOutput compute_block_layout(LayoutStoreView& view, SlotId node, const LayoutInput& input);
// Places the node's absolutely positioned children in its padding box.
void compute_out_of_flow(LayoutStoreView& view, SlotId node, const LayoutInput& input,
                         Size<float> node_size);

}  // namespace quarl_layout::engine
