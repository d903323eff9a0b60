// Flexbox: items collected into lines, flexible lengths resolved, then both axes aligned.
#include <vector>

#include "quarl_layout/engine/engine.h"
#include "quarl_layout/engine/resolve.h"
#include "quarl_layout/view.h"

namespace quarl_layout::engine {
namespace {

using style::Align;
using style::FlexDirection;
using style::FlexWrap;
using style::Overflow;

// Alignment along an axis, counted from that axis' flow start.
enum class Place : std::uint8_t { Start, End, Center, Stretch, Between, Around, Evenly };

// `reversed`: the flow runs against the physical direction, so start and end swap sides.
Place place_of(Align a, bool reversed, bool distribute) {
  switch (a.keyword) {
    case Align::kStart: return reversed ? Place::End : Place::Start;
    case Align::kEnd: return reversed ? Place::Start : Place::End;
    case Align::kFlexEnd: return Place::End;
    case Align::kCenter: return Place::Center;
    case Align::kNormal:
    case Align::kStretch: return Place::Stretch;
    case Align::kSpace:
      if (!distribute) return Place::Start;
      return a.modifier == Align::kAround ? Place::Around
             : a.modifier == Align::kEvenly ? Place::Evenly
                                            : Place::Between;
    default: return Place::Start;  // flex-start; baselines (none are reported) act as start
  }
}

// The offset of the first box and the space between boxes for `count` boxes and `free` room.
void distribute(Place place, bool safe, float free, std::size_t count, float& first, float& between) {
  first = 0.0f;
  between = 0.0f;
  if (safe && free < 0) return;
  switch (place) {
    case Place::Start:
    case Place::Stretch: return;
    case Place::End: first = free; return;
    case Place::Center: first = free / 2; return;
    case Place::Between:
      if (free > 0 && count > 1) between = free / static_cast<float>(count - 1);
      return;
    case Place::Around:
      if (free > 0) {
        between = free / static_cast<float>(count);
        first = between / 2;
      } else {
        first = free / 2;
      }
      return;
    case Place::Evenly:
      if (free > 0) {
        between = free / static_cast<float>(count + 1);
        first = between;
      } else {
        first = free / 2;
      }
      return;
  }
}

struct Item {
  SlotId slot;
  const CompactStyle* style;
  Box box;
  Edges<float> margin;
  bool auto_margin_main_start, auto_margin_main_end, auto_margin_cross_start, auto_margin_cross_end;
  Place align;
  bool align_safe;
  float grow, shrink;
  float flex_basis = 0, min_main = 0;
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

bool is_scroll_container(const CompactStyle& st) {
  auto scrolls = [](Overflow o) { return o == Overflow::Hidden || o == Overflow::Scroll; };
  return scrolls(st.overflow_x()) || scrolls(st.overflow_y());
}

}  // namespace

LayoutOutput compute_flexbox_layout(LayoutStoreView& view, SlotId node, const LayoutInput& in) {
  const CompactStyle& st = view.style(node);
  const FlexDirection direction = st.flex_direction();
  const bool row = direction == FlexDirection::Row || direction == FlexDirection::RowReverse;
  const bool reverse = direction == FlexDirection::RowReverse || direction == FlexDirection::ColumnReverse;
  const bool wrap = st.flex_wrap() != FlexWrap::NoWrap;
  const bool wrap_reverse = st.flex_wrap() == FlexWrap::WrapReverse;
  const bool perform = in.run_mode == RunMode::PerformLayout;

  const Sizing sizing = node_sizing(st, in);
  if (!perform && sizing.fixed()) return sizing.fixed_output();
  const auto& [b, size, min, max, available, margins] = sizing;
  auto inner_of = [](Opt v, float pb) -> Opt { return v ? Opt(std::max(*v - pb, 0.0f)) : std::nullopt; };
  Size<Opt> inner{inner_of(size.width, b.pb_sum.width), inner_of(size.height, b.pb_sum.height)};
  const Size<Opt> inner_min{inner_of(min.width, b.pb_sum.width), inner_of(min.height, b.pb_sum.height)};
  const Size<Opt> inner_max{inner_of(max.width, b.pb_sum.width), inner_of(max.height, b.pb_sum.height)};
  auto inner_space = [&](Opt inner_size, AvailableSpace a, float margin, float pb) {
    return inner_size ? AvailableSpace::definite(*inner_size) : a.minus(margin + pb);
  };
  Size<AvailableSpace> space{inner_space(inner.width, available.width, margins.width, b.pb_sum.width),
                             inner_space(inner.height, available.height, margins.height, b.pb_sum.height)};

  // Items, in order; hidden children get zero layouts.
  std::vector<Item> items;
  const auto children = view.children(node);
  items.reserve(children.size());
  const Align align_items = st.align_items();
  for (SlotId child : children) {
    const CompactStyle& cs = view.style(child);
    if (!cs.is_displayed()) {
      if (perform) hide_child(view, child);
      continue;
    }
    if (cs.is_absolute()) continue;
    Item item{};
    item.slot = child;
    item.style = &cs;
    const Align self = cs.align_self().keyword == Align::kAuto ? align_items : cs.align_self();
    item.align = place_of(self, wrap_reverse, false);
    item.align_safe = self.modifier == Align::kSafe;
    item.grow = std::max(finite_or(cs.flex_grow(), 0.0f), 0.0f);
    item.shrink = std::max(finite_or(cs.flex_shrink(), 0.0f), 0.0f);
    items.push_back(item);
  }

  // Resolves what depends on the container's inner width (percentages of margins and paddings).
  auto resolve_items = [&] {
    for (Item& it : items) {
      it.box = resolve_box(*it.style, inner);
      const Edges<Dim> m = it.style->margin();
      it.margin = resolve_edges(m, inner.width);
      it.box.size = apply_aspect_ratio(it.box.size, it.box.aspect_ratio);
      const bool ms = row ? m.left.is_auto() : m.top.is_auto();
      const bool me = row ? m.right.is_auto() : m.bottom.is_auto();
      const bool cs = row ? m.top.is_auto() : m.left.is_auto();
      const bool ce = row ? m.bottom.is_auto() : m.right.is_auto();
      it.auto_margin_main_start = ms;
      it.auto_margin_main_end = me;
      it.auto_margin_cross_start = cs;
      it.auto_margin_cross_end = ce;
      it.margin_main = row ? it.margin.left + it.margin.right : it.margin.top + it.margin.bottom;
      it.margin_cross = row ? it.margin.top + it.margin.bottom : it.margin.left + it.margin.right;
      it.margin_main_start = row ? it.margin.left : it.margin.top;
      it.margin_cross_start = row ? it.margin.top : it.margin.left;
    }
  };
  resolve_items();

  auto gap_of = [&](Dim d, Opt basis) { return std::max(resolve_or_zero(d, basis), 0.0f); };

  // The container's width when nothing fixed it: from its items' intrinsic contributions.
  if (!inner.width) {
    const float gap = gap_of(st.gap_column(), std::nullopt);
    float min_sum = 0, max_sum = 0, min_max = 0, max_max = 0;
    for (const Item& it : items) {
      LayoutInput q;
      q.run_mode = RunMode::ComputeSize;
      q.parent = {std::nullopt, inner.height};
      q.available = {AvailableSpace::min_content(), space.height};
      const float lo = view.compute_child_layout(it.slot, q).size.width + it.margin.left + it.margin.right;
      q.available.width = AvailableSpace::max_content();
      const float hi = view.compute_child_layout(it.slot, q).size.width + it.margin.left + it.margin.right;
      min_sum += lo;
      max_sum += hi;
      min_max = std::max(min_max, lo);
      max_max = std::max(max_max, hi);
    }
    const float gaps = items.empty() ? 0.0f : gap * static_cast<float>(items.size() - 1);
    float lo, hi;
    if (!row) {
      lo = min_max;
      hi = max_max;
    } else if (wrap) {
      lo = min_max;
      hi = max_sum + gaps;
    } else {
      lo = min_sum + gaps;
      hi = max_sum + gaps;
    }
    float width;
    switch (space.width.kind) {
      case AvailableSpace::Kind::MinContent: width = lo; break;
      case AvailableSpace::Kind::MaxContent: width = hi; break;
      default: width = std::min(hi, std::max(lo, space.width.value)); break;
    }
    inner.width = std::max(clamp(finite_or(width, 0.0f), inner_min.width, inner_max.width), 0.0f);
    space.width = AvailableSpace::definite(*inner.width);
    resolve_items();
  }

  const Opt inner_main = main_of(inner, row);
  const float gap_main = gap_of(row ? st.gap_column() : st.gap_row(), inner_main);
  const float gap_cross = gap_of(row ? st.gap_row() : st.gap_column(), cross_of(inner, row));
  const AvailableSpace cross_space = cross_of(space, row);
  const Opt inner_cross = cross_of(inner, row);

  // A stretched item's cross size is known before its main size when the line's is.
  auto stretched_cross = [&](const Item& it) -> Opt {
    const Opt own = cross_of(it.box.size, row);
    if (own) return own;
    if (wrap || !inner_cross || it.align != Place::Stretch || it.auto_margin_cross_start ||
        it.auto_margin_cross_end || !cross_of(it.style->size(), row).is_auto()) {
      return std::nullopt;
    }
    return clamp(std::max(*inner_cross - it.margin_cross, 0.0f), cross_of(it.box.min, row),
                 cross_of(it.box.max, row));
  };
  auto content_main = [&](const Item& it, AvailableSpace main_space) {
    LayoutInput q;
    q.run_mode = RunMode::ComputeSize;
    q.sizing_mode = SizingMode::ContentSize;
    q.parent = inner;
    const Opt cross = stretched_cross(it);
    q.known = from_axes<Opt>(std::nullopt, cross, row);
    // An intrinsic keyword for the cross size sizes the item under that constraint.
    AvailableSpace item_cross = cross_space.minus(it.margin_cross);
    const Dim::Kind cross_kind = cross_of(it.style->size(), row).kind;
    if (cross_kind == Dim::Kind::MaxContent) item_cross = AvailableSpace::max_content();
    if (cross_kind == Dim::Kind::MinContent) item_cross = AvailableSpace::min_content();
    q.available = from_axes(main_space, item_cross, row);
    return main_of(view.compute_child_layout(it.slot, q).size, row);
  };

  // Flex base sizes, minimums and hypothetical main sizes.
  for (Item& it : items) {
    const float pb_main = main_of(it.box.pb_sum, row);
    const Opt own_main = main_of(it.box.size, row);
    Opt basis = resolve(it.style->flex_basis(), inner_main);
    if (basis && it.style->box_sizing() == style::BoxSizing::ContentBox) *basis += pb_main;
    if (!basis) basis = own_main;
    if (!basis && it.box.aspect_ratio) {
      if (const Opt cross = stretched_cross(it)) {
        basis = row ? *cross * *it.box.aspect_ratio : *cross / *it.box.aspect_ratio;
      }
    }
    if (!basis) {
      const Dim kind = main_of(it.style->size(), row);
      basis = content_main(it, kind.kind == Dim::Kind::MinContent ? AvailableSpace::min_content()
                                                                  : AvailableSpace::max_content());
    }
    it.flex_basis = std::max(finite_or(*basis, 0.0f), pb_main);
    it.max_main = main_of(it.box.max, row);
    const Dim min_style = main_of(it.style->min_size(), row);
    if (min_style.is_auto() && !is_scroll_container(*it.style)) {
      // The automatic minimum: no smaller than the content, or than a smaller preferred size.
      float content = content_main(it, AvailableSpace::min_content());
      if (it.max_main) content = std::min(content, *it.max_main);
      if (own_main) content = std::min(content, *own_main);
      it.min_main = content;
    } else {
      it.min_main = main_of(it.box.min, row).value_or(0.0f);
    }
    it.min_main = std::max(finite_or(it.min_main, 0.0f), pb_main);
    it.hypothetical_main = std::max(clamp(it.flex_basis, it.min_main, it.max_main), pb_main);
  }

  // Lines.
  Opt line_limit = inner_main;
  if (!line_limit) line_limit = main_of(inner_max, row);
  std::vector<Line> lines;
  const bool each_alone = wrap && main_of(space, row).kind == AvailableSpace::Kind::MinContent;
  for (std::size_t i = 0; i < items.size();) {
    Line line{i, i + 1};
    float used = items[i].hypothetical_main + items[i].margin_main;
    if (wrap && !each_alone) {
      while (line.end < items.size()) {
        const Item& next = items[line.end];
        const float more = gap_main + next.hypothetical_main + next.margin_main;
        if (line_limit && used + more > *line_limit) break;
        used += more;
        ++line.end;
      }
    } else if (!wrap) {
      line.end = items.size();
    }
    lines.push_back(line);
    i = line.end;
  }

  // The main size when nothing fixed it (columns): the longest line.
  float main_size;
  if (inner_main) {
    main_size = *inner_main;
  } else {
    float longest = 0;
    for (const Line& line : lines) {
      float sum = 0;
      for (std::size_t i = line.begin; i < line.end; ++i) sum += items[i].hypothetical_main + items[i].margin_main;
      sum += gap_main * static_cast<float>(line.end - line.begin - 1);
      longest = std::max(longest, sum);
    }
    main_size = std::max(clamp(finite_or(longest, 0.0f), main_of(inner_min, row), main_of(inner_max, row)), 0.0f);
  }

  // Flexible lengths, line by line.
  for (const Line& line : lines) {
    const std::size_t n = line.end - line.begin;
    const float gaps = gap_main * static_cast<float>(n - 1);
    float hypothetical_sum = gaps;
    for (std::size_t i = line.begin; i < line.end; ++i) hypothetical_sum += items[i].hypothetical_main + items[i].margin_main;
    const bool growing = hypothetical_sum < main_size;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items[i];
      it.target_main = it.hypothetical_main;
      const float factor = growing ? it.grow : it.shrink;
      it.frozen = factor == 0 || (growing && it.flex_basis > it.hypothetical_main) ||
                  (!growing && it.flex_basis < it.hypothetical_main);
    }
    auto free_space = [&] {
      float used = gaps;
      for (std::size_t i = line.begin; i < line.end; ++i) {
        const Item& it = items[i];
        used += (it.frozen ? it.target_main : it.flex_basis) + it.margin_main;
      }
      return main_size - used;
    };
    const float initial_free = free_space();
    // Each round freezes at least one item, so at most n rounds.
    for (std::size_t round = 0; round <= n; ++round) {
      float factors = 0, scaled = 0;
      bool any = false;
      for (std::size_t i = line.begin; i < line.end; ++i) {
        const Item& it = items[i];
        if (it.frozen) continue;
        any = true;
        factors += growing ? it.grow : it.shrink;
        scaled += it.shrink * (it.flex_basis - main_of(it.box.pb_sum, row));
      }
      if (!any) break;
      float free = free_space();
      if (factors < 1 && std::abs(initial_free * factors) < std::abs(free)) free = initial_free * factors;
      float total_violation = 0;
      for (std::size_t i = line.begin; i < line.end; ++i) {
        Item& it = items[i];
        if (it.frozen) continue;
        float target = it.flex_basis;
        if (std::isfinite(free) && free != 0) {
          if (growing && factors > 0) {
            target += free * it.grow / factors;
          } else if (!growing && scaled > 0) {
            target += free * (it.shrink * (it.flex_basis - main_of(it.box.pb_sum, row))) / scaled;
          }
        }
        const float clamped = std::max(clamp(finite_or(target, it.flex_basis), it.min_main, it.max_main),
                                       main_of(it.box.pb_sum, row));
        it.violation = clamped - target;
        total_violation += it.violation;
        it.target_main = clamped;
      }
      bool froze = false;
      for (std::size_t i = line.begin; i < line.end; ++i) {
        Item& it = items[i];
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

  // Hypothetical cross sizes and line cross sizes.
  for (Item& it : items) {
    const Opt own = cross_of(it.box.size, row);
    if (own) {
      it.hypothetical_cross = *own;
    } else if (it.box.aspect_ratio) {
      it.hypothetical_cross = row ? it.target_main / *it.box.aspect_ratio : it.target_main * *it.box.aspect_ratio;
    } else {
      LayoutInput q;
      q.run_mode = RunMode::ComputeSize;
      q.parent = inner;
      q.known = from_axes<Opt>(it.target_main, std::nullopt, row);
      q.available = from_axes(AvailableSpace::definite(it.target_main), cross_space.minus(it.margin_cross), row);
      it.hypothetical_cross = cross_of(view.compute_child_layout(it.slot, q).size, row);
    }
    it.hypothetical_cross = std::max(
        clamp(finite_or(it.hypothetical_cross, 0.0f), cross_of(it.box.min, row), cross_of(it.box.max, row)),
        cross_of(it.box.pb_sum, row));
  }
  for (Line& line : lines) {
    if (!wrap && inner_cross) {
      line.cross = *inner_cross;
      continue;
    }
    float tallest = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      tallest = std::max(tallest, items[i].hypothetical_cross + items[i].margin_cross);
    }
    line.cross = tallest;
    if (!wrap) line.cross = std::max(clamp(line.cross, cross_of(inner_min, row), cross_of(inner_max, row)), 0.0f);
  }
  const float gaps_cross = lines.empty() ? 0.0f : gap_cross * static_cast<float>(lines.size() - 1);
  float cross_size;
  if (inner_cross) {
    cross_size = *inner_cross;
  } else {
    float sum = gaps_cross;
    for (const Line& line : lines) sum += line.cross;
    cross_size = std::max(clamp(finite_or(sum, 0.0f), cross_of(inner_min, row), cross_of(inner_max, row)), 0.0f);
  }

  const Align content_align = st.align_content();
  const Place line_place = place_of(content_align, wrap_reverse, true);
  if (wrap) {
    float free = cross_size - gaps_cross;
    for (const Line& line : lines) free -= line.cross;
    if (line_place == Place::Stretch && free > 0 && !lines.empty()) {
      for (Line& line : lines) line.cross += free / static_cast<float>(lines.size());
    }
  }

  // Stretching, then the cross sizes every item ends with.
  for (const Line& line : lines) {
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items[i];
      it.target_cross = it.hypothetical_cross;
      if (it.align == Place::Stretch && !it.auto_margin_cross_start && !it.auto_margin_cross_end &&
          cross_of(it.style->size(), row).is_auto()) {
        it.target_cross = std::max(clamp(line.cross - it.margin_cross, cross_of(it.box.min, row),
                                         cross_of(it.box.max, row)),
                                   cross_of(it.box.pb_sum, row));
      }
    }
  }

  const Size<float> container = at_least(
      from_axes(main_size + main_of(b.pb_sum, row), cross_size + cross_of(b.pb_sum, row), row), b.pb_sum);
  if (!perform) return LayoutOutput::of_size(container);

  // Main axis: auto margins take free room first, then justify-content.
  const Align justify = st.justify_content();
  const Place main_place = place_of(justify, reverse, true);
  for (const Line& line : lines) {
    const std::size_t n = line.end - line.begin;
    float free = main_size - gap_main * static_cast<float>(n - 1);
    int auto_margins = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      free -= items[i].target_main + items[i].margin_main;
      auto_margins += items[i].auto_margin_main_start + items[i].auto_margin_main_end;
    }
    float each_auto = 0;
    if (auto_margins > 0) {
      each_auto = std::max(free, 0.0f) / static_cast<float>(auto_margins);
      free = 0;
    }
    float first, between;
    distribute(main_place, justify.modifier == Align::kSafe, free, n, first, between);
    float cursor = first;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items[i];
      if (it.auto_margin_main_start) cursor += each_auto;
      const float lead = reverse ? it.margin_main - it.margin_main_start : it.margin_main_start;
      it.main_pos = cursor + lead;
      cursor += it.target_main + it.margin_main + gap_main + between;
      if (it.auto_margin_main_end) cursor += each_auto;
    }
  }

