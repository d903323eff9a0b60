#include "ws.h"

#include <unistd.h>

#include <cstring>

namespace oculet_mcp::ws {

Error Error::from_errno(int err) {
  return Error{ErrorKind::os, err, std::strerror(err)};
}

Stream& Stream::operator=(Stream&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Stream::close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

std::expected<void, Error> Stream::set_read_timeout(std::optional<std::chrono::milliseconds>) {
  return {};
}

std::optional<std::string_view> Head::header(std::string_view) const {
  return std::nullopt;
}
bool Head::is_upgrade() const {
  return false;
}

std::expected<Head, Error> read_head(Stream&) {
  return std::unexpected(Error{ErrorKind::closed, 0, "closed before the request head"});
}
Head parse_head(std::string_view) {
  return {};
}
void respond(Stream, std::uint16_t, std::string_view, std::string_view) {}
std::string accept_key(std::string_view) {
  return {};
}
std::string encode_frame(Opcode, bool, std::string_view,
                         std::optional<std::array<std::uint8_t, 4>>) {
  return {};
}
void Decoder::feed(std::string_view bytes) {
  buffer_ += bytes;
}
std::expected<std::optional<Message>, Error> Decoder::next() {
  return std::nullopt;
}

WebSocket::WebSocket(Stream stream, Role role, Limits limits)
    : stream_(std::move(stream)), role_(role), decoder_(role, limits) {}
std::expected<Message, Error> WebSocket::read() {
  return std::unexpected(Error{ErrorKind::closed, 0, "closed"});
}
std::expected<void, Error> WebSocket::send_text(std::string_view) {
  return {};
}
std::expected<void, Error> WebSocket::send_binary(std::string_view) {
  return {};
}
std::expected<void, Error> WebSocket::send_ping(std::string_view) {
  return {};
}
std::expected<void, Error> WebSocket::send_pong(std::string_view) {
  return {};
}
std::expected<void, Error> WebSocket::send_close(std::optional<std::uint16_t>, std::string_view) {
  return {};
}
std::expected<void, Error> WebSocket::flush() {
  return {};
}
std::expected<void, Error> WebSocket::send_frame(Opcode, std::string_view) {
  return {};
}

std::expected<WebSocket, Error> accept(Stream, const Head&) {
  return std::unexpected(Error{ErrorKind::handshake, 0, "not yet"});
}
std::expected<WebSocket, Error> connect(const std::string&, std::string_view, ConnectOptions) {
  return std::unexpected(Error{ErrorKind::handshake, 0, "not yet"});
}

}  // namespace oculet_mcp::ws
