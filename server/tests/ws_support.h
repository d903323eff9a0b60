// Socket plumbing shared by the WebSocket and pump tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "support/temp_dir.h"
#include "ws.h"

namespace ws_support {

// A connected pair of Unix stream sockets: `ours` for the code under test, `peer` for the test.
inline std::pair<oculet_mcp::ws::Stream, oculet_mcp::ws::Stream> stream_pair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  return {oculet_mcp::ws::Stream(fds[0]), oculet_mcp::ws::Stream(fds[1])};
}

inline void write_bytes(const oculet_mcp::ws::Stream& s, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(s.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0) << std::strerror(errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Everything until end of stream (or a read error, such as the time-out).
inline std::string read_to_end(const oculet_mcp::ws::Stream& s) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(s.fd(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

inline std::string read_exactly(const oculet_mcp::ws::Stream& s, std::size_t size) {
  std::string out(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(s.fd(), out.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

// One temporary folder type for every test file, which may meet in one batch.
using oculet_test::TempDir;

// A listening Unix socket at `path`; returns the listener.
inline oculet_mcp::ws::Stream listen_at(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 16) != 0)
    std::abort();
  return oculet_mcp::ws::Stream(fd);
}

inline oculet_mcp::ws::Stream accept_one(const oculet_mcp::ws::Stream& listener) {
  int fd;
  do {
    fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return oculet_mcp::ws::Stream(fd);
}

}  // namespace ws_support
