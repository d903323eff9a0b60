/*
 * Decides whether nodes of the previous frame can stand in for new ones, and undoes the borrowing
 * when a pass is abandoned. Inherited state and paths are compared to find out whether a node
 * still fits, clean spans answer lookups by new index, and restore_moved_nodes hands paths and
 * nodes back to the previous list.
 */
#include "runtime/memo_reuse.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "quarl_base/fatal.h"

namespace quarl::runtime::memo_reuse {

namespace {

bool same_color(const color::Color& a, const color::Color& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// "#" then an optional "+" and at least one decimal digit, the value fitting 64 bits.
bool index_segment_is(std::string_view segment, std::uint64_t index) {
  if (segment.empty() || segment.front() != '#') return false;
  std::string_view digits = segment.substr(1);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return false;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests value * 10 + d against the 64-bit maximum without computing it, so an overlong number
    // is rejected and cannot wrap round to a matching index.
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
    value = value * 10 + d;
  }
  return value == index;
}

}  // namespace

bool operator==(const InheritedFlatten& a, const InheritedFlatten& b) {
  if (a.names.has_value() != b.names.has_value()) return false;
  if (a.names && (a.names->first != b.names->first || a.names->second != b.names->second)) return false;
  if (a.foreground.has_value() != b.foreground.has_value()) return false;
  if (a.foreground && !same_color(*a.foreground, *b.foreground)) return false;
  // Comparing bits makes a scale of 0.0 differ from -0.0, and a NaN scale equal to itself.
  return a.spring_duration == b.spring_duration && a.spring_bounce == b.spring_bounce &&
         std::bit_cast<std::uint32_t>(a.scale) == std::bit_cast<std::uint32_t>(b.scale) &&
         a.row_state == b.row_state && a.parent_growth == b.parent_growth &&
         a.parent_flag_a == b.parent_flag_a && a.parent_flag_b == b.parent_flag_b;
}

bool path_matches(std::string_view previous, std::string_view parent, const std::optional<std::string_view>& key,
                  std::uint64_t index) {
  std::string_view segment = previous;
  if (!parent.empty()) {
    // The length test comes first so that reading the character after the parent stays in range.
    // Requiring a slash there keeps parent "a/b" from claiming "a/bc", while "a/b/#3" leaves the
    // segment "#3".
    if (previous.size() <= parent.size() || !previous.starts_with(parent) || previous[parent.size()] != '/') {
      return false;
    }
    segment = previous.substr(parent.size() + 1);
  }
  if (key) return segment == *key;
  return index_segment_is(segment, index);
}

// The last span starting at or before `i` is the only one tested, so spans must not overlap. For a
// span at 4 of length 3, index 6 gives 2 and is inside, while 7 gives 3 and is not.
bool is_in_clean_spans(const std::vector<CleanSpan>& spans, std::uint64_t i) {
  auto after = std::upper_bound(spans.begin(), spans.end(), i,
                                [](std::uint64_t v, const CleanSpan& s) { return v < s.new_start; });
  if (after == spans.begin()) return false;
  const CleanSpan& span = *(after - 1);
  return i - span.new_start < span.len;
}

void restore_moved_nodes(std::vector<types::Node>& now, std::vector<types::Node>& previous,
                         const std::vector<MovedSpan>& spans,
                         const std::vector<std::pair<std::uint32_t, std::uint32_t>>& moved_paths) {
  for (auto [j, k] : moved_paths) {
    if (j >= previous.size() || k >= now.size()) quarl::fatal("moved path outside the node lists");
    previous[j].path = std::move(now[k].path);
    // A moved-from string has an unspecified value, so it is emptied explicitly.
    now[k].path.clear();
  }
  for (const MovedSpan& span : spans) {
    if (!span.moved || span.len == 0) continue;
    // Subtracting from the size, after checking the start, avoids a start plus length that could
    // wrap past the check.
    if (span.new_start > now.size() || span.len > now.size() - span.new_start ||
        span.old_start > previous.size() || span.len > previous.size() - span.old_start) {
      quarl::fatal("moved span outside the node lists");
    }
    for (std::size_t k = 0; k < span.len; ++k) {
      types::Node& x = now[span.new_start + k];
      types::Node& y = previous[span.old_start + k];
      // The borrowed node takes over the values held in the previous list's slot before the swap,
      // so they stay in that list when it returns. Its text layout, extra data and run layout are
      // dropped and do not go back with it.
      x.parent = y.parent;
      x.rect = y.rect;
      x.layout_box = y.layout_box;
      x.slot_words = y.slot_words;
      x.state_a = y.state_a;
      x.state_b = y.state_b;
      x.text_layout.reset();
      x.extra.reset();
      x.clear_run_layout();
      std::swap(x, y);
    }
  }
}

}  // namespace quarl::runtime::memo_reuse
