/*
 * Carries WebSocket connections over Unix stream sockets, from the HTTP upgrade to the closing
 * handshake, for both the server and the client side. A connection starts with a head read
 * byte-exactly from the stream, so that frames sent right behind it are still there for the
 * WebSocket built from the same stream. Reading then alternates between two steps: the decoder is
 * asked for a message from the bytes it holds, and only when it has none is the socket read again.
 * Sending bypasses the decoder and writes each frame straight to the descriptor. Server
 * connections also report the bytes their decoders hold to one process-wide atomic total, which
 * limits unfinished messages across all of them.
 */
#include "ws.h"

#include <fmt/format.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "b64.h"
#include "common/io.h"
#include "common/ownership.h"
#include "common/text.h"

namespace oculet_mcp::ws {
namespace {

namespace text = oculet::text;
namespace websocket = oculet::websocket;

constexpr std::string_view kLoopbackHost = "localhost";
constexpr std::size_t kReadChunk = 64 * 1024;

Error make_error(ErrorKind kind, std::string message) { return Error{kind, 0, std::move(message)}; }

// ETIMEDOUT counts too, so that each errno that can mean "nothing in time" is treated alike.
bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == ETIMEDOUT; }

// For the reading side: a passed time-out becomes ErrorKind::timeout, which a caller can tell from
// a broken connection. Writing uses Error::from_errno directly instead.
Error io_error(int err) {
  Error e = Error::from_errno(err);
  if (would_block(err)) e.kind = ErrorKind::timeout;
  return e;
}

// Everything written, or the error that stopped it (a descriptor that took nothing counts as
// reset). The streams are blocking, so would-block means that their send time-out passed with
// nothing taken: an `os` error with that errno, never a `timeout`, since the frame is cut.
std::expected<void, Error> write_all(int fd, std::string_view data) {
  // An error value of 0 is no errno but the sign that the descriptor took nothing, so it must be
  // handled before from_errno turns it into a message.
  if (std::expected<void, int> wrote = oculet::io::write_all(fd, data); !wrote) {
    if (wrote.error() == 0)
      return std::unexpected(make_error(ErrorKind::reset, "connection reset while sending"));
    return std::unexpected(Error::from_errno(wrote.error()));
  }
  return {};
}
// The code point of the valid sequence at s[i], and its length.
char32_t code_point(std::string_view s, std::size_t i, std::size_t& len) {
  // The lead byte gives the length and the shift leaves only its payload bits. For E2 82 AC, len
  // is 3 and the mask 0x7F >> 3 = 0x0F leaves 2; the two following bytes add six bits each, giving
  // 0x82 and then 0x20AC. Nothing here checks the bounds, so s must not end inside a sequence.
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    len = 1;
    return b;
  }
  len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  char32_t cp = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k)
    cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

// The first two words of valid UTF-8 text separated by Unicode white space.
std::pair<std::string_view, std::string_view> first_words(std::string_view s) {
  std::string_view words[2];
  int found = 0;
  std::size_t i = 0, len;
  while (i < s.size() && found < 2) {
    while (i < s.size() && text::is_white_space(code_point(s, i, len))) i += len;
    std::size_t start = i;
    while (i < s.size() && !text::is_white_space(code_point(s, i, len))) i += len;
    // With only white space left, i equals start and no word is recorded, so a missing word comes
    // back as an empty view.
    if (i > start) words[found++] = s.substr(start, i - start);
  }
  return {words[0], words[1]};
}

