#include "quarl_layout/view.h"

#include "quarl_layout/engine/engine.h"

namespace quarl_layout::view {

void LayoutStoreView::set_layout(SlotId s, const Layout& layout) {
  float* out = store_.slot_mut(s).computed;
  out[0] = layout.padding_border.left;
  out[1] = layout.padding_border.top;
  out[2] = layout.padding_border.right;
  out[3] = layout.padding_border.bottom;
  out[4] = layout.x;
  out[5] = layout.y;
  out[6] = layout.width;
  out[7] = layout.height;
}

Layout LayoutStoreView::layout(SlotId s) const {
  const float* in = store_.slot(s).computed;
  return Layout{{in[0], in[2], in[1], in[3]}, in[4], in[5], in[6], in[7]};
}

LayoutOutput LayoutStoreView::compute_child_layout(SlotId s, const LayoutInput& input) {
  cache::CompactCache& cache = store_.slot_mut(s).cache;
  if (auto hit = cache.get(input)) return std::move(*hit);
  ++misses_;
  if (miss_log_) miss_log_->push_back(s);
  LayoutOutput out = compute_child_layout_inner(*this, s, input);
  store_.slot_mut(s).cache.store(input, out);
  return out;
}

Size<float> LayoutStoreView::measure(SlotId s, Size<Opt> known, Size<AvailableSpace> available) {
  if (!measurer_ || !store_.slot(s).measured()) return {0.0f, 0.0f};
  return measurer_->measure(store_.owner(s), known, available);
}

LayoutOutput compute_child_layout_inner(LayoutStoreView& view, SlotId s, const LayoutInput& input) {
  const style::CompactStyle& style = view.style(s);
  if (input.run_mode == engine::RunMode::PerformHiddenLayout || !style.is_displayed()) {
    return engine::compute_hidden_layout(view, s);
  }
  LayoutOutput out;
  if (view.child_count(s) == 0) {
    out = engine::compute_leaf_layout(view, s, input);
  } else if (style.display() == style::Display::Flex) {
    out = engine::compute_flexbox_layout(view, s, input);
  } else {
    // Block, flow-root and (never built) grid containers.
    out = engine::compute_block_layout(view, s, input);
  }
  if (input.run_mode == engine::RunMode::PerformLayout) {
    engine::compute_out_of_flow(view, s, input, out.size);
  }
  return out;
}

void compute_layout(LayoutStoreView& view, SlotId root, Size<AvailableSpace> available) {
  engine::compute_root_layout(view, root, available);
}

}  // namespace quarl_layout::view
