// A window's frame: the latch (clocks, timers, poll, queued input, latching, the commit decision,
// scroll requests), and the frame's end after the motion step.
#include "runtime/pipeline/frame_step.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "edit/keys.h"
#include "el/el.h"
#include "el/tx.h"
#include "el/virtual_list.h"
#include "input/time.h"
#include "live/source.h"
#include "open_url/open_url.h"
#include "quarl_layout/store.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_motion/trace.h"
#include "runtime/commit/measure.h"
#include "runtime/commit/virtual_window.h"
#include "runtime/focus/hover.h"
#include "runtime/focus/transaction.h"
#include "runtime/input/action/dispatch.h"
#include "runtime/input/drop.h"
#include "runtime/input/keys.h"
#include "runtime/input/press.h"
#include "runtime/motion/live_values.h"
#include "runtime/motion/order.h"
#include "runtime/motion/text_flights.h"
#include "runtime/motion/tracks.h"
#include "runtime/pipeline/frame_split.h"
#include "runtime/pipeline/layout_seen.h"
#include "runtime/pipeline/pipeline.h"
#include "runtime/requests/popup_dispatch.h"
#include "runtime/scroll/caret.h"
#include "runtime/scroll/requests.h"
#include "runtime/scroll/reveal.h"
#include "runtime/scroll/sticky.h"
#include "runtime/selection/selection.h"
#include "runtime/selection/text_selection.h"
#include "runtime/state/action.h"
#include "runtime/state/event_log.h"
#include "runtime/state/interaction_spans.h"
#include "runtime/state/memo.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/open_urls.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/scroll.h"
#include "runtime/state/sticky.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"
#include "tooling/commit_why.h"
#include "tooling/interaction.h"