  // Cross axis: lines by align-content, items in their line by align-self.
  {
    float free = cross_size - gaps_cross;
    for (const Line& line : lines) free -= line.cross;
    float first = 0, between = 0;
    if (wrap) distribute(line_place, content_align.modifier == Align::kSafe, free, lines.size(), first, between);
    float cursor = first;
    for (Line& line : lines) {
      line.cross_pos = cursor;
      cursor += line.cross + gap_cross + between;
    }
  }
  for (const Line& line : lines) {
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items[i];
      const float outer = it.target_cross + it.margin_cross;
      const float free = line.cross - outer;
      float offset = 0;
      if (it.auto_margin_cross_start && it.auto_margin_cross_end) {
        offset = std::max(free, 0.0f) / 2;
      } else if (it.auto_margin_cross_start) {
        offset = std::max(free, 0.0f);
      } else if (!it.auto_margin_cross_end) {
        float first, between;
        distribute(it.align, it.align_safe, free, 1, first, between);
        offset = first;
      }
      const float lead = wrap_reverse ? it.margin_cross - it.margin_cross_start : it.margin_cross_start;
      it.cross_pos = line.cross_pos + offset + lead;
    }
  }

  // Final layouts, in physical coordinates.
  Size<float> content{0.0f, 0.0f};
  for (Item& it : items) {
    LayoutInput q;
    q.run_mode = RunMode::PerformLayout;
    q.parent = inner;
    q.known = from_axes<Opt>(it.target_main, it.target_cross, row);
    q.available = from_axes(AvailableSpace::definite(it.target_main), AvailableSpace::definite(it.target_cross), row);
    const LayoutOutput out = view.compute_child_layout(it.slot, q);
    const float main_len = main_of(out.size, row);
    const float cross_len = cross_of(out.size, row);
    float main = reverse ? main_size - it.main_pos - main_len : it.main_pos;
    float cross = wrap_reverse ? cross_size - it.cross_pos - cross_len : it.cross_pos;
    const Size<float> at = from_axes(main, cross, row);
    const Size<float> offset = relative_offset(*it.style, inner);
    const float x = b.pb.left + at.width + offset.width;
    const float y = b.pb.top + at.height + offset.height;
    view.set_layout(it.slot, Layout{it.box.pb, x, y, out.size.width, out.size.height});
    content.width = std::max(content.width, x + out.size.width + it.margin.right);
    content.height = std::max(content.height, y + out.size.height + it.margin.bottom);
  }
  LayoutOutput out = LayoutOutput::of_size(container);
  out.content_size = {std::max(container.width, content.width + b.pb.right),
                      std::max(container.height, content.height + b.pb.bottom)};
  return out;
}

}  // namespace quarl_layout::engine
