// One WebSocket connection from the harness to the hub over the hub's Unix-domain socket: the
// client side of the opening handshake, masked text frames out, data frames joined into text
// messages in, pings answered, the hub's close answered and reported.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/timing.h"
#include "core/websocket_frame.h"

namespace Oculet {

// Read time-outs: the handshake reply must come within `handshake`; `receive` is the link's tick.
struct WebSocketTiming {
  std::chrono::milliseconds handshake = timing::kHandshakeReadTimeout;
  std::chrono::milliseconds receive = timing::kReceiveReadTimeout;
};

class WebSocketClient {
 public:
  // A read that ended on its time-out, or was interrupted.
  struct TimedOut {
    friend bool operator==(const TimedOut&, const TimedOut&) = default;
  };
  using ConnectError = std::variant<HarnessError, TimedOut>;
  // The message of a harness error; a fixed text for a time-out.
  static std::string describe(const ConnectError& error);

  struct Event {
    enum class Kind { text, closed, idle };
    Kind kind = Kind::idle;
    // The message for text, the reason for closed.
    std::string text;

    static Event message(std::string text) { return {Kind::text, std::move(text)}; }
    static Event closed(std::string reason) { return {Kind::closed, std::move(reason)}; }
    static Event idle() { return {Kind::idle, {}}; }
    friend bool operator==(const Event&, const Event&) = default;
  };

  using Timing = WebSocketTiming;

  static constexpr std::size_t maxPathBytes = 103;
  static constexpr std::size_t handshakeReplyLimit = 16'384;
  static constexpr std::size_t readSize = 65'536;
  // Joined messages are held to the frame limit too.
  static constexpr std::size_t messageLimit = WebSocketFrame::sizeLimit;

  // Connects to the socket at `unixPath` and upgrades the request target `path`. A failure leaves
  // no socket open.
  static std::expected<std::shared_ptr<WebSocketClient>, ConnectError> connect(
      std::string_view unixPath, std::string_view path, Timing timing = {});

  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;
  ~WebSocketClient();

  // One masked text frame; safe from several threads at once.
  std::expected<void, HarnessError> send(std::string_view text);
  // The next event; one reader thread only. Waits at most about the receive time-out per read.
  Event receive();
  // Shuts the connection down at once, from any thread, any number of times. The descriptor is
  // released once no read or write is using it.
  void closeSocket();

 private:
  explicit WebSocketClient(int fd) : fd_(fd) {}

  enum class ReadResult { bytes, end };
  std::expected<void, ConnectError> handshake(std::string_view path, Timing timing);
  std::expected<ReadResult, ConnectError> readMore();
  std::expected<void, HarnessError> writeAll(std::span<const std::uint8_t> bytes);
  std::expected<void, HarnessError> send(WebSocketFrame::Opcode opcode,
                                         std::span<const std::uint8_t> payload);
  void setReadTimeout(std::chrono::milliseconds timeout);
  std::span<const std::uint8_t> pending() const;
  void consume(std::size_t count);

  // Uses of the descriptor are counted so that a close from another thread never releases it
  // under a read or write in progress, where its number could be reused for another file.
  bool beginUse();
  void endUse();

  const int fd_;
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
  std::vector<std::uint8_t> fragments_;
  std::vector<std::uint8_t> scratch_;
  std::string failure_;

  std::mutex writeLock_;
  std::mutex stateLock_;
  bool isClosed_ = false;
  int users_ = 0;
  bool released_ = false;
};

}  // namespace Oculet
