// Flexbox: items collected into lines, flexible lengths resolved, then both axes aligned.
#include <algorithm>
#include <new>
#include <type_traits>
#include <vector>

#include "quarl_layout/engine/engine.h"
#include "quarl_layout/engine/resolve.h"
#include "quarl_layout/engine/scratch.h"
#include "quarl_layout/view.h"

namespace quarl_layout::engine {
namespace flex {
namespace {

using style::Align;
using style::FlexDirection;
using style::FlexWrap;

// `reversed`: the flow runs against the physical direction, so start and end swap sides.
Place place_of(Align a, bool reversed, bool distribute) {
  switch (a.keyword) {
    case Align::kStart:
      return reversed ? Place::End : Place::Start;
    case Align::kEnd:
      return reversed ? Place::Start : Place::End;
    case Align::kFlexEnd:
      return Place::End;
    case Align::kCenter:
      return Place::Center;
    case Align::kNormal:
    case Align::kStretch:
      return Place::Stretch;
    case Align::kSpace:
      if (!distribute) return Place::Start;
      return a.modifier == Align::kAround   ? Place::Around
             : a.modifier == Align::kEvenly ? Place::Evenly
                                            : Place::Between;
    default:
      return Place::Start;  // flex-start; baselines (none are reported) act as start
  }
}

// The offset of the first box and the space between boxes for `count` boxes and `free` room.
// Overflowing boxes that are safe, or spread around or evenly, start at the physical start:
// `reversed` tells that it lies at the flow's end.
void distribute(Place place, bool safe, float free, std::size_t count, float& first, float& between,
                bool reversed = false) {
  first = 0.0f;
  between = 0.0f;
  if (free < 0 && (safe || place == Place::Around || place == Place::Evenly)) {
    if (reversed) first = free;
    return;
  }
  switch (place) {
    case Place::Start:
    case Place::Stretch:
      return;
    case Place::End:
      first = free;
      return;
    case Place::Center:
      first = free / 2;
      return;
    case Place::Between:
      if (free > 0 && count > 1) between = free / static_cast<float>(count - 1);
      return;
    case Place::Around:
      between = free / static_cast<float>(count);
      first = between / 2;
      return;
    case Place::Evenly:
      between = free / static_cast<float>(count + 1);
      first = between;
      return;
  }
}

Opt inner_of(Opt v, float pb) { return v ? Opt(std::max(*v - pb, 0.0f)) : std::nullopt; }

float gap_of(Dim d, Opt basis) { return std::max(resolve_or_zero(d, basis), 0.0f); }

}  // namespace

LayoutOutput FlexLayout::run(LayoutStoreView& view, SlotId node, const LayoutInput& in) {
  if (!setup(view, node, in)) return sizing_.fixed_output();
  collect_items();
  if (!inner_.width) {
    intrinsic_width();
    // What resolves against the width, again now that it is known.
    for (Item& it : items_) {
      if (resolves_against_width(*it.style)) {
        resolve_item(it);
        stretched_keyword_widths(it);
      }
    }
  }
  inner_main_ = main_of(inner_, row_);
  inner_cross_ = cross_of(inner_, row_);
  // Percentage gaps resolve against definite sizes only.
  gap_main_ = gap_of(row_ ? st_->gap_column() : st_->gap_row(), main_of(basis(), row_));
  gap_cross_ = gap_of(row_ ? st_->gap_row() : st_->gap_column(), cross_of(basis(), row_));
  cross_space_ = cross_of(space_, row_);

  base_sizes();
  collect_lines();
  resolve_flexible_lengths();
  cross_sizes();

  const Box& b = sizing_.box;
  if (content_only_) {
    // The lines' extent across (rows) or the longest line (columns), as laid out at this size.
    float extent = 0;
    if (row_) {
      extent = gaps_cross_;
      for (const Line& line : lines_) {
        // Lines that wrap at their own heights, before align-content stretches them; a single
        // line is the container's, which its stretched items fill.
        float tallest = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
          const Item& it = items_[i];
          tallest = std::max(tallest,
                             (wrap_ ? it.hypothetical_cross : it.target_cross) + it.margin_cross);
        }
        extent += tallest;
      }
    } else {
      for (const Line& line : lines_) {
        float sum = gap_main_ * static_cast<float>(line.end - line.begin - 1);
        // The items' own heights, before flexing.
        for (std::size_t i = line.begin; i < line.end; ++i)
          sum += items_[i].hypothetical_main + items_[i].margin_main;
        extent = std::max(extent, sum);
      }
    }
    content_height_ = finite_or(extent, 0.0f) + b.pb_sum.height;
    return LayoutOutput{};
  }
  const Size<float> container = at_least(
      from_axes(main_size_ + main_of(b.pb_sum, row_), cross_size_ + cross_of(b.pb_sum, row_), row_),
      b.pb_sum);
  if (!perform_) return LayoutOutput::of_size(container);
  align();
  const Size<float> content = place();
  LayoutOutput out = LayoutOutput::of_size(container);
  out.content_size = {std::max(container.width, content.width + b.pb.right),
                      std::max(container.height, content.height + b.pb.bottom)};
  return out;
}

float FlexLayout::width(LayoutStoreView& view, SlotId node, const LayoutInput& in) {
  if (!setup(view, node, in)) return sizing_.fixed_output().size.width;
  if (!inner_.width) {
    // Wrapping columns measure their items' heights to find their columns.
    if (!row_ && wrap_)
      collect_items();
    else
      collect_width_items();
    intrinsic_width();
  }
  // As `run` sizes the container: the main size (rows) or cross size (columns) is the inner width.
  const float pb = sizing_.box.pb_sum.width;
  return std::max(finite_or(*inner_.width + pb, 0.0f), pb);
}

bool FlexLayout::setup(LayoutStoreView& view, SlotId node, const LayoutInput& in) {
  view_ = &view;
  node_ = node;
  in_ = in;
  st_ = &view.style(node);
  const FlexDirection direction = st_->flex_direction();
  row_ = direction == FlexDirection::Row || direction == FlexDirection::RowReverse;
  reverse_ = direction == FlexDirection::RowReverse || direction == FlexDirection::ColumnReverse;
  wrap_ = st_->flex_wrap() != FlexWrap::NoWrap;
  wrap_reverse_ = st_->flex_wrap() == FlexWrap::WrapReverse;
  perform_ = in.run_mode == RunMode::PerformLayout;
  line_limit_.reset();

  // Built in its place: a returned record copied over stalls on the words just written.
  static_assert(std::is_trivially_destructible_v<Sizing>);
  ::new (&sizing_) Sizing(node_sizing(*st_, in));
  resolve_own_keyword_widths(view, node, *st_, in, sizing_);
  Opt given_height;
  // (A ratio box's intrinsic maximum is its ratio's height, which the parent applied.)
  const bool min_keyword = is_keyword(st_->min_height()) && !sizing_.box.aspect_ratio;
  const bool max_keyword = is_keyword(st_->max_height()) && !sizing_.box.aspect_ratio;
  if (!content_only_ && in.known.height && !sizing_.box.size.height &&
      in.sizing_mode == SizingMode::InherentSize && (min_keyword || max_keyword) &&
      view.child_count(node) > 0) {
    // A height the parent gave (stretching) is held to intrinsic limits, which are the content
    // as laid out at that height; that height stays the base of the children's percentages.
    given_height = sizing_.size.height;
    const float content = compute_content_height(view, node, in);
    sizing_.size.height =
        clamp(*sizing_.size.height, min_keyword ? Opt(content) : sizing_.min.height,
              max_keyword ? Opt(content) : sizing_.max.height);
  }
  if (!perform_ && !content_only_ && sizing_.fixed()) return false;
  const Box& b = sizing_.box;
  inner_ = {inner_of(sizing_.size.width, b.pb_sum.width),
            inner_of(sizing_.size.height, b.pb_sum.height)};
  percent_height_ = given_height ? inner_of(given_height, b.pb_sum.height)
                                 : percent_height_basis(*st_, sizing_, inner_.height, in);
  if (sizing_.ratio_height_floor && in.sizing_mode == SizingMode::ContentSize) {
    // Measured for its parent (a column's basis or minimum), the height the ratio gives is not
    // yet definite: the content it floors is found with percentage heights unresolved.
    in_.axis_flags[1] = false;
    percent_height_.reset();
  }
  inner_min_ = {inner_of(sizing_.min.width, b.pb_sum.width),
                inner_of(sizing_.min.height, b.pb_sum.height)};
  inner_max_ = {inner_of(sizing_.max.width, b.pb_sum.width),
                inner_of(sizing_.max.height, b.pb_sum.height)};
  auto inner_space = [](Opt inner_size, AvailableSpace a, float pb) {
    return inner_size ? AvailableSpace::definite(*inner_size) : a.minus(pb);
  };
  space_ = {inner_space(inner_.width, sizing_.available.width, b.pb_sum.width),
            inner_space(inner_.height, sizing_.available.height, b.pb_sum.height)};
  return true;
}

// Items, in order, resolved against the container's inner size; hidden children get zero layouts.
void FlexLayout::collect_items() {
  items_.clear();
  const Align align_items = st_->align_items();
  for (SlotId child : view_->children(node_)) {
    const CompactStyle& cs = view_->style(child);
    if (!cs.is_displayed()) {
      if (perform_) hide_child(*view_, child);
      continue;
    }
    if (cs.is_absolute()) continue;
    Item& item = items_.emplace_back();
    item.slot = child;
    item.style = &cs;
    const Align self = cs.align_self().keyword == Align::kAuto ? align_items : cs.align_self();
    item.align = place_of(self, wrap_reverse_, false);
    item.align_safe = self.modifier == Align::kSafe;
    item.grow = std::max(finite_or(cs.flex_grow(), 0.0f), 0.0f);
    item.shrink = std::max(finite_or(cs.flex_shrink(), 0.0f), 0.0f);
    item.cross_auto = (row_ ? cs.height() : cs.width()).is_auto();
    resolve_item(item);
    item.stretch = item.align == Place::Stretch && !item.auto_margin_cross_start &&
                   !item.auto_margin_cross_end && item.cross_auto;
    stretched_keyword_widths(item);
  }
}

// A row's ratio item stretched to a definite line has the intrinsic widths its ratio gives from
// that height.
void FlexLayout::stretched_keyword_widths(Item& it) const {
  const CompactStyle& cs = *it.style;
  if (!row_ || !it.box.aspect_ratio || it.box.size.height) return;
  const bool min = is_keyword(cs.min_width()), max = is_keyword(cs.max_width());
  if (!min && !max) return;
  Opt cross;
  stretched_cross(it, cross);
  if (!cross) return;
  const float width = width_from_ratio(*cross, *it.box.aspect_ratio);
  if (min) it.box.min.width = width;
  if (max) it.box.max.width = width;
}

// The limits of a stretched cross size: a column's ratio item stretches within its own width
// limits, not the ones its ratio carries over from its height's.
void FlexLayout::stretch_limits(const Item& it, Opt& least, Opt& most) const {
  least = cross_of(it.box.min, row_);
  most = cross_of(it.box.max, row_);
  const CompactStyle& cs = *it.style;
  if (row_ && !it.box.aspect_ratio && cs.display() == style::Display::Flex &&
      view_->child_count(it.slot) > 0) {
    // A flex container's intrinsic height limits are its content as laid out at the height it
    // is stretched to: its own layout applies them.
    if (is_keyword(cs.min_height())) least.reset();
    if (is_keyword(cs.max_height())) most.reset();
  }
  if (row_ || !it.box.aspect_ratio || it.box.size.width || it.box.size.height) return;
  auto own = [&](Dim d, Opt& out) {
    if (is_keyword(d)) return;
    out = resolve(d, basis().width);
    if (out && cs.box_sizing() == style::BoxSizing::ContentBox) *out += it.box.pb_sum.width;
  };
  own(cs.min_width(), least);
  own(cs.max_width(), most);
}

// Only what the intrinsic width reads of the items: their slots and margins.
void FlexLayout::collect_width_items() {
  items_.clear();
  for (SlotId child : view_->children(node_)) {
    const CompactStyle& cs = view_->style(child);
    if (!is_in_flow(cs)) continue;
    Item& item = items_.emplace_back();
    item.slot = child;
    item.style = &cs;
    item.margin =
        cs.has_cold() ? resolve_edges(cs.margin(), inner_.width) : Edges<float>{0, 0, 0, 0};
  }
}

// What depends on the container's inner size (percentages of sizes, margins and paddings).
void FlexLayout::resolve_item(Item& it) const {
  // Built in its place: assigning a returned box copies it word by word.
  static_assert(std::is_trivially_destructible_v<Box>);
  ::new (&it.box) Box(resolve_box(*it.style, basis()));
  if (!it.style->has_cold()) {
    // Inline styles have no margins.
    it.margin = {0, 0, 0, 0};
    it.auto_margin_main_start = it.auto_margin_main_end = false;
    it.auto_margin_cross_start = it.auto_margin_cross_end = false;
    it.margin_main = it.margin_cross = it.margin_main_start = it.margin_cross_start = 0;
    keyword_limits(it);
    return;
  }
  const Edges<Dim> m = it.style->margin();
  it.margin = resolve_edges(m, inner_.width);
  // Auto margins by flow side: a reversed axis starts at the physical end.
  const bool main_start_auto = row_ ? m.left.is_auto() : m.top.is_auto();
  const bool main_end_auto = row_ ? m.right.is_auto() : m.bottom.is_auto();
  const bool cross_start_auto = row_ ? m.top.is_auto() : m.left.is_auto();
  const bool cross_end_auto = row_ ? m.bottom.is_auto() : m.right.is_auto();
  it.auto_margin_main_start = reverse_ ? main_end_auto : main_start_auto;
  it.auto_margin_main_end = reverse_ ? main_start_auto : main_end_auto;
  it.auto_margin_cross_start = wrap_reverse_ ? cross_end_auto : cross_start_auto;
  it.auto_margin_cross_end = wrap_reverse_ ? cross_start_auto : cross_end_auto;
  it.margin_main = row_ ? it.margin.left + it.margin.right : it.margin.top + it.margin.bottom;
  it.margin_cross = row_ ? it.margin.top + it.margin.bottom : it.margin.left + it.margin.right;
  it.margin_main_start = row_ ? it.margin.left : it.margin.top;
  it.margin_cross_start = row_ ? it.margin.top : it.margin.left;
  keyword_limits(it);
}

// An item's intrinsic keyword width limits; a row's item stretched to a definite line has them at
// the height it gets there.
void FlexLayout::keyword_limits(Item& it) const {
  const CompactStyle& cs = *it.style;
  if (!is_keyword(cs.min_width()) && !is_keyword(cs.max_width())) return;
  Opt height;
  if (row_ && !it.box.aspect_ratio) stretched_cross(it, height);
  resolve_keyword_limits(*view_, it.slot, cs, it.box, basis(), height);
}

// The container's width when nothing fixed it: from its items' intrinsic contributions.
void FlexLayout::intrinsic_width() {
  const float gap = gap_of(st_->gap_column(), std::nullopt);
  float min_sum = 0, max_sum = 0, min_max = 0, max_max = 0;
  contributions_.clear();
  for (const Item& it : items_) {
    LayoutInput q;
    q.run_mode = RunMode::ComputeSize;
    q.parent = {std::nullopt, basis().height};
    // Only the contributions the available space asks for.
    const float margins = it.margin.left + it.margin.right;
    float lo = 0, hi = 0;
    // A ratio item stretched to a definite line takes its width from that height, no narrower
    // than its content.
    if (row_ && !wrap_) q.known.height = stretched_ratio_height(*it.style);
    auto ratio_width = [&](float width) {
      if (!q.known.height) return width;
      return ratio_content_floor(*view_, it.slot, *it.style, resolve_box(*it.style, q.parent),
                                 q.parent, width);
    };
    if (space_.width.kind != AvailableSpace::Kind::MaxContent) {
      q.available = {AvailableSpace::min_content(), space_.height};
      lo = ratio_width(view_->child_width(it.slot, q)) + margins;
    }
    if (space_.width.kind != AvailableSpace::Kind::MinContent) {
      q.available = {AvailableSpace::max_content(), space_.height};
      hi = ratio_width(view_->child_width(it.slot, q)) + margins;
    }
    // Lines that wrap: the widest item as it is, at least, and the items limited side by side.
    min_max = std::max(min_max, lo);
    max_max = std::max(max_max, hi);
    if (row_) basis_limited_contributions(it, q, margins, lo, hi);
    if (!wrap_) min_max = std::max(min_max, lo);
    contributions_.push_back({lo, hi});
    min_sum += lo;
    max_sum += hi;
  }
  const float gaps = items_.empty() ? 0.0f : gap * static_cast<float>(items_.size() - 1);
  float lo, hi;
  // A content-sized request leaves the height to the parent; the style's still breaks columns.
  const Box& b = sizing_.box;
  const Opt height =
      inner_.height ? inner_.height
                    : inner_of(clamp(b.size.height, b.min.height, b.max.height), b.pb_sum.height);
  // Without a height, the columns break at the maximum height, the style's in a content-sized
  // request too.
  const Opt most = inner_max_.height ? inner_max_.height : inner_of(b.max.height, b.pb_sum.height);
  if (!row_ && wrap_ && (height || most) && items_.size() > 1) {
    // Columns that wrap at a known height: as wide as their columns side by side.
    inner_main_ = height;
    line_limit_ = height ? height : most;
    inner_cross_.reset();
    gap_main_ = gap_of(st_->gap_row(), basis().height);  // against a definite height only
    cross_space_ = space_.width;
    base_sizes();
    collect_lines();
    // Their min-content width is still the widest item's.
    lo = min_max;
    hi = gap * static_cast<float>(lines_.size() - 1);
    for (const Line& line : lines_) {
      float widest = 0;
      for (std::size_t i = line.begin; i < line.end; ++i)
        widest = std::max(widest, contributions_[i].height);
      hi += widest;
    }
  } else if (!row_) {
    lo = min_max;
    hi = max_max;
  } else if (wrap_) {
    lo = min_max;
    hi = std::max(max_sum + gaps, max_max);
  } else {
    lo = min_sum + gaps;
    hi = max_sum + gaps;
  }
  float width;
  switch (space_.width.kind) {
    case AvailableSpace::Kind::MinContent:
      width = lo;
      break;
    case AvailableSpace::Kind::MaxContent:
      width = hi;
      break;
    default:
      width = std::min(hi, std::max(lo, space_.width.value));
      break;
  }
  inner_.width = std::max(clamp(finite_or(width, 0.0f), inner_min_.width, inner_max_.width), 0.0f);
  space_.width = AvailableSpace::definite(*inner_.width);
}

Opt FlexLayout::stretched_ratio_height(const CompactStyle& cs) const {
  // A content-sized request leaves the container's height to its parent; its style's still holds.
  const Opt line = basis().height ? basis().height
                                  : inner_of(sizing_.box.size.height, sizing_.box.pb_sum.height);
  // A percentage width that does not resolve behaves as auto; an intrinsic keyword of a ratio
  // box with a definite height is the width its ratio gives.
  const bool auto_width = cs.width().is_auto() || is_keyword(cs.width()) ||
                          (cs.width().kind == Dim::Kind::Percent && !basis().width);
  if (!line || !cs.has_cold() || !cs.aspect_ratio() || !auto_width || !cs.height().is_auto()) {
    return std::nullopt;
  }
  const Align self = cs.align_self().keyword == Align::kAuto ? st_->align_items() : cs.align_self();
  const Edges<Dim> m = cs.margin();
  if (place_of(self, wrap_reverse_, false) != Place::Stretch || m.top.is_auto() ||
      m.bottom.is_auto()) {
    return std::nullopt;
  }
  const Box box = resolve_box(cs, basis());
  const Edges<float> margin = resolve_edges(m, std::nullopt);
  return std::max(
      clamp(std::max(*line - margin.top - margin.bottom, 0.0f), box.min.height, box.max.height),
      box.pb_sum.height);
}

// A row item that cannot grow contributes no more than its flex base size, one that cannot
// shrink no less; then its minimum and maximum widths apply again. `q` asks for the item's width.
void FlexLayout::basis_limited_contributions(const Item& it, LayoutInput& q, float margins,
                                             float& lo, float& hi) {
  const CompactStyle& cs = *it.style;
  const bool grows = finite_or(cs.flex_grow(), 0.0f) > 0;
  const bool shrinks = finite_or(cs.flex_shrink(), 0.0f) > 0;
  if (grows && shrinks) return;
  const Dim basis_style = cs.flex_basis();
  Opt base = resolve(basis_style, std::nullopt);
  if (!base && basis_style.is_auto()) base = resolve(cs.width(), std::nullopt);
  if (base && cs.box_sizing() == style::BoxSizing::ContentBox) {
    base = *base + resolve_box(cs, {}).pb_sum.width;
  }
  // A content basis is the max-content width: it leaves both contributions as they are, also
  // when the item cannot shrink (its min-content contribution stays its own).
  if (!base) return;
  // Percentage heights resolve against the container's definite height, as the item's own do.
  Box box = resolve_box(cs, q.parent);
  resolve_keyword_limits(*view_, it.slot, cs, box, q.parent);
  float floor = box.min.width.value_or(0.0f);
  if (cs.min_width().is_auto() && !is_scroll_container(cs)) {
    LayoutInput c = q;
    c.sizing_mode = SizingMode::ContentSize;
    c.available = {AvailableSpace::min_content(), AvailableSpace::max_content()};
    floor = view_->child_width(it.slot, c);
    // A set height gives the automatic minimum through the ratio.
    const Opt height = box.size.height ? box.size.height : q.known.height;
    Opt own = box.size.width;
    if (box.aspect_ratio && height) {
      const float from_ratio =
          width_from_ratio(clamp(*height, box.min.height, box.max.height), *box.aspect_ratio);
      floor = std::max(floor, from_ratio);
      // An intrinsic keyword width is then the ratio's, a size the minimum is no larger than.
      if (!own && is_keyword(cs.width())) own = from_ratio;
    }
    if (own) floor = std::min(floor, *own);
    if (box.max.width) floor = std::min(floor, *box.max.width);
  }
  floor = std::max(floor, box.pb_sum.width);
  auto limit = [&](float& c) {
    float v = c - margins;
    if (!grows) v = std::min(v, *base);
    if (!shrinks) v = std::max(v, *base);
    c = clamp(v, floor, box.max.width) + margins;
  };
  if (space_.width.kind != AvailableSpace::Kind::MaxContent) limit(lo);
  if (space_.width.kind != AvailableSpace::Kind::MinContent) limit(hi);
}

// A stretched item's cross size is known before its main size when the line's is.
// Written to `out` (absent when unknown): an optional returned by value is assembled through
// memory, and the load that reads it back stalls.
void FlexLayout::stretched_cross(const Item& it, Opt& out) const {
  if (const Opt& own = cross_of(it.box.size, row_)) {
    out = std::max(clamp(*own, cross_of(it.box.min, row_), cross_of(it.box.max, row_)),
                   cross_of(it.box.pb_sum, row_));
  } else if (const Opt line = cross_of(basis(), row_); wrap_ || !line || !stretches(it)) {
    out.reset();
  } else {
    Opt least, most;
    stretch_limits(it, least, most);
    out = clamp(std::max(*line - it.margin_cross, 0.0f), least, most);
  }
}

// The item's content size along the main axis, its own size styles left to the container.
float FlexLayout::content_main(const Item& it, AvailableSpace main_space) {
  LayoutInput q;
  q.run_mode = RunMode::ComputeSize;
  q.sizing_mode = SizingMode::ContentSize;
  q.parent = basis();
  if (row_) {
    // A width's content size does not depend on the height: asking the same way whatever the
    // height lets every pass share one cached answer.
    q.available = {main_space, AvailableSpace::max_content()};
    // Stretched to a definite line, the item's height is known to its content (a ratio there
    // reads it); an item's own ratio is its container's to apply.
    if (!it.box.aspect_ratio && !cross_of(it.box.size, row_)) stretched_cross(it, q.known.height);
    return view_->child_width(it.slot, q);
  }
  stretched_cross(it, q.known.width);
  // An item that is not stretched has the height its fitted width gives it; its content is
  // measured at the width it would have without a preferred height for its ratio to read.
  if (!q.known.width && !stretches(it)) {
    if (it.box.aspect_ratio && it.box.size.height) {
      q.known.width = content_width(it);
    } else {
      q.known.width = fitted_width(it);
    }
  }
  // An intrinsic keyword for the width sizes the item under that constraint. Written field by
  // field into the request: a space assembled apart and then copied whole stalls on the copy.
  AvailableSpace& item_cross = q.available.width;
  const Dim::Kind cross_kind = it.style->width().kind;
  if (cross_kind == Dim::Kind::MaxContent) {
    item_cross.kind = AvailableSpace::Kind::MaxContent;
  } else if (cross_kind == Dim::Kind::MinContent) {
    item_cross.kind = AvailableSpace::Kind::MinContent;
  } else {
    item_cross.kind = cross_space_.kind;
    item_cross.value =
        cross_space_.is_definite() ? cross_space_.value - it.margin_cross : cross_space_.value;
  }
  q.available.height = main_space;
  return view_->child_size(it.slot, q).height;
}

// A column item's width from its content alone, within its limits: none from its ratio.
float FlexLayout::content_width(const Item& it) {
  LayoutInput w;
  w.run_mode = RunMode::ComputeSize;
  w.sizing_mode = SizingMode::ContentSize;
  w.parent = basis();
  w.available = {cross_space_.minus(it.margin_cross), AvailableSpace::max_content()};
  return std::max(clamp(view_->child_width(it.slot, w), it.box.min.width, it.box.max.width),
                  it.box.pb_sum.width);
}

// A column item's width when not stretched: its content's, within the room and its limits.
float FlexLayout::fitted_width(const Item& it) {
  LayoutInput q;
  q.run_mode = RunMode::ComputeSize;
  q.parent = basis();
  q.available = {cross_space_.minus(it.margin_cross), AvailableSpace::max_content()};
  return view_->child_width(it.slot, q);
}

// The automatic minimum: no smaller than the content, or than a smaller preferred size.
float FlexLayout::automatic_minimum(const Item& it) {
  Opt cross;
  if (it.box.aspect_ratio) stretched_cross(it, cross);
  // A multi-line column's ratio item with an intrinsic keyword height and no width of its own:
  // its min-content height is the one its ratio gives from its fitted width, as its basis is.
  if (!row_ && wrap_ && it.box.aspect_ratio && !cross && !it.box.size.width &&
      is_keyword(it.style->height())) {
    return std::max(height_from_ratio(fitted_width(it), *it.box.aspect_ratio),
                    it.box.pb_sum.height);
  }
  // With a ratio and a definite cross size, the size the ratio gives, but no less than the
  // content's own.
  float content = content_main(it, AvailableSpace::min_content());
  if (it.box.aspect_ratio && !(row_ && cross)) {
    // The content's size is held within the cross limits carried over by the ratio; a row item's
    // min-content width with a definite height is its own, as the reference engine measures it.
    const float r = *it.box.aspect_ratio;
    auto through = [&](float c) { return row_ ? width_from_ratio(c, r) : height_from_ratio(c, r); };
    if (const Opt most = cross_of(it.box.max, row_)) content = std::min(content, through(*most));
    if (const Opt least = cross_of(it.box.min, row_)) content = std::max(content, through(*least));
  }
  if (cross) {
    content = std::max(content, row_ ? width_from_ratio(*cross, *it.box.aspect_ratio)
                                     : height_from_ratio(*cross, *it.box.aspect_ratio));
  }
  if (it.max_main) content = std::min(content, *it.max_main);
  Opt own = main_of(it.box.size, row_);
  // An intrinsic keyword as the size of a ratio item with a definite cross size is the size its
  // ratio gives: a size the minimum is no larger than.
  if (!own && cross && is_keyword(row_ ? it.style->width() : it.style->height())) {
    own = row_ ? width_from_ratio(*cross, *it.box.aspect_ratio)
               : height_from_ratio(*cross, *it.box.aspect_ratio);
  }
  if (own) content = std::min(content, *own);
  return std::max(finite_or(content, 0.0f), main_of(it.box.pb_sum, row_));
}

// Intrinsic keywords as an item's minimum or maximum height: its content's height at the width it
// has (columns: before flexing, rows: after).
void FlexLayout::keyword_height_limits(Item& it) {
  const Dim min = it.style->min_height(), max = it.style->max_height();
  const auto keyword = is_keyword;
  if (!keyword(min) && !keyword(max)) return;
  if (row_) {
    resolve_keyword_height_limits(*view_, it.slot, *it.style, it.box, basis(), it.target_main);
    return;
  }
  if (it.box.aspect_ratio) {
    // The ratio's height from the width the item has, stretched or fitted.
    Opt width;
    stretched_cross(it, width);
    // (A set height's ratio gives no width here: the limits are the content's.)
    resolve_keyword_height_limits(*view_, it.slot, *it.style, it.box, basis(),
                                  width ? *width : content_width(it));
    return;
  }
  const float content = content_main(it, AvailableSpace::max_content());
  if (keyword(min)) it.box.min.height = content;
  if (keyword(max)) it.box.max.height = content;
}

// Flex base sizes, minimums and hypothetical main sizes.
void FlexLayout::base_sizes() {
  // A percentage basis resolves against a definite main size only.
  const Opt main_basis = main_of(basis(), row_);
  for (Item& it : items_) {
    if (!row_) keyword_height_limits(it);
    const float pb_main = main_of(it.box.pb_sum, row_);
    const Opt own_main = main_of(it.box.size, row_);
    const Dim basis_style = it.style->flex_basis();
    Opt basis = resolve(basis_style, main_basis);
    if (basis && it.style->box_sizing() == style::BoxSizing::ContentBox) *basis += pb_main;
    // Only an auto basis reads the main size; any other that does not resolve is content.
    if (!basis && basis_style.is_auto()) basis = own_main;
    // A content basis with a ratio and a definite cross size is the size the ratio gives.
    if (!basis && it.box.aspect_ratio) {
      Opt cross;
      stretched_cross(it, cross);
      // (A percentage that does not resolve is a content basis, as auto is.)
      if (!cross && !row_ && (basis_style.is_auto() || basis_style.is_percent()))
        cross = fitted_width(it);
      // An intrinsic keyword basis is the content's: the width the content gives, not the one
      // the ratio gives from a set height.
      if (!cross && !row_ && is_keyword(basis_style)) cross = content_width(it);
      if (cross) {
        basis = row_ ? width_from_ratio(*cross, *it.box.aspect_ratio)
                     : height_from_ratio(*cross, *it.box.aspect_ratio);
      }
    }
    bool content_basis = false;
    if (!basis) {
      const Dim kind =
          basis_style.is_auto() ? (row_ ? it.style->width() : it.style->height()) : basis_style;
      content_basis = kind.kind != Dim::Kind::MinContent;
      basis = content_main(
          it, content_basis ? AvailableSpace::max_content() : AvailableSpace::min_content());
    }
    it.max_main = main_of(it.box.max, row_);
    if (row_ && it.box.aspect_ratio && !is_keyword(it.style->max_width())) {
      // A maximum width the ratio carries over from the height bounds the content's size, not
      // the flexed one: that is bounded by the item's own maximum alone.
      if (content_basis && it.max_main) basis = std::min(*basis, *it.max_main);
      it.max_main = own_max_width(*it.style, it.box, main_basis);
    }
    it.flex_basis = std::max(finite_or(*basis, 0.0f), pb_main);
    const Dim min_style = row_ ? it.style->min_width() : it.style->min_height();
    if (min_style.is_auto() && !is_scroll_container(*it.style)) {
      // The automatic minimum is no larger than a content basis, nor than a set size the basis
      // is no smaller than: it is measured only if the item shrinks below its basis.
      it.min_pending = content_basis || (own_main && it.flex_basis >= *own_main);
      it.min_main = it.min_pending ? pb_main : automatic_minimum(it);
      // A limit the ratio carries over from the other axis still holds.
      it.min_main = std::max(it.min_main, main_of(it.box.min, row_).value_or(0.0f));
    } else if (min_style.is_auto()) {
      it.min_main = 0;  // a scroll container's: a minimum its ratio carries over does not hold
    } else if (row_ && it.box.aspect_ratio && !is_keyword(min_style)) {
      // A set minimum width is the item's own: the one its ratio carries over only sizes its
      // content.
      Opt own = resolve(min_style, main_basis);
      if (own && it.style->box_sizing() == style::BoxSizing::ContentBox) *own += pb_main;
      it.min_main = own.value_or(0.0f);
    } else {
      it.min_main = main_of(it.box.min, row_).value_or(0.0f);
    }
    it.min_main = std::max(finite_or(it.min_main, 0.0f), pb_main);
    it.hypothetical_main = std::max(clamp(it.flex_basis, it.min_main, it.max_main), pb_main);
  }
}

// Lines, and the main size when nothing fixed it (columns): the longest line.
void FlexLayout::collect_lines() {
  // A column's height that its content decided (the parent laid it out at the height it measured)
  // breaks no line the measuring did not: there it had no height, or the one its ratio gives.
  Opt line_limit = inner_main_;
  if (!row_ && in_.axis_flags[1]) {
    const Box& b = sizing_.box;
    line_limit.reset();
    if (b.aspect_ratio && sizing_.size.width) {
      line_limit = inner_of(clamp(height_from_ratio(*sizing_.size.width, *b.aspect_ratio),
                                  sizing_.min.height, sizing_.max.height),
                            b.pb_sum.height);
    }
  }
  if (!line_limit) line_limit = line_limit_ ? line_limit_ : main_of(inner_max_, row_);
  lines_.clear();
  // A min-content height is the content's height: only a min-content width puts items alone.
  const bool each_alone = wrap_ && row_ && space_.width.kind == AvailableSpace::Kind::MinContent;
  for (std::size_t i = 0; i < items_.size();) {
    Line line{i, i + 1};
    float used = items_[i].hypothetical_main + items_[i].margin_main;
    if (wrap_ && !each_alone) {
      while (line.end < items_.size()) {
        const Item& next = items_[line.end];
        const float more = gap_main_ + next.hypothetical_main + next.margin_main;
        if (line_limit && used + more > *line_limit) break;
        used += more;
        ++line.end;
      }
    } else if (!wrap_) {
      line.end = items_.size();
    }
    lines_.push_back(line);
    i = line.end;
  }
  // A ratio-derived height (columns) grows to the longest line.
  const bool floor = !row_ && sizing_.ratio_height_floor;
  if (inner_main_ && !floor) {
    main_size_ = *inner_main_;
    return;
  }
  float longest = 0;
  for (const Line& line : lines_) {
    float sum = gap_main_ * static_cast<float>(line.end - line.begin - 1);
    for (std::size_t i = line.begin; i < line.end; ++i)
      sum += items_[i].hypothetical_main + items_[i].margin_main;
    longest = std::max(longest, sum);
  }
  longest = finite_or(longest, 0.0f);
  if (floor) longest = std::max(longest, *inner_main_);
  main_size_ = std::max(
      clamp(longest, floor ? std::nullopt : main_of(inner_min_, row_), main_of(inner_max_, row_)),
      0.0f);
}

void FlexLayout::resolve_flexible_lengths() {
  for (const Line& line : lines_) {
    const std::size_t n = line.end - line.begin;
    const float gaps = gap_main_ * static_cast<float>(n - 1);
    float hypothetical_sum = gaps;
    for (std::size_t i = line.begin; i < line.end; ++i)
      hypothetical_sum += items_[i].hypothetical_main + items_[i].margin_main;
    const bool growing = hypothetical_sum < main_size_;
    if (hypothetical_sum == main_size_ &&
        std::all_of(items_.begin() + line.begin, items_.begin() + line.end,
                    [](const Item& it) { return it.flex_basis == it.hypothetical_main; })) {
      // A line its items fill exactly, none clamped: no free space to share, nothing to freeze.
      for (std::size_t i = line.begin; i < line.end; ++i)
        items_[i].target_main = items_[i].hypothetical_main;
      continue;
    }
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items_[i];
      it.target_main = it.hypothetical_main;
      const float factor = growing ? it.grow : it.shrink;
      it.frozen = factor == 0 || (growing && it.flex_basis > it.hypothetical_main) ||
                  (!growing && it.flex_basis < it.hypothetical_main);
    }
    auto free_space = [&] {
      float used = gaps;
      for (std::size_t i = line.begin; i < line.end; ++i) {
        const Item& it = items_[i];
        used += (it.frozen ? it.target_main : it.flex_basis) + it.margin_main;
      }
      return main_size_ - used;
    };
    const float initial_free = free_space();
    // Each round freezes at least one item, so at most n rounds.
    for (std::size_t round = 0; round <= n; ++round) {
      double factors = 0, scaled = 0;
      bool any = false;
      for (std::size_t i = line.begin; i < line.end; ++i) {
        const Item& it = items_[i];
        if (it.frozen) continue;
        any = true;
        factors += growing ? it.grow : it.shrink;
        scaled += static_cast<double>(it.shrink) * (it.flex_basis - main_of(it.box.pb_sum, row_));
      }
      if (!any) break;
      float free = free_space();
      if (factors < 1 && std::abs(initial_free * factors) < std::abs(free))
        free = unit_floor(static_cast<float>(initial_free * factors));
      float total_violation = 0;
      // The reference engine hands the free space out from the line's last item back, each share
      // a rounded unit of what is left, so that the shares still sum to the free space.
      double left = std::isfinite(free) ? free : 0.0;
      double weights = growing ? factors : scaled;
      for (std::size_t i = line.end; i-- > line.begin;) {
        Item& it = items_[i];
        if (it.frozen) continue;
        float target = it.flex_basis;
        const double weight =
            growing ? it.grow : it.shrink * (it.flex_basis - main_of(it.box.pb_sum, row_));
        if (left != 0 && weights > 0 && (growing ? factors > 0 : scaled > 0)) {
          const double share = std::round(left * weight / weights * kUnit) / kUnit;
          target += static_cast<float>(share);
          left -= share;
        }
        weights -= weight;
        if (it.min_pending && target < it.flex_basis) {
          it.min_main = std::max(automatic_minimum(it), it.min_main);
          it.min_pending = false;
        }
        const float clamped =
            std::max(clamp(finite_or(target, it.flex_basis), it.min_main, it.max_main),
                     main_of(it.box.pb_sum, row_));
        it.violation = clamped - target;
        total_violation += it.violation;
        it.target_main = clamped;
      }
      bool froze = false;
      for (std::size_t i = line.begin; i < line.end; ++i) {
        Item& it = items_[i];
        if (it.frozen) continue;
        const bool freeze = total_violation == 0 || !std::isfinite(total_violation) ||
                            (total_violation > 0 && it.violation > 0) ||
                            (total_violation < 0 && it.violation < 0);
        if (freeze) {
          it.frozen = true;
          froze = true;
        }
      }
      if (!froze) break;
    }
  }
}

