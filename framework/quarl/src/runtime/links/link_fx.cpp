/*
 * Picks a look for each link that is pressed, hovered or focused and turns those looks into paint.
 * link_states reads the input state, link_fx chooses one look per affected link and stores its
 * range as drawn maps it into the shown text, and decos and glyph_color then work from those
 * stored entries. decos has to run over a list that already holds the text's own decorations,
 * because it restyles the ones that match a link and appends only what is missing.
 */
#include "runtime/links/link_fx.h"

#include <algorithm>
#include <cmath>

#include "el/text_spec.h"
#include "quarl_base/numeric.h"
#include "runtime/links/boxes.h"
#include "runtime/links/links.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/engine/layout.h"

namespace quarl::runtime::links {

namespace {

// Slack in device pixels when a link's box is compared with decorations already in the list, since
// both may have been rounded.
constexpr float kTolerance = 1.5f;
// Bytes the ellipsis takes up in the shown text.
constexpr std::uint32_t kEllipsis = 3;

using text::decorations::PaintedDeco;

// The text colour at shown position `at`: the first span holding it that sets one, else the
// text's own.
color::Color colour_at(const el::text_spec::TextSpec& spec, std::uint32_t at) {
  // A span that holds the position but sets no colour is passed over, so a later overlapping span
  // can still supply one.
  for (const text::span::Span& span : spec.spans) {
    if (span.start <= at && at < span.end && span.color) return *span.color;
  }
  return spec.color;
}

// A positive radius tells boxes from underlines, which have radius 0. Horizontally the decoration
// must lie within the box, give or take the tolerance; vertically any overlap is enough, so the
// two heights may differ.
bool inside(const PaintedDeco& d, float left, float width, float top, float bottom) {
  return d.radius > 0 && left - kTolerance <= d.x && d.x + d.w <= left + width + kTolerance &&
         d.y < bottom && top < d.y + d.h;
}

}  // namespace

LinkStates link_states(const WindowState& rt, std::uint32_t i) {
  const types::Node& node = rt.layout.nodes.at(i);
  LinkStates out;
  if (!node.text || (**node.text).links.empty()) return out;
  if (rt.input.pointer && rt.input.hovered && rt.input.hovered->key == node.path) {
    if (const auto k =
            link_at(rt.layout, rt.paint, i, (*rt.input.pointer)[0], (*rt.input.pointer)[1]))
      out.hovered = static_cast<std::uint32_t>(*k);
  }
  // The press counts only while the pointer is on the very link it began on. Sliding to another
  // link of the same text clears the pressed state, and sliding back restores it while the press
  // is still armed.
  if (out.hovered && rt.input.pressed && rt.input.pressed->key == node.path &&
      rt.input.pressed_link && rt.input.pressed_link->first == node.path &&
      rt.input.press_flags.over && rt.input.pressed_link->second == *out.hovered)
    out.pressed = out.hovered;
  // The bound check drops a focused index that the current text, perhaps with fewer links, no
  // longer has.
  if (rt.input.focused_link && rt.input.focus_ring && rt.input.focus &&
      *rt.input.focus == node.path && *rt.input.focused_link < (**node.text).links.size())
    out.focused = static_cast<std::uint32_t>(*rt.input.focused_link);
  return out;
}

// With 20 bytes of text and a cut of [5, 15), 20 - 10 + 3 gives 13. A cut that ends past the text
// keeps only the start and the ellipsis, so [5, 25) gives 8; one that starts at or after the end
// changes nothing.
std::uint32_t layout_len(const types::Node& node, std::string_view text) {
  const auto len = static_cast<std::uint32_t>(text.size());
  if (!node.elision || node.elision->start >= len) return len;
  const auto& [s, e] = *node.elision;
  if (e > len) return s + kEllipsis;
  return len - (e - s) + kEllipsis;
}

// With a cut of [5, 15), the link [2, 10) becomes [2, 5), [8, 18) becomes [8, 11) and [16, 20)
// becomes [9, 13). A link that ends at or before the cut is returned unchanged.
std::pair<std::uint32_t, std::uint32_t> drawn(const types::Node& node, std::uint32_t start,
                                              std::uint32_t end) {
  if (!node.elision || node.elision->start >= end) return {start, end};
  const auto& [s, e] = *node.elision;
  std::uint32_t a = start;
  if (start >= e) {
    a = s + (start - e) + kEllipsis;
  } else if (start >= s) {
    a = s + kEllipsis;
  }
  const std::uint32_t b = end > e ? s + (end - e) + kEllipsis : s;
  // A link wholly inside the cut would come out reversed: [7, 12) in a cut of [5, 15) gives a = 8
  // and b = 5. The maximum makes it the empty range [8, 8).
  return {a, std::max(a, b)};
}

LinkFx link_fx(const WindowState& rt, std::uint32_t i) {
  LinkFx fx;
  const types::Node& node = rt.layout.nodes.at(i);
  if (!node.text) return fx;
  const el::text_spec::TextSpec& spec = **node.text;
  if (spec.links.empty()) return fx;
  const LinkStates states = link_states(rt, i);
  for (std::uint32_t k = 0; k < spec.links.size(); ++k) {
    const text::span::Link& link = spec.links[k];
    text::span::LinkPaint paint;
    // The order decides which look wins when a link has several states: pressed, then hovered,
    // then focused. Looks are not blended, and a link in none of these states gets no entry.
    if (states.pressed == k) {
      paint = link.press_paint.value_or(link.hover_paint);
    } else if (states.hovered == k) {
      paint = link.hover_paint;
    } else if (states.focused == k) {
      paint = link.focus_paint.value_or(link.hover_paint);
      if (paint.empty()) paint.underline = colour_at(spec, link.start);
    } else {
      continue;
    }
    LinkFx::Entry entry;
    std::tie(entry.start, entry.end) = drawn(node, link.start, link.end);
    entry.paint = paint;
    // Both ranges are still source positions here, so they compare directly. The first overlapping
    // span with a background lends its padding, which lets decos recognise that background's box
    // as the link's own; otherwise the entry keeps its default.
    for (const text::span::Span& span : spec.spans) {
      if (span.start < link.end && link.start < span.end && span.background) {
        entry.padding = span.background->second;
        break;
      }
    }
    fx.entries.push_back(entry);
  }
  return fx;
}

void LinkFx::decos(const text::engine::Layout& layout, std::uint32_t shown_len,
                   std::array<float, 2> origin, std::vector<PaintedDeco>& out, float scale) const {
  const auto& lines = layout.lines();
  const auto& [ox, oy] = origin;
  for (const Entry& entry : entries) {
    const std::uint32_t a = std::min(entry.start, shown_len), b = std::min(entry.end, shown_len);
    // Last byte the link covers, stored on added decorations; an empty range gives 0 instead of
    // wrapping below zero.
    const std::uint32_t last = b > a ? b - 1 : 0;
    const text::span::LinkPaint& paint = entry.paint;
    for (const auto& [r, line] : boxes(layout, shown_len, a, b)) {
      const auto x0 = static_cast<float>(r.x0), x1 = static_cast<float>(r.x1);
      const text::engine::Line* on = line < lines.size() ? &lines[line] : nullptr;
      if (paint.fill || paint.border) {
        float top = round_half_away(static_cast<float>(r.y0) + oy);
        float bottom = round_half_away(static_cast<float>(r.y1) + oy);
        // The box is fitted to the runs the link touches on this line, plus one point above and
        // below, not to the full line height. At scale 2, with baseline 20, ascent 12, descent 4
        // and oy 0, it spans 6 to 26. Without usable metrics the rounded text box stands.
        if (on) {
          float ascent = 0, descent = 0;
          for (const text::engine::LineItem& item : on->items) {
            if (item.run == text::engine::Cluster::kNone) continue;
            const auto [ib, ie] = layout.item_bytes(item);
            if (ie <= a || ib >= b) continue;
            const text::engine::RunMetrics& m = layout.runs()[item.run].metrics;
            ascent = std::max(ascent, m.ascent);
            descent = std::max(descent, m.descent);
          }
          if (ascent > 0 || descent > 0) {
            top = round_half_away(on->baseline + oy - ascent - scale);
            bottom = round_half_away(on->baseline + oy + descent + scale);
          }
        }
        // Padding is in points, so it is scaled to pixels: x from 10 to 50 with padding 2 at scale
        // 2 gives left 6 and width 48 when ox is 0.
        const float left = ox + x0 - entry.padding * scale;
        const float width = (x1 - x0) + 2 * entry.padding * scale;
        bool covered = false;
        // When merging, pieces inside the box count together as the link's box if one of them has
        // a ring and they reach both its edges. Each piece is then restyled although none need
        // span the full width.
        if (entry.merge) {
          bool ringed = false, at_left = false, at_right = false;
          for (const PaintedDeco& d : out) {
            if (!inside(d, left, width, top, bottom)) continue;
            ringed = ringed || d.ring != 0;
            at_left = at_left || std::fabs(d.x - left) <= kTolerance;
            at_right = at_right || std::fabs(d.x + d.w - (left + width)) <= kTolerance;
          }
          covered = ringed && at_left && at_right;
        }
        bool restyled = false;
        for (PaintedDeco& d : out) {
          if (!inside(d, left, width, top, bottom)) continue;
          // Unless the pieces count together, only a decoration with the link's own left edge and
          // width is restyled; a smaller background inside the link keeps its look.
          if (!covered &&
              !(std::fabs(d.x - left) <= kTolerance && std::fabs(d.w - width) <= kTolerance))
            continue;
          if (paint.fill) d.color = *paint.fill;
          if (paint.border) {
            d.ring = 1;
            d.ring_color = paint.border->first;
            d.ring_width = paint.border->second * scale;
          }
          restyled = true;
        }
        if (!restyled) {
          PaintedDeco d;
          if (paint.border) {
            d.ring = 1;
            d.ring_color = paint.border->first;
            d.ring_width = paint.border->second * scale;
          }
          d.x = left;
          d.y = top;
          d.w = width;
          d.h = bottom - top;
          // A look with a border but no fill still needs a box to carry the ring, so its fill is
          // fully transparent.
          d.color = paint.fill.value_or(color::Color{0, 0, 0, 0});
          d.radius = 4 * scale;
          d.last_byte = last;
          out.push_back(d);
        }
      }
      if (paint.underline && on) {
        const float y = round_half_away(on->baseline + oy + 2 * scale);
        // Rounding x0 before adding ox differs from rounding the sum: 10.4 with ox 0.4 gives 10
        // here, not 11.
        const float x = round_half_away(round_half_away(x0) + ox);
        float content = -0.01f;
        bool runs = false;
        for (const text::engine::LineItem& item : on->items) {
          if (item.run == text::engine::Cluster::kNone) continue;
          const float end = on->offset + item.x + item.advance;
          content = runs ? std::max(content, end) : end;
          runs = true;
        }
        if (runs) content -= 0.01f;
        // A link that reaches the end of the line's runs has its underline rounded up to cover the
        // last partial pixel, while one ending earlier rounds to nearest. With x1 at 80.3 that is
        // 81 against 80. The 0.001 keeps float noise just above a whole pixel from adding another.
        const float end_x = x1 >= content ? std::ceil(x1 - 0.001f) : round_half_away(x1);
        const float w = round_half_away(end_x + ox) - x;
        bool recoloured = false;
        // An underline already at this place is recoloured and keeps its thickness; adding a
        // second would draw over it.
        for (PaintedDeco& d : out) {
          if (d.radius == 0 && std::fabs(d.x - x) <= kTolerance &&
              std::fabs(d.w - w) <= kTolerance && std::fabs(d.y - y) <= kTolerance) {
            d.color = *paint.underline;
            recoloured = true;
          }
        }
        if (!recoloured) {
          PaintedDeco d;
          d.x = x;
          d.y = y;
          d.w = w;
          // Never thinner than one device pixel, even at scales below 1.
          d.h = std::max(scale, 1.0f);
          d.color = *paint.underline;
          d.last_byte = last;
          out.push_back(d);
        }
      }
    }
  }
}

// Entries follow link order, and one whose look sets no colour is skipped, so where links overlap
// a later one may still colour the glyph.
std::optional<color::Color> LinkFx::glyph_color(std::uint32_t at) const {
  for (const Entry& entry : entries) {
    if (entry.start <= at && at < entry.end && entry.paint.color) return entry.paint.color;
  }
  return std::nullopt;
}

}  // namespace quarl::runtime::links
