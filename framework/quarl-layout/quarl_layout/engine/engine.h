// The layout algorithms: flexbox, block, leaves, hidden subtrees, absolutely positioned children
// and the root. Border-box sizing, left to right, nothing rounded. Each reads the tree only through
// the view and lays out children only through its cached child call.
#pragma once

#include "quarl_layout/engine/records.h"
#include "quarl_layout/engine/resolve.h"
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
// The height of a container's content as laid out at the known size `in` gives (its in-flow
// children's extent and its padding and border), without laying anything out.
float compute_content_height(LayoutStoreView& view, SlotId node, const LayoutInput& in);
LayoutOutput compute_block_layout(LayoutStoreView& view, SlotId node, const LayoutInput& input);
// Intrinsic keywords as a child's minimum or maximum width: its own min- or max-content width,
// at `height` when that is known (wrapping columns break there).
void resolve_keyword_limits(LayoutStoreView& view, SlotId child, const CompactStyle& cs, Box& box,
                            Size<Opt> parent, Opt height = std::nullopt);
// A node's own keyword width limits, for a request that applies its limits.
void resolve_own_keyword_widths(LayoutStoreView& view, SlotId node, const CompactStyle& st,
                                const LayoutInput& in, Sizing& sizing);
// The same for heights, from the content's height at `width` (the child's border box).
void resolve_keyword_height_limits(LayoutStoreView& view, SlotId child, const CompactStyle& cs,
                                   Box& box, Size<Opt> parent, float width);
// The width of a child whose height is set, through its aspect ratio; its automatic minimum is
// its content's min-content width.
float ratio_width(LayoutStoreView& view, SlotId child, const CompactStyle& cs, const Box& box,
                  Size<Opt> basis);
// `width`, a width the ratio gives, no smaller than the content's min-content width when the
// minimum width is automatic.
float ratio_content_floor(LayoutStoreView& view, SlotId child, const CompactStyle& cs,
                          const Box& box, Size<Opt> basis, float width);
// A block-level child's request, margins (auto ones resolved) and padding plus border, in a
// container whose content box is `inner_width` wide; `basis` is the base of its percentages.
struct BlockChild {
  LayoutInput request;
  Edges<float> margin{0, 0, 0, 0};
  Edges<float> padding_border{0, 0, 0, 0};
};
BlockChild block_child(LayoutStoreView& view, SlotId child, const CompactStyle& cs, Size<Opt> basis,
                       float inner_width, AvailableSpace height_space, RunMode mode);
// How far a block container's align-content moves its content down, for `free` room left in its
// content box. Content that overflows stays at the start.
float block_content_offset(const CompactStyle& st, float free);
// Places the node's absolutely positioned children in its padding box.
void compute_out_of_flow(LayoutStoreView& view, SlotId node, const LayoutInput& input,
                         Size<float> node_size);

}  // namespace quarl_layout::engine
