/*
 * Turns a range of laid-out text into highlight rectangles at the end of the draw list. For
 * read-only text each box first goes through join, which looks back over recent records and either
 * stretches an earlier highlight, leaving nothing to append, or may widen the box before it is
 * appended. Field selections skip that step. The draw list is the only state, so the result
 * depends on what was drawn just before.
 */
#include "runtime/paint/highlight.h"

#include <algorithm>
#include <cstddef>

#include "runtime/paint/paint_helpers.h"
#include "text/cursor.h"
#include "text/engine/layout.h"

namespace quarl::runtime::selectable {

namespace {

using render::Instance;
using render::Vec4;

// How far back a highlight looks for a neighbour to join.
constexpr std::size_t kLookBack = 256;

float right(const Vec4& r) { return r.x + r.z; }
float bottom(const Vec4& r) { return r.y + r.w; }
// The shared height of two boxes, negative when one lies wholly below the other.
float overlap(const Vec4& a, const Vec4& b) {
  return std::min(bottom(a), bottom(b)) - std::max(a.y, b.y);
}
bool is_rect(const Instance& r) { return r.is(render::kind::kRect); }
bool same_radii(const Instance& r, float radius) {
  return r.radii.x == radius && r.radii.y == radius && r.radii.z == radius && r.radii.w == radius;
}

template <class Each>
void each_box(const text::engine::Layout& layout, std::uint32_t start, std::uint32_t end,
              std::array<float, 2> origin, float s, Each each) {
  for (const auto& [b, line] : text::cursor::range_boxes(layout, start, end, false)) {
    each(Vec4{static_cast<float>(b.x0) * s + origin[0], static_cast<float>(b.y0) * s + origin[1],
              static_cast<float>(b.x1 - b.x0) * s, static_cast<float>(b.y1 - b.y0) * s});
  }
}

// Joins `box` to a highlight of the same colour before it on its line; true when nothing more is
// to be appended. Otherwise `box` may have been widened to reach a neighbour.
bool join(std::vector<Instance>& draw, Vec4& box, const Vec4& colour, const Vec4& clip,
          float radius, float tolerance) {
  const std::size_t first = draw.size() > kLookBack ? draw.size() - kLookBack : 0;
  for (std::size_t k = draw.size(); k-- > first;) {
    Instance& p = draw[k];
    // Colour, clip and radii must match exactly, because a joined box takes on those of the
    // earlier record.
    if (!is_rect(p) || p.fill != colour || p.clip != clip || !same_radii(p, radius)) continue;
    // Only a neighbour to the left can match. With a tolerance of 40 and a neighbour ending at
    // 100, a box starting at 130 joins, while one at 98 overlaps by 2 and does not.
    const float gap = box.x - right(p.rect);
    if (gap < -1 || gap > tolerance) continue;
    // Same line means sharing over 60% of the smaller height: for heights 20 and 10, more than 6.
    if (!(overlap(p.rect, box) > 0.6f * std::min(p.rect.w, box.w))) continue;
    const float top = std::min(p.rect.y, box.y);
    const float low = std::max(bottom(p.rect), bottom(box));
    // Stretching `p` would put the new part beneath any visible rect of another colour drawn
    // since, so in that case the box itself is widened back to `p` and appended on top.
    const bool covered = std::any_of(
        draw.begin() + static_cast<std::ptrdiff_t>(k) + 1, draw.end(),
        [&](const Instance& r) { return is_rect(r) && r.fill != colour && r.fill.w > 0; });
    if (covered) {
      const float x = std::min(right(p.rect), box.x);
      box = {x, top, right(box) - x, low - top};
      return false;
    }
    p.rect = {p.rect.x, top, std::max(right(box), right(p.rect)) - p.rect.x, low - top};
    return true;
  }
  // With no highlight to join, the box may take in a rect of another colour that starts a little
  // to its left and runs beneath its left edge. With a tolerance of 40, a rect from 90 to 200
  // pulls a box at 100 back to 90. Rects over 1.8 times the box's height are passed over.
  for (std::size_t k = draw.size(); k-- > first;) {
    const Instance& p = draw[k];
    if (!is_rect(p) || p.fill == colour || !(p.fill.w > 0)) continue;
    const Vec4& r = p.rect;
    if (r.x < box.x && box.x - tolerance <= r.x && box.x < right(r) && r.w <= 1.8f * box.w &&
        overlap(r, box) > 0.6f * box.w) {
      const float top = std::min(r.y, box.y);
      const float low = std::max(bottom(r), bottom(box));
      box = {r.x, top, right(box) - r.x, low - top};
      break;
    }
  }
  return false;
}

}  // namespace

void push_selection_box(std::vector<Instance>& draw, Vec4 box, const Vec4& colour, float s, float f,
                        const render::Edges& clip, const render::Edges& fade_widths) {
  const float radius = 2 * f * s;
  // `box` is this function's own copy, which join may have widened even when it returns false.
  if (join(draw, box, colour, render::as_vec(clip), radius, 40 * f * s)) return;
  draw.push_back(paint_helpers::rect_inst(box, colour, clip, fade_widths, radius));
}

void push_selection(std::vector<Instance>& draw, const text::engine::Layout& layout,
                    std::uint32_t start, std::uint32_t end, std::array<float, 2> origin,
                    const Vec4& colour, float s, float f, const render::Edges& clip,
                    const render::Edges& fade_widths) {
  each_box(layout, start, end, origin, s, [&](const Vec4& box) {
    push_selection_box(draw, box, colour, s, f, clip, fade_widths);
  });
}

void push_field_selection(std::vector<Instance>& draw, const text::engine::Layout& layout,
                          std::uint32_t start, std::uint32_t end, std::array<float, 2> origin,
                          const Vec4& colour, float s, float f, const render::Edges& clip,
                          const render::Edges& fade_widths) {
  const float radius = 2 * f * s;
  each_box(layout, start, end, origin, s, [&](const Vec4& box) {
    draw.push_back(paint_helpers::rect_inst(box, colour, clip, fade_widths, radius));
  });
}

}  // namespace quarl::runtime::selectable
