/*
 * Finds the byte range that a click or drag selects around a position: the position itself, a word
 * or a line. Indices are first clamped to the text and moved to a character start, so the returned
 * ranges do not split a UTF-8 character.
 */
#include "runtime/selectable/units.h"

#include <algorithm>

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
  if (i < t.size()) i = char_start(t, i);
  if (unit == 0) return {i, i};
  if (t.empty()) return {0, 0};
  // The end of the text belongs to its last character's word or line.
  if (i == t.size()) i = char_start(t, i - 1);
  if (unit == 2) {
    // The line feed counts as part of its line: in "ab\ncd" index 2 gives {0, 3} and index 3 gives
    // {3, 5}.
    const std::size_t lf_before = i == 0 ? std::string_view::npos : t.rfind('\n', i - 1);
    const std::size_t start = lf_before == std::string_view::npos ? 0 : lf_before + 1;
    const std::size_t lf = t.find('\n', i);
    return {start, lf == std::string_view::npos ? t.size() : lf + 1};
  }
  // On a line break, the word before it (over a CR LF pair), unless the line is empty.
  if ((t[i] == '\n' || t[i] == '\r') && i > 0 && t[i - 1] != '\n') {
    i = char_start(t, i - 1);
    if (t[i] == '\r' && i > 0 && t[i - 1] != '\n') i = char_start(t, i - 1);
  }
  const std::vector<std::size_t> bounds = text::platform::icu::word_boundaries(t);
  for (std::size_t k = 1; k < bounds.size(); ++k) {
    if (bounds[k] > i) return {bounds[k - 1], bounds[k]};
  }
  return {t.size(), t.size()};
}

}  // namespace quarl::runtime::selectable
