// Reads arbitrary bytes as a request head, both parsed directly and read from a stream one byte at
// a time; the two must agree, and what they give must hold the parser's promises.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/text.h"
#include "ws.h"

namespace {

void check(const oculet_mcp::ws::Head& head) {
  auto valid = [](std::string_view s) { return oculet::text::lossy(s) == s; };
  auto trimmed = [](std::string_view s) { return oculet::text::trim(s) == s; };
  if (!valid(head.method) || !valid(head.path)) std::abort();
  for (const auto& [name, value] : head.headers) {
    if (name.find(':') != std::string::npos || !valid(name) || !valid(value)) std::abort();
    if (!trimmed(name) || !trimmed(value)) std::abort();
  }
  (void)head.is_upgrade();
  (void)head.header("sec-websocket-key");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(oculet_mcp::ws::parse_head(bytes));

  // Through a stream: the socket buffer holds small inputs whole, so no writer thread is needed.
  if (size > 32 * 1024) return 0;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  oculet_mcp::ws::Stream ours(fds[0]), peer(fds[1]);
  if (size && ::send(peer.fd(), data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  peer.close();
  auto head = oculet_mcp::ws::read_head(ours);
  std::size_t end = bytes.find("\r\n\r\n");
  bool complete = end != std::string_view::npos && end + 4 <= oculet_mcp::ws::kMaxHeadBytes;
  if (head.has_value() != complete) std::abort();
  if (head) {
    auto direct = oculet_mcp::ws::parse_head(bytes.substr(0, end + 4));
    if (direct.method != head->method || direct.path != head->path ||
        direct.headers != head->headers)
      std::abort();
  }
  return 0;
}
