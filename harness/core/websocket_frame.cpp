#include "core/websocket_frame.h"

#include <array>

#include "core/random.h"

namespace Oculet {

namespace websocket = oculet::websocket;

std::optional<WebSocketFrame::Opcode> WebSocketFrame::opcode(std::uint8_t raw) {
  if (!websocket::known_opcode(raw)) return std::nullopt;
  return static_cast<Opcode>(raw);
}

std::vector<std::uint8_t> WebSocketFrame::encode(Opcode opcode,
                                                 std::span<const std::uint8_t> payload, bool masked,
                                                 bool fin) {
  std::optional<std::array<std::uint8_t, 4>> key;
  if (masked) secureRandom(key.emplace());
  const std::string frame = websocket::encode_frame(
      opcode, fin, std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()),
      key);
  return {frame.begin(), frame.end()};
}

std::expected<std::optional<WebSocketFrame::Decoded>, HarnessError> WebSocketFrame::decode(
    std::span<const std::uint8_t> input) {
  const std::string_view bytes(reinterpret_cast<const char*>(input.data()), input.size());
  const auto head = websocket::read_head(bytes);
  if (!head) return std::nullopt;
  // Only a 64-bit length can reach the limit.
  if (head->length >= sizeLimit) {
    return std::unexpected(HarnessError::invalid("WebSocket frame too large"));
  }
  if (bytes.size() < head->size || bytes.size() - head->size < head->length) return std::nullopt;
  std::string payload(bytes.substr(head->size, head->length));
  if (head->masked) websocket::apply_mask(payload.data(), payload.size(), head->mask);
  Decoded frame;
  frame.fin = head->fin;
  frame.opcode = head->opcode;
  frame.payload.assign(payload.begin(), payload.end());
  frame.length = static_cast<std::int64_t>(head->size + head->length);
  return frame;
}

}  // namespace Oculet