namespace quarl::runtime {
namespace {

using tooling::commit_why::CommitWhy;

// Commits with its reason recorded for the tooling (and in `frame`, the frame's own record) and
// held while the commit runs.
void commit_for(WindowState& rt, el::tx::Tx& tx, CommitWhy why, CommitWhy& frame) {
  if (tx.instant) why.bits |= CommitWhy::kInstant;
  rt.tooling.commit_reasons.bits |= why.bits;
  frame.bits |= why.bits;
  if (rt.tooling.interaction) rt.tooling.interaction->committed(why);
  rt.tooling.current_commit_reason = why;
  commit::commit(rt, tx);
  rt.tooling.current_commit_reason = {};
}

// A commit with nothing of the frame's requests in it.
void commit_alone(WindowState& rt) {
  el::tx::Tx empty;
  commit::commit(rt, empty);
}

// Kinds that go through routing and so must meet an up-to-date tree.
bool routed(const action::Action& a) {
  return std::holds_alternative<action::kind::Physical>(a) ||
         std::holds_alternative<action::kind::FileDrag>(a) ||
         std::holds_alternative<action::kind::Key>(a) ||
         std::holds_alternative<action::kind::KeyUp>(a) ||
         std::holds_alternative<action::kind::Ime>(a) ||
         std::holds_alternative<action::kind::Paste>(a);
}

// Kinds that first apply the frame's pending selection request.
bool key_kind(const action::Action& a) {
  return std::holds_alternative<action::kind::Physical>(a) ||
         std::holds_alternative<action::kind::Key>(a);
}

bool layout_report(const action::Action& a) {
  return std::holds_alternative<action::kind::LayoutTx>(a) ||
         std::holds_alternative<action::kind::Layout>(a) ||
         std::holds_alternative<action::kind::DrawnLayout>(a) ||
         std::holds_alternative<action::kind::Visible>(a);
}

// The end of a drag: a drag-out's end, or an element drag's last phase.
bool drag_end(const action::Action& a) {
  if (std::holds_alternative<action::kind::DragEnd>(a)) return true;
  const auto* drag = std::get_if<action::kind::Drag>(&a);
  return drag && drag->drag.phase == el::Phase::Up;
}

// A staged key as the trace shows it: its modifiers and its name, never typed text, which may
// come from a secure field.
std::string key_trace(const edit::keys::KeyEvent& event) {
  std::string line = "press ";
  if (event.cmd) line += "cmd+";
  if (event.ctrl) line += "ctrl+";
  if (event.alt) line += "alt+";
  if (event.shift) line += "shift+";
  if (event.logo) line += "logo+";
  if (event.key.kind == edit::keys::Key::Kind::Character) {
    line += "character";
  } else {
    line += event.key.text.view();
  }
  return line;
}

// A glide, a fling or a stick-to-bottom target still moves some scroller.
bool scroll_moving(const WindowState& rt) {
  return std::any_of(
      rt.scrolling.scrolls.begin(), rt.scrolling.scrolls.end(), [](const auto& entry) {
        const types::ScrollState& s = entry.second;
        return s.glide_x || s.glide_y || s.velocity_x != 0 || s.velocity_y != 0 || s.slack.moving;
      });
}

// A node whose image sets its aspect ratio stores the ratio its pixels have now; whether any
// changed (the layout must then run again).
bool watch_image_aspects(WindowState& rt) {
  rt.motion.aspect_changed.clear();
  for (types::Node& n : rt.layout.nodes) {
    if (n.cold.is_none() || !n.cold->image_ratio || n.paint.visual.is_none() ||
        !n.paint.visual->image)
      continue;
    const auto [w, h] = n.paint.visual->image->size();
    if (w == 0 || h == 0) continue;
    const float ratio = static_cast<float>(w) / static_cast<float>(h);
    if (ratio == *n.cold->image_ratio) continue;
    n.cold.make_mut().image_ratio = ratio;
    rt.motion.aspect_changed.push_back(n.id);
  }
  return !rt.motion.aspect_changed.empty();
}

// What one frame carries from step to step.
struct FrameRun {
  el::tx::Tx tx;
  bool changed = false;   // the application state changed
  bool settling = false;  // a commit of this frame settles motion instantly
  bool live_changed = false;
  CommitWhy why;        // the reasons gathered for the next commit
  CommitWhy frame_why;  // every reason this frame committed for
  std::uint32_t layouts_before = 0;
  std::uint64_t commits_before = 0;
  std::vector<open_url::Link> links;  // opened at the end of the frame
};

// A font choice that changed drops every cached layout.
void follow_fonts(WindowState& rt) {
  if (!rt.layout.text || !rt.layout.text->follow_chosen()) return;
  rt.layout.memo.clear();
  rt.layout.store.mark_all_dirty();
  rt.dirty = true;
  rt.layout.needs_relayout = true;
}

// The application's poll, then the playground's staged story and frame hook with the keys it
// typed.
void poll_app_and_playground(WindowState& rt, FrameRun& f, bool idle_poll) {
  if (!idle_poll && rt.requests.poll) {
    el::tx::Tx ptx = begin_transaction(rt.input, rt.motion, rt.tooling);
    if ((*rt.requests.poll)(rt.state, ptx, rt.motion.now)) {
      f.changed = true;
      f.why.bits |= CommitWhy::kPoll;
    }
    action::merge(f.tx, std::move(ptx));
  }
  if (rt.playground.browser && rt.playground.browser->wants_frames()) {
    el::tx::Tx gtx = begin_transaction(rt.input, rt.motion, rt.tooling);
    const bool played = rt.playground.browser->frame(rt.state, rt.motion.now, gtx);
    for (edit::keys::KeyEvent& key : rt.playground.browser->take_keys()) {
      trace_event(rt.motion, rt.tooling, key_trace(key));
      queue_key(rt, std::move(key), true);
    }
    if (played) {
      f.changed = true;
      f.why.bits |= CommitWhy::kPoll;
    }
    action::merge(f.tx, std::move(gtx));
  }
}

// The queue taken whole: a window-focus handler meets a laid-out tree even before the first
// commit; visible-row reports join; a drag-out no window host took at the pointer's move starts
// here without a snapshot (its end is recorded whenever its session ends) and the ends of finished
// drag-outs are put in order. File drags wait a frame while the tree is stale, never twice in a
// row; a leave alone never.
std::vector<action::Queued> take_actions(WindowState& rt, const FrameRun& f) {
  if (rt.layout.commit_count == 0 &&
      std::any_of(rt.requests.actions.entries().begin(), rt.requests.actions.entries().end(),
                  [](const auto& q) {
                    return std::holds_alternative<action::kind::WindowFocus>(q.action);
                  }))
    commit_alone(rt);
  report_visible_rows(rt);
  if (rt.requests.drag_out) {
    drag_out::DragOutStart start = std::exchange(rt.requests.drag_out, std::nullopt)->start;
    std::string key = start.key;
    // The end reaches the element in a later frame, however late the session ends.
    drag_out::begin(std::move(start), std::nullopt,
                    [outcomes = rt.requests.drag_outcomes, key](drag_out::DragOutcome outcome) {
                      outcomes->emplace_back(key, outcome);
                    });
  }
  std::vector<action::Queued> taken = action::order_drag_ends(
      rt.requests.actions.take(), std::exchange(*rt.requests.drag_outcomes, {}),
      rt.requests.open_drags);

  hold_files(rt.requests, taken, f.changed || rt.dirty);
  return taken;
}

// Before a routed action: playground requests go to the playground, a stale tree is committed
// and the frame's reveals run.
void bring_tree_up_to_date(WindowState& rt, FrameRun& f) {
  bool forwarded = false;
  if (!f.tx.playground.empty()) {
    std::vector<playground::Request> requests = std::exchange(f.tx.playground, {});
    if (rt.playground.browser) {
      std::vector<playground::Request>& to = rt.playground.browser->requests();
      to.insert(to.end(), std::make_move_iterator(requests.begin()),
                std::make_move_iterator(requests.end()));
      rt.dirty = forwarded = true;
    }
  }
  if (f.changed || rt.dirty || forwarded) {
    text_flights::capture_flights(rt.motion, rt.layout, rt.paint);
    if (rt.layout.settle_request) f.settling = rt.layout.committed_this_frame = true;
    capture_keeps(rt.scrolling, rt.motion, rt.layout, rt.paint, std::exchange(f.tx.keeps, {}));
    CommitWhy route{
        static_cast<std::uint16_t>(f.why.bits & (CommitWhy::kPoll | CommitWhy::kInput))};
    if (rt.dirty) route.bits |= CommitWhy::kDirty;
    route.bits |= CommitWhy::kRoute;
    commit_for(rt, f.tx, route, f.frame_why);
    apply_keeps(rt);
    f.why.bits &= static_cast<std::uint16_t>(~(CommitWhy::kPoll | CommitWhy::kInput));
  }
  if (!f.tx.reveals.empty()) {
    rt.scrolling.drop_scroll_holds();
    for (const reveal::ScrollReveal& r : std::exchange(f.tx.reveals, {}))
      reveal_row(rt, r, f.settling);
  }
}

// A handler that took the action changed the state, or for a layout report, read the layout.
void run_one(WindowState& rt, FrameRun& f, action::Action&& a) {
  const bool report = layout_report(a);
  if (!run_action(rt, std::move(a), f.tx)) return;
  if (report) {
    f.why.bits |= CommitWhy::kLayout;
  } else {
    f.changed = true;
    f.why.bits |= CommitWhy::kInput;
  }
}

// The actions, each under its own input time, then the selection changes they made.
void run_actions(WindowState& rt, FrameRun& f, std::vector<action::Queued>&& taken) {
  for (action::Queued& q : taken) {
    input::time::Scope action_scope = input::time::scope(q.at);
    if (routed(q.action)) bring_tree_up_to_date(rt, f);
    if (key_kind(q.action) && f.tx.select) {
      const bool quiet = std::exchange(f.tx.select_from_change, false);
      selectable::apply_select_request(rt, *std::exchange(f.tx.select, std::nullopt), quiet);
    }
    run_one(rt, f, std::move(q.action));
    if (!f.tx.pick_reads.empty()) run_pick_reads(rt, f.tx);
  }
  for (action::Action& a : selectable::selection_changes(rt)) {
    if (run_action(rt, std::move(a), f.tx)) {
      f.changed = true;
      f.why.bits |= CommitWhy::kInput;
    }
  }
}

// Latching; links open at the end of the frame. A cancel of the pointer asked for while a press
// is on ends its drags in this frame; what their handlers ask for is latched as well. Deferred
// file drags run first next frame; wakes become absolute from the clock.
void latch_requests(WindowState& rt, FrameRun& f) {
  f.links = std::exchange(f.tx.links, {});
  latch_requests(rt, f.tx);
  if (std::exchange(f.tx.pointer_cancel, false) && pointer_engaged(rt.input, rt.requests)) {
    cancel_pointer(rt);
    std::vector<action::Queued> later;
    for (action::Queued& q : rt.requests.actions.take()) {
      if (!drag_end(q.action)) {
        later.push_back(std::move(q));
        continue;
      }
      input::time::Scope action_scope = input::time::scope(q.at);
      if (run_action(rt, std::move(q.action), f.tx)) {
        f.changed = true;
        f.why.bits |= CommitWhy::kInput;
      }
    }
    rt.requests.actions.prepend(std::move(later));
    std::move(f.tx.links.begin(), f.tx.links.end(), std::back_inserter(f.links));
    f.tx.links.clear();
    latch_requests(rt, f.tx);
  }
  put_back_files(rt.requests);
  schedule_wakes_from(rt.requests, std::exchange(f.tx.wakes, {}), rt.motion.now);
}

// Flights, the caret, layout reads (with the streak that bounds commits caused by reads alone)
// and image aspects; whether a layout read moved.
bool watch_after_latch(WindowState& rt) {
  text_flights::capture_flights(rt.motion, rt.layout, rt.paint);
  if (rt.layout.applied_caret_check &&
      caret_moved(rt.input, rt.layout.nodes,
                  [&rt](const std::vector<types::Node>& list, std::size_t i) {
                    return frames::caret_rect(rt.layout, rt.scrolling, rt.input, list,
                                              static_cast<std::uint32_t>(i), &rt.motion);
                  }))
    rt.dirty = true;
  bool layout_moved_flag = false;
  if (!rt.layout.layout_seen.reads.empty()) {
    if (scroll_moving(rt)) rt.layout.read_commit_streak = 0;
    if (rt.layout.read_commit_streak <= 3)
      layout_moved_flag = layout_read::layout_moved(rt.layout, rt.scrolling, rt.input, rt.motion,
                                                    std::nullopt, nullptr, false);
  }
  if (watch_image_aspects(rt)) rt.layout.needs_relayout = true;
  return layout_moved_flag;
}

// Commits when something structural changed, or a layout read moved (while the streak allows).
void commit_if_needed(WindowState& rt, FrameRun& f, bool layout_moved_flag) {
  const bool wants_virtual = !rt.dirty && !rt.layout.needs_relayout && !rt.layout.settle_request &&
                             some_list_wants_window(rt);
  const bool structural = rt.dirty || rt.layout.needs_relayout || rt.layout.settle_request ||
                          f.changed || wants_virtual;
  const bool layout_reason = (f.why.bits & CommitWhy::kLayout) != 0;
  const bool read_change = layout_moved_flag || layout_reason;
  bool main_commit = false;
  if (structural) {
    rt.layout.read_commit_streak = 0;
    main_commit = true;
  } else if (scroll_moving(rt)) {
    rt.layout.read_commit_streak = 0;
    main_commit = read_change;
  } else if (read_change) {
    ++rt.layout.read_commit_streak;
    main_commit = true;
  }
  if (!main_commit) return;
  if (rt.layout.settle_request) f.settling = rt.layout.committed_this_frame = true;
  rt.layout.keys_steady = !f.changed && !rt.layout.settle_request && !layout_reason &&
                          rt.layout.commit_count > 0 && !rt.dirty;
  if (layout_moved_flag) f.why.bits |= CommitWhy::kRead;
  if (rt.dirty) f.why.bits |= CommitWhy::kDirty;
  if (rt.layout.needs_relayout) f.why.bits |= CommitWhy::kRelayout;
  if (rt.layout.settle_request) f.why.bits |= CommitWhy::kSettle;
  if (wants_virtual) f.why.bits |= CommitWhy::kVirtual;
  rt.layout.layout_reads_moved = layout_moved_flag;
  capture_keeps(rt.scrolling, rt.motion, rt.layout, rt.paint, std::exchange(f.tx.keeps, {}));
  commit_for(rt, f.tx, f.why, f.frame_why);
  rt.layout.layout_reads_moved = false;
  apply_keeps(rt);
}

// Keep requests last only until the commit that captures them. Scroll requests move after the
// commit, re-committing (bounded) while a virtual list wants another window. The frame's
// selection request follows; what handlers hear of it and of the commit waits for the next frame.
void after_commit(WindowState& rt, FrameRun& f) {
  f.tx.keeps.clear();
  frames::apply_scroll_requests(rt, f.tx, rt.layout.commit_count != f.commits_before, f.settling);
  if (f.tx.select) {
    const bool quiet = std::exchange(f.tx.select_from_change, false);
    selectable::apply_select_request(rt, *std::exchange(f.tx.select, std::nullopt), quiet);
  }
  for (action::Action& a : selectable::selection_changes(rt))
    rt.requests.actions.push(std::move(a));
}

// What handlers traced: lines, and samples of their measurement channels.
void emit_handler_trace(WindowState& rt, FrameRun& f) {
  if (!f.tx.trace) return;
  for (std::string& line : f.tx.trace->lines) trace_event(rt.motion, rt.tooling, std::move(line));
  quarl_motion::trace::MotionTrace* trace = rt.motion.scene.trace();
  for (el::tx::Sample& sample : f.tx.trace->samples) {
    if (trace != nullptr) trace->channel(sample.name, sample.unit, sample.value);
    rt.tooling.event_channels.insert_or_assign(
        std::move(sample.name), event_log::Channel{std::move(sample.unit), sample.value});
  }
}

// Virtual lists still settling their windows keep the window animating, for at most 12 frames.
bool virtual_settling(WindowState& rt) {
  if (std::any_of(rt.scrolling.virtual_lists.begin(), rt.scrolling.virtual_lists.end(),
                  [&](const auto& entry) {
                    return entry.second.end > entry.second.start &&
                           wants_window(rt, entry.first, entry.second);
                  })) {
    ++rt.scrolling.virtual_settle_count;
    return rt.scrolling.virtual_settle_count <= 12;
  }
  rt.scrolling.virtual_settle_count = 0;
  return false;
}

}  // namespace

bool frame_split(WindowState& w, double lead, double step) {
  return frames::frame_split(
      w.requests, w.motion, lead, step,
      [&w](double total, double l, double s) { return frame_step(w, total, l, s); });
}

bool frame(WindowState& w, double dt) { return frame_split(w, 0, dt); }

namespace {

bool at_rest_through(const WindowState& w, double end) {
  const MotionState& m = w.motion;
  const RequestState& r = w.requests;
  const std::optional<double> wake = r.pending_wakes.first();
  const std::optional<double> waiting = m.scene.store().waiting_until();
  return !m.clock_start && !stale(w) && !frames::pending_work(w) && !m.animating &&
         m.anim_sources.bits == 0 && m.in_air.empty() && m.text_flights.empty() &&
         !m.motion_deadline && !m.motion_hold && !waiting && m.live_subscriptions.empty() &&
         !m.live_pending && !r.timer_frame_due && !r.timer_wake.resting && !r.window_frame &&
         r.popup_requests.empty() && !r.window_request && !r.minimize && !r.poll &&
         !(w.playground.browser && w.playground.browser->wants_frames()) &&
         !w.tooling.interaction && !w.tooling.rewind_tape && !w.tooling.event_log_on() &&
         m.scene.trace() == nullptr && !(wake && !(*wake > end));
}

}  // namespace

bool rest(WindowState& w, double dt) {
  if (!(dt > 0) || !at_rest_through(w, w.motion.now + dt)) return false;
  // The latch's and the motion step's clock moves of `frame(w, dt)`, in their order.
  w.layout.committed_this_frame = false;
  frames::advance_clock(w.motion, dt);
  frames::advance_motion(w, dt, 0, dt);
  frames::fire_timers(w.requests, w.motion);
  w.motion.motion_held = false;
  const double step = w.motion.time_scale > 0 ? dt : 0.0;
  pipeline::advance_clocks(w, step * w.motion.time_scale);
  return true;
}

bool stale(const WindowState& w) {
  return w.dirty || action::asks_for_frame(w.requests.tx) || w.layout.needs_relayout ||
         !w.requests.actions.empty();
}

bool frame_step(WindowState& w, double total, double lead, double step) {
  // The frame's own reports carry no input time; each action runs under its own.
  input::time::Scope frame_scope = input::time::scope(std::nullopt);
  return pipeline::frame(w, {total, lead, step});
}

}  // namespace quarl::runtime

