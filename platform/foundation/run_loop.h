// Run loops with modes, observers, timers and signalled sources, behaving as Core Foundation's
// run loop documents. The main thread's run loop also serves the main dispatch queue, in the
// common modes, and never from inside a block of that queue (the queue is serial): a block that
// spins the run loop sees timers, sources and observers fire, but no other main-queue block.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/date.h"
#include "platform/foundation/object.h"

namespace platform::foundation {

inline constexpr std::string_view defaultRunLoopMode = "kCFRunLoopDefaultMode";
// Not a mode to run in: items added "in the common modes" belong to every mode marked common.
inline constexpr std::string_view commonRunLoopModes = "kCFRunLoopCommonModes";
inline constexpr std::string_view eventTrackingRunLoopMode = "NSEventTrackingRunLoopMode";
inline constexpr std::string_view modalPanelRunLoopMode = "NSModalPanelRunLoopMode";

enum RunLoopActivity : std::uint32_t {
  runLoopEntry = 1u << 0,
  runLoopBeforeTimers = 1u << 1,
  runLoopBeforeSources = 1u << 2,
  runLoopBeforeWaiting = 1u << 5,
  runLoopAfterWaiting = 1u << 6,
  runLoopExit = 1u << 7,
  runLoopAllActivities = 0x0FFFFFFFu,
};

class RunLoop;

class RunLoopObserver : public Object {
 public:
  using Handler = std::function<void(RunLoopObserver&, RunLoopActivity)>;
  // Observers of one activity run in ascending order; equal orders in the order they were added.
  static std::shared_ptr<RunLoopObserver> make(std::uint32_t activities, bool repeats,
                                               std::int64_t order, Handler handler);
  std::uint32_t activities() const { return activities_; }
  bool repeats() const { return repeats_; }
  std::int64_t order() const { return order_; }
  bool isValid() const { return valid_.load(); }
  // Takes the observer out of every run loop; its handler is never called again.
  void invalidate() { valid_.store(false); }
  std::string_view className() const override { return "__NSCFRunLoopObserver"; }

  RunLoopObserver(std::uint32_t activities, bool repeats, std::int64_t order, Handler handler)
      : activities_(activities), repeats_(repeats), order_(order), handler_(std::move(handler)) {}

 private:
  friend class RunLoop;
  std::uint32_t activities_;
  bool repeats_;
  std::int64_t order_;
  Handler handler_;
  std::atomic<bool> valid_{true};
  std::atomic<bool> firing_{false};
};

class Timer : public Object {
 public:
  using Block = std::function<void(Timer&)>;
  // A timer that first fires `interval` seconds from now (0.0001 s when not above 0); not yet
  // in any run loop.
  static std::shared_ptr<Timer> make(TimeInterval interval, bool repeats, Block block);
  // The same, added to the current thread's run loop in the default mode.
  static std::shared_ptr<Timer> scheduledTimer(TimeInterval interval, bool repeats, Block block);

  TimeInterval timeInterval() const { return interval_; }
  bool repeats() const { return repeats_; }
  bool isValid() const { return valid_.load(); }
  void invalidate();
  Date fireDate() const;
  void setFireDate(Date date);
  // Runs the block now; a timer that does not repeat is invalidated by it.
  void fire();
  std::string_view className() const override { return "__NSCFTimer"; }

  Timer(TimeInterval interval, bool repeats, Block block);

 private:
  friend class RunLoop;
  std::chrono::steady_clock::time_point fireTime() const;

  TimeInterval interval_;
  bool repeats_;
  Block block_;
  std::atomic<bool> valid_{true};
  std::atomic<bool> firing_{false};
  // Steady-clock ticks; atomic so that no lock is taken inside the run loop's own.
  std::atomic<std::chrono::steady_clock::rep> fire_;
  std::atomic<RunLoop*> runLoop_{nullptr};
};

// A version-0 source: `signal()` marks it, and the run loop performs it in its next pass.
// Signalling does not wake a sleeping run loop; call `RunLoop::wakeUp()` for that.
class RunLoopSource : public Object {
 public:
  static std::shared_ptr<RunLoopSource> make(std::int64_t order, std::function<void()> perform);
  void signal() { signalled_.store(true); }
  bool isSignalled() const { return signalled_.load(); }
  std::int64_t order() const { return order_; }
  bool isValid() const { return valid_.load(); }
  void invalidate() { valid_.store(false); }
  std::string_view className() const override { return "__NSCFRunLoopSource"; }

