#include "core/log_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iterator>
#include <string_view>
#include <thread>
#include <vector>

#include "common/io.h"
#include "common/text.h"
#include "core/threads.h"

namespace Oculet::LogCapture {

namespace {

bool samePipe(int descriptor, int reader) {
  struct stat a {};
  struct stat b {};
  if (::fstat(descriptor, &a) != 0 || ::fstat(reader, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Points `descriptor` back at the former destination, unless the app has put something else
// there since.
void restore(int descriptor, int reader, int passthrough) {
  if (descriptor < 0 || !samePipe(descriptor, reader)) return;
  while (::dup2(passthrough, descriptor) < 0 && errno == EINTR) {
  }
}

struct Window {
  std::chrono::steady_clock::time_point start;
  int sent = 0;
  int skipped = 0;
};

// Closes the window when its second is over at `now`: the lines it skipped are told first.
void closeWindow(Window& window, std::chrono::steady_clock::time_point now,
                 const std::string& stream, const Callback& send) {
  if (now - window.start < std::chrono::seconds(1)) return;
  if (window.skipped > 0) {
    send(stream, "[oculet-mcp skipped " + std::to_string(window.skipped) + " lines]");
  }
  window = {now, 0, 0};
}

void passLine(std::string_view line, Window& window, const std::string& stream,
              const Callback& send, const Clock& clock) {
  const auto now = clock();
  closeWindow(window, now, stream, send);
  if (window.sent >= maxPerSecond) {
    ++window.skipped;
    return;
  }
  ++window.sent;
  send(stream, oculet::text::lossy(line));
}

// One captured stream, kept for the life of the process so that the exit and fatal-signal paths
// can give what is still in its pipe to the former destination.
struct Captured {
  int descriptor = -1;
  int reader = -1;
  int passthrough = -1;
  // Readable when an exec is about to replace the process: the reader passes on what the pipe
  // holds and makes `flushed` readable.
  int flush = -1;
  int flushed = -1;
  std::atomic<bool> ended{false};
};
// The process whose threads read the pipes; a forked child has none.
std::atomic<pid_t> readingProcess{-1};
std::atomic<Captured*> captured[2];
// Readable once the readers are to pass on what their pipes hold and end.
std::atomic<int> stopEvent{-1};
static_assert(std::atomic<bool>::is_always_lock_free &&
                  std::atomic<Captured*>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free,
              "used from a signal handler");

// The owner of the capture: its callback and its reader threads, for the life of the process.
// The end of the process stops and joins the readers; one stuck past the drain time is left to
// end with the process.
struct Capture {
  explicit Capture(Callback callback) : send(std::move(callback)) {}
  Callback send;
  std::jthread readers[2];
};
std::atomic<Capture*> capture{nullptr};

// How long the end of the process waits for a reader to pass on what is left.
constexpr auto kExitDrain = std::chrono::milliseconds(500);

std::chrono::nanoseconds monotonicSince(const timespec& start) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec - start.tv_sec) +
         std::chrono::nanoseconds(now.tv_nsec - start.tv_nsec);
}

// Reads what the pipe holds now and writes it to the former destination, without the reader.
void passOnHere(const Captured& c) {
  const int flags = ::fcntl(c.reader, F_GETFL);
  if (flags >= 0) (void)::fcntl(c.reader, F_SETFL, flags | O_NONBLOCK);
  char chunk[4096];
  for (ssize_t n; (n = ::read(c.reader, chunk, sizeof chunk)) > 0;) {
    (void)oculet::io::write_all(c.passthrough,
                                std::string_view(chunk, static_cast<std::size_t>(n)));
  }
}

// Gives each stream back to its former destination, so its pipe loses its last writer, and waits
// (briefly) until each reader has passed on everything before the end of its pipe. What a reader
// has not passed on by then is read and passed on here. Only async-signal-safe calls.
void handBack() {
  for (auto& slot : captured) {
    if (Captured* c = slot.load()) restore(c->descriptor, c->reader, c->passthrough);
  }
  // The readers are the capturing process's: a forked child that ends leaves them reading for
  // its parent.
  if (::getpid() != readingProcess.load()) return;
  // A copy of a stream elsewhere (a child's, say) keeps its pipe open: the readers are told.
  if (const int event = stopEvent.load(); event >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(event, &one, sizeof one);
  }
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (auto& slot : captured) {
    Captured* c = slot.load();
    if (c == nullptr) continue;
    for (;;) {
      if (c->ended.load()) break;
      if (monotonicSince(start) >= kExitDrain) {
        // The reader is stuck (perhaps behind a lock the dying thread holds): read it here.
        passOnHere(*c);
        break;
      }
      timespec pause{0, 1'000'000};
      ::nanosleep(&pause, nullptr);
    }
  }
}

void atExit() {
  std::fflush(stdout);
  std::fflush(stderr);
  handBack();
  if (Capture* owner = capture.load()) {
    for (std::size_t i = 0; i < std::size(owner->readers); ++i) {
      Captured* c = captured[i].load();
      if (c != nullptr && c->ended.load() && owner->readers[i].joinable()) owner->readers[i].join();
    }
  }
}

// Passes on what the pipe holds now, without waiting for more.
void drain(int reader, const std::function<void(std::string_view)>& take) {
  const int flags = ::fcntl(reader, F_GETFL);
  if (flags >= 0) (void)::fcntl(reader, F_SETFL, flags | O_NONBLOCK);
  char chunk[4096];
  for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR);) {
    if (n > 0) take(std::string_view(chunk, static_cast<std::size_t>(n)));
  }
}

constexpr int kFatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE};
struct sigaction formerActions[std::size(kFatalSignals)];

