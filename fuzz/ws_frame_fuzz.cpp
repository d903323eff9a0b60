// Feeds arbitrary bytes to the frame decoder in arbitrary pieces. Every message it gives must keep
// the layer's rules, and must read back the same after being written out again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/text.h"
#include "ws.h"

namespace {

using namespace oculet_mcp::ws;

Opcode opcode_of(MessageKind kind) {
  switch (kind) {
    case MessageKind::text:
      return Opcode::text;
    case MessageKind::binary:
      return Opcode::binary;
    case MessageKind::ping:
      return Opcode::ping;
    case MessageKind::pong:
      return Opcode::pong;
    case MessageKind::close:
      return Opcode::close;
  }
  std::abort();
}

// Each decoded message is first held to the layer's rules, then encoded as one final frame and
// read by a second decoder, which must give back the same kind, payload and close code.
void check(const Message& m, Role role, const Limits& limits) {
  bool control =
      m.kind == MessageKind::ping || m.kind == MessageKind::pong || m.kind == MessageKind::close;
  if (control && m.payload.size() > 125) std::abort();
  if (m.payload.size() > limits.max_message) std::abort();
  if ((m.kind == MessageKind::text || m.kind == MessageKind::close) &&
      oculet::text::lossy(m.payload) != m.payload)
    std::abort();
  if (m.close_code && m.kind != MessageKind::close) std::abort();

  std::string payload = m.payload;
  // The decoder hands the close code over apart from the payload, so it goes back in front, high
  // byte first. The low byte is inserted first and the high one then pushes it along: 1000 is
  // 0x03E8, giving 03 E8.
  if (m.close_code) {
    payload.insert(0, 1, static_cast<char>(*m.close_code & 0xFF));
    payload.insert(0, 1, static_cast<char>(*m.close_code >> 8));
  }
  // Clients mask what they send and servers do not, so only a frame meant for a server's decoder
  // gets a mask.
  auto mask =
      role == Role::server ? std::optional(std::array<std::uint8_t, 4>{9, 8, 7, 6}) : std::nullopt;
  Decoder again(role, Limits{});
  again.feed(encode_frame(opcode_of(m.kind), true, payload, mask));
  auto back = again.next();
  if (!back || !*back) std::abort();
  if ((*back)->kind != m.kind || (*back)->payload != m.payload ||
      (*back)->close_code != m.close_code)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Role role = data[0] & 1 ? Role::client : Role::server;
  Limits limits = data[0] & 2 ? Limits{64, 256} : Limits{};
  // Pieces are 1 to 16 bytes long, never 0, which would keep the loop below from advancing: a
  // second byte of 17 gives 2.
  std::size_t step = data[1] % 16 + 1;
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);

  Decoder decoder(role, limits);
  for (std::size_t at = 0; at < rest.size(); at += step) {
    decoder.feed(rest.substr(at, step));
    // One piece may complete several messages, so the decoder is drained until it gives an empty
    // result, which asks for more bytes.
    for (;;) {
      auto next = decoder.next();
      if (!next) {
        // A failed decoder stays failed.
        if (decoder.next().has_value()) std::abort();
        return 0;
      }
      if (!*next) break;
      check(**next, role, limits);
    }
  }
  return 0;
}
