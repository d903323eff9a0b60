// The paint probe: what every presented element looks like this frame, for the motion gate,
// read from the nodes and the motion scene without drawing.
#pragma once

#include "runtime/state/window.h"

namespace quarl::motion_gate::check::paint {
struct Paint;
struct PaintKeyLess;
}  // namespace quarl::motion_gate::check::paint

namespace quarl::runtime {

// ---- Element introspection (reads only the last frame) ----
// What every presented element shows this frame, by (key path, exiting): the motion gate's
// sample; the first node of a key wins. Colours are the element's own, whatever its opacity;
// `z_order` is its place in paint order.
std::map<std::pair<std::string, bool>, motion_gate::check::paint::Paint,
         motion_gate::check::paint::PaintKeyLess>
paints(const MotionState& motion, const LayoutState& layout, const PaintState& paint);

}  // namespace quarl::runtime