// Hypothetical cross sizes, line cross sizes, the container's cross size and stretching.
void FlexLayout::cross_sizes() {
  for (Item& it : items_) {
    if (row_) keyword_height_limits(it);
    const Opt own = cross_of(it.box.size, row_);
    // A ratio-derived height that content may grow needs its stretched items' own heights.
    const bool grows = row_ && sizing_.ratio_height_floor;
    // (A ratio item's own is needed: stretched to another height, it is laid out again there.)
    if (!wrap_ && inner_cross_ && stretches(it) && !grows && !it.box.aspect_ratio) {
      it.hypothetical_cross = 0;  // the line is the container's; the item fills it
    } else if (own) {
      it.hypothetical_cross = *own;
    } else if (!row_ && it.box.aspect_ratio && !stretches(it)) {
      // A column's width from its flexed height, no narrower than its content when its height
      // is set; without one, the height came from a width its content already floored.
      const float width = width_from_ratio(it.target_main, *it.box.aspect_ratio);
      it.hypothetical_cross = !it.box.size.height ? width
                                                  : ratio_content_floor(*view_, it.slot, *it.style,
                                                                        it.box, basis(), width);
    } else {
      LayoutInput q;
      q.run_mode = RunMode::ComputeSize;
      q.parent = basis();
      q.known = from_axes<Opt>(it.target_main, std::nullopt, row_);
      q.available = from_axes(AvailableSpace::definite(it.target_main),
                              cross_space_.minus(it.margin_cross), row_);
      // A column item's width is found as its final layout finds it: a height flexed from its
      // content is no definite line for what it holds.
      if (!row_) q.axis_flags[1] = !column_height_definite(it);
      it.hypothetical_cross = cross_of(view_->child_size(it.slot, q), row_);
    }
    it.hypothetical_cross = std::max(clamp(finite_or(it.hypothetical_cross, 0.0f),
                                           cross_of(it.box.min, row_), cross_of(it.box.max, row_)),
                                     cross_of(it.box.pb_sum, row_));
  }
  for (Line& line : lines_) {
    if (!wrap_ && inner_cross_) {
      line.cross = *inner_cross_;
      continue;
    }
    float tallest = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      tallest = std::max(tallest, items_[i].hypothetical_cross + items_[i].margin_cross);
    }
    line.cross = tallest;
    if (!wrap_)
      line.cross =
          std::max(clamp(line.cross, cross_of(inner_min_, row_), cross_of(inner_max_, row_)), 0.0f);
  }
  gaps_cross_ = lines_.empty() ? 0.0f : gap_cross_ * static_cast<float>(lines_.size() - 1);
  if (inner_cross_ && row_ && sizing_.ratio_height_floor) {
    // A ratio-derived height grows to the lines' own.
    float natural = gaps_cross_;
    if (wrap_) {
      for (const Line& line : lines_) natural += line.cross;
    } else {
      // A stretched item fills the height it is given rather than growing it, past it only by
      // its own minimum or its padding and border; the content's height, asked for, is what
      // the items' own heights make.
      const bool content = in_.sizing_mode == SizingMode::ContentSize;
      for (const Item& it : items_) {
        const float own =
            stretches(it) && !content
                ? std::max(cross_of(it.box.min, row_).value_or(0.0f), cross_of(it.box.pb_sum, row_))
                : it.hypothetical_cross;
        natural = std::max(natural, own + it.margin_cross);
      }
    }
    cross_size_ = std::max(clamp(std::max(*inner_cross_, finite_or(natural, 0.0f)), std::nullopt,
                                 cross_of(inner_max_, row_)),
                           0.0f);
    if (!wrap_) {
      for (Line& line : lines_) line.cross = cross_size_;
    }
  } else if (inner_cross_) {
    cross_size_ = *inner_cross_;
  } else {
    float sum = gaps_cross_;
    for (const Line& line : lines_) sum += line.cross;
    cross_size_ = std::max(
        clamp(finite_or(sum, 0.0f), cross_of(inner_min_, row_), cross_of(inner_max_, row_)), 0.0f);
  }
  if (wrap_ && place_of(st_->align_content(), wrap_reverse_, true) == Place::Stretch &&
      !lines_.empty()) {
    float free = cross_size_ - gaps_cross_;
    for (const Line& line : lines_) free -= line.cross;
    if (free > 0) {
      for (Line& line : lines_) line.cross += free / static_cast<float>(lines_.size());
    }
  }
  for (const Line& line : lines_) {
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items_[i];
      it.target_cross = it.hypothetical_cross;
      if (stretches(it)) {
        // A column's item has its intrinsic keyword width limits at its flexed height.
        if (!row_ && !it.box.aspect_ratio &&
            (is_keyword(it.style->min_width()) || is_keyword(it.style->max_width()))) {
          resolve_keyword_limits(*view_, it.slot, *it.style, it.box, basis(), it.target_main);
        }
        Opt least, most;
        stretch_limits(it, least, most);
        it.target_cross = std::max(clamp(line.cross - it.margin_cross, least, most),
                                   cross_of(it.box.pb_sum, row_));
      } else if (wrap_ && !row_ && it.cross_auto && !it.box.aspect_ratio) {
        // A column's item that fits its content fits it to its line's width, which a wider item
        // may have made wider than the container.
        const float room = line.cross - it.margin_cross;
        if (!cross_space_.is_definite() || room != cross_space_.value - it.margin_cross) {
          LayoutInput q;
          q.run_mode = RunMode::ComputeSize;
          q.parent = basis();
          q.known.height = it.target_main;
          q.available = {AvailableSpace::definite(room), AvailableSpace::definite(it.target_main)};
          q.axis_flags[1] = !column_height_definite(it);
          it.target_cross = std::max(
              clamp(view_->child_size(it.slot, q).width, it.box.min.width, it.box.max.width),
              it.box.pb_sum.width);
        }
      }
    }
  }
}

