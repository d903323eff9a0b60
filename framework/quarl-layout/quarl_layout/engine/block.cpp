// Block layout: in-flow children stacked top to bottom, each a formatting context of its own, so
// no margin collapses with another.
#include "quarl_layout/engine/engine.h"
#include "quarl_layout/engine/resolve.h"
#include "quarl_layout/view.h"

namespace quarl_layout::engine {

LayoutOutput compute_block_layout(LayoutStoreView& view, SlotId node, const LayoutInput& in) {
  const CompactStyle& st = view.style(node);
  const bool perform = in.run_mode == RunMode::PerformLayout;
  const Sizing sizing = node_sizing(st, in);
  if (!perform && sizing.fixed()) return sizing.fixed_output();
  const auto& [b, size, min, max, available, margins] = sizing;
  const auto children = view.children(node);

  // The width: fixed, or shrink-to-fit between the children's contributions.
  float width;
  if (size.width) {
    width = *size.width;
  } else {
    float lo = 0, hi = 0;
    for (SlotId child : children) {
      const CompactStyle& cs = view.style(child);
      if (!is_in_flow(cs)) continue;
      const Edges<float> m = resolve_edges(cs.margin(), std::nullopt);
      LayoutInput q;
      q.run_mode = RunMode::ComputeSize;
      q.available = {AvailableSpace::min_content(), AvailableSpace::max_content()};
      lo = std::max(lo, view.compute_child_layout(child, q).size.width + m.left + m.right);
      q.available.width = AvailableSpace::max_content();
      hi = std::max(hi, view.compute_child_layout(child, q).size.width + m.left + m.right);
    }
    lo += b.pb_sum.width;
    hi += b.pb_sum.width;
    switch (available.width.kind) {
      case AvailableSpace::Kind::MinContent: width = lo; break;
      case AvailableSpace::Kind::MaxContent: width = hi; break;
      default: width = std::min(hi, std::max(lo, available.width.value - margins.width)); break;
    }
    width = clamp(finite_or(width, 0.0f), min.width, max.width);
  }
  width = std::max(width, b.pb_sum.width);
  const float inner_width = width - b.pb_sum.width;
  const Opt inner_height =
      size.height ? Opt(std::max(*size.height - b.pb_sum.height, 0.0f)) : std::nullopt;
  const Size<Opt> inner{inner_width, inner_height};

  float cursor = b.pb.top;
  Size<float> content{0.0f, 0.0f};
  for (SlotId child : children) {
    const CompactStyle& cs = view.style(child);
    if (!cs.is_displayed()) {
      if (perform) hide_child(view, child);
      continue;
    }
    if (cs.is_absolute()) continue;
    const Edges<Dim> margin_style = cs.margin();
    Edges<float> m = resolve_edges(margin_style, inner.width);
    const Box cb = resolve_box(cs, inner);
    Size<Opt> known = apply_aspect_ratio(cb.size, cb.aspect_ratio);
    if (!known.width && cs.width().is_auto()) {
      // Block-level boxes fill the line.
      known.width = std::max(clamp(inner_width - m.left - m.right, cb.min.width, cb.max.width), cb.pb_sum.width);
      known = apply_aspect_ratio(Size<Opt>{known.width, cb.size.height}, cb.aspect_ratio);
    }
    if (known.width) {
      const float free = inner_width - *known.width - m.left - m.right;
      const bool left_auto = margin_style.left.is_auto(), right_auto = margin_style.right.is_auto();
      if (free > 0 && left_auto && right_auto) m.left += free / 2;
      else if (free > 0 && left_auto) m.left += free;
    }
    LayoutInput q;
    q.run_mode = perform ? RunMode::PerformLayout : RunMode::ComputeSize;
    q.parent = inner;
    q.known = known;
    q.available = {AvailableSpace::definite(known.width ? *known.width : inner_width - m.left - m.right),
                   inner_height ? AvailableSpace::definite(*inner_height) : available.height.minus(margins.height + b.pb_sum.height)};
    const LayoutOutput out = view.compute_child_layout(child, q);
    const float x = b.pb.left + m.left;
    const float y = cursor + m.top;
    if (perform) {
      const Size<float> offset = relative_offset(cs, inner);
      view.set_layout(child, Layout{cb.pb, x + offset.width, y + offset.height, out.size.width, out.size.height});
    }
    cursor = y + out.size.height + m.bottom;
    content.width = std::max(content.width, x + out.size.width + m.right);
  }
  const float content_height = cursor - b.pb.top;
  float height = size.height ? *size.height
                             : clamp(finite_or(content_height, 0.0f) + b.pb_sum.height, min.height, max.height);
  LayoutOutput out = LayoutOutput::of_size(at_least({width, height}, b.pb_sum));
  out.content_size = {std::max(out.size.width, content.width + b.pb.right),
                      std::max(out.size.height, cursor + b.pb.bottom)};
  return out;
}

}  // namespace quarl_layout::engine
