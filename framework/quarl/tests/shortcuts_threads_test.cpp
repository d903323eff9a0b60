// The shortcut service across threads: firing from other threads into the engine thread's drain,
// a job dropped with its window, calls before any window, and ids taken by four threads at once.
// Also built under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/shared.h"
#include "el/tx.h"
#include "quarl_test/wake_count.h"
#include "runtime/state/app_state.h"
#include "shortcuts/service.h"

namespace shortcuts_threads_test {

using namespace quarl;
using shortcuts::ShortcutError;
using shortcuts::parse::Shortcut;
using shortcuts::service::Guard;

// A plain int is enough, because the handlers run only on the thread that runs the updates, never
// on the firing ones.
struct Count {
  int presses = 0;
};

shortcuts::service::Handler count_press() {
  return std::make_shared<const std::function<void(runtime::AppState&, el::tx::Tx&)>>(
      [](runtime::AppState& s, el::tx::Tx&) { ++s.as<Count>().presses; });
}

// A fire from another thread becomes a job for the engine's thread and waits for its answer, so
// this thread has to keep draining until all 4 × 50 = 200 calls are answered.
TEST(ShortcutThreads, OtherThreadsFireIntoTheDrain) {
  constexpr int kThreads = 4, kFires = 50;
  auto shared = std::make_shared<app::Shared>();
  quarl_test::WakeCount wakes;
  shared->shortcuts.declare("cmd+alt+k", count_press());
  Guard guard = Guard::attach(shared, wakes.wake(), true);
  const Shortcut chord = *Shortcut::from_str("cmd+alt+k");
  // Atomic because four threads add to it while this one reads it.
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kFires; ++i) {
        if (shared->shortcuts.fire(chord)) answered.fetch_add(1);
      }
      wakes.wake()();  // the last answers come after the drain that gave them
    });
  }
  runtime::AppState state = runtime::AppState::of(Count{});
  int seen = 0;
  while (answered.load() < kThreads * kFires) {
    // Read before the drain, so that a wake arriving during the drain already counts towards seen
    // + 1 and the wait below returns at once. Read afterwards, that wake would be missed and the
    // wait could stall.
    seen = wakes.count();
    guard.drain();
    for (app::Update& u : shared->take_updates()) {
      el::tx::Tx tx;
      u(state, tx);
    }
    // Checked again because the drain may have answered the last calls, after which no further
    // wake needs to come.
    if (answered.load() < kThreads * kFires) {
      ASSERT_TRUE(wakes.wait_for(seen + 1));
    }
  }
  for (auto& t : threads) t.join();
  // Picks up whatever was still queued when the loop ended, so the count below is complete.
  guard.drain();
  for (app::Update& u : shared->take_updates()) {
    el::tx::Tx tx;
    u(state, tx);
  }
  // Each answered fire ran its handler exactly once.
  EXPECT_EQ(state.as<Count>().presses, kThreads * kFires);
}

TEST(ShortcutThreads, AJobDroppedWithItsWindowAnswersNotRunning) {
  auto shared = std::make_shared<app::Shared>();
  quarl_test::WakeCount wakes;
  shared->shortcuts.declare("cmd+k", count_press());
  // Held by pointer so that the window can be closed at a chosen moment while the other thread is
  // waiting.
  auto guard = std::make_unique<Guard>(Guard::attach(shared, wakes.wake(), true));
  const Shortcut chord = *Shortcut::from_str("cmd+k");
  // Written by the other threads without a lock; it is read only after the writing thread was
  // joined.
  std::optional<std::expected<void, ShortcutError>> result;
  std::thread caller([&] { result = shared->shortcuts.fire(chord); });
  ASSERT_TRUE(wakes.wait_for(0 + 1));  // the job is queued
  // No drain has run, so the queued job is dropped unexecuted. The waiting caller must still get
  // an answer, or the join below would never return.
  guard.reset();
  caller.join();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->error().kind, ShortcutError::Kind::AppNotRunning);
  // Before any window and after the last one: at once.
  std::thread late([&] { result = shared->shortcuts.fire(chord); });
  late.join();
  EXPECT_EQ(result->error().kind, ShortcutError::Kind::AppNotRunning);
  auto fresh = std::make_shared<app::Shared>();
  std::thread early([&] { result = fresh->shortcuts.fire(chord); });
  early.join();
  EXPECT_EQ(result->error().kind, ShortcutError::Kind::AppNotRunning);
}

TEST(ShortcutThreads, IdsNeverRepeatAcrossFourThreads) {
  // 10,000 registrations: four threads, each with four applications of 625 shortcuts.
  constexpr int kThreads = 4, kApps = 4, kEach = 625;
  // Sized before the threads start, and each thread touches only its own list, so no lock is
  // needed.
  std::vector<std::vector<shortcuts::ShortcutId>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int a = 0; a < kApps; ++a) {
        auto shared = std::make_shared<app::Shared>();
        int declared = 0;
        for (const auto& row : shortcuts::keys::table()) {
          // Starting at 1 and skipping shift alone leaves 14 masks for each key, and each of them
          // satisfies the modifier rule. 44 keys give 616 shortcuts, and the 45th supplies the
          // last 9.
          for (std::uint8_t m = 1; m < 16 && declared < kEach; ++m) {
            if (m == shortcuts::parse::kShift) continue;
            shared->shortcuts.declare(Shortcut{row.key, m}.text(), count_press());
            ++declared;
          }
        }
        Guard guard = Guard::attach(
            shared, [] {}, true);
        EXPECT_TRUE(shared->shortcuts.errors().empty());
        // Read while the guard is alive, because closing the window empties the handlers.
        const auto mine = shared->shortcuts.handlers()->ids();
        ids[t].insert(ids[t].end(), mine.begin(), mine.end());
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<shortcuts::ShortcutId> all;
  for (const auto& list : ids) all.insert(list.begin(), list.end());
  // The set drops repeats, so the full 10,000 means that no id was given out twice.
  EXPECT_EQ(all.size(), std::size_t{kThreads * kApps * kEach});
  EXPECT_EQ(all.count(0xFFFFFFFFu), 0u);
}

}  // namespace shortcuts_threads_test
