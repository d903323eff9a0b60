// HTTP request heads, plain responses and WebSocket connections over Unix-domain streams: the
// hub's side (read_head, respond, accept) and the client's (connect), plus the frame layer that
// runs after the handshake.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/websocket.h"
#include "timing.h"

namespace oculet_mcp::ws {

enum class ErrorKind {
  os,         // a system call failed; `code` holds errno
  timeout,    // the read time-out passed with no complete message (would-block)
  closed,     // the closing handshake is over, or the stream was closed here
  reset,      // the peer ended the stream without a closing handshake
  protocol,   // the peer broke the WebSocket or HTTP rules
  capacity,   // a frame, message or head over its limit
  handshake,  // an upgrade failed (connect)
  untrusted,  // the process behind the socket is not of the expected user (connect)
};

struct Error {
  ErrorKind kind = ErrorKind::os;
  int code = 0;  // errno for os and timeout
  std::string message;

  static Error from_errno(int err);
};

// Owns one connected stream socket; closes it when dropped.
class Stream {
 public:
  Stream() = default;
  explicit Stream(int fd) noexcept : fd_(fd) {}
  Stream(Stream&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Stream& operator=(Stream&& other) noexcept;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() { close(); }

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void close();

  // None waits forever.
  std::expected<void, Error> set_read_timeout(std::optional<std::chrono::milliseconds> timeout);

 private:
  int fd_ = -1;
};

// One parsed HTTP request head.
struct Head {
  std::string method;
  std::string path;  // as sent, query included
  std::vector<std::pair<std::string, std::string>> headers;

  // First header of that name, compared ASCII case-insensitively.
  std::optional<std::string_view> header(std::string_view name) const;
  bool is_upgrade() const;
};

inline constexpr std::size_t kMaxHeadBytes = 16385;

// Reads one head from the stream in blocks, taking from it nothing after the head's closing empty
// line. The caller sets the read time-out beforehand; it bounds the whole head.
std::expected<Head, Error> read_head(Stream& stream);
// Parses a complete head (bytes up to and including the closing empty line).
Head parse_head(std::string_view bytes);

// Writes a complete response and closes the stream; write failures are ignored.
void respond(Stream stream, std::uint16_t status, std::string_view body,
             std::string_view content_type);

// The Sec-WebSocket-Accept value for a Sec-WebSocket-Key.
inline std::string accept_key(std::string_view key) { return oculet::websocket::accept_value(key); }

enum class Role { server, client };

using oculet::websocket::Opcode;

struct Limits {
  std::size_t max_frame = std::size_t{16} << 20;
  std::size_t max_message = std::size_t{64} << 20;
};

enum class MessageKind { text, binary, ping, pong, close };

struct Message {
  MessageKind kind = MessageKind::text;
  std::string payload;  // text, data, ping or pong payload, or close reason
  std::optional<std::uint16_t> close_code;
};

// One frame on the wire; the masking key is present exactly when `mask` is set.
using oculet::websocket::encode_frame;

// Turns received bytes into whole messages with the layer's rules for the given role: masking,
// limits, fragments, control frames and UTF-8 text. No I/O, so tests and fuzzers drive it directly.
class Decoder {
 public:
  explicit Decoder(Role role, Limits limits = {}) : role_(role), limits_(limits) {}

  void feed(std::string_view bytes);
  // The next whole message, none when more bytes are needed, or the fault that ends the stream
  // (after which the decoder stays failed).
  std::expected<std::optional<Message>, Error> next();
  std::size_t buffered() const { return buffer_.size() - start_; }
  // Bytes of messages not yet whole: buffered frames and the fragments collected so far.
  std::size_t held() const { return buffered() + partial_.size(); }
  // Lets go of the memory the decoder no longer needs.
  void shrink();

