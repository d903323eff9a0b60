// Absolutely positioned children, placed in their parent's padding box after the parent's own
// layout; a side without insets keeps the box where the flow would have put it.
#include <algorithm>

#include "quarl_layout/engine/engine.h"
#include "quarl_layout/engine/resolve.h"
#include "quarl_layout/view.h"

namespace quarl_layout::engine {
namespace {

using style::Align;
using style::FlexDirection;

// Where a child of a flex container starts along one axis when no inset places it: as the
// container's sole item, by `place`: 0 start, 1 center, 2 end.
float static_offset(int place, float room, float outer) {
  return place == 1 ? (room - outer) / 2 : place == 2 ? room - outer : 0.0f;
}

// `flipped`: the flex-relative start lies at the physical end (a reversed direction, or the
// cross axis under wrap-reverse); `start` and `end` keep their physical sides.
int place_in_flex(Align a, bool flipped) {
  switch (a.keyword) {
    case Align::kCenter:
      return 1;
    case Align::kEnd:
      return 2;
    case Align::kStart:
      return 0;
    case Align::kFlexEnd:
      return flipped ? 0 : 2;
    case Align::kSpace:
      // A sole item: space-between starts it, the others centre it.
      return a.modifier == Align::kBetween ? (flipped ? 2 : 0) : 1;
    default:
      return flipped ? 2 : 0;
  }
}

// How a block container's child aligns on its static position: 1 centred on it, 2 ending there.
int place_in_block(Align a) {
  switch (a.keyword) {
    case Align::kCenter:
      return 1;
    case Align::kEnd:
    case Align::kFlexEnd:
      return 2;
    default:
      return 0;
  }
}

struct At {
  float x, y;
};

// The parent's side of placing its absolutely positioned children.
struct Container {
  const CompactStyle& style;
  Edges<float> border, padding;
  Size<float> block;  // the padding box, the containing block
  Size<Opt> parent;
  bool flex, row, reverse;
};

Container container_of(const CompactStyle& st, const LayoutInput& in, Size<float> node_size) {
  const Edges<float> border = resolve_box_edges(st.border(), in.parent.width);
  const Edges<float> padding = resolve_box_edges(st.padding(), in.parent.width);
  const Size<float> block{std::max(node_size.width - border.left - border.right, 0.0f),
                          std::max(node_size.height - border.top - border.bottom, 0.0f)};
  const FlexDirection direction = st.flex_direction();
  return Container{
      st,
      border,
      padding,
      block,
      Size<Opt>{block.width, block.height},
      st.display() == style::Display::Flex,
      direction == FlexDirection::Row || direction == FlexDirection::RowReverse,
      direction == FlexDirection::RowReverse || direction == FlexDirection::ColumnReverse};
}

// A child's resolved insets, margins and the alignment that places it.
struct Placement {
  Opt left, right, top, bottom;
  Edges<float> m;
  Align self;  // on its static position: auto is the parent's align-items
  Align own;   // between insets: auto is normal
  bool stretch_height;
};

Placement placement_of(const Container& c, const CompactStyle& cs) {
  const Edges<Dim> inset = cs.inset();
  const Align own = cs.align_self();
  return Placement{resolve(inset.left, c.block.width),
                   resolve(inset.right, c.block.width),
                   resolve(inset.top, c.block.height),
                   resolve(inset.bottom, c.block.height),
                   resolve_edges(cs.margin(), c.block.width),
                   own.keyword == Align::kAuto ? c.style.align_items() : own,
                   own,
                   own.keyword == Align::kAuto || own.keyword == Align::kNormal ||
                       own.keyword == Align::kStretch};
}

// The child's border-box size, laid out.
Size<float> size_child(LayoutStoreView& view, SlotId child, const CompactStyle& cs,
                       const Container& c, const Placement& p, Box& cb) {
  const Size<float>& block = c.block;
  const Size<Opt>& parent = c.parent;
  const Edges<float>& m = p.m;
  // Both insets stretch an auto size, unless the ratio gives it from a set size on the other
  // side; a height aligned otherwise than stretch fits its content.
  const bool ratio = cb.aspect_ratio.has_value();
  Size<Opt> known = cb.size;
  if (!known.width && p.left && p.right && cs.width().is_auto() && !(ratio && known.height)) {
    known.width = std::max(block.width - *p.left - *p.right - m.left - m.right, 0.0f);
  }
  if (!known.height && p.top && p.bottom && cs.height().is_auto() && !(ratio && known.width) &&
      p.stretch_height) {
    known.height = std::max(block.height - *p.top - *p.bottom - m.top - m.bottom, 0.0f);
  }
  // A width from the height through the ratio; a height from the width is the child's to find
  // (its content may make it taller).
  if (cb.aspect_ratio && !known.width && known.height) {
    Box sized = cb;
    sized.size.height = known.height;
    known.width = ratio_width(view, child, cs, sized, parent);
    // A height the insets stretched is still auto: the ratio gives it back from that width, and
    // taller content grows it.
    if (!cb.size.height) known.height.reset();
  }
  known = clamp(known, cb.min, cb.max);
  // With a ratio and a definite height, an automatic minimum width is the content's, even for
  // a set width.
  // Both insets on an auto height count as a definite one.
  const bool inset_height = p.top && p.bottom && cs.height().is_auto();
  if (cb.aspect_ratio && known.width && (known.height || inset_height) && cb.size.width) {
    known.width = ratio_content_floor(view, child, cs, cb, parent, *known.width);
  }
  // Without horizontal insets the box starts at its static position: the room runs from there.
  const float start = p.left ? *p.left : p.right ? 0.0f : c.padding.left;
  const Size<AvailableSpace> room{
      AvailableSpace::definite(block.width - start - p.right.value_or(0) - m.left - m.right),
      AvailableSpace::definite(block.height - p.top.value_or(0) - p.bottom.value_or(0) - m.top -
                               m.bottom)};
  {
    // Keyword height limits read the content at the width the box gets, laid out at the height
    // the insets give it.
    Box limits = cb;
    if (known.height && !cb.size.height) limits.size.height = known.height;
    float width;
    if (known.width) {
      width = *known.width;
    } else {
      LayoutInput w;
      w.run_mode = RunMode::ComputeSize;
      w.parent = parent;
      w.known = known;
      w.available = {room.width, AvailableSpace::max_content()};
      width = view.child_width(child, w);
    }
    resolve_keyword_height_limits(view, child, cs, limits, parent, width);
    cb.min.height = limits.min.height;
    cb.max.height = limits.max.height;
  }
  if (known.height) known.height = clamp(*known.height, cb.min.height, cb.max.height);
  bool content_height = false;
  // A height its ratio gives is the base of percentages as the ratio gives it, not as content
  // grew it.
  const bool ratio_height = !known.height && cb.aspect_ratio && !cb.size.height;
  if (!known.width || !known.height) {
    LayoutInput q;
    q.run_mode = RunMode::ComputeSize;
    q.parent = parent;
    q.known = known;
    q.available = room;
    Size<float> measured = view.child_size(child, q);
    if (!known.width) {
      known.width = measured.width;
      if (!known.height && cb.aspect_ratio) {
        // The ratio gives the height from the width the content gave, no less than the content.
        q.known = known;
        measured = view.child_size(child, q);
      }
    }
    // A height the ratio gives from a definite width is definite.
    content_height = !known.height && !(cb.aspect_ratio && known.width);
    // Keyword height limits hold here: the child's own layout does not know them.
    if (!known.height) known.height = clamp(measured.height, cb.min.height, cb.max.height);
  }
  LayoutInput q;
  q.axis_flags[1] = content_height || ratio_height;  // a measured height is no base for them
  q.run_mode = RunMode::PerformLayout;
  q.parent = parent;
  q.known = known;
  q.available = room;
  return view.child_size(child, q);
}

// Where the flow would have put the child's border box, for sides without insets; `flow_y` is
// the block flow's position so far.
At static_position(const Container& c, const Placement& p, Size<float> size, float flow_y) {
  const Edges<float>& m = p.m;
  const float outer_height = size.height + m.top + m.bottom;
  if (!c.flex) {
    // Its own alignment only: an absolutely positioned box's auto is normal, not the parent's.
    return {c.border.left + c.padding.left + m.left,
            flow_y + m.top - static_offset(place_in_block(p.own), outer_height, 0.0f)};
  }
  const Size<float> content{c.block.width - c.padding.left - c.padding.right,
                            c.block.height - c.padding.top - c.padding.bottom};
  const bool wrap_reverse = c.style.flex_wrap() == style::FlexWrap::WrapReverse;
  const int main_place = place_in_flex(c.style.justify_content(), c.reverse);
  const int cross_place = place_in_flex(p.self, wrap_reverse);
  const int x_place = c.row ? main_place : cross_place;
  const int y_place = c.row ? cross_place : main_place;
  return {
      c.border.left + c.padding.left + m.left +
          static_offset(x_place, content.width, size.width + m.left + m.right),
      c.border.top + c.padding.top + m.top + static_offset(y_place, content.height, outer_height)};
}

// Between two insets, auto margins take the room left over in the space the insets leave (no
// less than none): a sole one all of it, even when negative; two share what is positive.
bool place_auto_margins(Opt start, Opt end, float extent, Dim ms, Dim me, float outer, float& m0) {
  if (!start || !end || (!ms.is_auto() && !me.is_auto())) return false;
  const float free = std::max(extent - *start - *end, 0.0f) - outer;
  m0 += ms.is_auto() && me.is_auto() ? std::max(free, 0.0f) / 2 : ms.is_auto() ? free : 0.0f;
  return true;
}

// The child's border-box position in the parent: by its insets, else its static position.
At position_child(const Container& c, const CompactStyle& cs, Placement p, Size<float> size,
                  float flow_y) {
  const At at = static_position(c, p, size, flow_y);
  const Size<float>& block = c.block;
  Edges<float>& m = p.m;
  const float outer_height = size.height + m.top + m.bottom;
  const Edges<Dim> margin = cs.margin();
  place_auto_margins(p.left, p.right, block.width, margin.left, margin.right,
                     size.width + m.left + m.right, m.left);
  const bool centred_y = place_auto_margins(p.top, p.bottom, block.height, margin.top,
                                            margin.bottom, outer_height, m.top);
  const float x = p.left    ? c.border.left + *p.left + m.left
                  : p.right ? c.border.left + block.width - *p.right - m.right - size.width
                            : at.x;
  float y = p.top      ? c.border.top + *p.top + m.top
            : p.bottom ? c.border.top + block.height - *p.bottom - m.bottom - size.height
                       : at.y;
  // A box stretched by its own `align-self` is aligned too (at the start: it is taller than the
  // room only when its padding or limits make it so); a normal one stays at the top inset.
  const bool aligned = !p.stretch_height || p.own.keyword == Align::kStretch;
  if (p.top && p.bottom && aligned && !centred_y) {
    // Aligned in the room the insets leave (none when they overlap, at the top inset); no line
    // holds the box there, so wrap-reverse does not flip flex-start and flex-end.
    const int place = p.stretch_height ? 0
                      : c.flex         ? place_in_flex(p.own, false)
                                       : place_in_block(p.own);
    const float between = std::max(block.height - *p.top - *p.bottom, 0.0f);
    const float free = between - outer_height;
    y += static_offset(place, free, 0.0f);
    if (free < 0 && !is_scroll_container(c.style)) {
      // Too tall for that room: moved back inside the containing block as far as it still
      // covers the room (a scroll container's content may overflow it).
      const float start = c.border.top + *p.top;  // the room's start, for the margin box
      float outer_y = y - m.top;
      outer_y =
          std::max(std::min(outer_y, c.border.top + block.height - outer_height), c.border.top);
      outer_y = std::clamp(outer_y, start + between - outer_height, start);
      y = outer_y + m.top;
    }
  }
  return {x, y};
}

}  // namespace

void compute_out_of_flow(LayoutStoreView& view, SlotId node, const LayoutInput& in,
                         Size<float> node_size) {
  const auto children = view.children(node);
  if (std::none_of(children.begin(), children.end(),
                   [&](SlotId c) { return view.style(c).is_absolute(); })) {
    return;
  }
  const Container c = container_of(view.style(node), in, node_size);
  float flow_y = c.border.top + c.padding.top;  // the block flow's position so far
  if (!c.flex && c.style.raw_align_content() != 0) {
    // The flow starts where align-content moved the content: at the first in-flow child.
    const float content_width = c.block.width - c.padding.left - c.padding.right;
    const auto first = std::find_if(children.begin(), children.end(),
                                    [&](SlotId s) { return is_in_flow(view.style(s)); });
    if (first == children.end()) {
      flow_y += block_content_offset(c.style, c.block.height - c.padding.top - c.padding.bottom);
    } else {
      const CompactStyle& fs = view.style(*first);
      flow_y = view.layout(*first).y - relative_offset(fs, c.parent).height -
               resolve_or_zero(fs.margin().top, content_width);
    }
  }
  for (SlotId child : children) {
    const CompactStyle& cs = view.style(child);
    if (!cs.is_displayed()) continue;
    if (!cs.is_absolute()) {
      const Layout l = view.layout(child);
      const float bottom_margin =
          resolve_or_zero(cs.margin().bottom, c.block.width - c.padding.left - c.padding.right);
      flow_y = l.y - relative_offset(cs, c.parent).height + l.height + bottom_margin;
      continue;
    }
    Box cb = resolve_box(cs, c.parent);
    resolve_keyword_limits(view, child, cs, cb, c.parent);
    const Placement p = placement_of(c, cs);
    const Size<float> size = size_child(view, child, cs, c, p, cb);
    const At at = position_child(c, cs, p, size, flow_y);
    view.set_layout(child, Layout{cb.pb, at.x, at.y, size.width, size.height});
  }
}

}  // namespace quarl_layout::engine
