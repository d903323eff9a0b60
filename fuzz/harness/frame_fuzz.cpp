// Frame decoding of the harness's WebSocket client: frames are taken from the front of arbitrary
// bytes as the client does, each must stay inside its input, and a re-encoded frame must decode to
// the same payload.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/websocket_frame.h"

using Oculet::WebSocketFrame;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> input(data, size);
  while (!input.empty()) {
    auto decoded = WebSocketFrame::decode(input);
    if (!decoded) {
      if (decoded.error().message != "WebSocket frame too large") std::abort();
      break;
    }
    if (!*decoded) break;
    const WebSocketFrame::Decoded& frame = **decoded;
    if (frame.length < 2 || static_cast<std::size_t>(frame.length) > input.size()) std::abort();
    if (frame.opcode > 15) std::abort();
    if (auto opcode = WebSocketFrame::opcode(frame.opcode)) {
      for (bool masked : {false, true}) {
        const auto wire = WebSocketFrame::encode(*opcode, frame.payload, masked);
        auto again = WebSocketFrame::decode(wire);
        if (!again || !*again) std::abort();
        if ((*again)->payload != frame.payload || !(*again)->fin ||
            (*again)->opcode != frame.opcode ||
            static_cast<std::size_t>((*again)->length) != wire.size()) {
          std::abort();
        }
      }
    }
    input = input.subspan(static_cast<std::size_t>(frame.length));
  }
  return 0;
}