 private:
  Role role_;
  Limits limits_;
  std::string buffer_;
  std::size_t start_ = 0;
  // The fragmented message being collected, if any.
  std::optional<MessageKind> partial_kind_;
  std::string partial_;
  std::optional<Error> failed_;
};

// What all server-side WebSockets together may hold in unfinished messages.
inline constexpr std::size_t kHeldBudget = std::size_t{128} << 20;
// Past this much held in all, work that waits (a finished request queued for its turn) is refused:
// half the budget, so that a message being read still has room and its connection is not dropped
// for what others queued.
inline constexpr std::size_t kQueuedBudget = kHeldBudget / 2;

// The bytes that every server-side WebSocket of the process holds in messages not yet whole: a
// share of a process-wide budget, so that many peers each sending part of a large message cannot
// make the hub hold more than the budget. Moves with its WebSocket.
class HeldBytes {
 public:
  HeldBytes() = default;
  HeldBytes(HeldBytes&& other) noexcept : held_(std::exchange(other.held_, 0)) {}
  HeldBytes& operator=(HeldBytes&& other) noexcept;
  ~HeldBytes() { set(0); }
  // Records the new amount; false when the process as a whole would then hold more than `budget`
  // (the amount is recorded all the same, until set again).
  bool set(std::size_t bytes, std::size_t budget = kHeldBudget);
  // What the process holds now.
  static std::size_t total();

 private:
  std::size_t held_ = 0;
};

// A WebSocket after its handshake. Only one thread uses it at a time. It answers pings with pongs
// and a peer's close frame with a close frame by itself, and still reports both to the caller.
class WebSocket {
 public:
  WebSocket(Stream stream, Role role, Limits limits = {});
  WebSocket(WebSocket&&) noexcept = default;
  WebSocket& operator=(WebSocket&&) noexcept = default;

  Role role() const { return role_; }
  Stream& stream() { return stream_; }
  std::expected<void, Error> set_read_timeout(std::optional<std::chrono::milliseconds> timeout) {
    return stream_.set_read_timeout(timeout);
  }

  // Waits up to the stream's read time-out for one whole message; a time-out leaves any partly
  // received frame buffered for the next call.
  std::expected<Message, Error> read();
  // Waits in poll() for one whole message, but gives up with a `timeout` error as soon as
  // `wake_fd` is readable or `timeout` (none: no limit) has passed, the stream's read time-out
  // aside. A message already whole is returned first; partly received frames stay buffered.
  std::expected<Message, Error> read_or_wake(int wake_fd,
                                             std::optional<std::chrono::milliseconds> timeout);

  // Texts and data longer than the frame limit go out as fragments of at most that size, so the
  // peer takes every message up to its message limit.
  std::expected<void, Error> send_text(std::string_view text);
  std::expected<void, Error> send_binary(std::string_view data);
  std::expected<void, Error> send_ping(std::string_view payload = {});
  std::expected<void, Error> send_pong(std::string_view payload = {});
  // A close frame, without a status code when `code` is none.
  std::expected<void, Error> send_close(std::optional<std::uint16_t> code = std::nullopt,
                                        std::string_view reason = {});
  // Every send is written out in full before it returns, so this only reports a closed stream.
  std::expected<void, Error> flush();

  // Closes the stream without a close frame.
  void close() { stream_.close(); }
  bool is_open() const { return stream_.is_open(); }

 private:
  std::expected<void, Error> send_frame(Opcode opcode, std::string_view payload);
  // The next whole message from what is buffered (answering pings and closes), none if more bytes
  // are needed.
  std::expected<std::optional<Message>, Error> take_message();
  // One read from the stream into the decoder.
  std::expected<void, Error> read_some();

  Stream stream_;
  Role role_;
  Limits limits_;
  Decoder decoder_;
  HeldBytes held_;
  bool close_sent_ = false;
  bool close_received_ = false;
};

// Server handshake for a head that asked for an upgrade. On failure the stream is closed.
std::expected<WebSocket, Error> accept(Stream stream, const Head& head);

struct ConnectOptions {
  // Read time-out set on the stream; it stays in force on the returned WebSocket.
  std::chrono::milliseconds read_timeout = timing::kConnectReadTimeout;
  // When set, a server running as another user is refused before a byte is sent to it.
  std::optional<uid_t> peer_uid;
};

// Client handshake over a new connection to the Unix socket at `socket_path`.
std::expected<WebSocket, Error> connect(const std::string& socket_path,
                                        std::string_view request_path, ConnectOptions options = {});

}  // namespace oculet_mcp::ws
