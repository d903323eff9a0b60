/*
 * Turns strike ranges, highlights and span styles into rectangles appended to `out`. Each function
 * takes its horizontal extents from the layout, either through cursor::range_boxes or from the
 * line's runs, and its vertical ones from font metrics around the baseline, then shifts them by
 * `origin`. Pieces that touch are merged where a fill would otherwise show seams, but entries from
 * earlier calls are not changed. The layout must have been built from the same spans, because its
 * brushes index them.
 */
#include "text/decorations.h"

#include <algorithm>
#include <cmath>

#include "text/cursor.h"

namespace quarl::text::decorations {

namespace {

using engine::Cluster;
using engine::Line;
using engine::LineItem;

// Items without a run are inline boxes, which carry no font metrics.
const LineItem* first_run(const Line& line) {
  for (const LineItem& item : line.items) {
    if (item.run != Cluster::kNone) return &item;
  }
  return nullptr;
}

}  // namespace

void strikes(const engine::Layout& layout, std::span<const span::Span> spans,
             std::span<const StrikeRange> ranges, float min_thickness, const color::Color& fallback,
             std::array<float, 2> origin, std::vector<PaintedDeco>& out) {
  for (const StrikeRange& range : ranges) {
    if (!(range.start < range.end)) continue;
    color::Color color = fallback;
    if (range.color) {
      color = *range.color;
    } else {
      // The first span with a colour that covers the whole range wins; one that covers only a part
      // is passed over.
      for (const span::Span& s : spans) {
        if (s.start <= range.start && s.end >= range.end && s.color) {
          color = *s.color;
          break;
        }
      }
    }
    for (const auto& [r, li] : cursor::range_boxes(layout, range.start, range.end, false)) {
      if (!(r.x1 - r.x0 > 0)) continue;
      const Line& line = layout.lines()[li];
      float offset, thickness;
      // The line's first text run sets the height for every piece on that line, so a strike stays
      // level across different fonts.
      if (const LineItem* item = first_run(line)) {
        const engine::RunMetrics& m = layout.runs()[item->run].metrics;
        // Without a strikeout offset from the font, an ascent of 20 puts the strike 6.4 above the
        // baseline. The thickness is whole pixels, at least one.
        offset = m.strikeout_offset != 0 ? m.strikeout_offset : 0.32f * m.ascent;
        thickness = std::max(std::round(std::max(m.strikeout_size, min_thickness)), 1.0f);
      } else {
        offset = 0.25f * line.line_height;
        thickness = std::max(std::round(min_thickness), 1.0f);
      }
      PaintedDeco d;
      d.x = static_cast<float>(r.x0) + origin[0];
      d.y = std::round(line.baseline + origin[1] - offset);
      d.w = static_cast<float>(r.x1 - r.x0);
      d.h = thickness;
      d.color = color;
      out.push_back(d);
    }
  }
}

void highlights(const engine::Layout& layout, std::span<const span::TextHighlight> list,
                std::size_t text_length, std::array<float, 2> origin, float scale,
                std::vector<PaintedDeco>& out) {
  for (const span::TextHighlight& h : list) {
    // Clamped, so a highlight may reach past the text; one that starts at or after its end is
    // dropped.
    const std::size_t end = std::min<std::size_t>(h.end, text_length);
    if (!(h.start < end)) continue;
    const bool ring = h.ring.has_value();
    if (!(h.fill.a > 0) && !ring) continue;
    const float pad = h.padding * scale;
    // An index rather than a pointer, because push_back may move the elements of `out`.
    std::optional<std::pair<std::size_t, std::size_t>> previous;  // (line, index in out)
    for (const auto& [r, li] : cursor::range_boxes(layout, h.start, end, false)) {
      if (!(r.x1 - r.x0 > 0)) continue;
      const Line& line = layout.lines()[li];
      float top = std::round(float(r.y0) + origin[1]), bottom = std::round(float(r.y1) + origin[1]);
      float ascent = 0, descent = 0;
      // Only runs that overlap the highlight count, so larger text elsewhere on the line does not
      // stretch it. The absolute value accepts a descent of either sign.
      for (const LineItem& item : line.items) {
        if (item.run == Cluster::kNone) continue;
        const auto [s, e] = layout.item_bytes(item);
        if (!(s < end && h.start < e)) continue;
        const engine::RunMetrics& m = layout.runs()[item.run].metrics;
        ascent = std::max(ascent, m.ascent);
        descent = std::max(descent, std::abs(m.descent));
      }
      // Baseline 40, ascent 18, descent 5 and scale 2 give 20 to 47. With no overlapping run the
      // rectangle from the layout stays.
      if (ascent > 0 || descent > 0) {
        top = std::round(line.baseline + origin[1] - ascent - scale);
        bottom = std::round(line.baseline + origin[1] + descent + scale);
      }
      const float x = float(r.x0) + origin[0] - pad, w = float(r.x1 - r.x0) + 2 * pad;
      const float height = std::max(bottom - top, 0.0f);
      if (previous && previous->first == li) {
        PaintedDeco& p = out[previous->second];
        // Padded neighbours overlap by twice the padding. Boxes 10 to 30 and 30 to 50 with padding
        // 3 become 7 to 33 and 27 to 53; 33 - 27 - 6 is 0, so they merge into 7 to 53.
        if (std::abs(p.x + p.w - x - 2 * pad) < 1) {
          p.w = x + w - p.x;
          if (height > p.h) {
            p.y = top;
            p.h = height;
          }
          continue;
        }
      }
      PaintedDeco d;
      d.ring = ring ? 1 : 0;
      if (ring) {
        d.ring_color = h.ring->first;
        d.ring_width = h.ring->second * scale;
      }
      d.x = x;
      d.y = top;
      d.w = w;
      d.h = height;
      d.color = h.fill;
      d.radius = 4 * scale;
      // The last byte of the whole highlight, also for its pieces on earlier lines. It cannot
      // wrap, as end is above start.
      d.last_byte = static_cast<std::uint32_t>(end - 1);
      previous = {li, out.size()};
      out.push_back(d);
    }
  }
}

void backgrounds_and_underlines(const engine::Layout& layout, std::span<const span::Span> spans,
                                std::span<const RingRange> rings, float scale,
                                std::array<float, 2> origin, std::vector<PaintedDeco>& out) {
  if (std::none_of(spans.begin(), spans.end(),
                   [](const span::Span& s) { return s.background || s.underline; })) {
    return;
  }
  // Marks where this call's own entries begin, so a background never merges into one that was in
  // `out` before.
  const std::size_t first_appended = out.size();
  const float radius = 4 * scale;
  for (const Line& line : layout.lines()) {
    // The right edge of the line's last text, needed below to tell the closing underline from
    // inner ones.
    float content_end = -INFINITY;
    for (const LineItem& item : line.items) {
      if (item.run != Cluster::kNone)
        content_end = std::max(content_end, line.offset + item.x + item.advance);
    }
    for (const LineItem& item : line.items) {
      if (item.run == Cluster::kNone) continue;
      const engine::Run& run = layout.runs()[item.run];
      // Brushes are 1-based: 3 means spans[2], and 0 means no span.
      const std::uint16_t brush =
          run.style < layout.styles().size() ? layout.styles()[run.style].brush : 0;
      if (brush == 0 || brush > spans.size()) continue;
      const span::Span& s = spans[brush - 1];
      const float run_x = line.offset + item.x;
      const float baseline = line.baseline + origin[1];
      if (s.background) {
        const RingRange* ring = nullptr;
        // The loop does not stop at a match, so the last overlapping ring wins.
        for (const RingRange& r : rings) {
          if (r.width > 0 && r.start < s.end && s.start < r.end) ring = &r;
        }
        // The height follows the capitals, not the line: a cap height of 20 on baseline 40 gives
        // 13 to 51.
        const float j = run.metrics.cap_height > 0 ? run.metrics.cap_height : 0.7f * run.size;
        const float pad = s.background->second * scale;
        const float x = run_x + origin[0];
        const float left = std::round(x - pad), right = std::round(x + item.advance + pad);
        const float top = std::round(baseline - 1.35f * j),
                    bottom = std::round(baseline + 0.55f * j);
        const std::size_t run_end = layout.item_bytes(item).second;
        // The run or the span, whichever ends first, gives the last byte covered.
        const std::size_t last = std::min<std::size_t>(run_end, s.end);
        const auto last_byte = static_cast<std::uint32_t>(last == 0 ? 0 : last - 1);
        const color::Color ring_color = ring ? ring->color : color::Color{};
        const float ring_width = ring ? ring->width * scale : 0;
        PaintedDeco* p = out.size() > first_appended ? &out.back() : nullptr;
        // Joins a run to the piece just before it when fill, ring and radius match, the heights
        // overlap and the edges meet. With padding 4, runs 10 to 30 and 30 to 45 become 6 to 34
        // and 26 to 49, hence 6 to 49. The tolerance of 1.5 absorbs the rounding of both edges.
        if (p != nullptr && p->color == s.background->first && p->ring == (ring ? 1u : 0u) &&
            (!ring || (p->ring_color == ring_color && p->ring_width == ring_width)) &&
            std::abs(p->radius - radius) < 0.001f && bottom > p->y && p->y + p->h > top &&
            std::abs(p->x + p->w - left - 2 * pad) < 1.5f) {
          // The wider piece sets the height, so this has to be compared before the width grows.
          if (right - left > p->w) {
            p->y = top;
            p->h = bottom - top;
          }
          p->w = right - p->x;
          p->last_byte = std::max(p->last_byte, last_byte);
        } else {
          PaintedDeco d;
          d.ring = ring ? 1 : 0;
          d.ring_color = ring_color;
          d.ring_width = ring_width;
          d.x = left;
          d.y = top;
          d.w = right - left;
          d.h = bottom - top;
          d.color = s.background->first;
          d.radius = radius;
          d.last_byte = last_byte;
          out.push_back(d);
        }
      }
      if (s.underline && s.underline->a > 0) {
        const float r = run_x + item.advance;
        // Inner ends are rounded like the next run's start, so segments meet: 10.4 to 30.6 and
        // 30.6 to 50.2 give 10 to 31 and 31 to 51. The last end is rounded up to cover the text
        // fully; the small subtraction keeps 30.0005 from becoming 31.
        const float r2 = r >= content_end - 0.01f ? std::ceil(r - 0.001f) : std::round(r);
        PaintedDeco d;
        d.x = std::round(std::round(run_x) + origin[0]);
        d.y = std::round(baseline + 2 * scale);
        d.w = std::round(r2 + origin[0]) - d.x;
        d.h = std::max(scale, 1.0f);
        d.color = *s.underline;
        out.push_back(d);
      }
    }
  }
}

}  // namespace quarl::text::decorations
