// The harness's rules over the shared frame layer: frames out masked toward the hub with a fresh
// key (messages over the hub's frame limit in fragments), any frame in up to the size limit.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/websocket.h"
#include "core/error.h"

namespace Oculet {

struct WebSocketFrame {
  WebSocketFrame() = delete;

  using Opcode = oculet::websocket::Opcode;
  static std::optional<Opcode> opcode(std::uint8_t raw);

  struct Decoded {
    bool fin = false;
    // As received, 0 to 15, known or not.
    std::uint8_t opcode = 0;
    std::vector<std::uint8_t> payload;
    // Bytes the whole frame took: header, masking key and payload.
    std::int64_t length = 0;
  };

  static constexpr std::size_t maxHeader = oculet::websocket::kMaxHeadBytes;
  // A 64-bit payload length of this or more is refused.
  static constexpr std::uint64_t sizeLimit = 67'108'864;

  // The most the hub takes in one frame, and in one message.
  static constexpr std::size_t hubFrameLimit = std::size_t{16} << 20;
  static constexpr std::size_t hubMessageLimit = std::size_t{64} << 20;

  // One frame, with FIN set unless `fin` is false; masked with a fresh random key when `masked`.
  static std::vector<std::uint8_t> encode(Opcode opcode, std::span<const std::uint8_t> payload,
                                          bool masked, bool fin = true);
  // The frame at the front of `input`: none while it is incomplete; invalid "WebSocket frame too
  // large" for a 64-bit length at or over the limit. Never consumes: the caller drops `length`.
  static std::expected<std::optional<Decoded>, HarnessError> decode(
      std::span<const std::uint8_t> input);
};

}  // namespace Oculet