void onFatalSignal(int signal) {
  const int saved = errno;
  handBack();
  // The signal's former action takes over: abort raises again, a fault happens again.
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] == signal) (void)::sigaction(signal, &formerActions[i], nullptr);
  }
  errno = saved;
}

// Only where the app keeps the default action: an app's own handlers are left alone.
void handBackOnFatalSignals() {
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    struct sigaction current {};
    if (::sigaction(kFatalSignals[i], nullptr, &current) != 0) continue;
    if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO) != 0) continue;
    formerActions[i] = current;
    struct sigaction ours {};
    ours.sa_handler = onFatalSignal;
    sigemptyset(&ours.sa_mask);
    ours.sa_flags = SA_RESETHAND;
    (void)::sigaction(kFatalSignals[i], &ours, nullptr);
  }
}

}  // namespace

void pump(int reader, int passthrough, int descriptor, const std::string& stream,
          const Callback& send, const Clock& clock, int stop, int flush, int flushed) {
  std::vector<char> buffer(readSize);
  std::string pending;
  Window window{clock()};
  auto take = [&](std::string_view bytes) {
    (void)oculet::io::write_all(passthrough, bytes);
    pending.append(bytes);
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      passLine(std::string_view(pending).substr(start, end - start), window, stream, send, clock);
    }
    pending.erase(0, start);
    if (pending.size() > pieceLimit) {
      send(stream, oculet::text::lossy(pending));
      pending.clear();
    }
  };
  try {
    for (;;) {
      int wait = -1;
      // A window that skipped lines is told when its second ends, even if nothing follows.
      if (window.skipped > 0) {
        const auto now = clock();
        closeWindow(window, now, stream, send);
        if (window.skipped > 0) {
          const auto left = std::chrono::ceil<std::chrono::milliseconds>(
              window.start + std::chrono::seconds(1) - now);
          wait = static_cast<int>(std::max<long long>(left.count(), 1));
        }
      }
      // Negative descriptors are left out by poll.
      pollfd fds[3] = {{reader, POLLIN, 0}, {stop, POLLIN, 0}, {flush, POLLIN, 0}};
      const int ready = ::poll(fds, 3, wait);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) continue;
      if (ready > 0 && fds[2].revents != 0) {
        std::uint64_t requests = 0;
        (void)!::read(flush, &requests, sizeof requests);
        drain(reader, take);
        const std::uint64_t one = 1;
        (void)!::write(flushed, &one, sizeof one);
        continue;
      }
      if (ready > 0 && fds[0].revents == 0 && fds[1].revents != 0) {
        drain(reader, take);
        return;
      }
      const ssize_t n = ::read(reader, buffer.data(), buffer.size());
      // The pipe may have been left non-blocking by a drain.
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // End of input: every writer is gone, so nothing can wait on the pipe.
      if (n == 0) return;
      if (n < 0) break;
      take(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
  } catch (...) {
    // A callback that fails stops this reader like a read error.
  }
  restore(descriptor, reader, passthrough);
}

