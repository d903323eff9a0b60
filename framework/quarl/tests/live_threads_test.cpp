// Producers publish from their own threads while window frame loops latch; also built with
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "live/bound.h"
#include "live/source.h"

namespace {

using quarl::live::Bound;
using quarl::live::Live;
using quarl::live::Reader;
using quarl::live::ReaderToken;
using quarl::live::Reading;
using quarl::live::Target;
using quarl::live::Wake;

constexpr int kSources = 4;
// Each producer walks through all four sources, so a source gets 750 sets from each of the three,
// interleaved in no fixed order.
constexpr int kProducers = 3;
constexpr int kUpdates = 3000;

// The properties a test latch writes: opacity clamps to 0..1, scale to >= 0.
struct Props {
  float opacity = 1;
  float scale = 1;
};

// Producer threads run the callback, so `calls` is atomic. The other counters and the properties
// are plain because one thread at a time uses them: the test before the loops start and after they
// are joined, the window's own loop in between.
struct ThreadWindow {
  std::atomic<int> calls{0};
  std::shared_ptr<Wake> wake = Wake::create([this] { calls.fetch_add(1); });
  Reader reader = std::make_shared<const ReaderToken>();
  std::vector<Bound> bound;
  std::vector<Props> props = std::vector<Props>(kSources);
  int taken = 0;

  void latch(double now) {
    for (std::size_t i = 0; i < bound.size(); ++i) {
      const Reading r = bound[i].read(reader, now);
      // Nothing new for this reader: the property keeps what an earlier latch wrote.
      if (r.kind == Reading::Kind::None) continue;
      // A timed reading carries its value in `second`; the other kinds have it in `first`.
      const float v = r.kind == Reading::Kind::Timed ? r.second[0] : r.first[0];
      if (bound[i].target() == Target::kOpacity) {
        props[i].opacity = std::clamp(v, 0.0f, 1.0f);
      } else {
        props[i].scale = std::max(v, 0.0f);
      }
    }
  }
  // One frame of a visible window: take the flag, latch when it was set.
  void frame(double now) {
    // The flag is taken before the sources are read. A publish that lands during the latch then
    // sets it again and brings another frame; clearing it after the latch could lose that value.
    if (wake->take_pending()) {
      ++taken;
      latch(now);
    }
  }
};

TEST(LiveThreads, VisibleWindowsWakeOncePerTakenFlagHiddenOnesNever) {
  std::vector<Live<float>> sources(kSources);
  ThreadWindow a, b, hidden;
  hidden.wake->visible(false);
  for (ThreadWindow* w : {&a, &b, &hidden}) {
    for (int i = 0; i < kSources; ++i) {
      w->bound.emplace_back(sources[i].source(), i % 2 ? Target::kScale : Target::kOpacity);
      sources[i].source()->subscribe(w->wake);
    }
    w->latch(0);  // first sight
  }

  std::atomic<bool> done{false};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&sources, p] {
      // The values run from -1.5 to 2.4 in steps of 0.1: n = 1 with p = 0 gives 7 / 10 - 1.5 =
      // -0.8.
      for (int n = 1; n <= kUpdates; ++n) {
        // Values outside 0..1 and below 0 check the latch's clamps.
        sources[(n + p) % kSources].set(static_cast<float>((n * 7 + p) % 40) / 10.0f - 1.5f);
      }
    });
  }
  std::vector<std::thread> loops;
  for (ThreadWindow* w : {&a, &b}) {
    loops.emplace_back([w, &done] {
      double now = 0;
      while (!done.load()) {
        now += 1.0 / 60;
        w->frame(now);
        // Between two takes the wake may call once, so the calls can lead the taken flags by one
        // at most.
        EXPECT_LE(w->calls.load(), w->taken + 1);
        std::this_thread::yield();
      }
    });
  }
  // Producers are joined before `done` is set, so no publish or callback can come after the loops
  // stop.
  for (auto& t : producers) t.join();
  done.store(true);
  for (auto& t : loops) t.join();

  for (ThreadWindow* w : {&a, &b}) {
    // Picks up a flag that was set after the loop's last frame. From here on each call has its
    // taken flag, and the properties must match the last stored values.
    w->frame(100);
    EXPECT_EQ(w->calls.load(), w->taken);
    EXPECT_GE(w->taken, 1);
    for (int i = 0; i < kSources; ++i) {
      const float last = sources[i].source()->snapshot().value[0];
      if (i % 2) {
        EXPECT_EQ(w->props[i].scale, std::max(last, 0.0f));
      } else {
        EXPECT_EQ(w->props[i].opacity, std::clamp(last, 0.0f, 1.0f));
      }
    }
  }
  EXPECT_EQ(hidden.calls.load(), 0);
  // The publishes missed while hidden come to a single call, made on this thread as the window is
  // shown.
  EXPECT_FALSE(hidden.wake->visible(true));
  EXPECT_EQ(hidden.calls.load(), 1);
}

