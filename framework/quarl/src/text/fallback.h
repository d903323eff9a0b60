// Fallback routes: byte ranges that layout sets in the emoji family (clusters shown as emoji) or
// in the symbol font (mathematical letters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quarl::text::fallback {

enum class RouteKind : std::uint8_t { Symbol = 0, Emoji = 1 };

struct Route {
  std::size_t start = 0, end = 0;
  RouteKind kind = RouteKind::Symbol;
  friend bool operator==(const Route&, const Route&) = default;
};

std::vector<Route> routes(std::string_view text);

// Whether a grapheme cluster is shown as emoji.
bool emoji_cluster(std::string_view cluster);

// Whether every byte is below 0x80: such texts skip the fallback scans.
bool ascii(std::string_view text);

// Whether a code point is one of the mathematical letters routed to the symbol font.
bool is_math_letter(char32_t c);

}  // namespace quarl::text::fallback
