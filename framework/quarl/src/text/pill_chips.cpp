/*
 * Pills reach the layout as a leading and a trailing inline box around their text, and these
 * functions turn the boxes back into things to paint. pill_chips works line by line and adds one
 * rounded background per visible piece of a pill, plus an icon where the leading box lies.
 * bare_icons handles the pills that carry an image, which pill_chips skips. Both take horizontal
 * positions from the boxes and vertical extents from the glyph runs of the pill's text, and both
 * append to the caller's vectors.
 */
#include "text/pill_chips.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "text/line_break.h"

namespace quarl::text::pill_chips {

namespace {

struct Box {
  std::uint64_t id;
  float x, width;  // layout space: the line's offset included
};

std::vector<Box> boxes_on(const engine::Layout& layout, const engine::Line& line) {
  std::vector<Box> out;
  for (const auto& item : line.items) {
    if (item.box == engine::Cluster::kNone) continue;
    const auto id = layout.boxes()[item.box].id;
    if (line_break::is_pill_box(id)) out.push_back({id, line.offset + item.x, item.advance});
  }
  return out;
}

// The extent of the line's glyph runs over a byte range.
struct Ink {
  // The inverted infinite range makes found() false until a run is added.
  float x0 = std::numeric_limits<float>::infinity(), x1 = -std::numeric_limits<float>::infinity();
  float ascent = 0, descent = 0;
  bool found() const { return x0 <= x1; }
};

Ink ink_over(const engine::Layout& layout, const engine::Line& line, std::size_t start,
             std::size_t end) {
  Ink ink;
  for (const auto& item : line.items) {
    if (item.run == engine::Cluster::kNone) continue;
    const auto& run = layout.runs()[item.run];
    const auto [a, b] = layout.item_bytes(item);
    // Half-open ranges must overlap, so a run over bytes 4 to 9 does not count for a pill starting
    // at 9. A run that overlaps partly counts with its full width.
    if (!(a < end && start < b)) continue;
    ink.x0 = std::min(ink.x0, line.offset + item.x);
    ink.x1 = std::max(ink.x1, line.offset + item.x + item.advance);
    ink.ascent = std::max(ink.ascent, run.metrics.ascent);
    ink.descent = std::max(ink.descent, std::fabs(run.metrics.descent));
  }
  return ink;
}

std::uint32_t saturate(float v) {
  // The negated test also sends NaN to 0. The upper clamp matters because casting a float beyond
  // the integer's range is undefined.
  if (!(v > 0)) return 0;
  return v >= 4294967295.0f ? 4294967295u : static_cast<std::uint32_t>(v);
}

}  // namespace

void pill_chips(const engine::Layout& layout, std::span<const span::PillChip> pills, Origin origin,
                const color::Color& default_fill, std::vector<decorations::PaintedDeco>& decos,
                float font_size, float scale, std::vector<IconPlacement>& icons) {
  const float s = font_size, c = scale;
  // The minimums are in points and scaled afterwards. Font size 14 at scale 2 gives a margin of
  // 1.68 · 2 = 3.36 and a padding of 5.04 · 2 = 10.08.
  const float margin = std::max(0.12f * s, 1.5f) * c, padding = std::max(0.36f * s, 3.0f) * c;
  const float fallback_ascent = 0.95f * s * c, fallback_descent = 0.25f * s * c;
  // Rounded in points first and then in pixels: size 14 at scale 2 gives 13.3, 13 and then 26.
  const std::uint32_t icon_size =
      std::max<std::uint32_t>(saturate(std::round(std::round(0.95f * s) * c)), 1);
  const float max_radius = 5 * c;
  for (const auto& line : layout.lines()) {
    const auto placed = boxes_on(layout, line);
    // Pairs a pill's index with its leading box, or with nothing when the pill continues from an
    // earlier line.
    std::vector<std::pair<std::size_t, std::optional<Box>>> entries;
    for (const Box& b : placed) {
      if (!(b.id & 1)) entries.push_back({line_break::pill_index(b.id), b});
    }
    for (std::size_t p = 0; p < pills.size(); ++p) {
      // A pill that starts exactly at the line's start is not a continuation; its leading box
      // lists it.
      const bool continues = pills[p].start < line.start && line.start < pills[p].end;
      const bool listed =
          std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == p; });
      if (continues && !listed) entries.push_back({p, std::nullopt});
    }
    const float line_left = line.offset + line.start_offset;
    const float line_right = line_left + line.advance;
    for (const auto& [index, leading] : entries) {
      // The index comes from a box id, so it is checked against the current pills before use.
      if (index >= pills.size()) continue;
      const auto& pill = pills[index];
      if (pill.image) continue;
      std::optional<Box> trailing;
      for (const Box& b : placed) {
        if (b.id == line_break::pill_box_id(index, true)) trailing = b;
      }
      Ink ink = ink_over(layout, line, pill.start, pill.end);
      float left, right;
      bool icon_right = false;
      if (!leading) {
        // A continued pill without text on this line gets no background here.
        if (!ink.found()) continue;
        // The piece reaches the line's left edge, and the right edge too unless the pill ends
        // here. A trailing box counts as following the text if it starts within 1 of the text's
        // end; otherwise the text gets plain padding.
        left = std::min(ink.x0, line_left);
        right = !trailing                             ? line_right
                : std::fabs(trailing->x - ink.x1) < 1 ? trailing->x + trailing->width - margin
                                                      : ink.x1 + padding;
      } else if (ink.found()) {
        // A leading box that starts at the text's right end, as in right-to-left text, puts the
        // icon on the right.
        const bool before_text = std::fabs(leading->x - ink.x1) >= 1;
        // With the box directly before the text both values agree: box at 10, width 20, margin 3
        // and text from 30 give 13. The larger value keeps the background near the text when the
        // box lies further away.
        left = before_text ? std::max(ink.x0 - (leading->width - margin), leading->x + margin)
                           : ink.x0 - padding;
        if (trailing && std::fabs(trailing->x - ink.x1) < 1) {
          right = trailing->x + trailing->width - margin;
          icon_right = !before_text;
        } else if (before_text) {
          right = trailing ? ink.x1 + padding : line_right;
        } else {
          right = leading->x + leading->width - margin;
          icon_right = true;
        }
      } else {
        // Without text the background spans from box to box, or to the line's end if the trailing
        // box is not on this line.
        left = leading->x + margin;
        right = trailing ? trailing->x + trailing->width - margin : line_right;
      }
      // No text was found to measure, so both values come from the font size together.
      if (ink.ascent == 0) {
        ink.ascent = fallback_ascent;
        ink.descent = fallback_descent;
      }
      const float y = line.baseline + origin.y;
      // Top and bottom are rounded separately and the height is their difference, so both edges
      // fall on whole pixels. The extra c is one point of room above and below.
      const float top = std::round(y - ink.ascent - c), bottom = std::round(y + ink.descent + c);
      const float height = bottom - top;
      decorations::PaintedDeco deco;
      deco.x = std::round(left + origin.x);
      deco.y = top;
      deco.w = std::round(std::max(right - left, 0.0f));
      deco.h = height;
      deco.color = pill.fill.value_or(default_fill);
      deco.radius = std::min(height / 2, max_radius);
      decos.push_back(deco);
      // Continuation pieces have no leading box, so a wrapped pill shows its icon once.
      if (pill.icon && leading) {
        const float ix = icon_right ? deco.x + deco.w - padding - static_cast<float>(icon_size)
                                    : deco.x + padding;
        const float iy = (top + bottom - static_cast<float>(icon_size)) / 2;
        icons.push_back({pill.icon, std::round(ix), std::round(iy), icon_size, pill.icon_color});
      }
    }
  }
}

