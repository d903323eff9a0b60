/*
 * Reads frame heads, writes whole frames and derives the handshake's accept value, keeping no
 * state between calls. A reader repeats read_head as bytes arrive until it gives a head, waits for
 * `size` plus `length` bytes and unmasks the payload with apply_mask; encode_frame does the
 * reverse in one call.
 */
#include "common/websocket.h"

#include <cstring>
#include <span>

#include "common/base64.h"
#include "common/sha1.h"

namespace oculet::websocket {

bool known_opcode(std::uint8_t raw) { return raw <= 2 || (raw >= 8 && raw <= 10); }

std::optional<FrameHead> read_head(std::string_view bytes) {
  if (bytes.size() < 2) return std::nullopt;
  // Through an unsigned type, as a negative char would smear its sign over the shifted lengths.
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  FrameHead head;
  head.fin = (byte(0) & 0x80) != 0;
  head.reserved = byte(0) & 0x70;
  head.opcode = byte(0) & 0x0F;
  head.masked = (byte(1) & 0x80) != 0;
  // Up to 125 this is the length itself; 126 and 127 announce two or eight further bytes, high
  // byte first. After 126, the bytes 01 00 mean 256.
  const std::uint8_t indicator = byte(1) & 0x7F;
  std::size_t at = 2;
  head.length = indicator;
  if (indicator == 126) {
    if (bytes.size() < 4) return std::nullopt;
    head.length = std::uint64_t{byte(2)} << 8 | byte(3);
    at = 4;
  } else if (indicator == 127) {
    if (bytes.size() < 10) return std::nullopt;
    head.length = 0;
    for (std::size_t i = 2; i < 10; ++i) head.length = head.length << 8 | byte(i);
    at = 10;
  }
  head.size = at + (head.masked ? 4 : 0);
  // `size` already counts a key that has not arrived; until then the mask stays zero.
  if (head.masked && bytes.size() >= head.size) std::memcpy(head.mask.data(), bytes.data() + at, 4);
  return head;
}

void apply_mask(char* data, std::size_t size, const std::array<std::uint8_t, 4>& mask,
                std::size_t offset) {
  // The offset lets a payload be treated in pieces: after five bytes the next call passes 5 and
  // goes on at key byte 1. A second pass with the same key restores the data.
  for (std::size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>(data[i] ^ mask[(offset + i) & 3]);
}

std::string encode_frame(Opcode opcode, bool fin, std::string_view payload,
                         std::optional<std::array<std::uint8_t, 4>> mask) {
  std::string out;
  out.reserve(payload.size() + kMaxHeadBytes);
  out += static_cast<char>((fin ? 0x80 : 0) | static_cast<std::uint8_t>(opcode));
  const char mask_bit = mask ? '\x80' : '\0';
  const std::uint64_t size = payload.size();
  // Takes the shortest form: 125 fits the second byte, 126 to 65535 take two more, 65536 and up
  // take eight.
  if (size < 126) {
    out += static_cast<char>(mask_bit | static_cast<char>(size));
  } else if (size <= 0xFFFF) {
    out += static_cast<char>(mask_bit | 126);
    out += static_cast<char>(size >> 8);
    out += static_cast<char>(size & 0xFF);
  } else {
    out += static_cast<char>(mask_bit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>(size >> shift & 0xFF);
  }
  if (mask) out.append(reinterpret_cast<const char*>(mask->data()), 4);
  const std::size_t at = out.size();
  out += payload;
  // Masks the copy in `out`, so the caller's payload is untouched.
  if (mask) apply_mask(out.data() + at, payload.size(), *mask);
  return out;
}

std::string accept_value(std::string_view key) {
  // The key is used as the text received, not decoded from base64 first.
  std::string text(key);
  text += kAcceptGuid;
  return base64::encode(
      sha1::digest(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

}  // namespace oculet::websocket
