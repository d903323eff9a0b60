#include "core/websocket_frame.h"

#include <algorithm>
#include <array>

#include "core/base64.h"
#include "core/random.h"
#include "core/sha1.h"

namespace Oculet {

std::optional<WebSocketFrame::Opcode> WebSocketFrame::opcode(std::uint8_t raw) {
  switch (raw) {
    case 0:
    case 1:
    case 2:
    case 8:
    case 9:
    case 10:
      return static_cast<Opcode>(raw);
    default:
      return std::nullopt;
  }
}

std::vector<std::uint8_t> WebSocketFrame::encode(Opcode opcode,
                                                 std::span<const std::uint8_t> payload,
                                                 bool masked) {
  const std::uint64_t n = payload.size();
  const std::uint8_t maskBit = masked ? 0x80 : 0;
  std::vector<std::uint8_t> out;
  out.reserve(maxHeader + payload.size());
  out.push_back(0x80 | static_cast<std::uint8_t>(opcode));
  if (n <= 125) {
    out.push_back(maskBit | static_cast<std::uint8_t>(n));
  } else if (n <= 65535) {
    out.push_back(maskBit | 126);
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
  } else {
    out.push_back(maskBit | 127);
    for (int shift = 56; shift >= 0; shift -= 8)
      out.push_back(static_cast<std::uint8_t>(n >> shift));
  }
  if (!masked) {
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
  }
  std::array<std::uint8_t, 4> key;
  secureRandom(key);
  out.insert(out.end(), key.begin(), key.end());
  const std::size_t start = out.size();
  out.resize(start + payload.size());
  for (std::size_t i = 0; i < payload.size(); ++i) out[start + i] = payload[i] ^ key[i % 4];
  return out;
}

std::expected<std::optional<WebSocketFrame::Decoded>, HarnessError> WebSocketFrame::decode(
    std::span<const std::uint8_t> input) {
  const std::span<const std::uint8_t> window = input.first(std::min(input.size(), maxHeader));
  if (window.size() < 2) return std::nullopt;
  Decoded frame;
  frame.fin = (window[0] & 0x80) != 0;
  frame.opcode = window[0] & 0x0F;
  const bool isMasked = (window[1] & 0x80) != 0;
  const std::uint8_t indicator = window[1] & 0x7F;
  std::size_t offset = 2;
  std::uint64_t length = indicator;
  if (indicator == 126) {
    if (window.size() < 4) return std::nullopt;
    length = (std::uint64_t{window[2]} << 8) | window[3];
    offset = 4;
  } else if (indicator == 127) {
    if (window.size() < 10) return std::nullopt;
    length = 0;
    for (std::size_t i = 2; i < 10; ++i) length = (length << 8) | window[i];
    if (length >= sizeLimit) {
      return std::unexpected(HarnessError::invalid("WebSocket frame too large"));
    }
    offset = 10;
  }
  std::array<std::uint8_t, 4> key{};
  if (isMasked) {
    if (window.size() < offset + 4) return std::nullopt;
    std::copy_n(window.begin() + static_cast<std::ptrdiff_t>(offset), 4, key.begin());
    offset += 4;
  }
  if (input.size() - offset < length) return std::nullopt;
  const auto begin = input.begin() + static_cast<std::ptrdiff_t>(offset);
  frame.payload.assign(begin, begin + static_cast<std::ptrdiff_t>(length));
  if (isMasked) {
    for (std::size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] ^= key[i % 4];
  }
  frame.length = static_cast<std::int64_t>(offset + length);
  return frame;
}

std::string WebSocketFrame::acceptKey(std::string_view key) {
  std::string text(key);
  text += acceptGUID;
  const auto digest =
      sha1(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return base64(digest);
}

}  // namespace Oculet
