#include "runtime/paint/regions.h"

#include <algorithm>
#include <cmath>

#include "runtime/links/boxes.h"
#include "runtime/links/links.h"
#include "runtime/state/focus_order.h"
#include "runtime/state/help.h"
#include "runtime/state/hit.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime::paint {

namespace {

bool has_links(const types::Node& n) { return n.text && !(**n.text).links.empty(); }

// Whether pointer input reaches the node: a handler of the pointer's, the pointer-target or
// title-bar flag, a text field, text that selects or links, focusability or a modal specification.
bool takes_pointer(const types::Node& n) {
  if (n.handlers.is_some()) {
    const el::handler_set::Handlers& h = *n.handlers;
    if (h.on_press || h.on_double_press || h.on_secondary_press || h.on_hover ||
        h.on_hover_change || h.on_pointer_move_local || h.on_drag_start || h.on_drag ||
        h.on_drag_end || h.gestures || h.drop || h.dismiss)
      return true;
  }
  if (n.pointer_target || n.titlebar_region || n.input || n.role == "textbox") return true;
  if (n.focus && n.focus->focusable) return true;
  // Every text that is neither an input's nor concealed selects.
  return n.text && !(**n.text).concealed;
}

// Corners in points, the larger minimum and the smaller maximum; a NaN side loses.
HitEntry clipped(const Edges& box, const Edges& clip, float s) {
  return {{},
          {std::fmax(box.left, clip.left) / s, std::fmax(box.top, clip.top) / s},
          {std::fmin(box.right, clip.right) / s, std::fmin(box.bottom, clip.bottom) / s}};
}

bool empty(const HitEntry& e) { return !(e.min[0] < e.max[0] && e.min[1] < e.max[1]); }

}  // namespace

void record_regions(WindowState& rt, std::uint32_t i, const Edges& box, const Edges& clip) {
  const types::Node& node = rt.layout.nodes[i];
  const float s = rt.layout.scale > 0 ? rt.layout.scale : 1;
  if (subtree_exiting(rt.motion, rt.layout, i)) return;
  const std::size_t position = rt.paint.hit_list.size();
  HitEntry region = clipped(box, clip, s);
  region.id = node.id;
  const bool inert =
      rt.input.modal_index && i < rt.input.modal_blocked.size() && rt.input.modal_blocked[i] != 0;

  const bool hits = !node.hidden && !inert && takes_pointer(node);
  // The node's own help first: a link's, listed later, wins over it. Help for cut text counts
  // only while the text is cut.
  if (node.cold.is_some() && node.cold->help && help::counts(node) && !empty(region))
    rt.paint.help_targets.push_back({region.min, region.max, i, false, 0, position});
  // Each link's boxes within the node's region: its hit regions, and its help targets when it
  // has help of its own.
  if (has_links(node)) {
    const auto& links = (**node.text).links;
    for (const links::LinkBox& b : link_boxes_between(
             rt.layout, rt.paint, i, {box.left / s, box.top / s, box.right / s, box.bottom / s},
             region.min[1], region.max[1])) {
      const bool help = links[b.index].help.has_value();
      if (!hits && !help) continue;
      const HitEntry part{
          node.id,
          {std::fmax(b.rect.left, region.min[0]), std::fmax(b.rect.top, region.min[1])},
          {std::fmin(b.rect.right, region.max[0]), std::fmin(b.rect.bottom, region.max[1])}};
      if (empty(part)) continue;
      if (help) rt.paint.help_targets.push_back({part.min, part.max, i, true, b.index, position});
      if (hits) rt.paint.hit_list.push_back(part);
    }
  }
  if (hits) {
    // Text with links takes the pointer only on them, but a text input takes it all over: a
    // press beside a link places the caret.
    if ((!has_links(node) || node.input) && !empty(region)) rt.paint.hit_list.push_back(region);
    if (node.pointer_target && !empty(region)) {
      const Edges on_screen =
          hit_screen_rect(rt.layout, rt.paint, node.id,
                          {region.min[0], region.min[1], region.max[0], region.max[1]});
      rt.paint.hit_target_rects.push_back(
          {on_screen.left * s, on_screen.top * s, on_screen.right * s, on_screen.bottom * s});
    }
  }
  // Drop zones are open to input: none for a hidden, inert or all but transparent node.
  const bool faded = i < rt.paint.drawn.size() && !(rt.paint.drawn[i].opacity > 0.001f);
  if (node.handlers.is_some() && node.handlers->drop && !node.hidden && !inert && !faded &&
      !empty(region))
    rt.paint.drop_targets.push_back({node.id, region.min, region.max, position});
}

}  // namespace quarl::runtime::paint
