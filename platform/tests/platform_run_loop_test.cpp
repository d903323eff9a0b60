// Run-loop ordering: the main queue, observers, timers and events, and nested spins.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/run_loop.h"
#include "platform/switches.h"

namespace {

using namespace platform;
using foundation::Date;
using foundation::RunLoop;
using foundation::RunLoopObserver;
using foundation::Timer;

// The main run loop, main queue and shared application outlive each test, so the switches are
// reset on both sides of it. The tests record what ran in order and compare the whole sequence.
class RunLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { switches::resetAll(); }
  void TearDown() override { switches::resetAll(); }

  // The number travels as the event's data1, which is what the monitors below read to tell events
  // apart.
  std::shared_ptr<appkit::Event> appEvent(int data) {
    return appkit::Event::otherEvent(appkit::EventType::applicationDefined, {}, 0, 0, 0, 0, data,
                                     0);
  }

  std::vector<std::string> order;
};

TEST_F(RunLoopTest, MainQueueRunsBlocksInOrderAndDelayedOnesByTime) {
  auto& main = dispatch::Queue::main();
  // The later block is queued first on purpose: delayed blocks run by due time, not by the order
  // of the calls, and the two plain blocks run ahead of both.
  main.asyncAfter(0.05, [&] { order.push_back("late"); });
  main.asyncAfter(0.01, [&] { order.push_back("soon"); });
  main.async([&] { order.push_back("a"); });
  main.async([&] { order.push_back("b"); });
  ASSERT_TRUE(switches::spinUntil([&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "soon", "late"}));
}

TEST_F(RunLoopTest, BeforeWaitingObserversRunByOrderAfterTheQueueIsServed) {
  // Adds a repeating observer to the common modes. A lower rank runs earlier, whatever the order
  // of adding: "last" is added first but has the highest rank there is. The observer is returned
  // so that the caller can invalidate it.
  auto observe = [&](std::string name, std::int64_t rank) {
    auto observer = RunLoopObserver::make(
        foundation::runLoopBeforeWaiting, true, rank,
        [this, name](RunLoopObserver&, foundation::RunLoopActivity) { order.push_back(name); });
    RunLoop::main().addObserver(observer, foundation::commonRunLoopModes);
    return observer;
  };
  auto last = observe("last", INT64_MAX);
  auto first = observe("first", 5);
  // Rank 7 puts it between 5 and the maximum. As it does not repeat, it becomes invalid after its
  // first call.
  auto once = RunLoopObserver::make(
      foundation::runLoopBeforeWaiting, false, 7,
      [this](RunLoopObserver&, foundation::RunLoopActivity) { order.push_back("once"); });
  RunLoop::main().addObserver(once, foundation::defaultRunLoopMode);
  dispatch::Queue::main().async([&] { order.push_back("block"); });

  RunLoop::main().runInMode(foundation::defaultRunLoopMode, 0.05, false);
  ASSERT_GE(order.size(), 4u);
  // The loop may wake and go back to waiting several times within 0.05 seconds, and the repeating
  // observers run each time, so only the first pass is compared.
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
            (std::vector<std::string>{"block", "first", "once", "last"}));
  EXPECT_FALSE(once->isValid());

  order.clear();
  RunLoop::main().runInMode(foundation::defaultRunLoopMode, 0, false);
  // A zero-timeout run polls and never reaches the before-waiting point.
  EXPECT_TRUE(order.empty());
  last->invalidate();
  RunLoop::main().runInMode(foundation::defaultRunLoopMode, 0.02, false);
  // With "last" invalidated and "once" used up, only "first" can remain; how often it runs depends
  // on how often the loop waits.
  for (const auto& name : order) EXPECT_EQ(name, "first");
}

TEST_F(RunLoopTest, NestedSpinInsideAMainQueueBlockFiresTimersButNoOtherBlock) {
  dispatch::Queue::main().async([&] {
    dispatch::Queue::main().async([&] { order.push_back("queued inside"); });
    auto timer = Timer::scheduledTimer(0.01, false, [&](Timer&) { order.push_back("timer"); });
    // The main queue is busy with this very block until it returns, so the nested spin can fire
    // the timer but has to leave the inner block queued.
    RunLoop::current().runUntilDate(Date::withTimeIntervalSinceNow(0.1));
    order.push_back("block end");
  });
  ASSERT_TRUE(switches::spinUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<std::string>{"timer", "block end", "queued inside"}));
}

TEST_F(RunLoopTest, EmptyModeReturnsAtOnceInsideABlock) {
  // Inside a main-queue block the queue does not count, so a loop with nothing else is empty.
  std::optional<foundation::RunLoopResult> result;
  // The 30 seconds are only an upper limit. With no source or timer in the mode the run returns at
  // once as finished instead of waiting them out.
  dispatch::Queue::main().async(
      [&] { result = RunLoop::current().runInMode(foundation::defaultRunLoopMode, 30, true); });
  ASSERT_TRUE(switches::spinUntil([&] { return result.has_value(); }));
  EXPECT_EQ(*result, foundation::RunLoopResult::finished);
}