namespace quarl::runtime::pipeline {

Latched latch(WindowState& rt, const FrameTime& time) {
  const InPhase in(rt, FramePhase::kLatch);
  if (rt.tooling.interaction) {
    if (std::optional<tooling::interaction::Timed> left =
            rt.tooling.interaction->frame_begins(!rt.requests.actions.empty()))
      interaction_finished(rt.layout, rt.tooling, std::move(*left));
  }
  FrameRun f;
  // Live values changed on other threads. A hidden window leaves the flag set: showing it wakes
  // the window, which then latches what it missed.
  const auto take_live = [&rt] {
    return !rt.motion.live_subscriptions.empty() && rt.motion.live_wake &&
           rt.motion.live_wake->is_visible() && rt.motion.live_wake->take_pending();
  };
  f.live_changed = take_live();
  follow_fonts(rt);

  f.tx = std::exchange(rt.requests.tx, begin_transaction(rt.input, rt.motion, rt.tooling));
  f.layouts_before = rt.layout.text ? rt.layout.text->full_layouts() : 0;
  f.commits_before = rt.layout.commit_count;
  rt.layout.committed_this_frame = false;
  rt.motion.landing_holds.clear();

  frames::advance_clock(rt.motion, time.total);
  if (!rt.motion.clock_start) f.live_changed |= take_live();
  frames::advance_motion(rt, time.total, time.lead, time.step);
  motion_order::catch_loops_up(rt.motion);
  const bool idle_poll = frames::fire_timers(rt.requests, rt.motion);
  frames::fire_hover_delays(rt.input, rt.requests, rt.motion);
  fire_press_repeat(rt);

  poll_app_and_playground(rt, f, idle_poll);
  run_actions(rt, f, take_actions(rt, f));
  latch_requests(rt, f);
  commit_if_needed(rt, f, watch_after_latch(rt));
  after_commit(rt, f);

  update_interaction(rt, std::nullopt);
  const bool live = frames::latch_live(
      rt.motion, rt.layout,
      f.live_changed || (!rt.motion.live_subscriptions.empty() && rt.motion.live_pending));
  emit_handler_trace(rt, f);

  // Motion, held for one frame on request.
  rt.motion.motion_held = std::exchange(rt.motion.motion_hold, false);
  return {.committed = rt.layout.committed_this_frame,
          .dt = rt.motion.motion_held || !(rt.motion.time_scale > 0) ? 0.0 : time.step,
          .live = live,
          .why = f.frame_why,
          .layouts_before = f.layouts_before,
          .links = std::move(f.links)};
}

bool end_frame(WindowState& rt, Reported&& reported) {
  const InPhase in(rt, FramePhase::kReport);
  Latched& latched = reported.latched;
  const std::uint32_t layouts =
      rt.layout.text ? rt.layout.text->full_layouts() - latched.layouts_before : 0;
  const bool settling_virtual = virtual_settling(rt);
  if (latched.live) rt.motion.anim_sources.bits |= 1u << 8;
  if (!(rt.motion.time_scale > 0)) rt.motion.anim_sources.bits = 0;
  if (settling_virtual) rt.motion.anim_sources.bits |= 1u << 9;

  rt.motion.animating =
      settling_virtual || ((latched.live || reported.running) && rt.motion.time_scale > 0);
  if (rt.tooling.interaction) {
    rt.tooling.interaction->built(layouts);
    tooling::interaction::send_frame(*rt.tooling.interaction,
                                     {layouts, latched.why, rt.motion.animating});
  }
  if (!latched.links.empty()) open_urls(rt.requests, std::move(latched.links));
  return rt.motion.animating;
}

}  // namespace quarl::runtime::pipeline

