#include "quarl_layout/view.h"

#include "quarl_base/deep_stack.h"
#include "quarl_layout/engine/engine.h"
#include "quarl_layout/engine/scratch.h"

namespace quarl_layout::view {

namespace {

// One node's layout by its algorithm; inlined into the view's miss path.
[[gnu::always_inline]] inline LayoutOutput dispatch(LayoutStoreView& view, SlotId s,
                                                    const store::RetainedSlot& slot,
                                                    const LayoutInput& input) {
  const style::CompactStyle& style = slot.style;
  const bool leaf = slot.child_count() == 0;
  const bool hidden =
      input.run_mode == engine::RunMode::PerformHiddenLayout || !style.is_displayed();
  // One named result, so it is built in the caller's place.
  LayoutOutput out = hidden ? engine::compute_hidden_layout(view, s)
                     : leaf ? engine::compute_leaf_layout(view, s, slot, input)
                     : style.display() == style::Display::Flex
                         ? engine::compute_flexbox_layout(view, s, input)
                         // block, flow-root and (never built) grid
                         : engine::compute_block_layout(view, s, input);
  if (!hidden && input.run_mode == engine::RunMode::PerformLayout && !leaf) {
    engine::compute_out_of_flow(view, s, input, out.size);
  }
  return out;
}

// The algorithms' working lists outlive a view: the next pass on the thread takes them over with
// the room they grew to, instead of growing new ones. A view made while another is alive (none is
// today) starts with none.
thread_local std::vector<std::unique_ptr<engine::Scratch>> t_spare_scratch;

}  // namespace

LayoutStoreView::LayoutStoreView(store::LayoutStore& store, Measurer* measurer)
    : store_(store), measurer_(measurer), scratch_(std::move(t_spare_scratch)) {
  t_spare_scratch.clear();
}

LayoutStoreView::~LayoutStoreView() {
  if (t_spare_scratch.empty()) t_spare_scratch = std::move(scratch_);
}

engine::Scratch& LayoutStoreView::enter_scratch() {
  if (depth_ == scratch_.size()) scratch_.push_back(std::make_unique<engine::Scratch>());
  return *scratch_[depth_++];
}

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

namespace {

// A node's layout reads its parent's height only through its own percentage heights.
// A leaf's size does not depend on the room for its height (its content is measured by width),
// nor, without sizes, limits or a ratio of its own, on the sizing mode: requests that differ only
// there share one measurement.
cache::CacheKeys keys_for(const store::RetainedSlot& slot, const LayoutInput& input) {
  using store::RetainedSlot;
  cache::CacheKeys keys = cache::keys_of(input);
  const std::uint32_t bits = slot.child_bits;
  if (!(bits & RetainedSlot::kReadsParentHeight)) cache::ignore_parent_height(keys);
  if ((bits & RetainedSlot::kCountMask) == 0) {
    if (!input.known.height) cache::ignore_available_height(keys);
    if (bits & RetainedSlot::kSizingFree) cache::ignore_sizing_mode(keys);
  }
  return keys;
}

}  // namespace

Layout LayoutStoreView::layout(SlotId s) const {
  const float* in = store_.slot(s).computed;
  return Layout{{in[0], in[2], in[1], in[3]}, in[4], in[5], in[6], in[7]};
}

LayoutOutput LayoutStoreView::compute_child_layout(SlotId s, const LayoutInput& input) {
  store::RetainedSlot& slot = store_.slot_mut(s);
  const cache::CacheKeys keys = keys_for(slot, input);
  if (LayoutOutput hit; lookup(s, input, keys, hit)) return hit;
  return compute_and_keep(s, slot, input, keys);
}

bool LayoutStoreView::lookup(SlotId s, const LayoutInput& input, const cache::CacheKeys& keys,
                             LayoutOutput& out) {
  auto hit = store_.slot_mut(s).cache.get(input, keys);
  if (!hit) return false;
  out = std::move(*hit);
  return true;
}

LayoutOutput LayoutStoreView::compute_and_keep(SlotId s, store::RetainedSlot& slot,
                                               const LayoutInput& input,
                                               const cache::CacheKeys& keys) {
  ++misses_;
  if (miss_log_) miss_log_->push_back(s);
  LayoutOutput out = quarl::deep_stack::run([&] { return dispatch(*this, s, slot, input); });
  slot.cache.store(input, keys, out);
  return out;
}

Size<float> LayoutStoreView::child_size(SlotId s, const LayoutInput& input) {
  store::RetainedSlot& slot = store_.slot_mut(s);
  const cache::CacheKeys keys = keys_for(slot, input);
  if (Size<float> hit; slot.cache.get_size(input, keys, hit)) return hit;
  return compute_and_keep(s, slot, input, keys).size;
}

float LayoutStoreView::child_width(SlotId s, const LayoutInput& input) {
  store::RetainedSlot& slot = store_.slot_mut(s);
  const cache::CacheKeys keys = keys_for(slot, input);
  if (float hit; slot.cache.get_width(input, keys, hit)) return hit;
  const style::CompactStyle& style = slot.style;
  if (input.run_mode != engine::RunMode::ComputeSize || !style.is_displayed() ||
      style.display() != style::Display::Flex || slot.child_count() == 0) {
    return compute_and_keep(s, slot, input, keys).size.width;
  }
  // A container's width does not depend on the room for its height either: a width measured
  // under another one answers.
  cache::CacheKeys shared = keys;
  if (!input.known.height) cache::ignore_available_height(shared);
  if (float hit; shared.size_key != keys.size_key && slot.cache.get_width(input, shared, hit))
    return hit;
  ++misses_;
  if (miss_log_) miss_log_->push_back(s);
  const float width =
      quarl::deep_stack::run([&] { return engine::compute_flexbox_width(*this, s, input); });
  slot.cache.store_width(input, shared, width);
  return width;
}

Size<float> LayoutStoreView::measure(SlotId s, const Size<Opt>& known,
                                     const Size<AvailableSpace>& available) {
  return measure(s, store_.slot(s), known, available);
}

Size<float> LayoutStoreView::measure(SlotId s, const store::RetainedSlot& slot,
                                     const Size<Opt>& known,
                                     const Size<AvailableSpace>& available) {
  if (!measurer_ || !slot.measured()) return {0.0f, 0.0f};
  return measurer_->measure(store_.owner(s), known, available);
}

LayoutOutput compute_child_layout_inner(LayoutStoreView& view, SlotId s, const LayoutInput& input) {
  return quarl::deep_stack::run([&] { return dispatch(view, s, view.slot(s), input); });
}

void compute_layout(LayoutStoreView& view, SlotId root, Size<AvailableSpace> available) {
  engine::compute_root_layout(view, root, available);
}

}  // namespace quarl_layout::view
