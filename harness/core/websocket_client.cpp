#include "core/websocket_client.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "common/base64.h"
#include "common/io.h"
#include "common/ownership.h"
#include "common/text.h"
#include "core/random.h"

namespace Oculet {

namespace {

using Opcode = WebSocketFrame::Opcode;

std::span<const std::uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string_view textOf(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string_view trimSpacesAndTabs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool startsWithLowercased(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (oculet::text::ascii_lower(line[i]) != prefix[i]) return false;
  }
  return true;
}

constexpr std::string_view kHeadEnd = "\r\n\r\n";

}  // namespace

std::string WebSocketClient::describe(const ConnectError& error) {
  if (const auto* harness = std::get_if<HarnessError>(&error)) return harness->message;
  return "the hub did not answer in time";
}

std::expected<std::shared_ptr<WebSocketClient>, WebSocketClient::ConnectError>
WebSocketClient::connect(std::string_view unixPath, std::string_view path, Timing timing) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return std::unexpected(HarnessError::failed("socket: " + oculet::text::os_error(errno)));
  }
  if (unixPath.size() > maxPathBytes) {
    ::close(fd);
    return std::unexpected(
        HarnessError::failed("hub socket path too long: " + std::string(unixPath)));
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, unixPath.data(), unixPath.size());
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    const std::string reason = oculet::text::os_error(errno);
    ::close(fd);
    return std::unexpected(
        HarnessError::failed("connect " + std::string(unixPath) + ": " + reason));
  }
  // The socket was checked before the connect, but it may have been swapped since: the process
  // that answers must run as this user before a byte goes to it.
  const uid_t own = ::getuid();
  if (auto peer = oculet::ownership::peer_uid(fd); !peer || *peer != own) {
    ::close(fd);
    if (!peer) {
      return std::unexpected(HarnessError::failed("can't tell who serves " + std::string(unixPath) +
                                                  ": " + oculet::text::os_error(peer.error())));
    }
    return std::unexpected(HarnessError::failed(std::string(unixPath) + " belongs to uid " +
                                                std::to_string(*peer) + ", not " +
                                                std::to_string(own) + "; refusing to connect"));
  }
  std::shared_ptr<WebSocketClient> client(new WebSocketClient(fd));
  if (auto done = client->handshake(path, timing); !done) {
    client->closeSocket();
    return std::unexpected(done.error());
  }
  client->setReadTimeout(timing.receive);
  return client;
}

WebSocketClient::~WebSocketClient() { closeSocket(); }

std::expected<void, WebSocketClient::ConnectError> WebSocketClient::handshake(std::string_view path,
                                                                              Timing timing) {
  std::array<std::uint8_t, 16> nonce;
  secureRandom(nonce);
  const std::string key = oculet::base64::encode(nonce);
  std::string request;
  request += "GET ";
  request += path;
  request +=
      " HTTP/1.1\r\n"
      "Host: localhost\r\n"
      "Upgrade: websocket\r\n"
      "Connection: Upgrade\r\n"
      "Sec-WebSocket-Key: ";
  request += key;
  request +=
      "\r\n"
      "Sec-WebSocket-Version: 13\r\n"
      "\r\n";
  // Nobody else holds the client yet: no lock, and the descriptor is surely open.
  if (auto written = writeAll(bytesOf(request)); !written) return std::unexpected(written.error());

  setReadTimeout(timing.handshake);
  std::size_t headEnd;
  while ((headEnd = textOf(pending()).find(kHeadEnd)) == std::string_view::npos) {
    auto read = readMore();
    if (!read) return std::unexpected(read.error());
    if (*read == ReadResult::end) {
      return std::unexpected(
          HarnessError::failed("the hub closed the connection during the handshake"));
    }
    if (pending().size() > handshakeReplyLimit) {
      return std::unexpected(HarnessError::failed("handshake reply too large"));
    }
  }
  const std::string head = oculet::text::lossy(textOf(pending()).substr(0, headEnd));
  consume(headEnd + kHeadEnd.size());

  const std::string_view headView = head;
  if (!headView.starts_with("HTTP/1.1 101")) {
    return std::unexpected(HarnessError::failed(
        "the hub refused the upgrade: " + std::string(headView.substr(0, headView.find("\r\n")))));
  }
  std::optional<std::string_view> accept;
  for (std::string_view rest = headView; !accept && !rest.empty();) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
    if (!line.empty() && startsWithLowercased(line, "sec-websocket-accept:")) {
      accept = trimSpacesAndTabs(line.substr(line.find(':') + 1));
    }
  }
  if (!accept || *accept != oculet::websocket::accept_value(key)) {
    return std::unexpected(
        HarnessError::failed("the hub's handshake reply has the wrong Sec-WebSocket-Accept"));
  }
  return {};
}

std::span<const std::uint8_t> WebSocketClient::pending() const {
  return std::span(buffer_).subspan(start_);
}

