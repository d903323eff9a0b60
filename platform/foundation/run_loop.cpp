/*
 * Runs a thread's loop in passes: observers are called, signalled sources performed, then due
 * timers, the main queue or a wake-up is served, with a sleep on a condition variable when nothing
 * is ready. runInMode() enters a mode and runBody() repeats the passes until there is a reason to
 * return. Items sit in per-mode lists and one common list under mutex_. Each phase copies its list
 * under the lock and calls out after releasing it, so callbacks may change the lists or run the
 * loop again. Invalidation only clears a flag; collectLocked() drops the item later.
 */
#include "platform/foundation/run_loop.h"

#include <algorithm>

#include "platform/dispatch/queue.h"
#include "platform/foundation/thread.h"

namespace platform::foundation {
namespace {

using Clock = std::chrono::steady_clock;

// Adding an item twice to one list has no effect, and it keeps its first position, which decides
// the order among equals.
template <typename T>
void addUnique(std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

template <typename T>
void removeItem(std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& item) {
  std::erase(list, item);
}

template <typename T>
bool hasValid(const std::vector<std::shared_ptr<T>>& list) {
  return std::any_of(list.begin(), list.end(), [](const auto& item) { return item->isValid(); });
}

thread_local std::unique_ptr<RunLoop> threadRunLoop;

}  // namespace

std::shared_ptr<RunLoopObserver> RunLoopObserver::make(std::uint32_t activities, bool repeats,
                                                       std::int64_t order, Handler handler) {
  return std::make_shared<RunLoopObserver>(activities, repeats, order, std::move(handler));
}

// interval_ must be initialized before fire_, whose first deadline is computed from the adjusted
// value, not from the argument.
Timer::Timer(TimeInterval interval, bool repeats, Block block)
    : interval_(interval > 0 ? interval : 0.0001),
      repeats_(repeats),
      block_(std::move(block)),
      fire_(steadyDeadline(interval_).time_since_epoch().count()) {}

std::shared_ptr<Timer> Timer::make(TimeInterval interval, bool repeats, Block block) {
  return std::make_shared<Timer>(interval, repeats, std::move(block));
}

std::shared_ptr<Timer> Timer::scheduledTimer(TimeInterval interval, bool repeats, Block block) {
  auto timer = make(interval, repeats, std::move(block));
  RunLoop::current().addTimer(timer, defaultRunLoopMode);
  return timer;
}

void Timer::invalidate() { valid_.store(false); }

Clock::time_point Timer::fireTime() const {
  return Clock::time_point(Clock::duration(fire_.load()));
}

// Fire times are kept on the steady clock, so the date is rebuilt from the time left: 5 seconds to
// go gives the current date plus 5 seconds. An overdue timer gives a date in the past.
Date Timer::fireDate() const {
  auto left = std::chrono::duration<double>(fireTime() - Clock::now()).count();
  return Date::withTimeIntervalSinceNow(left);
}

void Timer::setFireDate(Date date) {
  fire_.store(steadyDeadline(date.timeIntervalSinceNow()).time_since_epoch().count());
  // A sleeping loop has already chosen its wake-up time from the old date, so it must wake to
  // choose again. The pointer is null for a timer that was not added to a loop.
  if (RunLoop* loop = runLoop_.load()) loop->wakeUp();
}

// Leaves the fire date alone, so a repeating timer keeps its schedule after a manual call.
void Timer::fire() {
  if (!isValid()) return;
  block_(*this);
  if (!repeats_) invalidate();
}

std::shared_ptr<RunLoopSource> RunLoopSource::make(std::int64_t order,
                                                   std::function<void()> perform) {
  return std::make_shared<RunLoopSource>(order, std::move(perform));
}

RunLoop::RunLoop(bool isMain) : isMain_(isMain) {
  commonModes_.insert(std::string(defaultRunLoopMode));
  if (isMain) {
    commonModes_.insert(std::string(eventTrackingRunLoopMode));
    commonModes_.insert(std::string(modalPanelRunLoopMode));
  }
}

RunLoop::~RunLoop() {
  std::lock_guard lock(mutex_);
  auto detach = [this](Items& items) {
    for (auto& timer : items.timers) {
      RunLoop* self = this;
      // Clears the back pointer only if it still names this loop, since the timer may have been
      // added to another one since. Otherwise setFireDate() on a listed timer would wake a
      // destroyed loop. A failed exchange overwrites self, hence a fresh copy for each timer.
      timer->runLoop_.compare_exchange_strong(self, nullptr);
    }
  };
  for (auto& [name, items] : modes_) detach(items);
  detach(common_);
}

RunLoop& RunLoop::main() {
  // Never destroyed: other threads may still wake it while the process exits.
  static auto* loop = new RunLoop(true);
  return *loop;
}

RunLoop& RunLoop::current() {
  if (isMainThread()) return main();
  if (!threadRunLoop) threadRunLoop.reset(new RunLoop(false));
  return *threadRunLoop;
}

// The caller must hold mutex_. An unknown mode is created empty, so the result is never null, and
// map nodes do not move when other modes are added.
RunLoop::Items* RunLoop::itemsFor(std::string_view mode) {
  if (mode == commonRunLoopModes) return &common_;
  auto it = modes_.find(mode);
  if (it == modes_.end()) it = modes_.emplace(std::string(mode), Items{}).first;
  return &it->second;
}

bool RunLoop::isCommonLocked(std::string_view mode) const { return commonModes_.contains(mode); }

void RunLoop::addObserver(const std::shared_ptr<RunLoopObserver>& observer, std::string_view mode) {
  if (!observer || !observer->isValid()) return;
  std::lock_guard lock(mutex_);
  addUnique(itemsFor(mode)->observers, observer);
}

void RunLoop::removeObserver(const std::shared_ptr<RunLoopObserver>& observer,
                             std::string_view mode) {
  std::lock_guard lock(mutex_);
  removeItem(itemsFor(mode)->observers, observer);
}

bool RunLoop::containsObserver(const std::shared_ptr<RunLoopObserver>& observer,
                               std::string_view mode) const {
  std::lock_guard lock(mutex_);
  auto has = [&](const Items& items) {
    return std::find(items.observers.begin(), items.observers.end(), observer) !=
           items.observers.end();
  };
  // Looks the mode up with find() because this method is const and must not create it, as
  // itemsFor() would.
  if (mode == commonRunLoopModes) return has(common_);
  auto it = modes_.find(mode);
  if (it != modes_.end() && has(it->second)) return true;
  return isCommonLocked(mode) && has(common_);
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer, std::string_view mode) {
  if (!timer || !timer->isValid()) return;
  timer->runLoop_.store(this);
  {
    std::lock_guard lock(mutex_);
    addUnique(itemsFor(mode)->timers, timer);
  }
  // Wakes the loop so that a sleep already under way takes the new timer into account. The lock is
  // released first because wakeUp() takes the same non-recursive mutex.
  wakeUp();
}

void RunLoop::removeTimer(const std::shared_ptr<Timer>& timer, std::string_view mode) {
  std::lock_guard lock(mutex_);
  removeItem(itemsFor(mode)->timers, timer);
}

void RunLoop::addSource(const std::shared_ptr<RunLoopSource>& source, std::string_view mode) {
  if (!source || !source->isValid()) return;
  {
    std::lock_guard lock(mutex_);
    addUnique(itemsFor(mode)->sources, source);
  }
  wakeUp();
}

void RunLoop::removeSource(const std::shared_ptr<RunLoopSource>& source, std::string_view mode) {
  std::lock_guard lock(mutex_);
  removeItem(itemsFor(mode)->sources, source);
}

void RunLoop::addCommonMode(std::string_view mode) {
  std::lock_guard lock(mutex_);
  // Common items are not copied into modes but looked up on each pass, so those added earlier
  // apply to the new mode at once.
  commonModes_.insert(std::string(mode));
}

void RunLoop::removeAllItemsForTesting() {
  std::lock_guard lock(mutex_);
  modes_.clear();
  common_ = Items{};
  stopped_ = false;
  wakeupPending_ = false;
}

// Purges invalid items from the stored lists, then returns the valid ones, the mode's own first.
// An item in both the mode and the common list comes out once, so it is not called twice in a
// phase. The returned shared pointers keep the items alive after the lock is released.
template <typename T>
std::vector<std::shared_ptr<T>> RunLoop::collectLocked(
    std::string_view mode, std::vector<std::shared_ptr<T>> Items::*list) {
  std::vector<std::shared_ptr<T>> out;
  auto take = [&](std::vector<std::shared_ptr<T>>& from) {
    std::erase_if(from, [](const auto& item) { return !item->isValid(); });
    for (const auto& item : from) {
      if (std::find(out.begin(), out.end(), item) == out.end()) out.push_back(item);
    }
  };
  take((*itemsFor(mode)).*list);
  if (isCommonLocked(mode)) take(common_.*list);
  return out;
}

// Takes mutex_ itself, so it must be called before locking; this is why callers compute the answer
// first and pass it on.
bool RunLoop::dispatchAllowed(std::string_view mode) const {
  if (!isMain_ || dispatch::detail::mainQueueDraining()) return false;
  std::lock_guard lock(mutex_);
  return isCommonLocked(mode);
}

// Observers do not count: a mode that has nothing else is empty.
bool RunLoop::isEmptyLocked(std::string_view mode, bool dispatchAllowed) {
  if (dispatchAllowed) return false;
  auto* items = itemsFor(mode);
  if (hasValid(items->sources) || hasValid(items->timers)) return false;
  if (isCommonLocked(mode) && (hasValid(common_.sources) || hasValid(common_.timers))) {
    return false;
  }
  return true;
}

std::optional<Clock::time_point> RunLoop::nextTimerLocked(std::string_view mode) {
  std::optional<Clock::time_point> next;
  for (const auto& timer : collectLocked(mode, &Items::timers)) {
    // A timer whose block is running can be seen here by a nested run. Its old fire time has
    // passed but doTimers() skips it, so counting it would make wait() report a due timer over and
    // over without sleeping.
    if (timer->firing_.load()) continue;
    auto at = timer->fireTime();
    if (!next || at < *next) next = at;
  }
  return next;
}

void RunLoop::doObservers(std::string_view mode, RunLoopActivity activity) {
  std::vector<std::shared_ptr<RunLoopObserver>> observers;
  {
    std::lock_guard lock(mutex_);
    observers = collectLocked(mode, &Items::observers);
  }
  std::erase_if(observers, [&](const auto& o) { return (o->activities() & activity) == 0; });
  std::stable_sort(observers.begin(), observers.end(),
                   [](const auto& a, const auto& b) { return a->order() < b->order(); });
  for (const auto& observer : observers) {
    // Validity is checked again because an earlier handler may have invalidated this observer. The
    // firing flag keeps a handler that runs the loop from being entered again.
    if (!observer->isValid() || observer->firing_.exchange(true)) continue;
    observer->handler_(*observer, activity);
    observer->firing_.store(false);
    if (!observer->repeats()) observer->invalidate();
  }
}

bool RunLoop::doSources(std::string_view mode, bool stopAfterHandle) {
  std::vector<std::shared_ptr<RunLoopSource>> sources;
  {
    std::lock_guard lock(mutex_);
    sources = collectLocked(mode, &Items::sources);
  }
  std::stable_sort(sources.begin(), sources.end(),
                   [](const auto& a, const auto& b) { return a->order() < b->order(); });
  bool handled = false;
  for (const auto& source : sources) {
    // Clears the mark before the call, so a signal sent while the source is being performed is
    // kept for the next pass.
    if (!source->signalled_.exchange(false)) continue;
    if (!source->isValid()) continue;
    source->perform_();
    handled = true;
    // Later sources keep their marks and are performed in a following pass or run.
    if (stopAfterHandle) break;
  }
  return handled;
}

void RunLoop::doTimers(std::string_view mode) {
  std::vector<std::shared_ptr<Timer>> due;
  // One time serves the whole phase, so a timer that falls due while these blocks run waits for
  // the next pass.
  auto now = Clock::now();
  {
    std::lock_guard lock(mutex_);
    due = collectLocked(mode, &Items::timers);
  }
  std::erase_if(due, [&](const auto& t) { return t->firing_.load() || t->fireTime() > now; });
  std::stable_sort(due.begin(), due.end(),
                   [](const auto& a, const auto& b) { return a->fireTime() < b->fireTime(); });
  for (const auto& timer : due) {
    if (!timer->isValid() || timer->firing_.exchange(true)) continue;
    auto scheduled = timer->fireTime();
    timer->block_(*timer);
    timer->firing_.store(false);
    if (!timer->isValid()) continue;
    if (!timer->repeats()) {
      timer->invalidate();
      continue;
    }
    auto step = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(timer->interval_));
    auto next = scheduled + step;
    auto after = Clock::now();
    // Skips missed firings but stays on the original grid. With a fire time of 10, a step of 1 and
    // a block ending at 13.5, next is 11; the gap of 2.5 holds 2 whole steps, plus 1 makes 3, so
    // the timer fires next at 14.
    if (next <= after) next += step * ((after - next) / step + 1);
    // A block that moved its own fire date keeps that date.
    auto expected = scheduled.time_since_epoch().count();
    timer->fire_.compare_exchange_strong(expected, next.time_since_epoch().count());
  }
}

// Reports what is ready in a fixed order: main queue, due timer, wake-up, then timeout. A wake-up
// that loses to one of the first two stays pending for a later call. After a sleep the loop checks
// everything again, since the sleep may have ended for a timer or a delayed block.
RunLoop::Port RunLoop::wait(std::string_view mode, Clock::time_point deadline, bool poll) {
  bool woke = false;
  for (;;) {
    auto now = Clock::now();
    bool dispatch = dispatchAllowed(mode);
    if (dispatch && dispatch::detail::mainQueueReady()) return Port::dispatch;
    auto delayed = dispatch ? dispatch::detail::mainQueueNextDelayed() : std::nullopt;
    std::unique_lock lock(mutex_);
    auto timer = nextTimerLocked(mode);
    if (timer && *timer <= now) return Port::timer;
    if (wakeupPending_) {
      wakeupPending_ = false;
      woke = true;
    }
    if (woke) return Port::wake;
    if (poll || now >= deadline) return Port::none;
    auto until = deadline;
    if (timer) until = std::min(until, *timer);
    if (delayed) until = std::min(until, *delayed);
    waiting_ = true;
    // The mutex is released during the sleep, so others can set the flag and isWaiting() can see
    // true. The predicate absorbs spurious wake-ups, and a flag set just before the sleep prevents
    // it.
    wake_.wait_until(lock, until, [this] { return wakeupPending_; });
    waiting_ = false;
  }
}

RunLoopResult RunLoop::runBody(std::string_view mode, TimeInterval seconds, bool stopAfterHandle) {
  auto deadline = steadyDeadline(seconds);
  bool zeroTimeout = !(seconds > 0);
  {
    std::lock_guard lock(mutex_);
    // A stop requested before this point is used up here, and the run ends without a pass.
    if (stopped_) {
      stopped_ = false;
      return RunLoopResult::stopped;
    }
  }
  bool dispatchedLastTime = false;
  for (;;) {
    doObservers(mode, runLoopBeforeTimers);
    doObservers(mode, runLoopBeforeSources);
    bool handled = doSources(mode, stopAfterHandle);
    // After a handled source, or with no time to spend, the pass only polls: it does not sleep,
    // and the waiting observers are not called.
    bool poll = handled || zeroTimeout;
    Port port = Port::none;
    // The main queue is checked once without sleeping, but not in two passes in a row, so that
    // a steady stream of blocks still lets the loop reach its before-waiting observers.
    if (!dispatchedLastTime && dispatchAllowed(mode) && dispatch::detail::mainQueueReady()) {
      port = Port::dispatch;
    }
    dispatchedLastTime = false;
    if (port == Port::none) {
      if (!poll) doObservers(mode, runLoopBeforeWaiting);
      port = wait(mode, deadline, poll);
      if (!poll) doObservers(mode, runLoopAfterWaiting);
    }
    if (port == Port::timer) {
      doTimers(mode);
    } else if (port == Port::dispatch) {
      dispatch::detail::drainMainQueue();
      handled = true;
      dispatchedLastTime = true;
    }
    if (handled && stopAfterHandle) return RunLoopResult::handledSource;
    // Tested after the pass, so even a run of zero seconds serves what is ready once. A handled
    // source takes precedence over a timeout, and a timeout over a stop, whose flag then stays set
    // for the next run.
    if (Clock::now() >= deadline) return RunLoopResult::timedOut;
    bool dispatch = dispatchAllowed(mode);
    std::lock_guard lock(mutex_);
    if (stopped_) {
      stopped_ = false;
      return RunLoopResult::stopped;
    }
    if (isEmptyLocked(mode, dispatch)) return RunLoopResult::finished;
  }
}

RunLoopResult RunLoop::runInMode(std::string_view mode, TimeInterval seconds,
                                 bool returnAfterSourceHandled) {
  if (mode == commonRunLoopModes) return RunLoopResult::finished;
  bool dispatch = dispatchAllowed(mode);
  {
    std::lock_guard lock(mutex_);
    if (isEmptyLocked(mode, dispatch)) return RunLoopResult::finished;
    // Nested runs each push their mode, so currentMode() reports the innermost. It is popped after
    // the exit observers, which therefore still see the mode they are leaving.
    modeStack_.emplace_back(mode);
  }
  doObservers(mode, runLoopEntry);
  auto result = runBody(mode, seconds, returnAfterSourceHandled);
  doObservers(mode, runLoopExit);
  std::lock_guard lock(mutex_);
  modeStack_.pop_back();
  return result;
}

bool RunLoop::runMode(std::string_view mode, Date limit) {
  // A limit already past gives a negative time, which runBody() treats as a single poll. A timeout
  // or a stop still counts as having run.
  return runInMode(mode, limit.timeIntervalSinceNow(), true) != RunLoopResult::finished;
}

void RunLoop::runUntilDate(Date limit) {
  while (limit.timeIntervalSinceNow() > 0 && runMode(defaultRunLoopMode, limit)) {
  }
}

void RunLoop::run() {
  while (runMode(defaultRunLoopMode, Date::distantFuture())) {
  }
}

void RunLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    // The sleep watches only this flag, so setting stopped_ alone would not end it.
    wakeupPending_ = true;
  }
  wake_.notify_all();
}

void RunLoop::wakeUp() {
  {
    std::lock_guard lock(mutex_);
    // The flag remembers a wake-up that arrives while the loop is not sleeping. Several calls
    // before it is read count as one.
    wakeupPending_ = true;
  }
  wake_.notify_all();
}

std::optional<std::string> RunLoop::currentMode() const {
  std::lock_guard lock(mutex_);
  if (modeStack_.empty()) return std::nullopt;
  return modeStack_.back();
}

bool RunLoop::isWaiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

}  // namespace platform::foundation