TEST_F(RunLoopTest, EventsPostedInsideABlockAreDeliveredAfterItReturns) {
  auto& app = appkit::Application::sharedApplication();
  auto monitor = appkit::Event::addLocalMonitorForEvents(appkit::eventMaskAny, [&](auto event) {
    order.push_back("event " + std::to_string(event->data1()));
    return event;
  });
  dispatch::Queue::main().async([&] {
    // Posting only queues the event. The spin below does not take it out; app.run() does, once
    // this block has returned.
    app.postEvent(appEvent(1), false);
    // The application's event source keeps the mode busy, so this spin really waits.
    RunLoop::current().runUntilDate(Date::withTimeIntervalSinceNow(0.05));
    order.push_back("block end");
  });
  // This runs after the first block has ended. The event still queued is then the next one
  // handled, and run() returns after it.
  dispatch::Queue::main().async([&] { app.stop(); });
  app.run();
  EXPECT_EQ(order, (std::vector<std::string>{"block end", "event 1"}));
  // The monitor writes to this fixture's list, so it has to go before the test ends.
  appkit::Event::removeMonitor(monitor);
}

TEST_F(RunLoopTest, StopTakesEffectAfterTheNextEventAndEventsMayJumpTheQueue) {
  auto& app = appkit::Application::sharedApplication();
  auto monitor = appkit::Event::addLocalMonitorForEvents(appkit::eventMaskAny, [&](auto event) {
    order.push_back("event " + std::to_string(event->data1()));
    return event;
  });
  std::thread poster([&] {
    // All three calls sit in one main-queue block, so run() cannot deliver an event between them.
    dispatch::Queue::main().sync([&] {
      app.postEvent(appEvent(2), false);
      // With true the event goes to the front, giving the queue 1, 2. The stop then lets event 1
      // through and leaves event 2 behind.
      app.postEvent(appEvent(1), true);
      app.stop();
    });
  });
  app.run();
  poster.join();
  EXPECT_EQ(order, (std::vector<std::string>{"event 1"}));
  // Takes event 2 out with a deadline of now, so it does not wait. This proves that the event
  // survived the stop and also clears it from the shared application.
  EXPECT_NE(app.nextEvent(appkit::eventMaskAny, Date::now(), foundation::defaultRunLoopMode, true),
            nullptr);
  appkit::Event::removeMonitor(monitor);
}

TEST_F(RunLoopTest, SyncFromAnotherThreadRunsOnTheMainThread) {
  std::atomic<bool> onMain{false};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    dispatch::Queue::main().sync([&] { onMain = foundation::isMainThread(); });
    done = true;
  });
  // The worker's sync is blocked until the main thread serves its queue, so the loop has to spin
  // before the join; joining first would leave both threads waiting for each other.
  ASSERT_TRUE(switches::spinUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(onMain);
}

TEST_F(RunLoopTest, StopEndsTheInnermostRunAndRepeatingTimersKeepTheirRhythm) {
  int ticks = 0;
  auto timer = Timer::scheduledTimer(0.01, true, [&](Timer& t) {
    if (++ticks == 3) {
      // The third tick ends both the timer and the run around it, so the result is stopped long
      // before the 30-second limit.
      t.invalidate();
      RunLoop::current().stop();
    }
  });
  auto result = RunLoop::main().runInMode(foundation::defaultRunLoopMode, 30, false);
  EXPECT_EQ(result, foundation::RunLoopResult::stopped);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, SerialQueueRunsInOrderOnItsOwnThread) {
  auto queue = dispatch::Queue::makeSerial("test.serial");
  std::vector<int> seen;
  std::thread::id thread;
  for (int i = 0; i < 5; ++i) {
    queue->async([&, i] {
      seen.push_back(i);
      thread = std::this_thread::get_id();
    });
  }
  // An empty sync works as a barrier: on a serial queue it runs after the five blocks and returns
  // once they are done, so the results can be read here without a lock.
  queue->sync([] {});
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(RunLoopTest, SyncOntoTheQueueOneIsRunningOnCrashes) {
  // The threadsafe style runs the test program afresh for the child process instead of relying on
  // a bare fork, which matters as other threads may exist by now.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The main thread owns the main queue even outside any block, so a plain call from the test body
  // is enough.
  EXPECT_DEATH(dispatch::Queue::main().sync([] {}),
               "dispatch_sync called on queue already owned by current thread");
  auto queue = dispatch::Queue::makeSerial("test.own");
  // The outer sync is allowed; the inner one would wait for the block it is called from, so it
  // crashes with a message instead of hanging.
  EXPECT_DEATH(queue->sync([&] { queue->sync([] {}); }), "already owned by current thread");
}

}  // namespace