void bare_icons(const engine::Layout& layout, std::span<const span::PillChip> pills, Origin origin,
                std::vector<ImagePlacement>& placements, float scale) {
  // Skips the walk over the lines, which builds a vector for each one, when no pill has an image.
  if (std::none_of(pills.begin(), pills.end(), [](const auto& p) { return p.image.has_value(); }))
    return;
  for (const auto& line : layout.lines()) {
    for (const Box& b : boxes_on(layout, line)) {
      // Only the leading box places the image, or it would appear twice.
      if (b.id & 1) continue;
      const std::size_t index = line_break::pill_index(b.id);
      if (index >= pills.size() || !pills[index].image) continue;
      const auto& pill = pills[index];
      const float w = std::max(std::round(pill.image->size * scale), 1.0f);
      Ink ink = ink_over(layout, line, pill.start, pill.end);
      if (ink.ascent == 0) {
        ink.ascent = 0.95f * w;
        ink.descent = 0.25f * w;
      }
      const float y = line.baseline + origin.y;
      // Centres the image between ascent and descent. With baseline 100, ascent 20, descent 6 and
      // w = 16 the middle is 93 and the top 85.
      const float top = y + (ink.descent - ink.ascent) / 2 - w / 2;
      placements.push_back({index, std::round(b.x + origin.x), std::round(top), w});
    }
  }
}

}  // namespace quarl::text::pill_chips
