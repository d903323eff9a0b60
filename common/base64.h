// Standard base64 (RFC 4648 alphabet, "=" padding), for the server and the harness alike.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oculet::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);

// None when the text holds a character outside the alphabet. Whitespace is skipped, the first "="
// ends the text, and leftover bits are dropped.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

// How many bytes `text` stands for when it is exactly what encode gives for them (alphabet only,
// padded to a multiple of four, no bits left over); none for any other text.
std::optional<std::size_t> canonical_size(std::string_view text);

}  // namespace oculet::base64
