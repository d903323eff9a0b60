// The working state of the algorithms, kept per recursion depth by the view: a deep tree then
// stacks only small frames, and a pass reuses the same lists instead of allocating them per node.
#pragma once

#include <cstdint>
#include <vector>

#include "quarl_layout/engine/engine.h"
#include "quarl_layout/engine/resolve.h"

namespace quarl_layout::engine {

namespace flex {

// Alignment along an axis, counted from that axis' flow start.
enum class Place : std::uint8_t { Start, End, Center, Stretch, Between, Around, Evenly };

struct Item {
  // Every field without an initializer is set when the item is collected, so a new item is not
  // zeroed first.
  Item() {}
  SlotId slot;
  const CompactStyle* style;
  Box box;
  Edges<float> margin;
  bool auto_margin_main_start, auto_margin_main_end, auto_margin_cross_start, auto_margin_cross_end;
  Place align;
  bool align_safe;
  bool cross_auto;  // no preferred cross size
  bool stretch;     // stretched to its line's cross size (set once collected)
  float grow, shrink;
  float flex_basis = 0, min_main = 0;
  // The automatic minimum is measured only once an item shrinks below its content-sized basis
  // (it cannot matter before: the min-content size is no larger than that basis).
  bool min_pending = false;
  Opt max_main;
  float hypothetical_main = 0, target_main = 0;
  float hypothetical_cross = 0, target_cross = 0;
  bool frozen = false;
  float violation = 0;
  float main_pos = 0, cross_pos = 0;
  // Margins along each axis: sums, and the leading one.
  float margin_main = 0, margin_cross = 0, margin_main_start = 0, margin_cross_start = 0;
};

struct Line {
  std::size_t begin, end;
  float cross = 0;
  float cross_pos = 0;
};

class FlexLayout {
 public:
  // Set: `run` measures only the content's height at the requested size into content_height_.
  bool content_only_ = false;
  float content_height_ = 0;
  LayoutOutput run(LayoutStoreView& view, SlotId node, const LayoutInput& in);
  // The width `run` gives a size request: it is known once the inner width is.
  float width(LayoutStoreView& view, SlotId node, const LayoutInput& in);

 private:
  // False when the node's size is fixed and only its size was asked for.
  [[gnu::noinline]] bool setup(LayoutStoreView& view, SlotId node, const LayoutInput& in);
  [[gnu::noinline]] Size<float> lay_out_item(const Item& it);
  // Whether a column item's flexed height is definite for its content.
  bool column_height_definite(const Item& it) const;
  void collect_items();
  void collect_width_items();
  void resolve_item(Item& it) const;
  void keyword_limits(Item& it) const;
  [[gnu::noinline]] void intrinsic_width();
  void basis_limited_contributions(const Item& it, LayoutInput& q, float margins, float& lo,
                                   float& hi);
  [[gnu::noinline]] void base_sizes();
  void collect_lines();
  [[gnu::noinline]] void resolve_flexible_lengths();
  [[gnu::noinline]] void cross_sizes();
  void align();
  [[gnu::noinline]] Size<float> place();
  [[gnu::noinline]] float content_main(const Item& it, AvailableSpace main_space);
  float automatic_minimum(const Item& it);
  float fitted_width(const Item& it);
  float content_width(const Item& it);
  void keyword_height_limits(Item& it);
  // The height a ratio item stretched to a definite line gets, before its width is known.
  Opt stretched_ratio_height(const CompactStyle& cs) const;
  void stretched_cross(const Item& it, Opt& out) const;
  void stretched_keyword_widths(Item& it) const;
  void stretch_limits(const Item& it, Opt& least, Opt& most) const;
  static bool stretches(const Item& it) { return it.stretch; }
  // The base of the items' percentages: the inner size, less a height that is not definite.
  Size<Opt> basis() const {
    return {inner_.width, in_.axis_flags[1] ? ratio_basis(sizing_, inner_.width) : percent_height_};
  }
  // The base of the children's percentage heights (see percent_height_basis).
  Opt percent_height_;

  LayoutStoreView* view_ = nullptr;
  SlotId node_ = 0;
  LayoutInput in_;
  const CompactStyle* st_ = nullptr;
  bool row_ = true, reverse_ = false, wrap_ = false, wrap_reverse_ = false, perform_ = false;
  Sizing sizing_;
  Size<Opt> inner_{}, inner_min_{}, inner_max_{};
  Size<AvailableSpace> space_{};
  Opt inner_main_, inner_cross_;
  // Where the intrinsic width's columns break, when the main size is not known.
  Opt line_limit_;
  AvailableSpace cross_space_{};
  float gap_main_ = 0, gap_cross_ = 0, gaps_cross_ = 0;
  float main_size_ = 0, cross_size_ = 0;
  std::vector<Item> items_;
  std::vector<Line> lines_;
  // Each item's min- and max-content width contributions (as width and height).
  std::vector<Size<float>> contributions_;
};

}  // namespace flex

class BlockLayout {
 public:
  bool content_only_ = false;
  float content_height_ = 0;
  LayoutOutput run(LayoutStoreView& view, SlotId node, const LayoutInput& in);

 private:
  // False when the node's size is fixed and only its size was asked for.
  [[gnu::noinline]] bool setup(LayoutStoreView& view, SlotId node, const LayoutInput& in);
  [[gnu::noinline]] float intrinsic_width();
  [[gnu::noinline]] void lay_out_child(SlotId child);
  [[gnu::noinline]] BlockChild prepare(SlotId child, const CompactStyle& cs);

  LayoutStoreView* view_ = nullptr;
  SlotId node_ = 0;
  LayoutInput in_;
  const CompactStyle* st_ = nullptr;
  bool perform_ = false;
  Sizing sizing_;
  float width_ = 0;
  Size<Opt> inner_{};
  float cursor_ = 0;
  float content_width_ = 0;
  Size<Opt> basis() const {
    return {inner_.width, in_.axis_flags[1] ? ratio_basis(sizing_, inner_.width) : percent_height_};
  }
  // The base of the children's percentage heights (see percent_height_basis).
  Opt percent_height_;
};

struct Scratch {
  flex::FlexLayout flex;
  BlockLayout block;
};

}  // namespace quarl_layout::engine
