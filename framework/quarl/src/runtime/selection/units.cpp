/*
 * Finds the span a selection snaps to and the box a node occupies on screen. The text part moves a
 * byte index to the start of its UTF-8 character, then searches outward for a line feed or a word
 * boundary; the node part runs this on a node's text and trims a word. The box part reads the last
 * paint records and falls back to layout when nothing was drawn. It changes no state.
 */
#include "runtime/selection/units.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "el/text_spec.h"
#include "runtime/state/inherit.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/turn.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/platform/icu.h"

namespace quarl::runtime::selectable {
namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t char_start(std::string_view t, std::size_t i) {
  while (i > 0 && continuation(t[i])) --i;
  return i;
}

}  // namespace

std::pair<std::size_t, std::size_t> unit_at(std::string_view t, std::size_t i, std::uint8_t unit) {
  i = std::min(i, t.size());
  // The end of the text is already a character boundary, and char_start would read past it.
  if (i < t.size()) i = char_start(t, i);
  if (unit == 0) return {i, i};
  if (t.empty()) return {0, 0};
  // The end position belongs to the last character, so a word or line asked for there is the last
  // one: in "ab\n", index 3 gives the line {0, 3}.
  if (i == t.size()) i = char_start(t, i - 1);
  if (unit == 2) {
    // At index 0, i - 1 would wrap round and search the whole text. A line includes its line feed:
    // in "ab\ncd", index 1 gives {0, 3} and index 4 gives {3, 5}.
    const std::size_t lf_before = i == 0 ? std::string_view::npos : t.rfind('\n', i - 1);
    const std::size_t start = lf_before == std::string_view::npos ? 0 : lf_before + 1;
    const std::size_t lf = t.find('\n', i);
    return {start, lf == std::string_view::npos ? t.size() : lf + 1};
  }
  // On a line break, the word before it (over a CR LF pair), unless the line is empty.
  if ((t[i] == '\n' || t[i] == '\r') && i > 0 && t[i - 1] != '\n') {
    // In "ab\r\ncd", index 3 steps to the CR at 2, then to "b" at 1, so the word is {0, 2}.
    i = char_start(t, i - 1);
    if (t[i] == '\r' && i > 0 && t[i - 1] != '\n') i = char_start(t, i - 1);
  }
  const std::vector<std::size_t> bounds = text::platform::icu::word_boundaries(t);
  for (std::size_t k = 1; k < bounds.size(); ++k) {
    if (bounds[k] > i) return {bounds[k - 1], bounds[k]};
  }
  return {t.size(), t.size()};
}

std::pair<std::uint32_t, std::uint32_t> unit_in(const Parts& p, std::uint32_t node, std::uint32_t i,
                                                std::uint8_t unit) {
  const auto [a, b] = unit_at(content_of(p, node), i, unit);
  const auto range = std::pair{static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)};
  const types::Node& n = p.nodes()[node];
  // Positions and lines keep uncopied spans; a word is trimmed.
  if (unit != 1 || !n.text || (*n.text)->ranges_a.empty()) return range;
  return trim_uncopied((*n.text)->ranges_a, range.first, range.second);
}

std::optional<quarl::Edges> shown_box(const WindowState& rt, std::uint32_t node) {
  const types::Node& n = rt.layout.nodes[node];
  const PaintRecord* drawn = rt.paint.paint_record(n.id);
  if (!drawn || !(drawn->drawn.w > 0 || drawn->drawn.h > 0))
    return quarl::Edges{n.rect.x, n.rect.y, n.rect.x + n.rect.w, n.rect.y + n.rect.h};
  const Rect& d = drawn->drawn;
  quarl::Edges box{d.x, d.y, d.x + d.w, d.y + d.h};
  // The inherited records are indexed by node, so with a different count they can't be matched to
  // this one and the box stays unclipped.
  if (rt.paint.inherited.size() != rt.layout.nodes.size()) return box;
  const quarl::Edges clip =
      turn::screen_clip_of(std::optional<std::size_t>(node), rt.paint.inherited, rt.paint.turns);
  const float k = rt.layout.scale > 0 ? rt.layout.scale : 1;
  // A clip edge that is not a number leaves the box's edge.
  const auto edge = [k](float c, float b, bool low) {
    // Clip edges are in scaled units: at scale 2, a left clip of 100 moves a left edge of 40 to
    // 50.
    const float at = c / k;
    if (std::isnan(at)) return b;
    return low ? std::max(b, at) : std::min(b, at);
  };
  box = {edge(clip.left, box.left, true), edge(clip.top, box.top, true),
         edge(clip.right, box.right, false), edge(clip.bottom, box.bottom, false)};
  // Written as negated comparisons so that a box edge that is not a number also gives none.
  if (!(box.left < box.right) || !(box.top < box.bottom)) return std::nullopt;
  return box;
}

}  // namespace quarl::runtime::selectable
