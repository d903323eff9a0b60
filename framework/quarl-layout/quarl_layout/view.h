// The engine's window onto the layout store for one pass: the tree, each slot's style, cache and
// computed layout, and the measure callback that sizes measured leaves.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quarl_layout/engine/records.h"
#include "quarl_layout/store.h"

namespace quarl_layout::view {

using engine::AvailableSpace;
using engine::Layout;
using engine::LayoutInput;
using engine::LayoutOutput;
using engine::Opt;
using store::SlotId;
using style::Size;

// Sizes a measured leaf's content. Text measuring implements it over the pass's node list, the
// window's text system and its scale; `node` is the leaf's index in that list.
class Measurer {
 public:
  virtual ~Measurer() = default;
  virtual Size<float> measure(std::uint32_t node, Size<Opt> known,
                              Size<AvailableSpace> available) = 0;
};

class LayoutStoreView {
 public:
  LayoutStoreView(store::LayoutStore& store, Measurer* measurer)
      : store_(store), measurer_(measurer) {}

  std::span<const SlotId> children(SlotId s) const { return store_.children(s); }
  std::size_t child_count(SlotId s) const { return store_.slot(s).child_count(); }
  SlotId child(SlotId s, std::size_t i) const { return children(s)[i]; }
  const style::CompactStyle& style(SlotId s) const { return store_.slot(s).style; }
  const store::RetainedSlot& slot(SlotId s) const { return store_.slot(s); }

  void set_layout(SlotId s, const Layout& layout);
  Layout layout(SlotId s) const;
  void clear_cache(SlotId s) { store_.slot_mut(s).cache.clear(); }

  // Lays out a child: its cache first, the engine on a miss, then the result is kept.
  LayoutOutput compute_child_layout(SlotId s, const LayoutInput& input);
  // The content size of a leaf: its measured content when the slot is a measured leaf, else 0 x 0.
  Size<float> measure(SlotId s, Size<Opt> known, Size<AvailableSpace> available);

  // Cache misses of this view, and optionally the slots that missed, in order.
  std::uint64_t misses() const { return misses_; }
  void log_misses(std::vector<SlotId>* log) { miss_log_ = log; }

 private:
  store::LayoutStore& store_;
  Measurer* measurer_;
  std::uint64_t misses_ = 0;
  std::vector<SlotId>* miss_log_ = nullptr;
};

// One node's layout by its algorithm (the cache missed).
LayoutOutput compute_child_layout_inner(LayoutStoreView& view, SlotId s, const LayoutInput& input);

// The root pass: lays out the tree from `root` in the given space, writing every node it lays
// out into its slot.
void compute_layout(LayoutStoreView& view, SlotId root, Size<AvailableSpace> available);

}  // namespace quarl_layout::view
