// Captures the app's standard output and standard error inside its own process: each descriptor
// becomes a pipe whose reader passes every byte on to the former destination and hands each line,
// with its stream's name, to a callback, at most 200 lines a second per stream.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace Oculet::LogCapture {

using Callback = std::function<void(const std::string& stream, const std::string& text)>;
using Clock = std::function<std::chrono::steady_clock::time_point()>;

inline constexpr int maxPerSecond = 200;
inline constexpr std::size_t readSize = 16'384;
// A line that has not ended by this many bytes is passed on in pieces.
inline constexpr std::size_t pieceLimit = 65'536;

// Captures both streams once per process; later calls change nothing, and the first callback
// receives every line for the life of the process.
void start(Callback send);

// The reader of one stream, until its pipe ends or fails, or `stop` (>= 0) is readable: then it
// passes on what the pipe holds and ends. When it stops on a failure while `descriptor` (>= 0)
// still writes into its pipe, the descriptor is pointed back at the former destination so that
// the app's writers never wait on a pipe nobody reads.
// When `flush` (>= 0) is readable, it passes on what the pipe holds and makes `flushed` readable.
void pump(int reader, int passthrough, int descriptor, const std::string& stream,
          const Callback& send, const Clock& clock = std::chrono::steady_clock::now, int stop = -1,
          int flush = -1, int flushed = -1);

// What undoes `beforeExec` when the exec fails: the pipes' writers, kept aside.
struct ExecState {
  int pipeWriters[2] = {-1, -1};
};

// Right before an exec replaces the process image: each captured stream goes back to its former
// destination once its reader has passed on what the pipe holds, so that the new image writes
// where the app's output went and nothing written before is lost. Keeps errno; safe in a child
// between fork and exec.
ExecState beforeExec();
// After an exec that failed: the streams are captured again. Keeps errno.
void afterFailedExec(const ExecState& state);
// Before the process ends without its exit handlers (_exit): what the pipes hold is passed on,
// as at a normal exit. Safe in a child between fork and exec.
void beforeImmediateExit();

}  // namespace Oculet::LogCapture
