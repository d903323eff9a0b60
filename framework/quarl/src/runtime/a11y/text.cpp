/*
 * Turns a laid-out text into lines of characters with byte lengths, positions and widths, and
 * converts between byte offsets and line and character pairs. Shaped clusters are first split into
 * graphemes in device pixels, then each line gathers its graphemes, measured from the line's start
 * and divided by the scale. Bytes that no grapheme covers are added to a neighbouring character,
 * since both conversions work by summing the byte lengths. The box placement is worked out
 * separately and handed in as the origin, so it must be in the same unscaled units.
 */
#include "runtime/a11y/text.h"

#include <algorithm>

#include "text/engine/layout.h"
#include "text/platform/icu.h"

namespace quarl::runtime::a11y_text {

namespace {

using text::engine::Cluster;
using text::engine::Layout;

// Lengths are kept in one byte, so anything longer is held at 255 instead of wrapping round.
std::uint8_t cap(std::size_t n) { return static_cast<std::uint8_t>(std::min<std::size_t>(n, 255)); }

// One grapheme of a shaped cluster, with where it is drawn (device pixels, line coordinates).
struct Piece {
  std::size_t start, end;
  float x, advance;
};

// The graphemes of a line item, in the order of their bytes; a cluster covering several shares its
// advance equally. A right-to-left item draws its first bytes rightmost.
void item_pieces(const Layout& layout, const text::engine::LineItem& item,
                 const std::vector<std::size_t>& graphemes, float item_x, std::vector<Piece>& out) {
  const auto& clusters = layout.clusters();
  const bool rtl = layout.runs()[item.run].level & 1;
  float logical = 0;  // advance of the item's clusters before this one in byte order
  for (std::size_t k = item.cluster_begin; k < item.cluster_end && k < clusters.size(); ++k) {
    const Cluster& c = clusters[k];
    // `logical` grows in byte order. A right-to-left item is therefore measured back from its
    // right edge, a left-to-right one forward from its left.
    const float x = rtl ? item_x + item.advance - logical - c.advance : item_x + logical;
    logical += c.advance;
    auto first = std::upper_bound(graphemes.begin(), graphemes.end(), c.start);
    auto last = std::lower_bound(first, graphemes.end(), c.end);
    // Only boundaries strictly inside the cluster are counted. For bytes 10 to 16 with boundaries
    // at 10, 12, 14 and 16, two lie inside, giving three graphemes; an advance of 9 gives each a
    // share of 3.
    const std::size_t count = static_cast<std::size_t>(last - first) + 1;
    const float share = c.advance / static_cast<float>(count);
    std::size_t from = c.start;
    for (std::size_t g = 0; g < count; ++g) {
      const std::size_t to = g + 1 < count ? *(first + static_cast<std::ptrdiff_t>(g)) : c.end;
      // In a right-to-left cluster the first grapheme takes the rightmost share: with three shares
      // of 3 they start at 6, 3 and 0 from the cluster's left edge.
      const float at = rtl ? x + c.advance - share * static_cast<float>(g + 1)
                           : x + share * static_cast<float>(g);
      out.push_back({from, to, at, share});
      from = to;
    }
  }
}

}  // namespace

std::vector<Line> lines(const Layout& layout, std::string_view text, std::array<float, 2> origin,
                        float scale) {
  std::vector<Line> out;
  // A zero, negative or NaN scale becomes 1, which keeps the divisions below valid.
  if (!(scale > 0)) scale = 1;
  const std::vector<std::size_t> graphemes = text::platform::icu::grapheme_boundaries(text);
  const std::vector<std::size_t> words = text::platform::icu::word_boundaries(text);
  std::vector<Piece> pieces;
  for (const auto& l : layout.lines()) {
    // The layout may reach past the given text; lines from there on are left out.
    if (l.end > text.size()) break;
    Line line;
    line.start = l.start;
    line.end = l.end;
    const float start_x = l.offset + l.start_offset;
    float pen_end = start_x;
    pieces.clear();
    for (const auto& item : l.items) {
      const float item_x = l.offset + item.x;
      // Measured before the skip below, so a hyphen added at a line break widens the line although
      // it has no bytes of its own to report.
      pen_end = std::max(pen_end, item_x + item.advance);
      if (item.hyphen || item.run == Cluster::kNone || item.run >= layout.runs().size()) continue;
      item_pieces(layout, item, graphemes, item_x, pieces);
    }
    std::optional<std::size_t> previous_end;
    for (const Piece& p : pieces) {
      if (p.end <= p.start || p.start < l.start || p.end > l.end) continue;
      if (previous_end && p.start < *previous_end) continue;
      // Bytes skipped between two pieces go to the character before them.
      if (previous_end && p.start > *previous_end) {
        line.char_lengths.back() = cap(line.char_lengths.back() + (p.start - *previous_end));
      }
      const std::size_t count = line.char_lengths.size();
      // A word starting at the line's first character is not listed, and an index past 255 would
      // not fit the byte it is stored in.
      if (count >= 1 && count <= 255 && std::binary_search(words.begin(), words.end(), p.start)) {
        line.word_starts.push_back(static_cast<std::uint8_t>(count));
      }
      line.char_lengths.push_back(cap(p.end - p.start));
      line.char_positions.push_back((p.x - start_x) / scale);
      line.char_widths.push_back(p.advance / scale);
      previous_end = p.end;
    }
    // A line without pieces, such as an empty one, still gets one character of no width that holds
    // its bytes.
    if (line.char_lengths.empty()) {
      line.char_lengths.push_back(cap(l.end - l.start));
      line.char_positions.push_back(0);
      line.char_widths.push_back(0);
    } else if (*previous_end < l.end) {
      // Bytes after the last piece, such as a line break, belong to the last character.
      line.char_lengths.back() = cap(line.char_lengths.back() + (l.end - *previous_end));
    }
    std::erase_if(line.word_starts, [&](std::uint8_t w) { return w >= line.char_lengths.size(); });
    line.origin = {origin[0] + start_x / scale, origin[1] + l.top / scale};
    line.size = {(pen_end - start_x) / scale, l.line_height / scale};
    out.push_back(std::move(line));
  }
  return out;
}

std::optional<std::size_t> byte_at(const std::vector<Line>& lines, std::size_t line,
                                   std::size_t character) {
  if (line >= lines.size()) return std::nullopt;
  const Line& l = lines[line];
  std::size_t at = l.start;
  // A character index past the end is held at the line's end. With start 10 and lengths 1, 3, 1,
  // character 2 gives byte 14 and character 9 gives 15.
  const std::size_t n = std::min(character, l.char_lengths.size());
  for (std::size_t i = 0; i < n; ++i) at += l.char_lengths[i];
  return at;
}

std::optional<std::pair<std::size_t, std::size_t>> position(const std::vector<Line>& lines,
                                                            std::size_t offset) {
  if (lines.empty()) return std::nullopt;
  std::size_t index = lines.size() - 1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // An offset equal to a line's end belongs to the next line; only at or past the end of the
    // text does it stay on the last one.
    if (lines[i].end > offset) {
      index = i;
      break;
    }
  }
  const Line& l = lines[index];
  std::size_t end = l.start;
  for (std::size_t c = 0; c < l.char_lengths.size(); ++c) {
    end += l.char_lengths[c];
    // An offset inside a character gives that character: with start 10 and lengths 1, 3, 1, byte
    // 12 is character 1.
    if (end > offset) return std::pair{index, c};
  }
  return std::pair{index, l.char_lengths.size()};
}

std::array<float, 2> origin(const Placement& p) {
  const float scale = p.scale > 0 ? p.scale : 1;
  float x = p.r.x + p.pad_left;
  const float y = p.r.y + p.pad_top;
  // Wrapped text keeps the padded left edge here. Unwrapped text is placed by its whole width: in
  // a box 100 wide at 0 with padding 10 on both sides, text 40 wide starts at 30 when centred and
  // at 50 when aligned to the end.
  if (!p.wrap) {
    const float text_width = p.layout_width / scale;
    const float right = p.r.x + p.r.w - p.pad_right;
    if (p.align == text::Align::Center) x += (right - x - text_width) / 2;
    if (p.align == text::Align::End) x = right - text_width;
  }
  return {x - p.scroll_x, y};
}

}  // namespace quarl::runtime::a11y_text
