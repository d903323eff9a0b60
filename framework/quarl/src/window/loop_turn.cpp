// The host around each turn of the loop: timers into redraws, the first frame polled until it can
// be revealed, readiness, the hidden pace, and the wake deadline the loop sleeps until.
#include <algorithm>
#include <chrono>
#include <expected>
#include <variant>
#include <vector>

#include "el/tx.h"
#include "input/drop_pointer.h"
#include "platform/macos/drop.h"
#include "platform/ready_signal.h"
#include "runtime/host_input.h"
#include "runtime/runtime.h"
#include "text/text_system.h"
#include "window/host.h"
#include "window/text_hooks.h"

namespace quarl::window {
namespace {

using namespace std::chrono_literals;
using Instant = layer::Instant;

// How far prepared_at moves on with each poll of an unfinished first frame; wake_deadline reads
// prepared_at, so the loop wakes at this pace until reveal_by.
constexpr std::chrono::nanoseconds kFirstFramePoll = 16ms;
// Longest sleep while files hover over a shown window. deliver_file_steps samples the pointer on
// the way into each wait, so without this wake a hover with no events would not move.
constexpr std::chrono::nanoseconds kDropPointerPace = 16ms;

// The runtime's timers as the loop sees them: its first wake and its pending timer frame, in
// seconds since its clock's origin.
pacing::WakeTimes wake_times(const runtime::Runtime& rt) {
  const runtime::Runtime::Timers t = rt.timers();
  // Filled by position: now lands in last_frame, the reading timer_deadline adds its frame floor
  // to.
  return pacing::WakeTimes{t.clock_start, t.first_wake, t.timer_frame_due, t.now};
}

// What the host does for its text system when the families change.
class FollowRuntime final : public FollowTarget {
 public:
  FollowRuntime(runtime::Runtime& rt, Win* win) : rt_(rt), win_(win) {}
  void clear_memo() override { rt_.invalidate({.memo = true}); }
  void mark_layout_dirty() override { rt_.invalidate({.layout = true}); }
  void request_relayout_and_redraw() override {
    rt_.invalidate({.relayout = true});
    if (win_) win_->window->request_redraw();
  }

