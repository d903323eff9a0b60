// Block layout: in-flow children stacked top to bottom, each a formatting context of its own, so
// no margin collapses with another.
#include <new>
#include <type_traits>

#include "quarl_layout/engine/engine.h"
#include "quarl_layout/engine/resolve.h"
#include "quarl_layout/engine/scratch.h"
#include "quarl_layout/view.h"

namespace quarl_layout::engine {

// Setup has to come first, since the rest reads the widths and sizing it stores. When it returns
// false the size follows from the sizing alone and no child is visited.
LayoutOutput BlockLayout::run(LayoutStoreView& view, SlotId node, const LayoutInput& in) {
  if (!setup(view, node, in)) return sizing_.fixed_output();
  const Box& b = sizing_.box;
  cursor_ = b.pb.top;
  content_width_ = 0;
  for (SlotId child : view.children(node)) lay_out_child(child);
  const Size<Opt>& size = sizing_.size;
  // The cursor starts below the top padding and border, so subtracting that gives the stacked
  // extent. With 10 of padding on each side and a cursor at 70, the extent is 60 and the
  // border-box content height 80.
  const float content = finite_or(cursor_ - b.pb.top, 0.0f) + b.pb_sum.height;
  // The result of such a run is left in content_height_; the returned output is empty.
  if (content_only_) {
    content_height_ = content;
    return LayoutOutput{};
  }
  float height;
  // Here the preset height is a floor that content may exceed, and just the maximum still limits
  // it: 50 with content of 80 gives 80, or 60 under a maximum of 60. The flag requires size.height
  // to be set, as it is dereferenced unchecked.
  if (sizing_.ratio_height_floor)
    height = clamp(std::max(*size.height, content), std::nullopt, sizing_.max.height);
  else
    height = size.height ? *size.height : clamp(content, sizing_.min.height, sizing_.max.height);
  LayoutOutput out = LayoutOutput::of_size(at_least({width_, height}, b.pb_sum));
  // The free room is known once all children are stacked, so their stored boxes are moved in a
  // second pass. This needs a performing run, because a measuring one stores no layouts.
  if (perform_ && st_->raw_align_content() != 0) {
    const float offset =
        block_content_offset(*st_, out.size.height - b.pb_sum.height - (cursor_ - b.pb.top));
    if (offset != 0) {
      for (SlotId child : view.children(node)) {
        const CompactStyle& cs = view.style(child);
        if (!is_in_flow(cs)) continue;
        Layout l = view.layout(child);
        l.y += offset;
        view.set_layout(child, l);
      }
      // Moved along with the children so that the content size below includes the shift.
      cursor_ += offset;
    }
  }
  // content_width_ is measured from the border-box left edge and already contains the left padding
  // and border, so just the right side is added.
  out.content_size = {std::max(out.size.width, content_width_ + b.pb.right),
                      std::max(out.size.height, cursor_ + b.pb.bottom)};
  return out;
}

bool BlockLayout::setup(LayoutStoreView& view, SlotId node, const LayoutInput& in) {
  view_ = &view;
  node_ = node;
  in_ = in;
  st_ = &view.style(node);
  perform_ = in.run_mode == RunMode::PerformLayout;
  // Constructing over the old sizing_ skips its destructor, which is harmless while that
  // destructor is trivial; the build stops if that changes.
  static_assert(std::is_trivially_destructible_v<Sizing>);
  ::new (&sizing_) Sizing(node_sizing(view.style(node), in));  // built in its place, as in flex
  resolve_own_keyword_widths(view, node, view.style(node), in, sizing_);
  // A performing run goes on even with a fixed size, since the children still need their boxes. On
  // this exit the inner size and width_ are not updated.
  if (!perform_ && !content_only_ && sizing_.fixed()) return false;
  const Box& b = sizing_.box;
  inner_.height = sizing_.size.height ? Opt(std::max(*sizing_.size.height - b.pb_sum.height, 0.0f))
                                      : std::nullopt;
  // Known before the width: the children's intrinsic widths may read it.
  percent_height_ = percent_height_basis(*st_, sizing_, inner_.height, in);
  width_ = sizing_.size.width ? *sizing_.size.width : intrinsic_width();
  // Keeps the inner width from going negative: a width of 10 with 24 of padding and border becomes
  // 24, leaving 0 for the children.
  width_ = std::max(width_, b.pb_sum.width);
  inner_.width = width_ - b.pb_sum.width;
  return true;
}

// Shrink-to-fit between the children's contributions.
float BlockLayout::intrinsic_width() {
  // The widest child decides each bound, margins included. A bound the request does not need is
  // not measured and stays at zero, which saves a child call.
  float lo = 0, hi = 0;
  for (SlotId child : view_->children(node_)) {
    const CompactStyle& cs = view_->style(child);
    if (!is_in_flow(cs)) continue;
    // This container's width is what is being computed, so the margins have no base for
    // percentages yet.
    const Edges<float> m = resolve_edges(cs.margin(), std::nullopt);
    LayoutInput q;
    q.run_mode = RunMode::ComputeSize;
    // A height flagged as measured is withheld, so the children's percentages do not resolve
    // against it.
    q.parent = {std::nullopt, in_.axis_flags[1] ? std::nullopt : percent_height_};
    const AvailableSpace::Kind asked = sizing_.available.width.kind;
    if (asked != AvailableSpace::Kind::MaxContent) {
      q.available = {AvailableSpace::min_content(), AvailableSpace::max_content()};
      lo = std::max(lo, view_->child_width(child, q) + m.left + m.right);
    }
    if (asked != AvailableSpace::Kind::MinContent) {
      q.available = {AvailableSpace::max_content(), AvailableSpace::max_content()};
      hi = std::max(hi, view_->child_width(child, q) + m.left + m.right);
    }
  }
  const Box& b = sizing_.box;
  lo += b.pb_sum.width;
  hi += b.pb_sum.width;
  const AvailableSpace available = sizing_.available.width;
  float width;
  switch (available.kind) {
    case AvailableSpace::Kind::MinContent:
      width = lo;
      break;
    case AvailableSpace::Kind::MaxContent:
      width = hi;
      break;
    default:
      // With bounds of 50 and 200, a space of 120 gives 120, 30 gives 50 and 300 gives 200.
      width = std::min(hi, std::max(lo, available.value));
      break;
  }
  return clamp(finite_or(width, 0.0f), sizing_.min.width, sizing_.max.width);
}

// Hidden and absolute children leave the cursor and the content width untouched. The absolute ones
// get their boxes from compute_out_of_flow.
void BlockLayout::lay_out_child(SlotId child) {
  const CompactStyle& cs = view_->style(child);
  if (!cs.is_displayed()) {
    if (perform_) hide_child(*view_, child);
    return;
  }
  if (cs.is_absolute()) return;
  const BlockChild c = prepare(child, cs);
  const Size<float> out = view_->child_size(child, c.request);
  const float x = sizing_.box.pb.left + c.margin.left;
  const float y = cursor_ + c.margin.top;
  if (perform_) {
    // The relative offset goes into the stored box alone; the cursor advances from the unshifted
    // position, so later siblings do not move. compute_out_of_flow subtracts the same offset to
    // find the flow position again.
    const Size<float> offset = relative_offset(cs, basis());
    view_->set_layout(child, Layout{c.padding_border, x + offset.width, y + offset.height,
                                    out.width, out.height});
  }
  cursor_ = y + out.height + c.margin.bottom;
  content_width_ = std::max(content_width_, x + out.width + c.margin.right);
}

float block_content_offset(const CompactStyle& st, float free) {
  // Written as a negation so that NaN also yields no offset.
  if (!(free > 0)) return 0.0f;
  const style::Align a = st.align_content();
  switch (a.keyword) {
    case style::Align::kCenter:
      return free / 2;
    case style::Align::kEnd:
    case style::Align::kFlexEnd:
      return free;
    case style::Align::kSpace:
      // One run of content: space-between starts it, the others centre it.
      return a.modifier == style::Align::kBetween ? 0.0f : free / 2;
    default:
      return 0.0f;
  }
}

// The box must have both a height and a ratio, as neither is checked. The height is limited before
// it is converted, so a height of 100 with a maximum of 80 enters the ratio as 80.
float ratio_width(LayoutStoreView& view, SlotId child, const CompactStyle& cs, const Box& box,
                  Size<Opt> basis) {
  return ratio_content_floor(
      view, child, cs, box, basis,
      width_from_ratio(
          std::max(clamp(*box.size.height, box.min.height, box.max.height), box.pb_sum.height),
          *box.aspect_ratio));
}

float ratio_content_floor(LayoutStoreView& view, SlotId child, const CompactStyle& cs,
                          const Box& box, Size<Opt> basis, float width) {
  // An explicit minimum width or a scroll container has no automatic minimum, so the content is
  // not measured.
  if (!cs.min_width().is_auto() || is_scroll_container(cs)) return width;
  LayoutInput q;
  q.run_mode = RunMode::ComputeSize;
  q.sizing_mode = SizingMode::ContentSize;
  q.parent = basis;
  q.available = {AvailableSpace::min_content(), AvailableSpace::max_content()};
  float floor = view.child_width(child, q);
  // The floor is capped by the box's own maximum, not by one its ratio carries over from the
  // height's.
  if (const Opt most = own_max_width(cs, box, basis.width)) floor = std::min(floor, *most);
  // Raises and does not shrink: 50 with a content floor of 70 gives 70, or 60 when the box's own
  // maximum is 60, while 80 stays 80.
  return std::max(width, floor);
}

// The steps depend on each other: keyword width limits before the ratio reads them, the final
// width before auto margins and keyword height limits, and those limits before the height is
// clamped. Margins resolve against inner_width, sizes against basis.
BlockChild block_child(LayoutStoreView& view, SlotId child, const CompactStyle& cs, Size<Opt> basis,
                       float inner_width, AvailableSpace height_space, RunMode mode) {
  const Edges<Dim> margin_style = cs.margin();
  BlockChild c;
  c.margin = resolve_edges(margin_style, inner_width);
  Edges<float>& m = c.margin;
  Box cb = resolve_box(cs, basis);
  resolve_keyword_limits(view, child, cs, cb, basis);
  c.padding_border = cb.pb;
  // The height, and a height-derived width; a ratio-derived height is the child's to find.
  Size<Opt> known = cb.size;
  // Comes before the auto case below, so a box with a set height and a ratio takes its width from
  // them and does not fill the line.
  if (!known.width && known.height && cb.aspect_ratio)
    known.width = ratio_width(view, child, cs, cb, basis);
  const Dim::Kind width_kind = cs.width().kind;
  if (!known.width && width_kind == Dim::Kind::Auto) {
    // Block-level boxes fill the line.
    known.width = inner_width - m.left - m.right;
  } else if (!known.width &&
             (width_kind == Dim::Kind::MaxContent || width_kind == Dim::Kind::MinContent)) {
    // An intrinsic width is the child's own; it is known before its auto margins take the rest.
    LayoutInput w;
    w.run_mode = RunMode::ComputeSize;
    w.parent = basis;
    w.available = {AvailableSpace::definite(inner_width - m.left - m.right),
                   AvailableSpace::max_content()};
    known.width = view.child_width(child, w);
  }
  if (known.width) {
    // Filling a line narrower than the margins gives a negative width; the padding and border
    // floor corrects it here.
    known.width = std::max(clamp(*known.width, cb.min.width, cb.max.width), cb.pb_sum.width);
    // Auto margins take what is left once the width is clamped.
    const float free = inner_width - *known.width - m.left - m.right;
    // For 300 of inner width and a clamped width of 200, two auto margins put 50 on the left and a
    // sole left one gets 100. A sole right one needs no change, since the box already starts at
    // the left.
    const bool left_auto = margin_style.left.is_auto(), right_auto = margin_style.right.is_auto();
    if (free > 0 && left_auto && right_auto)
      m.left += free / 2;
    else if (free > 0 && left_auto)
      m.left += free;
    // The content's height depends on the line width, so this waits for the clamped width and
    // replaces the limits used by the height clamps below.
    resolve_keyword_height_limits(view, child, cs, cb, basis, *known.width);
    // A keyword height limit of a ratio box is its ratio's height, which then holds against the
    // content's.
    if (!known.height && cb.aspect_ratio && keyword_height_limited(cs))
      known.height = height_from_ratio(*known.width, *cb.aspect_ratio);
    if (known.height) known.height = clamp(*known.height, cb.min.height, cb.max.height);
  }
  LayoutInput& q = c.request;
  if (known.width && !known.height && keyword_height_limited(cs)) {
    // The child cannot resolve intrinsic height limits itself: its content's height within
    // them, still not definite.
    LayoutInput h;
    h.run_mode = RunMode::ComputeSize;
    h.sizing_mode = SizingMode::ContentSize;
    h.parent = basis;
    h.known.width = known.width;
    h.available = {AvailableSpace::definite(*known.width), AvailableSpace::max_content()};
    known.height = clamp(view.child_size(child, h).height, cb.min.height, cb.max.height);
    // Tells the child that this height was measured, so it is no base for percentages inside it.
    q.axis_flags[1] = true;
  }
  q.run_mode = mode;
  q.parent = basis;
  q.known = known;
  q.available = {
      AvailableSpace::definite(known.width ? *known.width : inner_width - m.left - m.right),
      height_space};
  return c;
}

// The inner width is dereferenced, so setup must have succeeded. Without a definite inner height
// the children get the container's own available height less its padding and border.
BlockChild BlockLayout::prepare(SlotId child, const CompactStyle& cs) {
  return block_child(*view_, child, cs, basis(), *inner_.width,
                     inner_.height ? AvailableSpace::definite(*inner_.height)
                                   : sizing_.available.height.minus(sizing_.box.pb_sum.height),
                     perform_ ? RunMode::PerformLayout : RunMode::ComputeSize);
}

LayoutOutput compute_block_layout(LayoutStoreView& view, SlotId node, const LayoutInput& in) {
  // Holds the working object for the whole run, so it has to stay in scope until run returns its
  // output.
  LayoutStoreView::ScratchScope scratch(view);
  return scratch->block.run(view, node, in);
}

}  // namespace quarl_layout::engine