// One publisher stores 10,000 values while the window runs a frame for each wake: a burst between
// two frames wakes it once, and the frame after the last store shows the last value.
TEST(LiveThreads, TenThousandValuesWakeTheirWindowOncePerFrameGap) {
  constexpr int kValues = 10000;
  Live<float> source;
  std::mutex m;
  std::condition_variable woken;
  int wakes = 0;
  // Runs on the publisher's thread, so the count is changed under the mutex that the frame loop
  // also holds when it reads it.
  const std::shared_ptr<Wake> wake = Wake::create([&] {
    {
      const std::lock_guard<std::mutex> lock(m);
      ++wakes;
    }
    woken.notify_one();
  });
  const Reader reader = std::make_shared<const ReaderToken>();
  Bound bound(source.source(), Target::kOpacity);
  (void)bound.read(reader, 0);
  const auto subscription = source.source()->subscribe(wake);

  std::atomic<bool> stored{false};
  std::thread publisher([&] {
    // The last value is 10000 / 20000, which is exactly 0.5, and each value differs from the one
    // before, so every set is a real change.
    for (int n = 1; n <= kValues; ++n) source.set(static_cast<float>(n) / (2 * kValues));
    stored.store(true);
    woken.notify_one();
  });
  float shown = -1;
  int frames = 0;
  const auto frame = [&] {
    ++frames;
    if (!wake->take_pending()) return;
    const Reading r = bound.read(reader, frames / 60.0);
    if (r.kind != Reading::Kind::None) shown = r.first[0];
  };
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m);
      woken.wait(lock, [&] { return wakes > frames || stored.load(); });
      // At most one wake since the last frame took the flag.
      ASSERT_LE(wakes, frames + 1);
    }
    if (stored.load()) break;
    frame();
  }
  publisher.join();
  // If the flag is still set, this frame reads the last value. If not, the last store came before
  // the previous take, and that frame has already shown it.
  frame();
  EXPECT_EQ(shown, 0.5f);
  const std::lock_guard<std::mutex> lock(m);
  EXPECT_GE(wakes, 1);
  EXPECT_LE(wakes, frames);
}

TEST(LiveThreads, ReadersOnOtherThreadsBlendFromTheirOwnFirstSight) {
  Live<float> blended(0.0f, 1.0);
  blended.set(1.0f);
  constexpr int kReaders = 4;
  std::vector<std::thread> readers;
  std::atomic<int> wrong{0};
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      const Reader me = std::make_shared<const ReaderToken>();
      Bound bound(blended.source(), Target::kOpacity);
      const double first = r * 0.25;
      bound.attach(me, first);
      for (int step = 0; step <= 8; ++step) {
        // Multiples of 0.125 and 0.25 are exact in binary, so the blend can be compared without a
        // tolerance: step 3 gives 0.375 for every reader, whatever its start.
        const double now = first + step * 0.125;
        const Reading got = bound.read(me, now);
        const float expected = std::min(static_cast<float>(step * 0.125), 1.0f);
        if (got.kind == Reading::Kind::None || got.first[0] != expected) ++wrong;
      }
    });
  }
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