void WebSocketClient::consume(std::size_t count) {
  start_ += count;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ >= readSize && start_ * 2 >= buffer_.size()) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
}

void WebSocketClient::setReadTimeout(std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000);
  if (!beginUse()) return;
  (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  endUse();
}

bool WebSocketClient::beginUse() {
  std::lock_guard lock(stateLock_);
  if (isClosed_) return false;
  ++users_;
  return true;
}

void WebSocketClient::endUse() {
  bool release = false;
  {
    std::lock_guard lock(stateLock_);
    --users_;
    release = isClosed_ && users_ == 0 && !released_;
    if (release) released_ = true;
  }
  if (release) ::close(fd_);
}

void WebSocketClient::closeSocket() {
  bool release = false;
  {
    std::lock_guard lock(stateLock_);
    if (isClosed_) return;
    isClosed_ = true;
    // Wakes a reader blocked in recv and a writer blocked in send; they let go of the descriptor
    // and the last of them releases it.
    ::shutdown(fd_, SHUT_RDWR);
    release = users_ == 0;
    if (release) released_ = true;
  }
  if (release) ::close(fd_);
}

std::expected<WebSocketClient::ReadResult, WebSocketClient::ConnectError>
WebSocketClient::readMore() {
  if (scratch_.size() < readSize) scratch_.resize(readSize);
  if (!beginUse()) return ReadResult::end;
  const ssize_t n = ::recv(fd_, scratch_.data(), readSize, 0);
  const int err = errno;
  endUse();
  if (n > 0) {
    buffer_.insert(buffer_.end(), scratch_.begin(), scratch_.begin() + n);
    return ReadResult::bytes;
  }
  // A hub that closes with our bytes unread resets the stream here instead of ending it.
  if (n == 0 || err == ECONNRESET) return ReadResult::end;
  if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) return std::unexpected(TimedOut{});
  return std::unexpected(HarnessError::failed("read: " + oculet::text::os_error(err)));
}

std::expected<void, HarnessError> WebSocketClient::writeAll(std::span<const std::uint8_t> bytes) {
  if (auto written = oculet::io::write_all(fd_, textOf(bytes)); !written) {
    return std::unexpected(
        HarnessError::failed("write: " + oculet::text::os_error(written.error())));
  }
  return {};
}

std::expected<void, HarnessError> WebSocketClient::send(std::string_view text) {
  return send(Opcode::text, bytesOf(text));
}

std::expected<void, HarnessError> WebSocketClient::send(Opcode opcode,
                                                        std::span<const std::uint8_t> payload) {
  if (!beginUse()) return std::unexpected(HarnessError::failed("the hub connection is closed"));
  std::expected<void, HarnessError> written;
  {
    // A message over the hub's frame limit goes in fragments, none of them split by another send.
    std::lock_guard lock(writeLock_);
    do {
      const auto piece = payload.first(std::min(payload.size(), WebSocketFrame::hubFrameLimit));
      payload = payload.subspan(piece.size());
      written = writeAll(WebSocketFrame::encode(opcode, piece, true, payload.empty()));
      opcode = Opcode::continuation;
    } while (written && !payload.empty());
  }
  endUse();
  return written;
}

WebSocketClient::Event WebSocketClient::receive() {
  if (!failure_.empty()) return Event::closed(failure_);
  for (;;) {
    auto decoded = WebSocketFrame::decode(pending());
    if (!decoded) return Event::closed(decoded.error().message);
    if (!*decoded) {
      auto read = readMore();
      if (!read) {
        if (std::holds_alternative<TimedOut>(read.error())) return Event::idle();
        return Event::closed(std::get<HarnessError>(read.error()).message);
      }
      if (*read == ReadResult::end) return Event::closed("the hub went away");
      continue;
    }
    WebSocketFrame::Decoded& frame = **decoded;
    consume(static_cast<std::size_t>(frame.length));
    switch (frame.opcode) {
      case static_cast<std::uint8_t>(Opcode::continuation):
      case static_cast<std::uint8_t>(Opcode::text):
      case static_cast<std::uint8_t>(Opcode::binary): {
        if (fragments_.size() + frame.payload.size() >= messageLimit) {
          fragments_.clear();
          failure_ = "WebSocket frame too large";
          return Event::closed(failure_);
        }
        fragments_.insert(fragments_.end(), frame.payload.begin(), frame.payload.end());
        if (!frame.fin) continue;
        std::string text = oculet::text::lossy(textOf(fragments_));
        fragments_.clear();
        return Event::message(std::move(text));
      }
      case static_cast<std::uint8_t>(Opcode::ping):
        (void)send(Opcode::pong, frame.payload);
        continue;
      case static_cast<std::uint8_t>(Opcode::close):
        (void)send(Opcode::close, {});
        return Event::closed("the hub closed the connection");
      default:
        continue;
    }
  }
}

}  // namespace Oculet
