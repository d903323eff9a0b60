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

}  // namespace

void compute_out_of_flow(LayoutStoreView& view, SlotId node, const LayoutInput& in,
                         Size<float> node_size) {
  const auto children = view.children(node);
  if (std::none_of(children.begin(), children.end(),
                   [&](SlotId c) { return view.style(c).is_absolute(); })) {
    return;
  }
  const CompactStyle& st = view.style(node);
  const Edges<float> border = resolve_box_edges(st.border(), in.parent.width);
  const Edges<float> padding = resolve_box_edges(st.padding(), in.parent.width);
  const Size<float> block{std::max(node_size.width - border.left - border.right, 0.0f),
                          std::max(node_size.height - border.top - border.bottom, 0.0f)};
  const Size<Opt> parent{block.width, block.height};
  const bool flex = st.display() == style::Display::Flex;
  const FlexDirection direction = st.flex_direction();
  const bool row = direction == FlexDirection::Row || direction == FlexDirection::RowReverse;
  const bool reverse =
      direction == FlexDirection::RowReverse || direction == FlexDirection::ColumnReverse;

  float flow_y = border.top + padding.top;  // the block flow's position so far
  for (SlotId child : children) {
    const CompactStyle& cs = view.style(child);
    if (!cs.is_displayed()) continue;
    if (!cs.is_absolute()) {
      const Layout l = view.layout(child);
      const float bottom_margin =
          resolve_or_zero(cs.margin().bottom, block.width - padding.left - padding.right);
      flow_y = l.y - relative_offset(cs, parent).height + l.height + bottom_margin;
      continue;
    }
    Box cb = resolve_box(cs, parent);
    resolve_keyword_limits(view, child, cs, cb, parent);
    Edges<float> m = resolve_edges(cs.margin(), block.width);
    const Edges<Dim> inset = cs.inset();
    const Opt left = resolve(inset.left, block.width), right = resolve(inset.right, block.width);
    const Opt top = resolve(inset.top, block.height), bottom = resolve(inset.bottom, block.height);

    const Align self = cs.align_self().keyword == Align::kAuto ? st.align_items() : cs.align_self();
    // Both insets stretch an auto size, unless the ratio gives it from a set size on the other
    // side; a height aligned otherwise than stretch fits its content.
    const bool ratio = cb.aspect_ratio.has_value();
    // Placing the box by its insets reads its own alignment: auto is normal there.
    const Align own = cs.align_self();
    const bool stretch_height = own.keyword == Align::kAuto || own.keyword == Align::kNormal ||
                                own.keyword == Align::kStretch;
    Size<Opt> known = cb.size;
    if (!known.width && left && right && cs.width().is_auto() && !(ratio && known.height)) {
      known.width = std::max(block.width - *left - *right - m.left - m.right, 0.0f);
    }
    if (!known.height && top && bottom && cs.height().is_auto() && !(ratio && known.width) &&
        stretch_height) {
      known.height = std::max(block.height - *top - *bottom - m.top - m.bottom, 0.0f);
    }
    // A width from the height through the ratio; a height from the width is the child's to find
    // (its content may make it taller).
    if (cb.aspect_ratio && !known.width && known.height) {
      Box sized = cb;
      sized.size.height = known.height;
      known.width = ratio_width(view, child, cs, sized, parent);
    }
    known = clamp(known, cb.min, cb.max);
    // With a ratio and a definite height, an automatic minimum width is the content's, even for
    // a set width.
    if (cb.aspect_ratio && known.width && known.height && cb.size.width) {
      known.width = ratio_content_floor(view, child, cs, cb, parent, *known.width);
    }
    if (!known.width) {
      // Keyword height limits read the content at the width the box gets.
      LayoutInput w;
      w.run_mode = RunMode::ComputeSize;
      w.parent = parent;
      w.known = known;
      w.available = {AvailableSpace::definite(block.width - left.value_or(0) - right.value_or(0) -
                                              m.left - m.right),
                     AvailableSpace::max_content()};
      resolve_keyword_height_limits(view, child, cs, cb, parent, view.child_width(child, w));
    } else {
      resolve_keyword_height_limits(view, child, cs, cb, parent, *known.width);
    }
    if (known.height) known.height = clamp(*known.height, cb.min.height, cb.max.height);
    const Size<AvailableSpace> room{
        AvailableSpace::definite(block.width - left.value_or(0) - right.value_or(0) - m.left -
                                 m.right),
        AvailableSpace::definite(block.height - top.value_or(0) - bottom.value_or(0) - m.top -
                                 m.bottom)};
    bool content_height = false;
    if (!known.width || !known.height) {
      LayoutInput q;
      q.run_mode = RunMode::ComputeSize;
      q.parent = parent;
      q.known = known;
      q.available = room;
      const Size<float> measured = view.child_size(child, q);
      if (!known.width) known.width = measured.width;
      // A height the ratio gives from a definite width is definite.
      content_height = !known.height && !(cb.aspect_ratio && known.width);
      if (!known.height) known.height = measured.height;
    }
    LayoutInput q;
    q.axis_flags[1] = content_height;  // a measured height is no base for percentages
    q.run_mode = RunMode::PerformLayout;
    q.parent = parent;
    q.known = known;
    q.available = room;
    const Size<float> size = view.child_size(child, q);

    // Static positions, for sides without insets.
    const float outer_height = size.height + m.top + m.bottom;
    float static_x = border.left + padding.left + m.left;
    float static_y = flow_y + m.top - static_offset(place_in_block(self), outer_height, 0.0f);
    if (flex) {
      const Size<float> content{block.width - padding.left - padding.right,
                                block.height - padding.top - padding.bottom};
      const bool wrap_reverse = st.flex_wrap() == style::FlexWrap::WrapReverse;
      const int main_place = place_in_flex(st.justify_content(), reverse);
      const int cross_place = place_in_flex(self, wrap_reverse);
      const int x_place = row ? main_place : cross_place;
      const int y_place = row ? cross_place : main_place;
      static_x = border.left + padding.left + m.left +
                 static_offset(x_place, content.width, size.width + m.left + m.right);
      static_y =
          border.top + padding.top + m.top + static_offset(y_place, content.height, outer_height);
    }
    // Between two insets, auto margins take the room left over in the space the insets leave (no
    // less than none): a sole one all of it, even when negative; two share what is positive.
    const Edges<Dim> margin = cs.margin();
    auto auto_margins = [](Opt start, Opt end, float extent, Dim ms, Dim me, float outer,
                           float& m0) {
      if (!start || !end || (!ms.is_auto() && !me.is_auto())) return false;
      const float free = std::max(extent - *start - *end, 0.0f) - outer;
      m0 += ms.is_auto() && me.is_auto() ? std::max(free, 0.0f) / 2 : ms.is_auto() ? free : 0.0f;
      return true;
    };
    auto_margins(left, right, block.width, margin.left, margin.right, size.width + m.left + m.right,
                 m.left);
    const bool centred_y =
        auto_margins(top, bottom, block.height, margin.top, margin.bottom, outer_height, m.top);
    const float x = left    ? border.left + *left + m.left
                    : right ? border.left + block.width - *right - m.right - size.width
                            : static_x;
    float y = top      ? border.top + *top + m.top
              : bottom ? border.top + block.height - *bottom - m.bottom - size.height
                       : static_y;
    if (top && bottom && !stretch_height && !centred_y) {
      // Aligned in the room the insets leave (none when they overlap, at the top inset).
      const int place = flex ? place_in_flex(own, st.flex_wrap() == style::FlexWrap::WrapReverse)
                             : place_in_block(own);
      const float between = std::max(block.height - *top - *bottom, 0.0f);
      const float free = between - outer_height;
      y += static_offset(place, free, 0.0f);
      if (free < 0) {
        // Too tall for that room: moved back inside the containing block as far as it still
        // covers the room.
        const float start = border.top + *top;  // the room's start, for the margin box
        float outer_y = y - m.top;
        outer_y = std::max(std::min(outer_y, border.top + block.height - outer_height), border.top);
        outer_y = std::clamp(outer_y, start + between - outer_height, start);
        y = outer_y + m.top;
      }
    }
    view.set_layout(child, Layout{cb.pb, x, y, size.width, size.height});
  }
}

}  // namespace quarl_layout::engine