// Whether a comma-separated header value lists `token`, in any letter case.
bool has_token(std::string_view value, std::string_view token) {
  // For "keep-alive, Upgrade" the first round compares "keep-alive" and drops it with its comma;
  // the second trims " Upgrade" and matches "upgrade". Whole items are compared, so
  // "upgrade-insecure" does not match.
  while (!value.empty()) {
    std::size_t comma = value.find(',');
    if (text::ascii_iequal(text::trim(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

// ---- heads ----

enum class HeadFault { too_large, eof };

// Keeps a peer's fault apart from a failed read, because read_head and connect word and classify
// the two differently.
struct HeadFailure {
  std::optional<HeadFault> fault;  // none: a read error in `error`
  Error error;
};

// The stream's read time-out, taken as the time the whole head may take: a peer that trickles
// one byte at a time must not hold the connection for good.
std::optional<std::chrono::steady_clock::time_point> head_deadline(const Stream& stream) {
  timeval tv{};
  socklen_t size = sizeof tv;
  if (::getsockopt(stream.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, &size) != 0) return std::nullopt;
  // A zero time-out means that reads wait forever, so there is no deadline and read_head_bytes
  // skips its poll.
  if (tv.tv_sec == 0 && tv.tv_usec == 0) return std::nullopt;
  return std::chrono::steady_clock::now() + std::chrono::seconds(tv.tv_sec) +
         std::chrono::microseconds(tv.tv_usec);
}

// Returns the bytes up to and including the blank line, consuming nothing after it. Each round
// waits for data within the one deadline, peeks, looks for the end, and then takes exactly the
// bytes that belong to the head.
std::expected<std::string, HeadFailure> read_head_bytes(Stream& stream) {
  const auto deadline = head_deadline(stream);
  std::string buf;
  buf.reserve(512);
  for (;;) {
    if (deadline) {
      // Rounded up, so that a remainder below a millisecond still waits instead of counting as
      // expired.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline -
                                                               std::chrono::steady_clock::now());
      pollfd p{stream.fd(), POLLIN, 0};
      int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
      if (ready < 0 && errno == EINTR) continue;
      // Zero stands both for a poll that ran out and for a deadline already past; EAGAIN makes
      // io_error report either as a timeout.
      if (ready == 0) return std::unexpected(HeadFailure{std::nullopt, io_error(EAGAIN)});
    }
    // A look at what has arrived, then only the bytes up to the head's end are taken: a frame
    // sent right behind the head stays in the stream for the WebSocket.
    char block[4096];
    const std::size_t had = buf.size();
    // The check at the end of the loop keeps had below kMaxHeadBytes, so room is at least 1. A
    // recv of zero bytes would return 0 and pass for the end of the stream.
    const std::size_t room = std::min(sizeof block, kMaxHeadBytes - had);
    ssize_t n = ::recv(stream.fd(), block, room, MSG_PEEK);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(HeadFailure{std::nullopt, io_error(errno)});
    }
    if (n == 0) return std::unexpected(HeadFailure{HeadFault::eof, {}});
    buf.append(block, static_cast<std::size_t>(n));
    // The search goes back three bytes because the blank line can be split between two reads. With
    // had = 100 and buf ending in "\r\n\r", a new "\n" gives end = 97 and take = 97 + 4 - 100 = 1.
    const std::size_t end = buf.find("\r\n\r\n", had >= 3 ? had - 3 : 0);
    const std::size_t take = end == std::string::npos ? static_cast<std::size_t>(n) : end + 4 - had;
    // Drops what was peeked beyond the head; those bytes are still in the socket and would
    // otherwise be seen twice.
    buf.resize(had + take);
    // Removes the peeked bytes from the socket. Their contents are already in buf, so block serves
    // only as a place to put them.
    for (std::size_t taken = 0; taken < take;) {
      ssize_t got = ::recv(stream.fd(), block, take - taken, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0)
        return std::unexpected(HeadFailure{std::nullopt, io_error(got < 0 ? errno : EIO)});
      taken += static_cast<std::size_t>(got);
    }
    if (end != std::string::npos) return buf;
    // Tested after the end was looked for, so a head of exactly kMaxHeadBytes is accepted, while
    // that many bytes without a blank line are refused.
    if (buf.size() > kMaxHeadBytes - 1)
      return std::unexpected(HeadFailure{HeadFault::too_large, {}});
  }
}

// ---- frames ----

bool valid_close_code(std::uint16_t code) {
  // The range for libraries, frameworks and private use; such codes are accepted without knowing
  // their meaning.
  if (code >= 3000 && code <= 4999) return true;
  // The gap leaves out 1004 to 1006: 1005 and 1006 stand for "no code" and "abnormal closure" and
  // must not appear in a frame. 1015 is left out for the same reason.
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014);
}

std::array<std::uint8_t, 4> random_mask() {
  std::array<std::uint8_t, 4> mask{};
  if (RAND_bytes(mask.data(), static_cast<int>(mask.size())) != 1) {
    // The key only needs to be unpredictable to intermediaries; a weaker source still masks.
    static thread_local std::uint32_t state = static_cast<std::uint32_t>(::getpid()) * 2654435761u;
    state = state * 1664525u + 1013904223u;
    std::memcpy(mask.data(), &state, 4);
  }
  return mask;
}

}  // namespace

Error Error::from_errno(int err) { return Error{ErrorKind::os, err, std::strerror(err)}; }

// Closes the descriptor held so far before taking the other one, and leaves -1 behind so that two
// streams do not own the same descriptor. The self check keeps a self-assignment from closing it.
Stream& Stream::operator=(Stream&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Stream::close() {
  // fd_ is set to -1 before the system call runs, so a second close does nothing and cannot hit a
  // descriptor number that has been reused since.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

// Without a value the zeroed timeval is set, which switches the time-out off. The setting lives on
// the socket, where head_deadline later reads it back.
std::expected<void, Error> Stream::set_read_timeout(
    std::optional<std::chrono::milliseconds> timeout) {
  if (fd_ < 0) return std::unexpected(Error::from_errno(EBADF));
  timeval tv{};
  if (timeout) {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(*timeout).count();
    // Zero would mean "wait forever" to the kernel.
    if (us <= 0) us = 1;
    // 1500 ms is 1500000 µs, split into 1 second and 500000 µs; tv_usec must stay below one
    // million.
    tv.tv_sec = static_cast<time_t>(us / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
  }
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
    return std::unexpected(Error::from_errno(errno));
  return {};
}

// Gives the first header of that name, so later duplicates are ignored. The view points into the
// stored value and must not outlive the Head.
std::optional<std::string_view> Head::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (text::ascii_iequal(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

bool Head::is_upgrade() const {
  auto value = header("upgrade");
  return value && text::ascii_iequal(text::trim(*value), "websocket");
}

// Used for requests and answers alike: "GET /x HTTP/1.1" gives method "GET" and path "/x", while
// "HTTP/1.1 101 Switching Protocols" gives "HTTP/1.1" and "101". Decoding comes first because
// first_words needs valid UTF-8.
Head parse_head(std::string_view bytes) {
  std::string decoded = text::lossy(bytes);
  std::string_view rest = decoded;
  Head head;
  bool first = true;
  for (;;) {
    std::size_t end = rest.find("\r\n");
    std::string_view piece = rest.substr(0, end);
    if (first) {
      auto [method, path] = first_words(piece);
      head.method = method;
      head.path = path;
      // Only the first line is split into words; from here on a line is a header if it has a
      // colon. The split is at the first one, so "Host: a:b" keeps "a:b" as its value. Lines
      // without a colon, such as the empty ones at the end, are skipped.
      first = false;
    } else if (auto colon = piece.find(':'); colon != std::string_view::npos) {
      head.headers.emplace_back(text::trim(piece.substr(0, colon)),
                                text::trim(piece.substr(colon + 1)));
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  return head;
}

// Turns the outcomes of read_head_bytes into error kinds: capacity for a head that is too large,
// closed for a peer that left before finishing it, and the read's own error otherwise.
std::expected<Head, Error> read_head(Stream& stream) {
  auto bytes = read_head_bytes(stream);
  if (!bytes) {
    if (!bytes.error().fault) return std::unexpected(bytes.error().error);
    if (*bytes.error().fault == HeadFault::too_large)
      return std::unexpected(make_error(ErrorKind::capacity, "request head too large"));
    return std::unexpected(make_error(ErrorKind::closed, "closed before the request head"));
  }
  return parse_head(*bytes);
}

// Takes the stream over and closes it after the answer, matching the "Connection: close" it sends.
// Write errors are dropped since there is nobody left to tell.
void respond(Stream stream, std::uint16_t status, std::string_view body,
             std::string_view content_type) {
  std::string_view reason = status == 200   ? "OK"
                            : status == 400 ? "Bad Request"
                            : status == 404 ? "Not Found"
                            : status == 503 ? "Service Unavailable"
                                            : "Error";
  std::string head = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n",
      status, reason, content_type, body.size());
  (void)write_all(stream.fd(), head);
  (void)write_all(stream.fd(), body);
  stream.close();
}

// Clearing a string keeps its capacity, so one large message would pin its memory for the life of
// the connection. Swapping with a fresh string releases it, but only above 1 MiB and only when
// nothing unread is inside.
void Decoder::shrink() {
  constexpr std::size_t kKept = 1 << 20;
  if (start_ == buffer_.size() && buffer_.capacity() > kKept) {
    std::string().swap(buffer_);
    start_ = 0;
  }
  if (partial_.empty() && partial_.capacity() > kKept) std::string().swap(partial_);
}

void Decoder::feed(std::string_view bytes) {
  // Consumed bytes are dropped only once they make up at least about half of the buffer. With 60
  // of 100 bytes consumed, 40 are moved; erasing after every small frame would move a large
  // remainder again and again.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_ += bytes;
}

// Gives the next whole message, none when more bytes are needed, or an error. Errors are final:
// failed_ is returned on every later call, because after a bad frame the position of the next one
// is unknown.
std::expected<std::optional<Message>, Error> Decoder::next() {
  auto fail = [&](ErrorKind kind, std::string message) {
    failed_ = make_error(kind, std::move(message));
    return std::unexpected(*failed_);
  };
  for (;;) {
    if (failed_) return std::unexpected(*failed_);
    std::string_view avail = std::string_view(buffer_).substr(start_);
    auto head = websocket::read_head(avail);
    // Nothing has been consumed at this point, so the same header is simply parsed again after the
    // next feed.
    if (!head || avail.size() < head->size) return std::nullopt;
    const bool fin = head->fin;
    const std::uint8_t op = head->opcode;
    const bool masked = head->masked;
    const std::uint64_t size = head->length;
    const std::size_t header = head->size;

    if (head->reserved) return fail(ErrorKind::protocol, "reserved bits are set in a frame header");
    if (!websocket::known_opcode(op))
      return fail(ErrorKind::protocol, fmt::format("unknown opcode {}", op));
    // The protocol requires masking from client to server and forbids it the other way, so either
    // mismatch ends decoding.
    if (role_ == Role::server && !masked)
      return fail(ErrorKind::protocol, "received an unmasked frame from the client");
    if (role_ == Role::client && masked)
      return fail(ErrorKind::protocol, "received a masked frame from the server");
    if (size >> 63) return fail(ErrorKind::protocol, "frame length has its top bit set");
    bool control = op >= 8;
    if (control && !fin) return fail(ErrorKind::protocol, "fragmented control frame");
    if (control && size > 125) return fail(ErrorKind::protocol, "control frame too long");
    // The limits are tested on the header alone, before the payload has arrived, so an oversized
    // frame is refused without first being buffered.
    if (size > limits_.max_frame)
      return fail(ErrorKind::capacity, fmt::format("frame of {} bytes is over the limit of {}",
                                                   size, limits_.max_frame));
    // Control frames skip these checks because they may arrive between the fragments of a message;
    // they leave partial_ and partial_kind_ untouched.
    if (!control) {
      if (op == 0 && !partial_kind_)
        return fail(ErrorKind::protocol, "continuation frame without a message to continue");
      if (op != 0 && partial_kind_)
        return fail(ErrorKind::protocol, "new data frame while a fragmented message is unfinished");
      // Written as a subtraction so that a huge size cannot overflow a sum. It cannot go below
      // zero, since each fragment in partial_ passed this test: with a limit of 100 and 60 held,
      // 40 more fit and 41 do not.
      if (size > limits_.max_message - partial_.size())
        return fail(ErrorKind::capacity,
                    fmt::format("message over the limit of {} bytes", limits_.max_message));
    }
    if (avail.size() - header < size) return std::nullopt;

    // A copy, since unmasking changes the bytes in place and the buffer may be cleared just below
    // while avail still points into it.
    std::string payload(avail.substr(header, size));
    if (masked) websocket::apply_mask(payload.data(), payload.size(), head->mask);
    start_ += header + size;
    if (start_ == buffer_.size()) {
      buffer_.clear();
      start_ = 0;
    }

    switch (static_cast<Opcode>(op)) {
      case Opcode::ping:
        return Message{MessageKind::ping, std::move(payload), std::nullopt};
      case Opcode::pong:
        return Message{MessageKind::pong, std::move(payload), std::nullopt};
      case Opcode::close: {
        if (payload.empty()) return Message{MessageKind::close, {}, std::nullopt};
        if (payload.size() == 1)
          return fail(ErrorKind::protocol, "close frame with a 1-byte payload");
        // The code is sent high byte first: 03 E8 is 3 << 8 | 0xE8 = 1000. The casts to unsigned
        // keep a byte above 0x7F from being sign-extended.
        auto code = static_cast<std::uint16_t>(static_cast<std::uint8_t>(payload[0]) << 8 |
                                               static_cast<std::uint8_t>(payload[1]));
        if (!valid_close_code(code))
          return fail(ErrorKind::protocol, fmt::format("invalid close code {}", code));
        std::string reason = payload.substr(2);
        if (!text::valid_utf8(reason))
          return fail(ErrorKind::protocol, "close reason is not UTF-8");
        return Message{MessageKind::close, std::move(reason), code};
      }
      default:
        break;
    }

    MessageKind kind;
    if (op == 0) {
      partial_ += payload;
      if (!fin) continue;
      // The kind comes from the first fragment, as continuation frames carry none. Resetting it
      // afterwards allows the next data frame to start a new message.
      kind = *partial_kind_;
      payload = std::move(partial_);
      partial_.clear();
      partial_kind_.reset();
    } else {
      kind = op == 1 ? MessageKind::text : MessageKind::binary;
      if (!fin) {
        partial_kind_ = kind;
        partial_ = std::move(payload);
        continue;
      }
    }
    // Checked on the whole message, not per fragment, because a fragment may end in the middle of
    // a character.
    if (kind == MessageKind::text && !text::valid_utf8(payload))
      return fail(ErrorKind::protocol, "text message is not valid UTF-8");
    return Message{kind, std::move(payload), std::nullopt};
  }
}

WebSocket::WebSocket(Stream stream, Role role, Limits limits)
    : stream_(std::move(stream)), role_(role), limits_(limits), decoder_(role, limits) {}

// Works only on bytes already received and never reads the socket; none means that read_some is
// needed. Pings and closes are answered here but still handed to the caller.
std::expected<std::optional<Message>, Error> WebSocket::take_message() {
  if (!stream_.is_open() || close_received_)
    return std::unexpected(make_error(ErrorKind::closed, "connection closed"));
  auto next = decoder_.next();
  if (!next) return std::unexpected(next.error());
  if (!*next) return std::nullopt;
  Message message = std::move(**next);
  // The decoder has just given up a message, so the server's share of the shared total is lowered
  // to what is still held.
  if (role_ == Role::server) {
    decoder_.shrink();
    held_.set(decoder_.held());
  }
  // Once a close has been sent no further frame may follow it, so later pings go unanswered.
  if (message.kind == MessageKind::ping && !close_sent_) {
    if (auto sent = send_frame(Opcode::pong, message.payload); !sent)
      return std::unexpected(sent.error());
  } else if (message.kind == MessageKind::close) {
    // Makes the next call report closed, while this one still delivers the close message.
    close_received_ = true;
    if (!close_sent_) {
      // The echo repeats the peer's code without its reason, or stays empty when the peer gave no
      // code.
      std::string echo;
      if (message.close_code) {
        echo += static_cast<char>(*message.close_code >> 8);
        echo += static_cast<char>(*message.close_code & 0xFF);
      }
      (void)send_frame(Opcode::close, echo);
      close_sent_ = true;
    }
  }
  return message;
}

// Does a single read and passes the bytes to the decoder. It blocks for up to the stream's read
// time-out when nothing has arrived.
std::expected<void, Error> WebSocket::read_some() {
  char chunk[kReadChunk];
  ssize_t n;
  do {
    n = ::read(stream_.fd(), chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return std::unexpected(io_error(errno));
  if (n == 0) {
    // The end of the stream is expected after our own close frame; without one it counts as a
    // reset.
    if (close_sent_) return std::unexpected(make_error(ErrorKind::closed, "connection closed"));
    return std::unexpected(
        make_error(ErrorKind::reset, "connection reset without closing handshake"));
  }
  decoder_.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
  // When the total goes over the budget, the connection whose read caused it gives way: its share
  // is returned and its buffers are dropped before the error is reported.
  if (role_ == Role::server && !held_.set(decoder_.held())) {
    held_.set(0);
    decoder_ = Decoder(role_, limits_);
    return std::unexpected(make_error(
        ErrorKind::capacity,
        fmt::format("the hub holds more than {} bytes of unfinished messages", kHeldBudget)));
  }
  return {};
}

std::expected<Message, Error> WebSocket::read() {
  for (;;) {
    auto taken = take_message();
    if (!taken) return std::unexpected(taken.error());
    if (*taken) return std::move(**taken);
    if (auto more = read_some(); !more) return std::unexpected(more.error());
  }
}

// Like read, but also ends when wake_fd becomes readable or the time is up, both reported as a
// timeout. A negative wake_fd is left out of the poll, and without a timeout the wait has no
// limit.
std::expected<Message, Error> WebSocket::read_or_wake(
    int wake_fd, std::optional<std::chrono::milliseconds> timeout) {
  using Clock = std::chrono::steady_clock;
  const std::optional<Clock::time_point> deadline =
      timeout ? std::optional(Clock::now() + *timeout) : std::nullopt;
  for (;;) {
    // Must come before the poll, which sees only the socket: a message already in the decoder's
    // buffer would otherwise wait until the peer sent something more.
    auto taken = take_message();
    if (!taken) return std::unexpected(taken.error());
    if (*taken) return std::move(**taken);
    pollfd fds[2] = {{stream_.fd(), POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int wait = -1;
    if (deadline) {
      // Rounded up so that the last fraction of a millisecond does not spin through polls of zero;
      // a deadline already past is clamped to 0 and polls once without waiting.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      wait = static_cast<int>(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
    }
    int ready = ::poll(fds, wake_fd >= 0 ? 2 : 1, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::from_errno(errno));
    }
    // The stream goes first, so data that arrived together with a wake-up is still read. Any event
    // counts, since read_some reports a hang-up or an error itself.
    if (fds[0].revents != 0) {
      if (auto more = read_some(); !more) return std::unexpected(more.error());
      continue;
    }
    // Woken, or the time is up: a partly received frame stays buffered for the next call.
    return std::unexpected(io_error(EAGAIN));
  }
}

namespace {
// Shared by the connections of the process, hence atomic; each HeldBytes adds and removes only its
// own share.
std::atomic<std::size_t> held_total{0};
}  // namespace

// Gives back its own share first, then takes over the other's count. The total stays as it is for
// that part, because those bytes merely change owner.
HeldBytes& HeldBytes::operator=(HeldBytes&& other) noexcept {
  if (this != &other) {
    set(0);
    held_ = std::exchange(other.held_, 0);
  }
  return *this;
}

bool HeldBytes::set(std::size_t bytes, std::size_t budget) {
  // The atomic calls return the value before the change, so the difference is applied again to get
  // the new total. Going from 100 to 250 held with a total of 1000 adds 150 and gives now = 1150.
  std::size_t now = bytes >= held_ ? held_total.fetch_add(bytes - held_) + (bytes - held_)
                                   : held_total.fetch_sub(held_ - bytes) - (held_ - bytes);
  // The new share is recorded even when the answer is false, so the caller has to lower it again,
  // as read_some does with set(0).
  held_ = bytes;
  return now <= budget;
}

std::size_t HeldBytes::total() { return held_total.load(); }

// Splits a payload larger than max_frame into fragments. With a limit of 4, "abcdefghij" goes out
// as "abcd" with the given opcode, then "efgh" and "ij" as continuations, and only the last is
// marked final. An empty payload still sends one frame.
std::expected<void, Error> WebSocket::send_frame(Opcode opcode, std::string_view payload) {
  if (!stream_.is_open())
    return std::unexpected(make_error(ErrorKind::closed, "connection closed"));
  // At least 1, because pieces of zero bytes would never use up the payload and the loop would not
  // end.
  const std::size_t most = std::max<std::size_t>(limits_.max_frame, 1);
  for (;;) {
    std::string_view piece = payload.substr(0, most);
    payload.remove_prefix(piece.size());
    std::optional<std::array<std::uint8_t, 4>> mask;
    // Drawn anew for each frame, since the protocol wants a fresh mask every time; server frames
    // go out unmasked.
    if (role_ == Role::client) mask = random_mask();
    if (auto written = write_all(stream_.fd(), encode_frame(opcode, payload.empty(), piece, mask));
        !written)
      return written;
    if (payload.empty()) return {};
    opcode = Opcode::continuation;
  }
}

std::expected<void, Error> WebSocket::send_text(std::string_view text) {
  if (close_sent_) return std::unexpected(make_error(ErrorKind::closed, "sending after closing"));
  return send_frame(Opcode::text, text);
}

std::expected<void, Error> WebSocket::send_binary(std::string_view data) {
  if (close_sent_) return std::unexpected(make_error(ErrorKind::closed, "sending after closing"));
  return send_frame(Opcode::binary, data);
}

std::expected<void, Error> WebSocket::send_ping(std::string_view payload) {
  if (close_sent_) return std::unexpected(make_error(ErrorKind::closed, "sending after closing"));
  // Control frames may carry at most 125 bytes and may not be fragmented, so a longer payload is
  // refused here.
  if (payload.size() > 125)
    return std::unexpected(make_error(ErrorKind::capacity, "ping payload too long"));
  return send_frame(Opcode::ping, payload);
}

std::expected<void, Error> WebSocket::send_pong(std::string_view payload) {
  if (close_sent_) return std::unexpected(make_error(ErrorKind::closed, "sending after closing"));
  if (payload.size() > 125)
    return std::unexpected(make_error(ErrorKind::capacity, "pong payload too long"));
  return send_frame(Opcode::pong, payload);
}

// Starts the closing handshake; reading can go on until the peer's close arrives. Without a code
// the payload is empty and the reason is not sent.
std::expected<void, Error> WebSocket::send_close(std::optional<std::uint16_t> code,
                                                 std::string_view reason) {
  if (close_sent_) return std::unexpected(make_error(ErrorKind::closed, "sending after closing"));
  std::string payload;
  if (code) {
    payload += static_cast<char>(*code >> 8);
    payload += static_cast<char>(*code & 0xFF);
    // Two bytes of code and 123 of reason make up the 125 bytes a control frame may carry.
    payload += reason.substr(0, 123);
  }
  // Set before the write, so that even a failed close rules out further sends, and a later end of
  // the stream is reported as closed rather than reset.
  close_sent_ = true;
  return send_frame(Opcode::close, payload);
}

// The send methods write directly and queue nothing here, so this only reports whether the stream
// is still open.
std::expected<void, Error> WebSocket::flush() {
  if (!stream_.is_open())
    return std::unexpected(make_error(ErrorKind::closed, "connection closed"));
  return {};
}

// Answers a head that read_head has already taken from this stream, and owns the stream from then
// on: it is closed on failure and moved into the WebSocket on success.
std::expected<WebSocket, Error> accept(Stream stream, const Head& head) {
  auto key = head.header("sec-websocket-key");
  if (!key) {
    stream.close();
    return std::unexpected(make_error(ErrorKind::protocol, "missing Sec-WebSocket-Key"));
  }
  std::string response = fmt::format(
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
      "Upgrade\r\nSec-WebSocket-Accept: {}\r\n\r\n",
      accept_key(*key));
  if (auto written = write_all(stream.fd(), response); !written) {
    stream.close();
    return std::unexpected(written.error());
  }
  return WebSocket(std::move(stream), Role::server);
}

namespace {

Error upgrade_failed(std::string_view why) {
  return make_error(ErrorKind::handshake, fmt::format("WebSocket upgrade failed: {}", why));
}

// A request path the request line can carry as is: absolute, no white space or control bytes.
bool valid_request_path(std::string_view path) {
  // White space or a line break in the path would end the request target early or start a header
  // of its own. Bytes from 0x80 up are let through.
  if (path.empty() || path[0] != '/') return false;
  for (char c : path) {
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return false;
  }
  return true;
}

// The handshake holds only if each of these answers fits the request that connect sent.
std::expected<void, Error> check_answer(const Head& answer, std::string_view key) {
  // parse_head reads the status line's first words into method and path.
  if (answer.method != "HTTP/1.1" || answer.path != "101")
    return std::unexpected(upgrade_failed(fmt::format(
        "HTTP error: expected 101 Switching Protocols, got {} {}", answer.method, answer.path)));
  auto upgrade = answer.header("upgrade");
  if (!upgrade || !text::ascii_iequal(*upgrade, "websocket"))
    return std::unexpected(upgrade_failed("no \"Upgrade: websocket\" in the server's answer"));
  auto connection = answer.header("connection");
  if (!connection || !has_token(*connection, "upgrade"))
    return std::unexpected(upgrade_failed("no \"Connection: upgrade\" in the server's answer"));
  // Proves that the server handled this very request, as the value is derived from the key. It is
  // compared exactly because Base64 is case-sensitive.
  auto accept_value = answer.header("sec-websocket-accept");
  if (!accept_value || *accept_value != accept_key(key))
    return std::unexpected(upgrade_failed("key mismatch in \"Sec-WebSocket-Accept\""));
  // The request offers neither extensions nor subprotocols, so an answer that names one would have
  // the server use rules this side does not follow.
  if (answer.header("sec-websocket-extensions"))
    return std::unexpected(upgrade_failed("the server chose an extension that was not offered"));
  if (answer.header("sec-websocket-protocol"))
    return std::unexpected(upgrade_failed("the server chose a subprotocol that was not offered"));
  return {};
}

}  // namespace

std::expected<WebSocket, Error> connect(const std::string& socket_path,
                                        std::string_view request_path, ConnectOptions options) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Keeps one byte free for the terminating zero, which the zeroed addr already supplies.
  if (socket_path.size() >= sizeof addr.sun_path)
    return std::unexpected(Error::from_errno(ENAMETOOLONG));
  std::memcpy(addr.sun_path, socket_path.data(), socket_path.size());

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(Error::from_errno(errno));
  Stream stream(fd);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return std::unexpected(Error::from_errno(errno));
  // Checked before the request is written, so a socket served by another user receives nothing
  // from this side.
  if (options.peer_uid) {
    auto uid = oculet::ownership::peer_uid(fd);
    if (!uid) return std::unexpected(Error::from_errno(uid.error()));
    if (*uid != *options.peer_uid) {
      return std::unexpected(make_error(
          ErrorKind::untrusted, fmt::format("{} is served by uid {}, not {}; refusing to use it",
                                            text::lossy(socket_path), *uid, *options.peer_uid)));
    }
  }
  // Set before the handshake because read_head_bytes takes its deadline for the whole answer from
  // it.
  if (auto set = stream.set_read_timeout(options.read_timeout); !set)
    return std::unexpected(set.error());

  if (!valid_request_path(request_path))
    return std::unexpected(upgrade_failed(fmt::format(
        "URL error: ws://{}{} is not a valid request URI", kLoopbackHost, request_path)));

  // Sixteen random bytes, 24 characters in Base64, as the protocol asks for the key.
  std::array<std::uint8_t, 16> nonce{};
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1)
    return std::unexpected(upgrade_failed("no random bytes for the key"));
  std::string key = b64::encode(std::span<const std::uint8_t>(nonce));
  std::string request = fmt::format(
      "GET {} HTTP/1.1\r\nHost: {}\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: {}\r\n\r\n",
      request_path, kLoopbackHost, key);
  if (auto written = write_all(stream.fd(), request); !written)
    return std::unexpected(upgrade_failed(written.error().message));

  auto bytes = read_head_bytes(stream);
  if (!bytes) {
    const HeadFailure& failure = bytes.error();
    if (!failure.fault) {
      // Gets a message of its own, so that a server that is too slow can be told from one whose
      // connection broke.
      if (failure.error.kind == ErrorKind::timeout)
        return std::unexpected(upgrade_failed("Interrupted handshake (WouldBlock)"));
      return std::unexpected(upgrade_failed(failure.error.message));
    }
    if (*failure.fault == HeadFault::too_large)
      return std::unexpected(upgrade_failed("the server's answer head is too large"));
    return std::unexpected(upgrade_failed("the server closed the connection during the handshake"));
  }
  if (auto checked = check_answer(parse_head(*bytes), key); !checked)
    return std::unexpected(checked.error());
  return WebSocket(std::move(stream), Role::client);
}

}  // namespace oculet_mcp::ws