  RunLoopSource(std::int64_t order, std::function<void()> perform)
      : order_(order), perform_(std::move(perform)) {}

 private:
  friend class RunLoop;
  std::int64_t order_;
  std::function<void()> perform_;
  std::atomic<bool> valid_{true};
  std::atomic<bool> signalled_{false};
};

enum class RunLoopResult { finished = 1, stopped = 2, timedOut = 3, handledSource = 4 };

class RunLoop {
 public:
  // The main thread's run loop; callable from any thread (to add items or wake it).
  static RunLoop& main();
  // The calling thread's run loop, made on first use.
  static RunLoop& current();

  // Items are added to one mode, or to every common mode with `commonRunLoopModes`. Adding and
  // removing is safe from any thread.
  void addObserver(const std::shared_ptr<RunLoopObserver>& observer, std::string_view mode);
  void removeObserver(const std::shared_ptr<RunLoopObserver>& observer, std::string_view mode);
  bool containsObserver(const std::shared_ptr<RunLoopObserver>& observer,
                        std::string_view mode) const;
  void addTimer(const std::shared_ptr<Timer>& timer, std::string_view mode);
  void removeTimer(const std::shared_ptr<Timer>& timer, std::string_view mode);
  void addSource(const std::shared_ptr<RunLoopSource>& source, std::string_view mode);
  void removeSource(const std::shared_ptr<RunLoopSource>& source, std::string_view mode);
  // The default mode is common from the start; the main run loop's event-tracking and
  // modal-panel modes too, as the application framework marks them.
  void addCommonMode(std::string_view mode);

  // Runs the loop on its own thread in `mode` for up to `seconds` (CFRunLoopRunInMode). A mode
  // with no sources and no timers finishes at once (for the main run loop in a common mode, the
  // main queue counts as a source while not inside one of its blocks).
  RunLoopResult runInMode(std::string_view mode, TimeInterval seconds,
                          bool returnAfterSourceHandled);
  // One run in `mode` until a source was handled or `limit` (runMode:beforeDate:); false when
  // the loop could not run at all.
  bool runMode(std::string_view mode, Date limit);
  // runUntilDate: runs in the default mode until `limit`; returns at once when the mode is
  // empty. `stop()` does not end it early.
  void runUntilDate(Date limit);
  // run: forever in the default mode while it has sources or timers.
  void run();

  // Ends the innermost run of the loop at its next check (CFRunLoopStop), waking it.
  void stop();
  void wakeUp();
  // The mode of the innermost run in progress, none when the loop is not running.
  std::optional<std::string> currentMode() const;
  // True while the loop sleeps waiting for something to happen.
  bool isWaiting() const;

  // Drops every observer, timer and source and clears the stop and wake flags (tests only).
  void removeAllItemsForTesting();

  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;
  ~RunLoop();

 private:
  friend class Timer;
  enum class Port { none, wake, timer, dispatch };
  struct Items {
    std::vector<std::shared_ptr<RunLoopObserver>> observers;
    std::vector<std::shared_ptr<Timer>> timers;
    std::vector<std::shared_ptr<RunLoopSource>> sources;
  };

  explicit RunLoop(bool isMain);
  Items* itemsFor(std::string_view mode);
  bool isCommonLocked(std::string_view mode) const;
  template <typename T>
  std::vector<std::shared_ptr<T>> collectLocked(std::string_view mode,
                                                std::vector<std::shared_ptr<T>> Items::*list);
  bool isEmptyLocked(std::string_view mode, bool dispatchAllowed);
  bool dispatchAllowed(std::string_view mode) const;
  std::optional<std::chrono::steady_clock::time_point> nextTimerLocked(std::string_view mode);

  void doObservers(std::string_view mode, RunLoopActivity activity);
  bool doSources(std::string_view mode, bool stopAfterHandle);
  void doTimers(std::string_view mode);
  Port wait(std::string_view mode, std::chrono::steady_clock::time_point deadline, bool poll);
  RunLoopResult runBody(std::string_view mode, TimeInterval seconds, bool stopAfterHandle);

  const bool isMain_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool wakeupPending_ = false;
  bool stopped_ = false;
  bool waiting_ = false;
  std::map<std::string, Items, std::less<>> modes_;
  Items common_;
  std::set<std::string, std::less<>> commonModes_;
  std::vector<std::string> modeStack_;
};

}  // namespace platform::foundation
