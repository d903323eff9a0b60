// A hub stand-in for client tests: a Unix socket in a private temp folder whose one accepted
// connection is handed to a script, with helpers to speak raw HTTP and frames on it.
#pragma once

#include <dirent.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/websocket_frame.h"

namespace Oculet::testing {

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/oculet-harness-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made) path_ = made;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline int openDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir)) ++count;
    ::closedir(dir);
  }
  return count;
}

inline bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

inline bool sendAll(int fd, const std::vector<std::uint8_t>& bytes) {
  return sendAll(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Reads up to the blank line that ends a request head; empty when the peer went away first.
inline std::string readHead(int fd) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (::recv(fd, &c, 1, 0) != 1) return {};
    head += c;
  }
  return head;
}

inline std::string headerValue(const std::string& head, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  std::size_t at = head.find(key);
  if (at == std::string::npos) return {};
  at += key.size();
  return head.substr(at, head.find("\r\n", at) - at);
}

// The accept value, computed with libcrypto rather than the harness's own digest.
inline std::string acceptFor(const std::string& key) {
  const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char encoded[64] = {};
  int n = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(n));
}

inline std::string switchingReply(const std::string& accept) {
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: " +
         accept + "\r\n\r\n";
}

// Reads the request head and answers it with a correct upgrade.
inline bool upgrade(int fd) {
  const std::string head = readHead(fd);
  if (head.empty()) return false;
  return sendAll(fd, switchingReply(acceptFor(headerValue(head, "Sec-WebSocket-Key"))));
}

struct ClientFrame {
  bool masked = false;
  WebSocketFrame::Decoded frame;
};

// Reads one whole frame from the client; none when the stream ends first.
inline std::optional<ClientFrame> readFrame(int fd, std::vector<std::uint8_t>& pending) {
  for (;;) {
    if (pending.size() >= 2) {
      auto decoded = WebSocketFrame::decode(pending);
      if (decoded && *decoded) {
        ClientFrame out{(pending[1] & 0x80) != 0, std::move(**decoded)};
        pending.erase(pending.begin(), pending.begin() + out.frame.length);
        return out;
      }
    }
    std::uint8_t buffer[65536];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    pending.insert(pending.end(), buffer, buffer + n);
  }
}

inline std::vector<std::uint8_t> serverFrame(std::uint8_t first, std::string_view payload) {
  auto frame = WebSocketFrame::encode(
      WebSocketFrame::Opcode::text,
      {reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()}, false);
  frame[0] = first;
  return frame;
}

class RawHub {
 public:
  RawHub(std::string path, std::function<void(int)> script) : path_(std::move(path)) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.data(), path_.size());
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0) {
      std::abort();
    }
    thread_ = std::thread([this, script = std::move(script)] {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      {
        std::lock_guard lock(mutex_);
        ++open_;
      }
      script(fd);
      std::lock_guard lock(mutex_);
      ::close(fd);
      --open_;
    });
  }
  ~RawHub() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  const std::string& path() const { return path_; }
  // Descriptors open in this process, less the hub's own connection.
  int clientDescriptors() {
    std::lock_guard lock(mutex_);
    return openDescriptors() - open_;
  }

 private:
  std::mutex mutex_;
  int open_ = 0;
  std::string path_;
  int listener_ = -1;
  std::thread thread_;
};

}  // namespace Oculet::testing
