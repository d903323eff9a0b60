/*
 * Breaks laid-out text into lines with per-block indents, then re-breaks it so that paired pill
 * boxes stay on one line where they can. Each pass runs the breaker over the whole layout, records
 * every line's natural width, and looks for pills that are split or overflow. Fixes are kept as
 * width overrides keyed by paragraph and row, which the next pass applies. A separate function
 * estimates how much height a partly filled last line has yet to earn.
 */
#include "text/line_break.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

namespace quarl::text::line_break {

namespace {

float round_half_away(float v) { return std::round(v); }

struct Override {
  std::size_t paragraph, row;
  float width;
  friend bool operator==(const Override&, const Override&) = default;
};

struct Placed {
  std::uint64_t id;
  float x, width;  // x from the line's start (its alignment offset plus start inset)
};

std::vector<Placed> pill_boxes(const engine::Layout& layout, const engine::Line& line) {
  std::vector<Placed> out;
  for (const auto& item : line.items) {
    if (item.box == engine::Cluster::kNone) continue;
    const auto& box = layout.boxes()[item.box];
    if (is_pill_box(box.id)) out.push_back({box.id, item.x - line.start_offset, item.advance});
  }
  return out;
}

}  // namespace

void break_lines_with_blocks(engine::Layout& layout, std::span<const model::Block> blocks,
                             bool wrap, float font_size, float scale, float max_width) {
  const float quote = std::max(round_half_away(1.1f * font_size), 14.0f);
  const float list_step = std::max(round_half_away(1.45f * font_size), 18.0f);
  const float code = round_half_away(std::max(round_half_away(0.75f * font_size), 10.0f) * scale);
  std::size_t pills = 0;
  for (const auto& box : layout.boxes()) pills += is_pill_box(box.id) ? 1 : 0;
  // Each pass can only act on what the previous one laid out, so the pass count grows with the
  // boxes: 2 give 3 passes, 4 give 5. With wrapping off or fewer than two boxes, one pass is
  // enough.
  const std::size_t limit = (pills < 2 || !wrap) ? 1 : (pills | 1);
  const float unbounded = std::numeric_limits<float>::max();
  const float max = wrap ? max_width : unbounded;

  std::vector<Override> overrides;
  for (std::size_t pass = 0; pass < limit; ++pass) {
    engine::Layout::Breaker breaker(layout);
    std::vector<Override> recorded;  // (k, r, W) per line
    std::size_t k = 0, r = 0;
    while (true) {
      float indent = 0, inset = 0;
      if (k < blocks.size()) {
        const auto& b = blocks[k];
        if (b.kind == 1 || b.kind == 2) {
          // Levels above 3 indent like level 3. At font size 16 the step is 23, so level 1 at
          // scale 2 gives 2 * 23 * 2 = 92.
          indent = round_half_away((std::min<int>(b.level, 3) + 1) * list_step * scale);
        } else if (b.kind == 3) {
          indent = round_half_away(quote * scale);
        } else if (b.kind == 4) {
          indent = inset = code;
        }
      }
      const float w = wrap ? std::max(max_width - indent - inset, 1.0f) : unbounded;
      float used = w;
      // Searched from the newest, so a later override for the same row wins over an earlier one.
      for (auto it = overrides.rbegin(); it != overrides.rend(); ++it) {
        if (it->paragraph == k && it->row == r) {
          used = it->width;
          break;
        }
      }
      auto reason = breaker.next(used, indent);
      if (!reason) break;
      // Stores the natural width w, not the override, so the overflow test below measures against
      // the real limit.
      recorded.push_back({k, r, w});
      // Only an explicit break moves to the next block, so blocks must match the paragraphs in
      // order; paragraphs past the end get no indent.
      if (*reason == engine::BreakReason::Explicit) {
        ++k;
        r = 0;
      } else {
        ++r;
      }
    }
    breaker.finish();
    auto& lines = layout.lines();
    for (std::size_t i = 0; i < lines.size(); ++i)
      lines[i].align_width = std::max(max, lines[i].max_advance);
    if (pass + 1 >= limit) break;

    bool added = false;
    std::optional<std::size_t> skip_paragraph;
    for (std::size_t i = 0; i < lines.size() && i < recorded.size(); ++i) {
      // An override shifts the later rows of its paragraph, so their positions are stale until the
      // next pass.
      if (skip_paragraph && recorded[i].paragraph == *skip_paragraph) continue;
      skip_paragraph.reset();
      const auto placed = pill_boxes(layout, lines[i]);
      std::optional<float> width;
      for (std::size_t b = 0; b < placed.size() && !width; ++b) {
        // Leading boxes have even ids; the matching trailing box has the same id with the low bit
        // set.
        if (placed[b].id & 1) continue;
        const auto trailing = std::find_if(placed.begin(), placed.end(), [&](const Placed& p) {
          return p.id == (placed[b].id | 1);
        });
        const bool starts_line = placed[b].x < 0.5f;
        if (trailing != placed.end() && trailing->x + trailing->width <= recorded[i].width + 0.5f)
          continue;
        if (trailing != placed.end() || !starts_line) {
          // Walk back over touching pills to the chain's first leading box.
          std::size_t first = b;
          while (first >= 2 && (placed[first - 1].id & 1) && !(placed[first - 2].id & 1) &&
                 std::fabs(placed[first - 1].x + placed[first - 1].width - placed[first].x) <=
                     0.5f) {
            first -= 2;
          }
          // Ending the line halfway through the box pushes it to the next row while earlier
          // content still fits: x 200 and width 10 give 205. A chain already at the line start is
          // left alone, since moving it gains nothing.
          if (placed[first].x >= 0.5f) width = placed[first].x + placed[first].width / 2;
          continue;
        }
        // The pill starts this line and ends on the next: widen this line to hold its end.
        if (i + 1 < lines.size()) {
          for (const Placed& p : pill_boxes(layout, lines[i + 1])) {
            if (p.id == (placed[b].id | 1) && p.x < 0.5f)
              width = lines[i].advance + p.x + p.width + 1;
          }
        }
      }
      if (!width) continue;
      const Override o{recorded[i].paragraph, recorded[i].row, *width};
      // Refusing an exact repeat lets the loop stop once no new override turns up.
      if (std::find(overrides.begin(), overrides.end(), o) == overrides.end()) {
        overrides.push_back(o);
        added = true;
        skip_paragraph = recorded[i].paragraph;
      }
    }
    if (!added) break;
  }
}

}  // namespace quarl::text::line_break

namespace quarl::text::line_metrics {

float stream_height_lag(const engine::Layout& layout, float width, float scale) {
  const auto& lines = layout.lines();
  if (lines.empty()) return 0;
  const auto& last = lines.back();
  const float fill = std::clamp(last.advance / std::max(width, 1.0f), 0.0f, 1.0f);
  const float factor = lines.size() == 1 ? 0.52f : 0.82f;
  // With advance 150 of width 300, line height 40 and scale 2, a single line gives 0.5 * 20 * 0.52
  // = 5.2, rounded to 5.203125 in 1/64 steps. A full line gives 0.
  const float lag = (1 - fill) * (last.line_height / scale) * factor;
  return std::round(lag * 64) / 64;
}

}  // namespace quarl::text::line_metrics
