#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/io.h"
#include "common/json.h"
#include "common/process.h"
#include "core/log_capture.h"
#include "support/child.h"
#include "support/e2e.h"

namespace {

using namespace std::chrono_literals;
namespace LogCapture = Oculet::LogCapture;
using Clock = std::chrono::steady_clock;
using oculet_test::eventually;

void writeAll(int fd, std::string_view bytes) { ASSERT_TRUE(oculet::io::write_all(fd, bytes)); }

// Reads everything the descriptor gives until it ends.
std::string drain(int fd) {
  std::string out;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// One pump on its own thread, fed through a pipe, with a clock the test moves.
class Pump {
 public:
  explicit Pump(std::function<void(const std::string&)> onLine = {}) : onLine_(std::move(onLine)) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    writer_ = in[1];
    // The former destination is read all along, as a terminal would.
    drainer_ = std::thread([this, reader = out[0]] {
      passed_ = drain(reader);
      ::close(reader);
    });
    thread_ = std::thread([this, reader = in[0], passthrough = out[1]] {
      tid_ = static_cast<int>(::gettid());
      LogCapture::pump(
          reader, passthrough, -1, "stdout",
          [this](const std::string& stream, const std::string& text) {
            if (onLine_) onLine_(text);
            {
              std::lock_guard lock(mutex_);
              lines_.push_back(stream + ":" + text);
            }
            grew_.notify_all();
          },
          [this] {
            ++clockReads_;
            return Clock::time_point(Clock::duration(now_.load()));
          });
      ::close(reader);
      ::close(passthrough);
    });
  }
  ~Pump() { finish(); }

  void write(std::string_view bytes) { writeAll(writer_, bytes); }
  void advance(std::chrono::milliseconds by) { now_ += Clock::duration(by).count(); }
  // Waits until the pump has looked at `count` lines in all, passed or dropped: it reads the
  // clock once for each, and more while a window that skipped lines waits for its end.
  // Idle reads count too, so the pump must also have read all that was written and be back in its
  // poll: a read's lines are all handled before it polls again.
  // No event tells that the pump's thread has gone back to its poll: the wait yields until it is
  // seen there, which takes microseconds once its lines are handled.
  bool seen(int count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!(clockReads_.load() >= count + 1 && idle())) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
  // Waits until the pump has handed over `count` lines in all; true when it is exactly that many.
  bool reaches(std::size_t count) {
    std::unique_lock lock(mutex_);
    grew_.wait_for(lock, 10s, [&] { return lines_.size() >= count; });
    return lines_.size() == count;
  }
  // Ends the input and waits for the pump; returns what it passed through.
  std::string finish() {
    if (writer_ >= 0) {
      ::close(writer_);
      writer_ = -1;
      thread_.join();
      drainer_.join();
    }
    return passed_;
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::size_t count() { return lines().size(); }

 private:
  bool idle() {
    int unread = 0;
    if (tid_.load() == 0 || ::ioctl(writer_, FIONREAD, &unread) != 0 || unread != 0) return false;
    std::ifstream file("/proc/self/task/" + std::to_string(tid_.load()) + "/syscall");
    std::string call;
    if (!(file >> call))
      return true;  // no record of the thread's system call here: the count alone
#ifdef SYS_poll
    if (call == std::to_string(SYS_poll)) return true;
#endif
    return call == std::to_string(SYS_ppoll);  // not "running", nor another call
  }

  std::function<void(const std::string&)> onLine_;
  std::atomic<Clock::rep> now_{Clock::duration(1h).count()};
  std::atomic<int> clockReads_{0};
  std::atomic<int> tid_{0};
  int writer_ = -1;
  std::thread drainer_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable grew_;
  std::vector<std::string> lines_;
  std::string passed_;
};

std::string numbered(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "line " + std::to_string(i) + "\n";
  return out;
}

TEST(HarnessLogPump, BurstIsLimitedAndTheSkipNoticeComesWhenItsSecondEnds) {
  Pump pump;
  const std::string burst = numbered(1, 1000);
  pump.write(burst);
  ASSERT_TRUE(pump.seen(1000));
  EXPECT_EQ(pump.count(), 200u);
  // Silence after the burst: the notice comes when the second is over, without a later line.
  pump.advance(5s);
  ASSERT_TRUE(pump.reaches(201));
  pump.write("after\n");
  ASSERT_TRUE(pump.reaches(202));
  const std::string passed = pump.finish();
  std::vector<std::string> lines = pump.lines();
  EXPECT_EQ(lines[0], "stdout:line 1");
  EXPECT_EQ(lines[199], "stdout:line 200");
  EXPECT_EQ(lines[200], "stdout:[oculet-mcp skipped 800 lines]");
  EXPECT_EQ(lines[201], "stdout:after");
  EXPECT_EQ(passed, burst + "after\n");
}

TEST(HarnessLogPump, WindowsOpenWithTheFirstLineAfterASecond) {
  Pump pump;
  pump.write(numbered(1, 150));
  ASSERT_TRUE(pump.reaches(150));
  pump.advance(999ms);
  // Still the first window: 50 more pass, 10 are dropped.
  pump.write(numbered(151, 210));
  ASSERT_TRUE(pump.seen(210));
  pump.advance(1ms);
  // A second after the window opened: the notice, then a new allowance that the notice does not
  // count against.
  pump.write(numbered(211, 411));
  ASSERT_TRUE(pump.seen(411));
  pump.advance(1s);
  pump.write("last\n");
  ASSERT_TRUE(pump.reaches(403));
  std::vector<std::string> lines = pump.lines();
  EXPECT_EQ(lines[199], "stdout:line 200");
  EXPECT_EQ(lines[200], "stdout:[oculet-mcp skipped 10 lines]");
  EXPECT_EQ(lines[201], "stdout:line 211");
  EXPECT_EQ(lines[400], "stdout:line 410");
  EXPECT_EQ(lines[401], "stdout:[oculet-mcp skipped 1 lines]");
  EXPECT_EQ(lines[402], "stdout:last");
}

TEST(HarnessLogPump, LineTexts) {
  Pump pump;
  pump.write("crlf\r\n\n");
  pump.write("bad \xff\xfe end\n");
  // A character split across two writes (and so two reads) is decoded whole.
  pump.write("split \xe2\x82");
  ASSERT_TRUE(pump.reaches(3));
  pump.write("\xac done\n");
  pump.write("no newline at the end");
  const std::string passed = pump.finish();
  EXPECT_EQ(pump.lines(), (std::vector<std::string>{
                              "stdout:crlf\r", "stdout:", "stdout:bad \xef\xbf\xbd\xef\xbf\xbd end",
                              "stdout:split \xe2\x82\xac done"}));
  EXPECT_EQ(passed, "crlf\r\n\nbad \xff\xfe end\nsplit \xe2\x82\xac done\nno newline at the end");
}

TEST(HarnessLogPump, OverlongLinesGoInPieces) {
  Pump pump;
  const std::string line(100'000, 'x');
  pump.write(line);
  ASSERT_TRUE(pump.reaches(1));
  pump.write("\n");
  ASSERT_TRUE(pump.reaches(2));
  std::vector<std::string> lines = pump.lines();
  const std::size_t first = lines[0].size() - 7;  // less "stdout:"
  EXPECT_GE(first, 65'537u);
  EXPECT_LE(first, 81'920u);
  EXPECT_EQ(first + lines[1].size() - 7, line.size());
  EXPECT_EQ(pump.finish(), line + "\n");
}

// Pieces are neither counted nor skipped.
TEST(HarnessLogPump, PiecesDoNotCountAgainstTheWindow) {
  Pump pump;
  pump.write(numbered(1, 200));
  ASSERT_TRUE(pump.reaches(200));
  pump.write(std::string(70'000, 'y'));
  ASSERT_TRUE(pump.reaches(201));
  pump.write("rest\nskipped\n");
  ASSERT_TRUE(pump.seen(202));
  pump.advance(1s);
  pump.write("next\n");
  ASSERT_TRUE(pump.reaches(203));
  std::vector<std::string> lines = pump.lines();
  EXPECT_EQ(lines[201], "stdout:[oculet-mcp skipped 2 lines]");
  EXPECT_EQ(lines[202], "stdout:next");
}

// The former destination gets every byte even when it takes them slowly and a few at a time.
TEST(HarnessLogPump, PassthroughWritesEverythingToASlowNonBlockingDestination) {
  int in[2];
  int out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC | O_NONBLOCK), 0);
  ASSERT_GT(::fcntl(out[1], F_SETPIPE_SZ, 4096), 0);
  std::thread pump([&] {
    LogCapture::pump(in[0], out[1], -1, "stderr", [](const std::string&, const std::string&) {});
    ::close(out[1]);
  });
  std::string sent;
  for (int i = 0; sent.size() < 300'000; ++i) sent += "entry " + std::to_string(i) + "\n";
  std::thread writer([&] {
    writeAll(in[1], sent);
    ::close(in[1]);
  });
  std::string got;
  char buffer[1000];
  for (;;) {
    pollfd ready{out[0], POLLIN, 0};
    while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n == 0) break;
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
  }
  writer.join();
  pump.join();
  ::close(in[0]);
  ::close(out[0]);
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
}

// A reader that stops on a failure points the stream back at the former destination, so that
// the app's writes never wait on a pipe nobody reads.
TEST(HarnessLogPump, StoppedReaderGivesTheStreamBack) {
  int in[2];
  int out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  // Stands for standard output: the only writer of the captured pipe.
  const int stream = ::fcntl(in[1], F_DUPFD_CLOEXEC, 100);
  ::close(in[1]);
  std::thread pump([&] {
    LogCapture::pump(in[0], out[1], stream, "stdout", [](const std::string&, const std::string&) {
      throw std::runtime_error("the callback failed");
    });
  });
  writeAll(stream, "first\n");
  pump.join();
  struct stat now {};
  struct stat destination {};
  ASSERT_EQ(::fstat(stream, &now), 0);
  ASSERT_EQ(::fstat(out[1], &destination), 0);
  EXPECT_EQ(now.st_ino, destination.st_ino);
  // Far more than a pipe holds, and nobody reads the captured pipe any more.
  std::thread reader([&] { (void)drain(out[0]); });
  writeAll(stream, std::string(1 << 20, 'z'));
  ::close(stream);
  ::close(out[1]);
  reader.join();
  ::close(in[0]);
  ::close(out[0]);
}

// When the app has put something else on the descriptor, a stopping reader leaves it alone.
TEST(HarnessLogPump, StoppedReaderLeavesAReplacedStreamAlone) {
  int in[2];
  int out[2];
  int other[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(other, O_CLOEXEC), 0);
  const int stream = ::fcntl(in[1], F_DUPFD_CLOEXEC, 100);
  std::thread pump([&] {
    LogCapture::pump(in[0], out[1], stream, "stdout", [](const std::string&, const std::string&) {
      throw std::runtime_error("the callback failed");
    });
  });
  ASSERT_EQ(::dup3(other[1], stream, O_CLOEXEC), stream);
  writeAll(in[1], "first\n");
  pump.join();
  struct stat now {};
  struct stat replaced {};
  ASSERT_EQ(::fstat(stream, &now), 0);
  ASSERT_EQ(::fstat(other[1], &replaced), 0);
  EXPECT_EQ(now.st_ino, replaced.st_ino);
  for (int fd : {in[0], in[1], out[0], out[1], other[0], other[1], stream}) ::close(fd);
}

// The real standard streams of a child process: the child is this program, run again with one
// test chosen and the variable below naming the file where its callback writes the lines.
constexpr const char* kChildVariable = "OCULET_TEST_CAPTURE_LINES";

OCULET_CHILD(log_capture) {
  const char* linesPath = std::getenv(kChildVariable);
  if (linesPath == nullptr) return 2;
  static const int lines = ::open(linesPath, O_WRONLY | O_APPEND | O_CLOEXEC);
  static std::mutex mutex;
  LogCapture::start([](const std::string& stream, const std::string& text) {
    std::lock_guard lock(mutex);
    const std::string line = stream + ":" + text + "\n";
    (void)!::write(lines, line.data(), line.size());
  });
  // A second start changes nothing and does not replace the callback.
  LogCapture::start([](const std::string&, const std::string&) { std::abort(); });
  std::printf("printed without a flush\n");
  std::printf("two ");
  std::printf("parts\n");
  (void)!::write(STDERR_FILENO, "to stderr\n", 10);
  for (int i = 1; i <= 250; ++i) std::fprintf(stderr, "err %d\n", i);
  for (int i = 1; i <= 150; ++i) std::printf("out %d\n", i);
  (void)!::write(STDOUT_FILENO, "end\n", 4);
  // The parent ends this child once it has seen the last line.
  for (;;) ::pause();
}

TEST(HarnessLogCapture, StandardStreamsOfAChild) {
  oculet_test::TempDir dir;
  const std::string linesPath = (dir / "lines").string();
  std::ofstream(linesPath).close();
  auto child = oculet::process::Command(oculet_test::self_program())
                   .args({oculet_test::kChildFlag, "log_capture"})
                   .env(kChildVariable, linesPath)
                   .stdout_(oculet::process::Stdio::piped())
                   .stderr_(oculet::process::Stdio::piped())
                   .spawn();
  ASSERT_TRUE(child.has_value());
  auto read = [&] {
    std::ifstream in(linesPath);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The two streams have readers of their own: each one's last line must have come.
  oculet_test::Wakes written;
  written.folder(dir.path());
  const bool ended = eventually(
      [&] {
        const std::string lines = read();
        return lines.find("stdout:end\n") != std::string::npos &&
               lines.find("stderr:err 199\n") != std::string::npos;
      },
      60s, written);
  child->kill(SIGKILL);
  auto output = child->wait_with_output();
  ASSERT_TRUE(ended) << read();
  ASSERT_TRUE(output.has_value());

  // Every byte still reaches the former destinations, in order.
  std::string out = "printed without a flush\ntwo parts\n";
  for (int i = 1; i <= 150; ++i) out += "out " + std::to_string(i) + "\n";
  out += "end\n";
  std::string err = "to stderr\n";
  for (int i = 1; i <= 250; ++i) err += "err " + std::to_string(i) + "\n";
  const std::size_t from = output->out.find("printed without a flush");
  ASSERT_NE(from, std::string::npos) << output->out;
  EXPECT_EQ(output->out.substr(from), out);
  EXPECT_EQ(output->err, err);

  // Each stream has its own allowance of 200 lines in the same second.
  std::vector<std::string> stdoutLines;
  std::vector<std::string> stderrLines;
  std::istringstream lines(read());
  for (std::string line; std::getline(lines, line);) {
    (line.starts_with("stdout:") ? stdoutLines : stderrLines).push_back(line);
  }
  std::vector<std::string> expectOut = {"stdout:printed without a flush", "stdout:two parts"};
  for (int i = 1; i <= 150; ++i) expectOut.push_back("stdout:out " + std::to_string(i));
  expectOut.push_back("stdout:end");
  EXPECT_EQ(stdoutLines, expectOut);
  std::vector<std::string> expectErr = {"stderr:to stderr"};
  for (int i = 1; i <= 199; ++i) expectErr.push_back("stderr:err " + std::to_string(i));
  EXPECT_EQ(stderrLines, expectErr);
}

}  // namespace