// Positions along both axes, counted from each axis' flow start.
void FlexLayout::align() {
  // Main axis: auto margins take free room first, then justify-content.
  const Align justify = st_->justify_content();
  const Place main_place = place_of(justify, reverse_, true);
  for (const Line& line : lines_) {
    const std::size_t n = line.end - line.begin;
    float free = main_size_ - gap_main_ * static_cast<float>(n - 1);
    int auto_margins = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      free -= items_[i].target_main + items_[i].margin_main;
      auto_margins += items_[i].auto_margin_main_start + items_[i].auto_margin_main_end;
    }
    // Auto margins take positive free space; overflow is left to justify-content.
    float each_auto = 0;
    if (auto_margins > 0 && free > 0) {
      each_auto = free / static_cast<float>(auto_margins);
      free = 0;
    }
    float first, between;
    distribute(main_place, justify.modifier == Align::kSafe, free, n, first, between, reverse_);
    float cursor = first;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items_[i];
      if (it.auto_margin_main_start) cursor += each_auto;
      const float lead = reverse_ ? it.margin_main - it.margin_main_start : it.margin_main_start;
      it.main_pos = cursor + lead;
      cursor += it.target_main + it.margin_main + gap_main_ + between;
      if (it.auto_margin_main_end) cursor += each_auto;
    }
  }

  // Cross axis: lines by align-content, items in their line by align-self.
  const Align content_align = st_->align_content();
  float free = cross_size_ - gaps_cross_;
  for (const Line& line : lines_) free -= line.cross;
  float first = 0, between = 0;
  if (wrap_) {
    distribute(place_of(content_align, wrap_reverse_, true), content_align.modifier == Align::kSafe,
               free, lines_.size(), first, between, wrap_reverse_);
  }
  float cursor = first;
  for (Line& line : lines_) {
    line.cross_pos = cursor;
    cursor += line.cross + gap_cross_ + between;
  }
  for (const Line& line : lines_) {
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items_[i];
      const float room = line.cross - it.target_cross - it.margin_cross;
      float offset = 0;
      if (it.auto_margin_cross_start && it.auto_margin_cross_end) {
        offset = std::max(room, 0.0f) / 2;
      } else if (it.auto_margin_cross_start) {
        offset = std::max(room, 0.0f);
      } else if (!it.auto_margin_cross_end) {
        float unused;
        distribute(it.align, it.align_safe, room, 1, offset, unused);
      }
      const float lead =
          wrap_reverse_ ? it.margin_cross - it.margin_cross_start : it.margin_cross_start;
      it.cross_pos = line.cross_pos + offset + lead;
    }
  }
}

