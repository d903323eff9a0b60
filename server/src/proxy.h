// The stdio relay an agent runs: its standard input and output carried to the hub's agent channel,
// with the hub started when none answers and the session carried over a hub restart.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/process.h"
#include "env.h"

namespace oculet_mcp::proxy {

// The relay's own request id for the initialize it replays after a restart.
inline constexpr std::string_view kReplayId = "oculet-mcp-relay-initialize";

// Runs until the agent's input ends; the program then exits with status 0.
void run(const env::Env& env = env::Env::standard());

// Starts a hub for `dir`: through the LaunchAgent when it is installed and OCULET_MCP_DIR is not in
// the environment, else as a child in a session of its own with its errors appended to hub.log
// (given back, so the caller can tell when it stops); the child's standard output is the pipe on
// which it says that it listens. Fails only when the directory is not fit for
// a hub; other failures show as a hub that does not answer.
std::expected<std::optional<oculet::process::Child>, std::string> start_hub(
    const std::filesystem::path& dir);

// Splits what is read from a descriptor into lines: each without its line feed (and the carriage
// return before that line feed); a last line without a line feed counts once the input ends.
class LineReader {
 public:
  struct Line {
    std::string text;
    bool valid = true;  // false for a line that is not UTF-8
    // For a line longer than the reader's limit: its length, and no text but its first
    // kKeptStart bytes in `start`.
    std::size_t dropped = 0;
    std::string start;
  };

  // What a line dropped for its length keeps of its start, where its id is found.
  static constexpr std::size_t kKeptStart = 4096;

  // A line that grows past `limit` bytes is dropped as it comes, and reported by its length.
  explicit LineReader(int fd, std::size_t limit = SIZE_MAX) : fd_(fd), limit_(limit) {}

  // The next whole line, or none until more is read (or, once ended, ever).
  std::optional<Line> next();
  // True once the input has ended (or failed) and every line was taken.
  bool done() const { return ended_ && start_ == buffer_.size(); }
  // One read() of what the descriptor holds; the caller knows it is readable, or may wait.
  void read_some();
  // Waits (in poll) until the next line or the end; none at the end.
  std::optional<Line> wait_line();

  int fd() const { return fd_; }

 private:
  int fd_;
  std::size_t limit_;
  // The bytes dropped so far of a line past the limit; 0 while none is being dropped.
  std::size_t dropping_ = 0;
  std::string dropped_start_;
  std::string buffer_;
  std::size_t start_ = 0;
  // Where the search for the next line feed goes on.
  std::size_t scanned_ = 0;
  bool ended_ = false;
};

// {"error":{"code":-32603,"message":...},"id":...,"jsonrpc":"2.0"}
std::string reply_error(const oculet::json::Value& id, std::string_view message);

}  // namespace oculet_mcp::proxy
