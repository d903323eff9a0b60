// The engine's window onto the layout store for one pass: the tree, each slot's style, cache and
// computed layout, and the measure callback that sizes measured leaves.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "quarl_layout/engine/records.h"
#include "quarl_layout/store.h"

namespace quarl_layout::engine {
struct Scratch;
}

namespace quarl_layout::view {

using engine::AvailableSpace;
using engine::Layout;
using engine::LayoutInput;
using engine::LayoutOutput;
using engine::Opt;
using store::SlotId;
using style::Size;

// Sizes a measured leaf's content. Text measuring implements it over the pass's node list, the
// window's text system and its scale; `node` is the leaf's index in that list. The size may
// depend on the room for the width, not on the room for the height: requests that differ only
// there share one measurement.
class Measurer {
 public:
  virtual ~Measurer() = default;
  // By reference: values the engine writes field by field are read the same way (copying them
  // whole right after stalls on the store).
  virtual Size<float> measure(std::uint32_t node, const Size<Opt>& known,
                              const Size<AvailableSpace>& available) = 0;
};

class LayoutStoreView {
 public:
  LayoutStoreView(store::LayoutStore& store, Measurer* measurer);
  ~LayoutStoreView();
  LayoutStoreView(const LayoutStoreView&) = delete;
  LayoutStoreView& operator=(const LayoutStoreView&) = delete;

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
  // The same, for callers that need only the size: the output stays out of their stack frames,
  // which deep trees stack up once per level.
  [[gnu::noinline]] Size<float> child_size(SlotId s, const LayoutInput& input);
  // The same for callers that need only the width (intrinsic contributions): containers that can
  // tell their width without laying out their heights stop there.
  [[gnu::noinline]] float child_width(SlotId s, const LayoutInput& input);
  // The content size of a leaf: its measured content when the slot is a measured leaf, else 0 x 0.
  Size<float> measure(SlotId s, const Size<Opt>& known, const Size<AvailableSpace>& available);
  // The same for a slot already in hand.
  Size<float> measure(SlotId s, const store::RetainedSlot& slot, const Size<Opt>& known,
                      const Size<AvailableSpace>& available);

  // An algorithm's working state for the duration of one node's layout.
  class ScratchScope {
   public:
    explicit ScratchScope(LayoutStoreView& view) : view_(view), scratch_(view.enter_scratch()) {}
    ~ScratchScope() { --view_.depth_; }
    ScratchScope(const ScratchScope&) = delete;
    ScratchScope& operator=(const ScratchScope&) = delete;
    engine::Scratch* operator->() const { return &scratch_; }

   private:
    LayoutStoreView& view_;
    engine::Scratch& scratch_;
  };

  // Cache misses of this view, and optionally the slots that missed, in order.
  std::uint64_t misses() const { return misses_; }
  void log_misses(std::vector<SlotId>* log) { miss_log_ = log; }

 private:
  engine::Scratch& enter_scratch();
  [[gnu::noinline]] bool lookup(SlotId s, const LayoutInput& input, const cache::CacheKeys& keys,
                                LayoutOutput& out);
  // `slot` is `s`'s: looked up once per child call (the slot array does not move during a pass).
  [[gnu::noinline]] LayoutOutput compute_and_keep(SlotId s, store::RetainedSlot& slot,
                                                  const LayoutInput& input,
                                                  const cache::CacheKeys& keys);

  store::LayoutStore& store_;
  Measurer* measurer_;
  std::uint64_t misses_ = 0;
  std::vector<SlotId>* miss_log_ = nullptr;
  // One per nesting depth of the algorithms that use one.
  std::vector<std::unique_ptr<engine::Scratch>> scratch_;
  std::size_t depth_ = 0;
};

// One node's layout by its algorithm (the cache missed).
LayoutOutput compute_child_layout_inner(LayoutStoreView& view, SlotId s, const LayoutInput& input);

// The root pass: lays out the tree from `root` in the given space, writing every node it lays
// out into its slot.
void compute_layout(LayoutStoreView& view, SlotId root, Size<AvailableSpace> available);

}  // namespace quarl_layout::view