Size<float> FlexLayout::lay_out_item(const Item& it) {
  LayoutInput q;
  q.run_mode = RunMode::PerformLayout;
  q.parent = basis();
  q.known = from_axes<Opt>(it.target_main, it.target_cross, row_);
  q.available = from_axes(AvailableSpace::definite(it.target_main),
                          AvailableSpace::definite(it.target_cross), row_);
  // A height that only the content decided is no base for the item's percentages: a column's
  // flexed height when the column's own height is indefinite, a row item's unless stretched,
  // set or derived from its ratio.
  // A definite flex basis makes a column item's flexed height definite too.
  // A ratio item's height otherwise is the one its ratio gives (the child finds it), also when
  // stretching leaves its height as it was: it is not laid out again at a definite height then.
  const bool restretched = !it.box.aspect_ratio || it.target_cross != it.hypothetical_cross;
  const bool definite_height = row_ ? (it.stretch && restretched) || it.box.size.height
                                    : column_height_definite(it) || it.box.aspect_ratio;
  q.axis_flags[1] = !definite_height;
  // A column applied the item's intrinsic height limits to its flexed height: the item does not
  // apply them again to its content as laid out there.
  if (!row_ && keyword_height_limited(*it.style)) q.sizing_mode = SizingMode::ContentSize;
  return view_->child_size(it.slot, q);
}

