// What timing interactions costs a window: 300 frames of quarl-testapp's full scene with a press on
// its button every 10 frames, once with a tracker installed (every interaction slow, so each is
// sent to a collector on a thread of this program that reads and discards the requests) and once
// without, the two alternating in one run. The summary gives both per frame and the ratio (goal:
// at most 1.1).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "apps/quarl_testapp_view.h"
#include "quarl_summary.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "runtime/runtime.h"
#include "runtime/runtime_for.h"
#include "runtime/state/action.h"

namespace {

using quarl_testapp::TestApp;
constexpr int kFrames = 300;
constexpr int kTapEvery = 10;

// A collector that answers every request and keeps nothing; stopped and joined when dropped.
class Discarding {
 public:
  Discarding() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      std::abort();
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~Discarding() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      answer(c);
      ::close(c);
    }
  }
  // Reads the head and as much body as it announces, then answers.
  static void answer(int c) {
    std::string got;
    char buf[4096];
    std::size_t want = std::string::npos;
    while (got.size() < want) {
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) return;
      got.append(buf, std::size_t(n));
      const std::size_t end = got.find("\r\n\r\n");
      const std::size_t length = got.find("Content-Length: ");
      if (want == std::string::npos && end != std::string::npos && length != std::string::npos)
        want = end + 4 + std::stoul(got.substr(length + 16));
    }
    constexpr std::string_view ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    (void)::send(c, ok.data(), ok.size(), MSG_NOSIGNAL);
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The frames of one window, pressed every kTapEvery frames; timed or not.
void run_frames(bool timed) {
  auto made = quarl::runtime::runtime_for(
      TestApp{"full"}, quarl_testapp::view,
      quarl::runtime::WindowFor{std::nullopt, "bench", 320, 240, 2, {}}, [] {});
  if (timed) made->time_interactions();
  for (int i = 0; i < kFrames; ++i) {
    if (i % kTapEvery == kTapEvery - 1)
      quarl_test::drive::queue_action(quarl_test::drive::of(*made),
                                      quarl::runtime::action::kind::Press{"root/buttons/button"});
    made->frame(i == 0 ? 0 : 1.0 / 60);
    made->interaction_presented(std::chrono::steady_clock::now(), std::nullopt);
  }
  if (timed) made->end_interactions();
  benchmark::DoNotOptimize(made->drawn().instances.data());
}

// Seconds of each, summed over the iterations: the two alternate, each going first in turn, so
// that neither gains from what the other left warm.
struct Sums {
  double timed = 0, untimed = 0;
  int runs = 0;
};
Sums sums;

double seconds_of(bool timed) {
  const auto start = std::chrono::steady_clock::now();
  run_frames(timed);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TimedAgainstUntimed(benchmark::State& state) {
  for (auto _ : state) {
    const bool timed_first = sums.runs % 2 == 0;
    const double first = seconds_of(timed_first), second = seconds_of(!timed_first);
    sums.timed += timed_first ? first : second;
    sums.untimed += timed_first ? second : first;
    ++sums.runs;
  }
  quarl_bench::per_unit(state, "per_frame", 2 * kFrames);
}

BENCHMARK(BM_TimedAgainstUntimed)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  Discarding collector;
  // Decided before any window: timing on, every interaction slow, spans to the collector above.
  ::setenv("QUARL_PERF", "1", 1);
  ::setenv("QUARL_PERF_SLOW_MS", "0.001", 1);
  ::setenv("OTEL_EXPORTER_OTLP_ENDPOINT", ("127.0.0.1:" + std::to_string(collector.port())).c_str(),
           1);
  // What the first window of a process pays once (fonts, caches) is paid before either is timed.
  run_frames(false);
  return quarl_bench::run(argc, argv, kFrames, [](const quarl_bench::Times&) {
    if (sums.runs == 0 || !(sums.untimed > 0)) return;
    const double frames = double(sums.runs) * kFrames;
    std::printf(
        "%d frames, a press every %d, %d runs of each: timed %.1f us a frame, untimed %.1f us, "
        "ratio %.2f (goal <= 1.1)\n",
        kFrames, kTapEvery, sums.runs, sums.timed / frames * 1e6, sums.untimed / frames * 1e6,
        sums.timed / sums.untimed);
  });
}
