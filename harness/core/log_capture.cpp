#include "core/log_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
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

}  // namespace

void pump(int reader, int passthrough, int descriptor, const std::string& stream,
          const Callback& send, const Clock& clock) {
  std::vector<char> buffer(readSize);
  std::string pending;
  Window window{clock()};
  try {
    for (;;) {
      // A window that skipped lines is told when its second ends, even if nothing follows.
      if (window.skipped > 0) {
        const auto now = clock();
        closeWindow(window, now, stream, send);
        if (window.skipped > 0) {
          const auto left = std::chrono::ceil<std::chrono::milliseconds>(
              window.start + std::chrono::seconds(1) - now);
          pollfd p{reader, POLLIN, 0};
          if (::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 1))) == 0) continue;
        }
      }
      const ssize_t n = ::read(reader, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      // End of input: every writer is gone, so nothing can wait on the pipe.
      if (n == 0) return;
      if (n < 0) break;
      (void)oculet::io::write_all(passthrough, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      pending.append(buffer.data(), static_cast<std::size_t>(n));
      std::size_t start = 0;
      for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
           start = end + 1) {
        passLine(std::string_view(pending).substr(start, end - start), window, stream, send, clock);
      }
      pending.erase(0, start);
      if (pending.size() > pieceLimit) {
        send(stream, oculet::text::lossy(pending));
        pending.clear();
      }
    }
  } catch (...) {
    // A callback that fails stops this reader like a read error.
  }
  restore(descriptor, reader, passthrough);
}

void start(Callback send) {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  // Kept for the life of the process: the reader threads are never joined.
  auto* callback = new Callback(std::move(send));
  struct Stream {
    int descriptor;
    const char* name;
  };
  for (const Stream stream : {Stream{STDOUT_FILENO, "stdout"}, Stream{STDERR_FILENO, "stderr"}}) {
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
    try {
      std::thread([reader, passthrough, stream, callback] {
        nameCurrentThread(std::string("oculet-mcp.") + stream.name);
        pump(reader, passthrough, stream.descriptor, stream.name, *callback);
      }).detach();
    } catch (...) {
      restore(stream.descriptor, reader, passthrough);
      ::close(reader);
      ::close(passthrough);
    }
  }
}

}  // namespace Oculet::LogCapture
