// Cross-thread use of application and window handles; also built under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/mutex.h"
#include "app/shared.h"
#include "el/tx.h"
#include "window/handle.h"

namespace {

using namespace quarl;
namespace wr = app::window_request;

// A loop's inbox as another thread sees it: posts in order, false once closed.
struct Inbox final : window::layer::Proxy {
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<window::WakeEvent> events;
  bool closed = false;
  // The closed check and the append happen under one lock, so an event is either stored or refused
  // with false, even if another thread closes the inbox meanwhile.
  bool send(window::WakeEvent e) override {
    std::lock_guard lock(mutex);
    if (closed) return false;
    events.push_back(e);
    posted.notify_one();
    return true;
  }
};

TEST(AppThreads, EightThreadsOfCallsWhileTheLoopDrains) {
  constexpr int kThreads = 8, kCalls = 1000;
  auto shared = std::make_shared<app::Shared>();
  std::mutex wake_mutex;
  std::condition_variable woken;
  // Guarded by wake_mutex. It remembers a wake that arrives while the loop is busy draining, which
  // the condition variable alone would lose.
  bool pending = false;
  auto wake = [&] {
    std::lock_guard lock(wake_mutex);
    pending = true;
    woken.notify_one();
  };
  // A waker that reaches the shared state again must not deadlock.
  shared->connect([&] {
    (void)shared->window_pending();
    wake();
  });
  struct State {
    // One list per thread, so the order of each thread's calls can be checked on its own.
    std::vector<std::vector<int>> seen = std::vector<std::vector<int>>(kThreads);
  };
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      app::AppHandle<State> handle(shared);
      for (int i = 0; i < kCalls; ++i) {
        // Every tenth call is a show and hide pair, so each thread sends 900 updates and 100
        // pairs.
        if (i % 10 == 9) {
          handle.show();
          handle.hide();
        } else {
          handle.update([t, i](State& s, el::tx::Tx&) { s.seen[t].push_back(i); });
        }
      }
      // Counted before the wake, so the loop finds the final count when the last wake gets it
      // moving.
      done.fetch_add(1);
      wake();
    });
  }
  runtime::AppState state = runtime::AppState::of(State{});
  el::tx::Tx tx;
  int window_requests = 0;
  for (bool last = false; !last;) {
    {
      std::unique_lock lock(wake_mutex);
      woken.wait(lock, [&] { return pending; });
      // Cleared before draining: a call that arrives during the drain sets it again and causes
      // another pass.
      pending = false;
    }
    // Read before the drain. If all threads were done by now, this pass takes everything they
    // sent; reading it afterwards could end the loop with calls still waiting.
    last = done.load() == kThreads;
    // Updates run on this thread alone, so State needs no lock.
    for (auto& u : shared->take_updates()) u(state, tx);
    const app::Requests rest = shared->take_rest();
    // A drain may fall between one thread's show and hide.
    if (rest.window) {
      EXPECT_TRUE(*rest.window == app::WindowRequest(wr::Hide{}) ||
                  *rest.window == app::WindowRequest(wr::Show{}));
      ++window_requests;
    }
  }
  for (auto& t : threads) t.join();
  for (auto& u : shared->take_updates()) u(state, tx);
  std::vector<int> want;
  for (int i = 0; i < kCalls; ++i)
    if (i % 10 != 9) want.push_back(i);
  const State& s = state.as<State>();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(s.seen[t], want) << "thread " << t;
  // Just a lower bound, since a later window request may replace an earlier one before a drain
  // takes it.
  EXPECT_GE(window_requests, 1);
}

TEST(AppThreads, BindPostsQueuedEventsFirstWhileOthersSend) {
  auto inbox = std::make_shared<Inbox>();
  window::handle::WindowHandle handle("w");
  for (int i = 0; i < 3; ++i) handle.send(window::WakeEvent::Kind::A11y);
  // Holds the sender back until just before bind(), so that its sends overlap with the binding.
  std::atomic<bool> go{false};
  std::thread sender([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < 500; ++i) handle.send(window::WakeEvent::Kind::App);
  });
  go.store(true);
  handle.bind(inbox, 2);
  sender.join();
  std::lock_guard lock(inbox->mutex);
  // The queued events come first, whatever the sender managed before the binding.
  ASSERT_GE(inbox->events.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(inbox->events[i], window::WakeEvent::a11y(2));
  std::size_t apps = 0;
  for (const auto& e : inbox->events) apps += e == window::WakeEvent::app(2);
  EXPECT_EQ(apps, 500u);
  // 3 queued and 500 sent: nothing is lost or posted twice across the binding.
  EXPECT_EQ(inbox->events.size(), 503u);
}

TEST(AppThreadsDeathTest, ALockLeftByAStoppedHolderIsFatal) {
  // The threadsafe style runs the test binary again for the child process, which suits a statement
  // that starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        app::Mutex<int> m;
        std::thread([&] {
          // An exception that left the thread function would end the process by itself. Caught
          // here, it leaves the second lock() as the step that must stop the process.
          try {
            auto held = m.lock();
            *held = 1;
            throw std::runtime_error("stopped");
          } catch (const std::exception&) {
          }
        }).join();
        (void)m.lock();
      },
      "lock is broken");
}

}  // namespace
