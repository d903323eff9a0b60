#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "recording.h"
#include "support/temp_dir.h"

namespace threads_test {

using namespace quarl::recorder;

// Frames move takes on one thread while a UI thread reads the state and levels and keeps putting
// in a new listener: every change count is heard, once, in order.
TEST(RecorderThreads, AUiThreadReadsAndListensWhileFramesFollow) {
  oculet_test::TempDir scratch;
  constexpr int kTakes = 40;
  std::mutex mutex;
  std::vector<std::uint64_t> heard;
  const auto listener = [&](std::uint64_t changes) {
    std::lock_guard lock(mutex);
    heard.push_back(changes);
  };
  std::promise<std::shared_ptr<Shared>> made;
  std::promise<void> listening;
  std::atomic<bool> done{false};
  std::thread frames([&] {
    // The recorder belongs to the thread whose frames move it.
    auto r = Shared::create();
    made.set_value(r);
    listening.get_future().wait();
    HeadlessClock clock;
    for (int take = 0; take < kTakes; ++take) {
      ASSERT_TRUE(
          r->start_fake({fake::Voice{}, 4800, scratch / "t.wav", 0.1}, Follow::VirtualClock));
      while (r->status().state.kind == State::Kind::Recording)
        clock.frame(clock.clock() + 1.0 / 60);
    }
    done = true;
  });
  std::shared_ptr<Shared> r = made.get_future().get();
  r->set_listener(listener);
  listening.set_value();
  while (!done) {
    const Status s = r->status();
    EXPECT_LE(s.levels.rms, 0.0f);
    EXPECT_GE(recorder_test::input_level(*r), 0.0f);
    r->set_listener(listener);
  }
  frames.join();
  std::vector<std::uint64_t> every(2 * kTakes);
  std::iota(every.begin(), every.end(), 1);
  EXPECT_EQ(heard, every);
  EXPECT_EQ(r->status().changes, 2u * kTakes);
  EXPECT_EQ(recorder_test::wave_reads(scratch / "t.wav"), "1 2 4800 480\n");
}

}  // namespace threads_test
