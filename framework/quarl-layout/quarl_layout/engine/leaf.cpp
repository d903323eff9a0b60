// Leaves (sized by their measured content), hidden subtrees and the root.
#include <vector>

#include "quarl_layout/engine/engine.h"
#include "quarl_layout/engine/resolve.h"
#include "quarl_layout/view.h"

namespace quarl_layout::engine {

LayoutOutput compute_leaf_layout(LayoutStoreView& view, SlotId node,
                                 const store::RetainedSlot& slot, const LayoutInput& in) {
  const CompactStyle& st = slot.style;
  const Sizing sizing = node_sizing(st, in);
  if (sizing.fixed()) return sizing.fixed_output();
  const auto& [b, size, min, max, available, margins] = sizing;
  // The measure callback's arguments are written field by field (see Measurer).
  auto content_space = [](AvailableSpace& out, const Opt& known, const AvailableSpace& space,
                          float margin, float pb, const Opt& most) {
    if (known) {
      out.kind = AvailableSpace::Kind::Definite;
      out.value = std::max(*known - pb, 0.0f);
      return;
    }
    out.kind = space.kind;
    out.value = space.is_definite() ? space.value - (margin + pb) : space.value;
    // A maximum size caps the room the content gets (text wraps there).
    if (most && out.kind != AvailableSpace::Kind::MinContent) {
      const float cap = std::max(*most - pb, 0.0f);
      out.value = out.is_definite() ? std::min(out.value, cap) : cap;
      out.kind = AvailableSpace::Kind::Definite;
    }
  };
  Size<AvailableSpace> space;
  content_space(space.width, size.width, available.width, margins.width, b.pb_sum.width, max.width);
  content_space(space.height, size.height, available.height, margins.height, b.pb_sum.height,
                max.height);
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
  } else if (b.aspect_ratio) {
    height = clamp(width / *b.aspect_ratio, min.height, max.height);
  } else {
    height = clamp(finite_or(measured.height, 0.0f) + b.pb_sum.height, min.height, max.height);
  }
  LayoutOutput out = LayoutOutput::of_size(at_least({width, height}, b.pb_sum));
  out.content_size =
      at_least({measured.width + b.pb_sum.width, measured.height + b.pb_sum.height}, {0.0f, 0.0f});
  return out;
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
  LayoutInput in;
  in.parent = parent;
  in.available = available;
  if (!st.is_displayed()) {
    hide_child(view, root);
    return;
  }
  const Edges<float> margin = resolve_edges(st.margin(), parent.width);
  const Box b = resolve_box(st, parent);
  // Like a block-level box, an auto-width root fills the width it is given.
  if (!b.size.width && st.width().is_auto() && available.width.is_definite() &&
      !(b.aspect_ratio && b.size.height)) {
    in.known.width = clamp(std::max(available.width.value - margin.left - margin.right, 0.0f),
                           b.min.width, b.max.width);
  }
  in.available = {available.width.minus(margin.left + margin.right),
                  available.height.minus(margin.top + margin.bottom)};
  const LayoutOutput out = view.compute_child_layout(root, in);
  const Size<float> offset = relative_offset(st, parent);
  view.set_layout(root, Layout{b.pb, margin.left + offset.width, margin.top + offset.height,
                               out.size.width, out.size.height});
}

}  // namespace quarl_layout::engine