namespace quarl::runtime::frames {

bool pending_work(const WindowState& rt) {
  const auto ahead = [&rt](std::optional<double> t) { return t && *t > rt.motion.now + 1e-6; };
  return ahead(rt.motion.motion_deadline ? std::optional(rt.motion.motion_deadline->first)
                                         : std::nullopt) ||
         ahead(rt.requests.timer_frame_due) || !rt.input.hover_delays.empty() ||
         !rt.requests.deferred_actions.actions.empty() || rt.input.press_repeat ||
         rt.layout.needs_relayout || rt.layout.settle_request || rt.paint.repaint ||
         !rt.requests.drag_outcomes->empty();
}

void advance_motion(WindowState& rt, double total, double lead, double step) {
  const double scale = std::max(rt.motion.time_scale, 0.0f);
  if (rt.motion.motion_deadline && !rt.motion.animating) {
    const auto [deadline, target] = *rt.motion.motion_deadline;
    rt.motion.motion_clock +=
        std::max(0.0, target - scale * std::max(0.0, deadline - rt.motion.now) -
                          rt.motion.motion_clock - scale * total);
    rt.motion.scene.set_time(rt.motion.motion_clock);
    if (rt.motion.now >= deadline) rt.motion.motion_deadline.reset();
  }
  if (lead > 0) {
    const double scaled = lead * scale;
    rt.motion.motion_clock += scaled;
    rt.motion.scene.set_time(rt.motion.motion_clock);
    rt.scrolling.scroll_time_carry += static_cast<float>(scaled);
    tracks::step_growth(rt.layout, rt.motion, rt.scrolling, static_cast<float>(scaled));
    tracks::step_scroll(rt.layout, rt.motion, rt.scrolling, static_cast<float>(scaled));
  }
  rt.motion.pending_motion_dt = step * scale;
}

}  // namespace quarl::runtime::frames
