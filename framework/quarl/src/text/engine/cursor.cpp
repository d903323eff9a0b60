/*
 * Turns byte positions into caret and selection geometry, and points back into carets, by reading
 * a finished layout without changing it. Lines must already be broken, and aligned where an offset
 * matters, because every x starts from the line's offset. A caret's byte is resolved to a text
 * cluster, the cluster to its line, and a walk of that line in visual order gives its edges. Hit
 * testing and selection make the same walk, so right-to-left runs are handled alike in all three.
 */
#include "text/engine/cursor.h"

#include <algorithm>

namespace quarl::text::engine {

float line_bottom(const Line& line) { return line.top + line.line_height; }
float glyph_top(const Line& line) { return line.baseline - line.ascent; }
float glyph_bottom(const Line& line) { return line.baseline + line.descent; }

// Glyphs can overflow a tight line box: with top 0, height 10, ascent 12 and descent 4 the
// baseline is 9, so the span is -3 to 13, not 0 to 10.
std::pair<float, float> caret_span(const Line& line) {
  return {std::min(line.top, glyph_top(line)), std::max(line_bottom(line), glyph_bottom(line))};
}

std::size_t line_of_cluster(const Layout& layout, std::size_t cluster) {
  const auto& lines = layout.lines();
  // Finds the first line ending past the cluster, by binary search. An index past the end gives
  // the last line, and a layout without lines gives 0, so callers check for that before indexing.
  auto it = std::partition_point(lines.begin(), lines.end(),
                                 [&](const Line& l) { return l.cluster_end <= cluster; });
  return it == lines.end() ? (lines.empty() ? 0 : lines.size() - 1)
                           : std::size_t(it - lines.begin());
}

std::size_t line_at(const Layout& layout, double y) {
  const auto& lines = layout.lines();
  if (lines.empty() || y < 0) return 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].top <= y && y < line_bottom(lines[i])) return i;
  }
  return lines.size() - 1;
}

std::optional<PlacedCluster> place(const Layout& layout, std::size_t cluster) {
  if (cluster >= layout.clusters().size() || layout.lines().empty()) return std::nullopt;
  const std::size_t line = line_of_cluster(layout, cluster);
  std::optional<PlacedCluster> found;
  each_placed(layout, line, [&](const PlacedCluster& p) {
    if (p.cluster == cluster) found = p;
  });
  return found;
}

namespace {

bool text_cluster(const Cluster& c) { return c.box == Cluster::kNone; }

// The text cluster holding byte `index` (its start at or before it), or none past the text.
std::optional<std::size_t> cluster_at(const Layout& layout, std::size_t index) {
  const auto& clusters = layout.clusters();
  // A box starts and ends at the same byte, so it never holds one; text clusters hold their start
  // but not their end.
  auto it = std::partition_point(clusters.begin(), clusters.end(),
                                 [&](const Cluster& c) { return c.end <= index; });
  for (; it != clusters.end(); ++it) {
    if (text_cluster(*it)) return std::size_t(it - clusters.begin());
    if (it->start > index) break;
  }
  return std::nullopt;
}

}  // namespace

std::array<std::optional<PlacedCluster>, 2> visual_clusters(const Layout& layout, Caret caret) {
  std::array<std::optional<PlacedCluster>, 2> out;
  if (caret.index > 0) {
    if (auto c = cluster_at(layout, caret.index - 1)) out[0] = place(layout, *c);
  }
  // For a cluster over bytes 4 to 7, a caret at 4 has it only after; at 5, bytes 4 and 5 both
  // resolve to it, and its start before the caret sends it to the branch below.
  if (auto c = cluster_at(layout, caret.index); c && layout.clusters()[*c].start >= caret.index) {
    out[1] = place(layout, *c);
  } else if (c && out[0] && out[0]->cluster == *c) {
    // Inside a cluster: it lies on both sides.
    out[1] = out[0];
  }
  return out;
}

Rect caret_rect(const Layout& layout, Caret caret, float width) {
  const auto& lines = layout.lines();
  if (lines.empty()) return {0, 0, width, 0};
  const auto [before, after] = visual_clusters(layout, caret);
  const bool up = caret.affinity == Affinity::Upstream;
  double x;
  std::size_t line;
  // Affinity matters at a soft wrap, where one index ends a line and starts the next: downstream
  // draws on the later line, upstream on the earlier one.
  if (after && (!up || !before)) {
    x = after->leading();
    line = after->line;
  } else if (before) {
    x = before->trailing();
    line = before->line;
  } else {
    // No text on either side, as in an empty text or one of boxes only.
    line = caret.index == 0 ? 0 : lines.size() - 1;
    x = lines[line].offset + lines[line].start_offset;
  }
  const auto [top, bottom] = caret_span(lines[line]);
  return {x, top, x + width, bottom};
}