bool FlexLayout::column_height_definite(const Item& it) const {
  // A column item's set height is definite only as its basis: another basis replaces it.
  const bool set_basis = it.style->flex_basis().is_auto() && it.box.size.height;
  return basis().height || set_basis || resolve(it.style->flex_basis(), std::nullopt);
}

// Final layouts, in physical coordinates; returns the far edges of the items' margin boxes.
Size<float> FlexLayout::place() {
  const Box& b = sizing_.box;
  Size<float> content{0.0f, 0.0f};
  for (Item& it : items_) {
    const Size<float> out = lay_out_item(it);
    const float main = reverse_ ? main_size_ - it.main_pos - main_of(out, row_) : it.main_pos;
    const float cross =
        wrap_reverse_ ? cross_size_ - it.cross_pos - cross_of(out, row_) : it.cross_pos;
    const Size<float> at = from_axes(main, cross, row_);
    const Size<float> offset = relative_offset(*it.style, basis());
    const float x = b.pb.left + at.width + offset.width;
    const float y = b.pb.top + at.height + offset.height;
    view_->set_layout(it.slot, Layout{it.box.pb, x, y, out.width, out.height});
    content.width = std::max(content.width, x + out.width + it.margin.right);
    content.height = std::max(content.height, y + out.height + it.margin.bottom);
  }
  return content;
}

}  // namespace flex

float compute_content_height(LayoutStoreView& view, SlotId node, const LayoutInput& in) {
  LayoutStoreView::ScratchScope scratch(view);
  if (view.style(node).display() == style::Display::Flex) {
    flex::FlexLayout& f = scratch->flex;
    f.content_only_ = true;
    f.run(view, node, in);
    f.content_only_ = false;
    return f.content_height_;
  }
  BlockLayout& b = scratch->block;
  b.content_only_ = true;
  b.run(view, node, in);
  b.content_only_ = false;
  return b.content_height_;
}

float compute_flexbox_width(LayoutStoreView& view, SlotId node, const LayoutInput& in) {
  LayoutStoreView::ScratchScope scratch(view);
  return scratch->flex.width(view, node, in);
}

LayoutOutput compute_flexbox_layout(LayoutStoreView& view, SlotId node, const LayoutInput& in) {
  LayoutStoreView::ScratchScope scratch(view);
  return scratch->flex.run(view, node, in);
}

}  // namespace quarl_layout::engine
