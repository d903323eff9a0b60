/*
 * Flattens styled spans by cutting the text at every span start and end and merging, piece by
 * piece, the spans that cover it. Both overloads first check whether the input is already sorted
 * and disjoint; then they just drop empty spans, and the rvalue overload reuses the vector's
 * storage.
 */
#include "text/span.h"

#include <algorithm>

namespace quarl::text::span {

namespace {

void merge_into(Span& out, const Span& s) {
  if (s.weight) out.weight = s.weight;
  if (s.size) out.size = s.size;
  if (s.color) out.color = s.color;
  if (s.background) out.background = s.background;
  if (s.underline) out.underline = s.underline;
  out.code = out.code || s.code;
  out.italic = out.italic || s.italic;
}

bool same_attributes(const Span& a, const Span& b) {
  return a.weight == b.weight && a.size == b.size && a.color == b.color &&
         a.background == b.background && a.underline == b.underline && a.code == b.code &&
         a.italic == b.italic;
}

// Sorted and apart already: all but the last non-empty, each ending where the next starts or
// before.
bool apart(std::span<const Span> spans) {
  // Written as i + 1 < size so that an empty input does not wrap around.
  for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
    if (spans[i].start >= spans[i].end || spans[i].end > spans[i + 1].start) return false;
  }
  return true;
}

}  // namespace

std::vector<Span> flatten_spans(std::vector<Span>&& spans) {
  // A rich text's marks give them apart: its thousands of spans stay where they are.
  if (apart(spans)) {
    std::erase_if(spans, [](const Span& s) { return s.start >= s.end; });
    return std::move(spans);
  }
  return flatten_spans(std::span<const Span>(spans));
}

std::vector<Span> flatten_spans(std::span<const Span> spans) {
  std::vector<Span> out;
  if (apart(spans)) {
    for (const Span& s : spans) {
      if (s.start < s.end) out.push_back(s);
    }
    return out;
  }
  std::vector<std::uint32_t> bounds;
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (spans[i].start >= spans[i].end) continue;
    bounds.push_back(spans[i].start);
    bounds.push_back(spans[i].end);
    order.push_back(i);
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return spans[a].start < spans[b].start; });
  std::vector<std::size_t> active;  // input indices, ascending
  std::size_t next = 0;
  // Spans 0..5 with weight 400 and 3..8 with weight 700 give the bounds 0, 3, 5, 8. The pieces are
  // 0..3 at 400, then 3..5 and 5..8 at 700, which are joined into 3..8.
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    const std::uint32_t a = bounds[k], b = bounds[k + 1];
    std::erase_if(active, [&](std::size_t i) { return spans[i].end <= a; });
    while (next < order.size() && spans[order[next]].start <= a) {
      // `order` runs by start, but merging must follow input order for the later span to win, so
      // each index goes to its sorted place.
      active.insert(std::upper_bound(active.begin(), active.end(), order[next]), order[next]);
      ++next;
    }
    // No span covers this piece, so it leaves a gap in the output.
    if (active.empty()) continue;
    Span merged;
    for (std::size_t i : active) merge_into(merged, spans[i]);
    merged.start = a;
    merged.end = b;
    // Joins only pieces that touch; equal styles on both sides of a gap stay apart.
    if (!out.empty() && out.back().end == a && same_attributes(out.back(), merged)) {
      out.back().end = b;
    } else {
      out.push_back(merged);
    }
  }
  return out;
}

}  // namespace quarl::text::span