void start(Callback send) {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  // Reachable for the life of the process, so the end of the process can stop its readers.
  auto* owner = new Capture(std::move(send));
  capture = owner;
  stopEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  struct Stream {
    int descriptor;
    const char* name;
    std::size_t slot;
  };
  for (const Stream stream :
       {Stream{STDOUT_FILENO, "stdout", 0}, Stream{STDERR_FILENO, "stderr", 1}}) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) continue;
    const int passthrough = ::fcntl(stream.descriptor, F_DUPFD_CLOEXEC, 0);
    if (passthrough < 0 || ::dup2(ends[1], stream.descriptor) < 0) {
      ::close(ends[0]);
      ::close(ends[1]);
      if (passthrough >= 0) ::close(passthrough);
      continue;
    }
    ::close(ends[1]);
    if (stream.descriptor == STDOUT_FILENO) {
      std::fflush(stdout);
      std::setvbuf(stdout, nullptr, _IOLBF, 0);
    }
    const int reader = ends[0];
    auto* state = new Captured{stream.descriptor, reader, passthrough,
                               ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK),
                               ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    try {
      owner->readers[stream.slot] = std::jthread([reader, passthrough, stream, owner, state] {
        nameCurrentThread(std::string("oculet-mcp.") + stream.name);
        pump(reader, passthrough, stream.descriptor, stream.name, owner->send,
             std::chrono::steady_clock::now, stopEvent.load(), state->flush, state->flushed);
        state->ended = true;
      });
      captured[stream.slot] = state;
    } catch (...) {
      restore(stream.descriptor, reader, passthrough);
      ::close(reader);
      ::close(passthrough);
      delete state;
    }
  }
  readingProcess = ::getpid();
  // What the app wrote last reaches the terminal before the process ends.
  std::atexit(atExit);
  handBackOnFatalSignals();
}

void beforeImmediateExit() { handBack(); }

ExecState beforeExec() {
  const int savedErrno = errno;
  ExecState state;
  bool asked[2] = {false, false};
  for (std::size_t i = 0; i < std::size(captured); ++i) {
    Captured* c = captured[i].load();
    // A stream the app has pointed elsewhere is the app's own.
    if (c == nullptr || !samePipe(c->descriptor, c->reader)) continue;
    state.pipeWriters[i] = ::fcntl(c->descriptor, F_DUPFD_CLOEXEC, 0);
    while (::dup2(c->passthrough, c->descriptor) < 0 && errno == EINTR) {
    }
    // Only this process's reader can pass on what is already in the pipe; a forked child's
    // bytes are read by its parent, which goes on.
    if (::getpid() == readingProcess.load() && !c->ended.load() && c->flush >= 0) {
      const std::uint64_t one = 1;
      asked[i] = ::write(c->flush, &one, sizeof one) == sizeof one;
    }
  }
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (std::size_t i = 0; i < std::size(captured); ++i) {
    if (!asked[i]) continue;
    const Captured& c = *captured[i].load();
    for (;;) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(kExitDrain - monotonicSince(start));
      if (left.count() <= 0 || c.ended.load()) {
        // The reader is stuck or gone: what the pipe still holds is passed on from here.
        passOnHere(c);
        break;
      }
      pollfd done{c.flushed, POLLIN, 0};
      const int ready = ::poll(&done, 1, static_cast<int>(left.count()));
      std::uint64_t replies = 0;
      if (ready > 0 && ::read(c.flushed, &replies, sizeof replies) == sizeof replies) break;
    }
  }
  errno = savedErrno;
  return state;
}

void afterFailedExec(const ExecState& state) {
  const int savedErrno = errno;
  for (std::size_t i = 0; i < std::size(captured); ++i) {
    const int writer = state.pipeWriters[i];
    if (writer < 0) continue;
    Captured* c = captured[i].load();
    // Taken up again only where the stream still goes where the exec would have had it go.
    if (c != nullptr && samePipe(c->descriptor, c->passthrough)) {
      while (::dup2(writer, c->descriptor) < 0 && errno == EINTR) {
      }
    }
    ::close(writer);
  }
  errno = savedErrno;
}

}  // namespace Oculet::LogCapture
