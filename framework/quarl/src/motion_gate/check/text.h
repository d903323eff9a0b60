// The gate's number and column texts: fixed decimals, and widths that count characters, as its
// findings and dumps line up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarl::motion_gate::check::text {

// `value` with exactly `decimals` digits after the point, right-aligned to `width` characters.
std::string fixed(double value, int decimals, std::size_t width = 0);
// `text` padded with spaces to `width` characters (code points, whatever their display width);
// longer texts are kept whole.
std::string left(std::string_view text, std::size_t width);
std::string right(std::string_view text, std::size_t width);
// The pieces between each `separator`; an empty text is one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator);

}  // namespace quarl::motion_gate::check::text