Caret hit(const Layout& layout, double x, double y, BoxCaret box_caret) {
  const auto& lines = layout.lines();
  if (lines.empty()) return {};
  const Line& first = lines.front();
  if (y <= first.top && x <= first.offset + first.start_offset) return {};
  const Line& last = lines.back();
  std::size_t li;
  if (y >= line_bottom(last)) {
    if (x >= last.offset + last.start_offset + last.advance) return {last.end, Affinity::Upstream};
    li = y <= first.top ? 0 : lines.size() - 1;
  } else if (y <= first.top) {
    li = 0;
  } else {
    li = line_at(layout, y);
  }
  const Line& line = lines[li];
  // Downstream keeps the caret on this line; upstream at the same index could draw it at the end
  // of the line above.
  if (x <= line.offset + line.start_offset) return {line.start, Affinity::Downstream};
  if (box_caret != nullptr) {
    for (const LineItem& item : line.items) {
      if (item.box == Cluster::kNone) continue;
      // The item's x already includes the start inset, so only the alignment offset is added.
      const double bx = line.offset + item.x;
      if (bx <= x && x <= bx + item.advance) {
        if (auto caret = box_caret(layout.boxes()[item.box])) return *caret;
      }
    }
  }
  std::optional<Caret> found;
  each_placed(layout, li, [&](const PlacedCluster& p) {
    const Cluster& c = layout.clusters()[p.cluster];
    // The walk runs left to right, so the first text cluster whose right edge reaches x wins. A
    // point over an unclaimed box goes to the text after it.
    if (found || !text_cluster(c) || x > p.x + p.advance) return;
    const bool left_half = x < p.x + p.advance / 2;
    if (p.rtl) {
      found = left_half ? Caret{c.end, Affinity::Upstream} : Caret{c.start, Affinity::Downstream};
    } else {
      // With x 10 and advance 8, a point at 13 gives the start and one at 15 the end. A newline
      // always gives its start, or the caret would pass the line break.
      found = left_half || c.newline ? Caret{c.start, Affinity::Downstream}
                                     : Caret{c.end, Affinity::Upstream};
    }
  });
  if (found) return *found;
  if (line.reason == BreakReason::Explicit && line.start < line.end) {
    // Right of a hard-broken line's text the caret goes before the newline. Its last byte may be
    // inside a longer character: a three-byte separator ending at 10 is found through byte 9 and
    // gives 7.
    const auto c = cluster_at(layout, line.end - 1);
    return {c ? layout.clusters()[*c].start : line.end - 1, Affinity::Downstream};
  }
  return {line.end, Affinity::Upstream};
}

std::vector<std::pair<Rect, std::size_t>> selection(const Layout& layout, std::size_t start,
                                                    std::size_t end) {
  return selection_with(layout, start, end, nullptr);
}

std::vector<std::pair<Rect, std::size_t>> selection_with(const Layout& layout, std::size_t start,
                                                         std::size_t end, BoxByte box_byte) {
  std::vector<std::pair<Rect, std::size_t>> out;
  if (!(start < end)) return out;
  std::vector<std::pair<float, float>> spans;
  const auto& lines = layout.lines();
  // Lines follow the text: only those from the first ending past `start` can meet the range, and a
  // long text has many of them.
  const auto first = std::partition_point(lines.begin(), lines.end(),
                                          [&](const Line& l) { return l.end <= start; });
  for (auto li = std::size_t(first - lines.begin()); li < lines.size(); ++li) {
    const Line& line = lines[li];
    if (line.start >= end) break;
    if (!(start < line.end)) continue;
    const auto [y0, y1] = caret_span(line);
    float extra = 0;
    // Newline clusters have no advance, so a selected line break needs width of its own to show,
    // above all on an empty line.
    if (line.start < line.end && line.reason == BreakReason::Explicit && start <= line.end - 1 &&
        line.end - 1 < end) {
      if (auto c = cluster_at(layout, line.end - 1);
          c && layout.clusters()[*c].run != Cluster::kNone) {
        const RunMetrics& m = layout.runs()[layout.clusters()[*c].run].metrics;
        extra = (m.ascent + m.descent) / 4;
      }
    }
    spans.clear();
    each_placed(layout, li, [&](const PlacedCluster& p) {
      const Cluster& c = layout.clusters()[p.cluster];
      if (text_cluster(c)) {
        // The start byte alone decides: for a cluster over 4 to 7, the range 4 to 5 selects it
        // whole and 5 to 9 leaves it out.
        if (p.advance > 0 && start <= c.start && c.start < end)
          spans.emplace_back(p.x, p.x + p.advance);
        return;
      }
      if (box_byte == nullptr || !(p.advance > 0)) return;
      const auto at = box_byte(layout.boxes()[c.box]);
      if (at && start <= *at && *at < end) spans.emplace_back(p.x, p.x + p.advance);
    });
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<float, float>> merged;
    for (const auto& s : spans) {
      // Only the last span is compared, which needs the sort above. Spans 0–10 and 10.3–20 join;
      // 0–10 and 11–20 stay apart, as do the pieces of a range split by mixed directions.
      if (!merged.empty() && merged.back().second + 0.5f >= s.first) {
        merged.back().second = std::max(merged.back().second, s.second);
      } else {
        merged.push_back(s);
      }
    }
    if (extra > 0) {
      if (merged.empty()) {
        const float x = line.offset + line.start_offset + line.advance;
        merged.emplace_back(x, x + extra);
      } else {
        merged.back().second += extra;
      }
    }
    for (const auto& [x0, x1] : merged) {
      if (x0 < x1) out.push_back({{x0, y0, x1, y1}, li});
    }
  }
  return out;
}

}  // namespace quarl::text::engine
