// The WebSocket frame layer both ends share: frame heads read from bytes, frames written, masking,
// and the handshake's accept value. Pure functions over bytes, so each side keeps its own rules
// (roles, limits, fragments) on top and fuzzers drive them directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oculet::websocket {

enum class Opcode : std::uint8_t {
  continuation = 0x0,
  text = 0x1,
  binary = 0x2,
  close = 0x8,
  ping = 0x9,
  pong = 0xA,
};

// Continuation, text, binary, close, ping or pong.
bool known_opcode(std::uint8_t raw);

inline constexpr std::size_t kMaxHeadBytes = 14;
inline constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// The head of the frame at the front of some bytes, read as far as its payload length.
struct FrameHead {
  bool fin = false;
  std::uint8_t reserved = 0;  // the three RSV bits, in place (0x70)
  std::uint8_t opcode = 0;    // as received, known or not
  bool masked = false;
  std::uint64_t length = 0;            // of the payload
  std::size_t size = 0;                // head bytes, masking key included
  std::array<std::uint8_t, 4> mask{};  // valid once `size` bytes are there
};

// None until the bytes hold the payload length; the masking key may still be missing then (the
// caller compares `size` with what it has).
std::optional<FrameHead> read_head(std::string_view bytes);

// XORs `size` bytes with the masking key, starting at key byte `offset` % 4.
void apply_mask(char* data, std::size_t size, const std::array<std::uint8_t, 4>& mask,
                std::size_t offset = 0);

// One frame on the wire; the masking key is written and applied exactly when `mask` is set.
std::string encode_frame(Opcode opcode, bool fin, std::string_view payload,
                         std::optional<std::array<std::uint8_t, 4>> mask = std::nullopt);

// The Sec-WebSocket-Accept value for a Sec-WebSocket-Key.
std::string accept_value(std::string_view key);

}  // namespace oculet::websocket
