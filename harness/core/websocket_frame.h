// The harness's own WebSocket framing: unfragmented frames out (masked toward the hub), any frame
// in, and the handshake's accept value.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace Oculet {

struct WebSocketFrame {
  WebSocketFrame() = delete;

  enum class Opcode : std::uint8_t {
    continuation = 0,
    text = 1,
    binary = 2,
    close = 8,
    ping = 9,
    pong = 10,
  };
  static std::optional<Opcode> opcode(std::uint8_t raw);

  struct Decoded {
    bool fin = false;
    // As received, 0 to 15, known or not.
    std::uint8_t opcode = 0;
    std::vector<std::uint8_t> payload;
    // Bytes the whole frame took: header, masking key and payload.
    std::int64_t length = 0;
  };

  static constexpr std::size_t maxHeader = 14;
  // A 64-bit payload length of this or more is refused.
  static constexpr std::uint64_t sizeLimit = 67'108'864;
  static constexpr std::string_view acceptGUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

  // One frame with FIN set; masked with a fresh random key when `masked`.
  static std::vector<std::uint8_t> encode(Opcode opcode, std::span<const std::uint8_t> payload,
                                          bool masked);
  // The frame at the front of `input`: none while it is incomplete; invalid "WebSocket frame too
  // large" for a 64-bit length at or over the limit. Never consumes: the caller drops `length`.
  static std::expected<std::optional<Decoded>, HarnessError> decode(
      std::span<const std::uint8_t> input);
  // The Sec-WebSocket-Accept value expected for a Sec-WebSocket-Key.
  static std::string acceptKey(std::string_view key);
};

}  // namespace Oculet