 private:
  runtime::Runtime& rt_;
  Win* win_;
};

}  // namespace

// Shows the window and needs win set. The flags are up to date before shell runs, and shell may
// leave the host without a window, so win is tested again before the last redraw.
void Host::reveal(layer::ActiveLoop& loop) {
  win->show(true);
  win->visible = true;
  win->covered = false;
  runtime->set_visible(true);
  runtime->invalidate({.commit = true});
  if (!settled) win->window->request_redraw();
  shell(loop);
  if (win) win->window->request_redraw();
}

void Host::run_undrawn(layer::ActiveLoop& loop) {
  step_undrawn();
  runtime->use_clipboard(clipboard, runtime::Runtime::Clipboard::Flush);
  shell(loop);
}

void Host::woken_redraw() {
  win->woken = true;
  win->window->request_redraw();
}

// Picks how much work due timers cost. A hidden window without a launcher, or a covered or
// retrying one, is stepped without drawing; an idle hidden launcher is polled; a busy one with a
// window goes on to the checks for shown windows; a settled shown window polls and draws only if
// something changed.
void Host::timers_due(layer::ActiveLoop& loop, Instant t) {
  runtime::Runtime& rt = *runtime;
  const bool busy = rt.work().actions_queued || rt.work().live_pending;
  if (!visible() && !launcher) return run_undrawn(loop);
  if (!visible() && (!busy || !win)) {
    if (busy) return run_undrawn(loop);
    // A hidden launcher draws what its timers changed, at the hidden pace.
    const bool changed = *rt.poll(runtime::Runtime::Poll::Hidden);
    rt.use_clipboard(clipboard, runtime::Runtime::Clipboard::Flush);
    shell(loop);
    // The pace test must stay last: it has a side effect, noting an owed frame when it refuses
    // one. With the last hidden frame at 0 ms, a change at 100 ms draws nothing now, and
    // new_events redraws once 250 ms are reached.
    if (changed && win &&
        (rt.work().actions_queued || rt.work().live_pending || win->first_frame.prepared_at ||
         win->hidden_pace.changed(t)))
      win->window->request_redraw();
    return;
  }
  const bool covered = visible() && win->covered && !launcher;
  const bool waiting = win->retry_at && *win->retry_at > t && !win->first_frame.prepared_at;
  if (covered || waiting) return run_undrawn(loop);
  if (!settled || win->presume_shown != 0 || !win->presented) return woken_redraw();
  // A settled window lets its timers run without a frame unless they change something.
  const std::optional<bool> rest = rt.poll(runtime::Runtime::Poll::Resting);
  if (!rest) return woken_redraw();
  rt.use_clipboard(clipboard, runtime::Runtime::Clipboard::Flush);
  shell(loop);
  if (!win) return;
  if (*rest || rt.work().stale) {
    // Park is paired with the redraw below; a hidden window gets none here, so its timers are
    // scheduled instead.
    rt.step_timers(win->visible ? runtime::Runtime::TimerStep::Park
                                : runtime::Runtime::TimerStep::Schedule);
    if (win->visible) woken_redraw();
  } else {
    rt.step_timers(runtime::Runtime::TimerStep::Schedule);
  }
}

void Host::new_events(layer::ActiveLoop& loop, layer::StartCause cause) {
  using Cause = layer::StartCause;
  const Instant t = now();
  if (win && win->shadow) win->shadow->turn();
  // A timed wait that ran out woke the loop for a timer.
  surface_meter.turn(cause == Cause::ResumeTimeReached || cause == Cause::Poll,
                     cause == Cause::ResumeTimeReached);
  if (cause == Cause::ResumeTimeReached && win && win->os_cursor) win->os_cursor->reassert();

  if (win && win->first_frame.prepared_at && *win->first_frame.prepared_at <= t) {
    win::FirstFrame& first = win->first_frame;
    if (t < first.reveal_by) {
      first.prepared_at = t + kFirstFramePoll;
      win->window->request_redraw();
    } else {
      // Time is up, so polling stops. A window never revealed reports the error; one revealed
      // before takes its frame as complete and honours a pending request. The reference first
      // points into win, which reveal can lose, so it must not be used after that call.
      first.prepared_at.reset();
      if (!first.revealed) {
        *shared->window_error.lock() = "launcher first frame was not ready within two seconds";
      } else {
        first.complete = true;
        if (std::exchange(first.reveal_requested, false)) reveal(loop);
        publish_visible();
      }
    }
  }

  if (win && win->retry_at && *win->retry_at <= t) {
    // The covered flag is cleared with the retry, otherwise timers_due would go on running the
    // window undrawn.
    win->retry_at.reset();
    win->covered = false;
    if (launcher || win->visible) win->window->request_redraw();
  }

  if (win && !win->visible && win->hidden_pace.take_due(t)) win->window->request_redraw();

  // Other wakes leave the timers alone. An overdue one is not lost: wake_deadline still returns
  // its instant, unless a running display link does the waking.
  if (cause != Cause::ResumeTimeReached && cause != Cause::Poll) return;
  const std::optional<Instant> due = pacing::timer_deadline(wake_times(*runtime));
  if (due && *due <= t) timers_due(loop, t);
}

bool Host::about_to_wait(layer::ActiveLoop& loop) {
  const Instant t = now();
  fn_key();
  runtime->use_clipboard(clipboard, runtime::Runtime::Clipboard::Flush);
  if (win && win->a11y) win->a11y->sync(*runtime);

  if (runtime->status().has_text) {
    FollowRuntime follow(*runtime, win ? &*win : nullptr);
    window::about_to_wait(runtime->text(), follow);
  }

  if (win) {
    win::FirstFrame& first = win->first_frame;
    if (first.complete && (first.reveal_requested || !first.revealed)) {
      const bool reveal = std::exchange(first.reveal_requested, false);
      first.prepared_at.reset();
      // A frame that completes after the timeout error takes that error back.
      shared->window_error.lock()->reset();
      first.revealed = true;
      // The signalled flag is shared with the branch below: if ready_due fires before the frame is
      // complete, the later completion reveals without signalling again.
      if (!std::exchange(first.signalled, true)) {
        if (on_ready) on_ready(handle);
        platform::ready_signal::ready();
      }
      // The local flag hides the method of the same name, hence the explicit this.
      if (reveal) this->reveal(loop);
      publish_visible();
    } else if (first.ready_due(t)) {
      first.signalled = true;
      if (on_ready) on_ready(handle);
      platform::ready_signal::ready();
    }
  }

  deliver_file_steps();

  // A file dialog over a hidden window would open over nothing.
  const bool reveal_pending = win && win->first_frame.reveal_requested;
  if (!win || (!win->visible && !reveal_pending))
    runtime->answer_file_dialog(
        runtime::file_answer::Failed{"cannot open a file dialog while the window is hidden"});

  const bool hidden = !win || (!win->visible && !launcher);
  if (resumed_ && !finished_ && hidden && runtime->work().hidden_actions) {
    runtime->frame(0);
    runtime->use_clipboard(clipboard, runtime::Runtime::Clipboard::Flush);
    shell(loop);
  }
  return false;
}

void Host::deliver_file_steps() {
  namespace drop = platform::macos::drop;
  // Taken before the visibility test, so steps queued for a hidden window are thrown away instead
  // of arriving once it shows.
  std::vector<drop::Step> queued =
      win ? drop::take(win->window->kit_view()) : std::vector<drop::Step>{};
  // A window that does not show takes no files.
  if (!win || !win->visible) {
    drop_hovering = false;
    drop_at.reset();
    file_drop.clear();
    return;
  }
  if (queued.empty() && file_drop.steps.empty() && !drop_hovering) return;
  runtime::Runtime& rt = *runtime;
  bool delivered = false;
  // The platform's drag destination tells the point of each step.
  for (drop::Step& step : queued) {
    delivered = true;
    if (auto* entered = std::get_if<drop::step::Entered>(&step.kind)) {
      rt.handle(runtime::event::FileDrag{std::move(entered->paths), entered->point});
    } else if (auto* moved = std::get_if<drop::step::Moved>(&step.kind)) {
      (void)rt.handle(runtime::event::FileDragMove{moved->point});
    } else if (auto* dropped = std::get_if<drop::step::Dropped>(&step.kind)) {
      rt.handle(runtime::event::FileDrop{std::move(dropped->paths), dropped->point});
    } else {
      rt.handle(runtime::event::FileDragLeave{});
    }
  }
  // The window's own file steps carry no point: the pointer is sampled, else the last known one
  // stands for it.
  const auto sample = [&] {
    return input::drop_pointer::DropPointer::sample(win->window->kit_view());
  };
  for (file_drop::FileStep& step : file_drop.steps) {
    delivered = true;
    if (auto* hover = std::get_if<file_drop::Hover>(&step)) {
      drop_at = sample();
      if (!drop_at) drop_at = rt.status().pointer;
      drop_hovering = true;
      rt.handle(runtime::event::FileDrag{std::move(hover->paths), drop_at});
    } else if (auto* dropped = std::get_if<file_drop::Drop>(&step)) {
      drop_hovering = false;
      std::optional<std::array<float, 2>> at = sample();
      // Best point first: a fresh sample, then the last hover point, then the runtime's pointer.
      // With no sample and a last hover at (40, 60), the drop lands at (40, 60).
      if (!at) at = drop_at ? drop_at : rt.status().pointer;
      drop_at.reset();
      rt.handle(runtime::event::FileDrop{std::move(dropped->paths), at});
    } else {
      drop_hovering = false;
      drop_at.reset();
      rt.handle(runtime::event::FileDragLeave{});
    }
  }
  // The loop above moved the paths out of these steps, so keeping them would deliver them again
  // next turn without dependable paths.
  file_drop.clear();
  // Only a turn without steps samples here, since a step has already told the runtime its point.
  // The redraw then follows what handle returns, whereas delivered steps force one.
  if (!delivered && drop_hovering) {
    if (const std::optional<std::array<float, 2>> at = sample()) {
      drop_at = at;
      delivered = rt.handle(runtime::event::FileDragMove{at});
    }
  }
  if (delivered) win->window->request_redraw();
}

// Takes the minimum of the instants that need a wake; none means nothing here asks for one. A
// timer due in 40 ms and a retry due in 10 ms give the retry's instant.
std::optional<layer::Instant> Host::wake_deadline() {
  std::optional<Instant> earliest;
  const auto take = [&](std::optional<Instant> at) {
    if (at && (!earliest || *at < *earliest)) earliest = at;
  };
  // A running display link's ticks wake the window.
  if (!win || !win->display_link || !win->display_link->running)
    take(pacing::timer_deadline(wake_times(*runtime)));
  if (!win) return earliest;
  const Instant t = now();
  take(win->first_frame.prepared_at);
  take(win->first_frame.ready_deadline());
  take(win->retry_at);
  if (!win->visible) take(win->hidden_pace.deadline());
  if (win->visible && drop_hovering) take(t + kDropPointerPace);
  // A picture cursor is set again while the window shows, before the system replaces it.
  if (win->visible && win->os_cursor) take(win->os_cursor->reassert_at(t));
  return earliest;
}

}  // namespace quarl::window
