// Leaves (sized by their measured content), hidden subtrees and the root.
#include <vector>

#include "quarl_layout/engine/engine.h"
#include "quarl_layout/engine/resolve.h"
#include "quarl_layout/view.h"

namespace quarl_layout::engine {

LayoutOutput compute_leaf_layout(LayoutStoreView& view, SlotId node,
                                 const store::RetainedSlot& slot, const LayoutInput& in) {
  const CompactStyle& st = slot.style;
  Sizing sizing = node_sizing(st, in);
  resolve_own_keyword_widths(view, node, st, in, sizing);
  if (sizing.fixed()) return sizing.fixed_output();
  const auto& [b, ratio_floor, fixed_size, min, max, available] = sizing;
  // A ratio-derived floor is applied after measuring: the content may be taller.
  Size<Opt> size = fixed_size;
  if (ratio_floor) size.height.reset();
  // The measure callback's arguments are written field by field (see Measurer).
  auto content_space = [](AvailableSpace& out, const Opt& known, const AvailableSpace& space,
                          float pb, const Opt& most) {
    if (known) {
      out.kind = AvailableSpace::Kind::Definite;
      out.value = std::max(*known - pb, 0.0f);
      return;
    }
    out.kind = space.kind;
    out.value = space.is_definite() ? space.value - pb : space.value;
    // A maximum size caps the room the content gets (text wraps there).
    if (most && out.kind != AvailableSpace::Kind::MinContent) {
      const float cap = std::max(*most - pb, 0.0f);
      out.value = out.is_definite() ? std::min(out.value, cap) : cap;
      out.kind = AvailableSpace::Kind::Definite;
    }
  };
  Size<AvailableSpace> space;
  content_space(space.width, size.width, available.width, b.pb_sum.width, max.width);
  content_space(space.height, size.height, available.height, b.pb_sum.height, max.height);
  Size<Opt> known;
  if (size.width) known.width = std::max(*size.width - b.pb_sum.width, 0.0f);
  if (size.height) known.height = std::max(*size.height - b.pb_sum.height, 0.0f);
  Size<float> measured = view.measure(node, slot, known, space);

  float width = size.width
                    ? *size.width
                    : clamp(finite_or(measured.width, 0.0f) + b.pb_sum.width, min.width, max.width);
  if (!size.width && !size.height && width != measured.width + b.pb_sum.width) {
    // The width was clamped: the content is measured again at the width it gets.
    const float inner = std::max(width - b.pb_sum.width, 0.0f);
    measured = view.measure(node, slot, {inner, std::nullopt},
                            {AvailableSpace::definite(inner), space.height});
  }
  float height;
  if (size.height) {
    height = *size.height;
  } else {
    height = clamp(finite_or(measured.height, 0.0f) + b.pb_sum.height, min.height, max.height);
    if (b.aspect_ratio) {
      const float from_ratio =
          clamp(height_from_ratio(width, *b.aspect_ratio), min.height, max.height);
      const bool floor = ratio_floor_applies(st, in);
      height = floor ? clamp(std::max(height, from_ratio), std::nullopt, max.height) : from_ratio;
    }
  }
  LayoutOutput out = LayoutOutput::of_size(at_least({width, height}, b.pb_sum));
  out.content_size =
      at_least({measured.width + b.pb_sum.width, measured.height + b.pb_sum.height}, {0.0f, 0.0f});
  return out;
}

void resolve_keyword_limits(LayoutStoreView& view, SlotId child, const CompactStyle& cs, Box& box,
                            Size<Opt> parent, Opt height) {
  auto limit = [&](Dim d, Opt& out) {
    if (d.kind != Dim::Kind::MaxContent && d.kind != Dim::Kind::MinContent) return;
    if (box.aspect_ratio && box.size.height) {
      // A set height gives the intrinsic widths through the ratio.
      out = width_from_ratio(clamp(*box.size.height, box.min.height, box.max.height),
                             *box.aspect_ratio);
      return;
    }
    LayoutInput q;
    q.run_mode = RunMode::ComputeSize;
    q.sizing_mode = SizingMode::ContentSize;
    q.parent = parent;
    q.known.height = height;
    q.available = {d.kind == Dim::Kind::MaxContent ? AvailableSpace::max_content()
                                                   : AvailableSpace::min_content(),
                   AvailableSpace::max_content()};
    float width = view.child_width(child, q);
    if (box.aspect_ratio) {
      // The content's width within the limits the ratio carries over from the height's.
      const float r = *box.aspect_ratio;
      const Opt most = cs.max_height().is_auto() || is_keyword(cs.max_height())
                           ? Opt()
                           : resolve(cs.max_height(), parent.height);
      const Opt least = cs.min_height().is_auto() || is_keyword(cs.min_height())
                            ? Opt()
                            : resolve(cs.min_height(), parent.height);
      if (most) width = std::min(width, width_from_ratio(std::max(*most, box.pb_sum.height), r));
      if (least) width = std::max(width, width_from_ratio(*least, r));
    }
    out = width;
  };
  limit(cs.min_width(), box.min.width);
  limit(cs.max_width(), box.max.width);
}

void resolve_own_keyword_widths(LayoutStoreView& view, SlotId node, const CompactStyle& st,
                                const LayoutInput& in, Sizing& sizing) {
  if (in.sizing_mode != SizingMode::InherentSize) return;
  // A width the ratio gives from a height is no narrower than the content.
  if (st.has_cold() && sizing.box.aspect_ratio && sizing.size.width && sizing.size.height &&
      !in.known.width && !sizing.box.size.width) {
    sizing.size.width =
        clamp(ratio_content_floor(view, node, st, sizing.box, in.parent, *sizing.size.width),
              std::nullopt, sizing.max.width);
  }
  // Inline styles hold only the max-content keyword (kind 3); most have none.
  const unsigned kinds = st.kinds();
  if (!st.has_cold() && ((kinds >> (2 * CompactStyle::kMinWidth)) & 3u) != 3u &&
      ((kinds >> (2 * CompactStyle::kMaxWidth)) & 3u) != 3u) {
    return;
  }
  const auto keyword = is_keyword;
  if (!keyword(st.min_width()) && !keyword(st.max_width())) return;
  // A height the parent gave (a stretched one) gives them through the ratio as a set one does.
  Box limits = sizing.box;
  if (limits.aspect_ratio && !limits.size.height && in.known.height && !in.axis_flags[1])
    limits.size.height = in.known.height;
  resolve_keyword_limits(view, node, st, limits, in.parent);
  sizing.box.min.width = sizing.min.width = limits.min.width;
  sizing.box.max.width = sizing.max.width = limits.max.width;
  // A width the style gives was clamped by the maximum alone: the keyword minimum wins over it.
  // A known width is the parent's, which applied the limits.
  if (sizing.size.width && !in.known.width) {
    sizing.size.width = clamp(*sizing.size.width, sizing.min.width, sizing.max.width);
  }
}

void resolve_keyword_height_limits(LayoutStoreView& view, SlotId child, const CompactStyle& cs,
                                   Box& box, Size<Opt> parent, float width) {
  const auto keyword = is_keyword;
  const Dim min = cs.min_height(), max = cs.max_height();
  if (!keyword(min) && !keyword(max)) return;
  if (box.aspect_ratio) {
    // A ratio box's intrinsic height is the one its ratio gives from its width.
    const float from_ratio = height_from_ratio(width, *box.aspect_ratio);
    if (keyword(min)) box.min.height = from_ratio;
    if (keyword(max)) box.max.height = from_ratio;
    return;
  }
  LayoutInput q;
  q.run_mode = RunMode::ComputeSize;
  q.sizing_mode = SizingMode::ContentSize;
  q.parent = parent;
  q.known.width = width;
  q.available = {AvailableSpace::definite(width), AvailableSpace::max_content()};
  float content;
  if (box.size.height && view.child_count(child) > 0 && cs.display() != style::Display::Grid) {
    // A set height: the content as laid out at that height (stretched items fill it,
    // percentages resolve against it).
    q.sizing_mode = SizingMode::InherentSize;
    q.known.height = box.size.height;
    q.available.height = AvailableSpace::definite(*box.size.height);
    content = compute_content_height(view, child, q);
  } else {
    content = view.child_size(child, q).height;
  }
  if (keyword(min)) box.min.height = content;
  if (keyword(max)) box.max.height = content;
}

LayoutOutput compute_hidden_layout(LayoutStoreView& view, SlotId node) {
  // The subtree's slots now hold zeros, so none of its cached layouts may be trusted again.
  std::vector<SlotId> pending{node};
  while (!pending.empty()) {
    const SlotId s = pending.back();
    pending.pop_back();
    view.clear_cache(s);
    for (SlotId child : view.children(s)) {
      view.set_layout(child, Layout{});
      pending.push_back(child);
    }
  }
  return LayoutOutput{};
}

void hide_child(LayoutStoreView& view, SlotId child) {
  LayoutInput hidden;
  hidden.run_mode = RunMode::PerformHiddenLayout;
  view.compute_child_layout(child, hidden);
  view.set_layout(child, Layout{});
}

void compute_root_layout(LayoutStoreView& view, SlotId root, Size<AvailableSpace> available) {
  auto sane = [](AvailableSpace a) {
    if (!a.is_definite()) return a;
    if (!std::isfinite(a.value)) return AvailableSpace::max_content();
    return AvailableSpace::definite(std::max(a.value, 0.0f));
  };
  available = {sane(available.width), sane(available.height)};
  const CompactStyle& st = view.style(root);
  const Size<Opt> parent{available.width.as_definite(), available.height.as_definite()};
  if (!st.is_displayed()) {
    hide_child(view, root);
    return;
  }
  // The root is a block-level box; an intrinsic width available is the root's own contribution.
  float width;
  if (available.width.is_definite()) {
    width = available.width.value;
  } else {
    LayoutInput q;
    q.run_mode = RunMode::ComputeSize;
    q.parent = {std::nullopt, parent.height};
    q.available = {available.width, available.height};
    const Edges<float> margin = resolve_edges(st.margin(), std::nullopt);
    width = std::max(finite_or(view.child_width(root, q) + margin.left + margin.right, 0.0f), 0.0f);
  }
  const BlockChild c = block_child(view, root, st, {width, parent.height}, width, available.height,
                                   RunMode::PerformLayout);
  LayoutInput in = c.request;
  in.available.height = available.height.minus(c.margin.top + c.margin.bottom);
  const LayoutOutput out = view.compute_child_layout(root, in);
  const Size<float> offset = relative_offset(st, {width, parent.height});
  view.set_layout(root, Layout{c.padding_border, c.margin.left + offset.width,
                               c.margin.top + offset.height, out.size.width, out.size.height});
}

}  // namespace quarl_layout::engine
