/*
 * Finds the byte ranges of a text that need the emoji family or the symbol font. ASCII text
 * returns at once; otherwise the text is walked by grapheme cluster. A cluster shown as emoji is
 * taken whole, and any other is searched code point by code point for mathematical letters. Routes
 * come out in text order without overlap, touching ones of one kind are merged, and bytes in no
 * route have no entry.
 */
#include "text/fallback.h"

#include <algorithm>
#include <cstddef>

#include "common/text.h"
#include "text/platform/icu.h"

namespace quarl::text::fallback {

bool ascii(std::string_view text) {
  const std::size_t steps = oculet::text::ascii_steps_within(text, 0, 0, 0x80);
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(steps), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_math_letter(char32_t c) {
  if (c >= 0x1D400 && c <= 0x1D7FF) return true;
  static constexpr char32_t kRanges[][2] = {
      {0x2102, 0x2102}, {0x210A, 0x2113}, {0x2115, 0x2115}, {0x2119, 0x211D}, {0x2124, 0x2124},
      {0x2128, 0x2128}, {0x212C, 0x212D}, {0x212F, 0x2131}, {0x2133, 0x2134}, {0x2145, 0x2149}};
  for (const auto& r : kRanges) {
    if (c >= r[0] && c <= r[1]) return true;
  }
  return false;
}

// Shown as emoji: with U+FE0F; else, unless U+FE0E asks for text, a character shown as emoji by
// default, a modifier sequence, a ZWJ sequence of pictographs or a flag pair.
bool emoji_cluster(std::string_view cluster) {
  if (cluster.find("\xEF\xB8\x8F") != std::string_view::npos) return true;   // U+FE0F
  if (cluster.find("\xEF\xB8\x8E") != std::string_view::npos) return false;  // U+FE0E
  std::string_view rest = cluster;
  const char32_t c = oculet::text::next_char(rest);
  if (c < 0xA9) return false;  // below the first pictograph: only keycaps, which need U+FE0F
  const auto first = platform::icu::emoji_props(c);
  if (first.presentation) return true;
  // A lone character without default emoji presentation, such as U+00A9, stays text.
  if (rest.empty()) return false;
  const auto second = platform::icu::emoji_props(oculet::text::next_char(rest));
  if (first.modifier_base && second.modifier) return true;
  if (first.regional && second.regional) return true;
  // U+2764 U+200D U+1F525 ends here: the heart is text by default, but the joiner makes the
  // cluster an emoji.
  return first.pictographic && cluster.find("\xE2\x80\x8D") != std::string_view::npos;  // U+200D
}

std::vector<Route> routes(std::string_view text) {
  std::vector<Route> out;
  if (ascii(text)) return out;
  const auto bounds = platform::icu::grapheme_boundaries(text);
  for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
    const std::size_t start = bounds[b], end = bounds[b + 1];
    const std::string_view cluster = text.substr(start, end - start);
    if (emoji_cluster(cluster)) {
      if (!out.empty() && out.back().kind == RouteKind::Emoji && out.back().end == start) {
        out.back().end = end;
      } else {
        out.push_back({start, end, RouteKind::Emoji});
      }
      continue;
    }
    std::string_view rest = cluster;
    while (!rest.empty()) {
      // What is left of the cluster gives the offset: for a four-byte letter in a cluster at 10 to
      // 14, `at` is 10 before the read and `stop` 14 after it.
      const std::size_t at = end - rest.size();
      const char32_t c = oculet::text::next_char(rest);
      if (!is_math_letter(c)) continue;
      const std::size_t stop = end - rest.size();
      if (!out.empty() && out.back().kind == RouteKind::Symbol && out.back().end == at) {
        out.back().end = stop;
      } else {
        out.push_back({at, stop, RouteKind::Symbol});
      }
    }
  }
  return out;
}

}  // namespace quarl::text::fallback
