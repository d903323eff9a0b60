// Hostile clients of the real hub, written by hand: a raw WebSocket client that sends frames and
// reads nothing unless asked, and the hub's resident memory read from /proc.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/e2e.h"
#include "ws.h"

namespace oculet_test {

// The resident memory of a process, in bytes.
inline std::size_t rss(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// Whether the process's resident memory comes under `bound` within 20 s; says where it stayed.
inline ::testing::AssertionResult memory_comes_back(pid_t pid, std::size_t bound) {
  std::size_t after = 0;
  if (eventually(
          [&] {
            after = rss(pid);
            return after < bound;
          },
          std::chrono::seconds(20)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "resident " << after << " bytes, not under " << bound;
}

// The sanitizers' own keeping of freed memory is not the hub's: it is kept small, so that what
// the hub holds is what its resident memory shows. Freed chunks wait in a quarantine, which
// each thread also keeps a share of (a megabyte by default: 264 MiB for a hub serving 264
// links); and freed pages go back to the system at once, since a release held back for an
// interval waits for a later free, which a quiet hub never makes.
inline std::vector<std::pair<std::string, std::string>> lean_allocator() {
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  if (!asan.empty()) asan += ':';
  asan +=
      "quarantine_size_mb=1:thread_local_quarantine_size_kb=64:"
      "allocator_release_to_os_interval_ms=0";
  return {{"ASAN_OPTIONS", asan}};
}

// A raw client on a hub socket: the upgrade, then frames written by hand, and nothing read
// unless asked.
class RawClient {
 public:
  RawClient(const std::filesystem::path& socket, std::string_view path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    // A small receive buffer: a client that reads nothing fills it soon.
    int small = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    send(
        fmt::format("GET {} HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: "
                    "Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                    "Sec-WebSocket-Version: 13\r\n\r\n",
                    path));
    std::string head;
    char c;
    while (!head.ends_with("\r\n\r\n") && ::read(fd_, &c, 1) == 1) head += c;
    upgraded_ = head.starts_with("HTTP/1.1 101");
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  bool upgraded() const { return upgraded_; }
  int fd() const { return fd_; }

  // False once the hub has dropped the connection.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  bool frame(oculet_mcp::ws::Opcode opcode, bool fin, std::string_view payload) {
    return send(oculet_mcp::ws::encode_frame(opcode, fin, payload,
                                             std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  }
  // One text message, in fragments of at most 8 MiB.
  bool text(std::string_view payload) {
    constexpr std::size_t kPiece = std::size_t{8} << 20;
    auto opcode = oculet_mcp::ws::Opcode::text;
    do {
      std::string_view piece = payload.substr(0, kPiece);
      payload.remove_prefix(piece.size());
      if (!frame(opcode, payload.empty(), piece)) return false;
      opcode = oculet_mcp::ws::Opcode::continuation;
    } while (!payload.empty());
    return true;
  }
  // Whether the hub shuts the connection within `limit`, told without reading anything.
  bool hung_up(std::chrono::milliseconds limit) {
    pollfd p{fd_, POLLRDHUP, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) > 0 &&
           (p.revents & (POLLRDHUP | POLLHUP));
  }
  // Reads and drops everything until the hub closes the connection; false if it is still open
  // after `limit`.
  bool drained(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[65536];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  bool upgraded_ = false;
};

}  // namespace oculet_test
