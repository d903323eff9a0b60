// One frame of a window: clocks, timers, poll, queued input, latching, the commit decision,
// scroll requests and the motion step, in that order.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "input/time.h"
#include "open_url/open_url.h"
#include "quarl_motion/trace.h"
#include "runtime/commit/measure.h"
#include "runtime/event_log.h"
#include "runtime/frames/caret.h"
#include "runtime/frames/frame_split.h"
#include "runtime/frames/scroll_requests.h"
#include "runtime/runtime.h"

namespace quarl::runtime {
namespace {

using tooling::commit_why::CommitWhy;

// Commits with its reason recorded for the tooling (and in `frame`, the frame's own record) and
// held while the commit runs.
void commit_for(Runtime& rt, el::tx::Tx& tx, CommitWhy why, CommitWhy& frame) {
  rt.commit_reasons.bits |= why.bits;
  frame.bits |= why.bits;
  if (rt.interaction) rt.interaction->committed(why);
  rt.current_commit_reason = why;
  commit::commit(rt, tx);
  rt.current_commit_reason = {};
}

// A commit with nothing of the frame's requests in it.
void commit_alone(Runtime& rt) {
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

const action::kind::FileDrag* file_drag_of(const action::Action& a) {
  return std::get_if<action::kind::FileDrag>(&a);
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
bool scroll_moving(const Runtime& rt) {
  return std::any_of(rt.scrolls.begin(), rt.scrolls.end(), [](const auto& entry) {
    const types::ScrollState& s = entry.second;
    return s.glide_x || s.glide_y || s.velocity_x != 0 || s.velocity_y != 0 || s.slack.moving;
  });
}

// A node whose image sets its aspect ratio stores the ratio its pixels have now; whether any
// changed (the layout must then run again).
bool watch_image_aspects(Runtime& rt) {
  rt.aspect_changed.clear();
  for (types::Node& n : rt.nodes) {
    if (n.cold.is_none() || !n.cold->image_ratio || n.paint.visual.is_none() ||
        !n.paint.visual->image)
      continue;
    const auto [w, h] = n.paint.visual->image->size();
    if (w == 0 || h == 0) continue;
    const float ratio = static_cast<float>(w) / static_cast<float>(h);
    if (ratio == *n.cold->image_ratio) continue;
    n.cold.make_mut().image_ratio = ratio;
    rt.aspect_changed.push_back(n.id);
  }
  return !rt.aspect_changed.empty();
}

}  // namespace

bool Runtime::frame_split(double lead, double step) {
  return frames::frame_split(*this, lead, step, [this](double total, double l, double s) {
    return frame_step(total, l, s);
  });
}

bool Runtime::stale() const {
  return dirty || !tx.pick_reads.empty() || !tx.flights.empty() || !tx.reveals.empty() ||
         !tx.scroll_to.empty() || !tx.page_scrolls.empty() || !tx.scrolls.empty() ||
         !tx.keeps.empty() || !tx.further.empty() || tx.select.has_value() || needs_relayout ||
         !actions.empty();
}

bool Runtime::frame_step(double total, double lead, double step) {
  // 1. Scopes and tracking.
  input::time::Scope frame_scope = input::time::scope(std::nullopt);
  if (interaction) interaction->frame_begins(!actions.empty());

  // 2. Live values changed on other threads.
  bool live_changed = !live_subscriptions.empty() && live_wake && live_wake->take_pending();

  // 3. Fonts.
  if (text && text->follow_chosen()) {
    memo.clear();
    layout.mark_all_dirty();
    dirty = true;
    needs_relayout = true;
  }

  // 4. Per-frame resets.
  el::tx::Tx frame_tx = std::exchange(tx, transaction());
  const std::uint32_t layouts_before = text ? text->full_layouts() : 0;
  const std::uint64_t commits_before = commit_count;
  committed_this_frame = false;
  bool settling = false;  // a commit of this frame settles motion instantly
  landing_holds.clear();

  // 5-10. Clocks, motion time, timers and hover delays.
  frames::advance_clock(*this, total);
  if (!clock_start && !live_subscriptions.empty() && live_wake)
    live_changed |= live_wake->take_pending();
  frames::advance_motion(*this, total, lead, step);
  catch_loops_up();
  const bool idle_poll = frames::fire_timers(*this);
  frames::fire_hover_delays(*this);

  // 11. Press repeat.
  if (press_repeat && now + 1e-6 >= press_repeat->second) {
    std::string key = std::exchange(press_repeat, std::nullopt)->first;
    const std::optional<std::uint32_t> at =
        pressed && pressed->key == key ? node(key) : std::nullopt;
    if (at) {
      const std::array<float, 2> p = pointer.value_or(pressed->position);
      el::Drag drag;
      drag.window = {p[0], p[1]};
      const std::array<float, 2> local = to_local(*at, p);
      drag.local = {local[0], local[1]};
      drag.phase = el::Phase::Move;
      actions.push(action::kind::PressRepeat{std::move(key), drag, 0});
    }
  }

  // 12. The application's poll.
  bool changed = false;
  CommitWhy why;
  CommitWhy frame_why;
  if (!idle_poll && poll) {
    el::tx::Tx ptx = transaction();
    if ((*poll)(state, ptx, now)) {
      changed = true;
      why.bits |= CommitWhy::kPoll;
    }
    action::merge(frame_tx, std::move(ptx));
  }

  // 13. The playground: its staged story's steps and frame hook, then the keys it typed.
  if (playground && playground->wants_frames()) {
    el::tx::Tx gtx = transaction();
    const bool played = playground->frame(state, now, gtx);
    for (edit::keys::KeyEvent& key : playground->take_keys()) {
      trace_event(key_trace(key));
      queue_key(std::move(key), true);
    }
    if (played) {
      changed = true;
      why.bits |= CommitWhy::kPoll;
    }
    action::merge(frame_tx, std::move(gtx));
  }

  // 14. A window-focus handler meets a laid-out tree even before the first commit.
  if (commit_count == 0 &&
      std::any_of(actions.entries().begin(), actions.entries().end(), [](const auto& q) {
        return std::holds_alternative<action::kind::WindowFocus>(q.action);
      }))
    commit_alone(*this);

  // 15. Visible-row reports join the queue. A pending drag-out starts (no drag leaves a window
  // here: its outcome is back at once); the queue is taken whole with the ends of finished
  // drag-outs put in order among it.
  report_visible_rows();
  if (drag_out) {
    drag_out::DragOutStart start = *std::exchange(drag_out, std::nullopt);
    std::string key = start.key;
    const drag_out::DragOutcome outcome = drag_out::begin(std::move(start));
    drag_outcomes->emplace_back(std::move(key), outcome);
  }
  std::vector<action::Queued> taken =
      action::order_drag_ends(actions.take(), std::exchange(*drag_outcomes, {}), open_drags);

  // 16. File drags wait a frame while the tree is stale, never twice in a row; a leave alone never.
  const bool deferred_last = std::exchange(deferred_actions.last_frame, false);
  if ((changed || dirty) && !deferred_last &&
      std::any_of(taken.begin(), taken.end(), [](const auto& q) {
        const action::kind::FileDrag* f = file_drag_of(q.action);
        return f && f->event.phase != drop_dispatch::FilePhase::Leave;
      })) {
    deferred_actions.actions.clear();
    std::vector<action::Queued> now_run;
    for (action::Queued& q : taken) {
      if (file_drag_of(q.action)) {
        deferred_actions.actions.push_back(std::move(q.action));
      } else {
        now_run.push_back(std::move(q));
      }
    }
    taken = std::move(now_run);
  }

  // 17. The actions, each under its own input time.
  for (action::Queued& q : taken) {
    input::time::Scope action_scope = input::time::scope(q.at);
    bool forwarded = false;
    if (routed(q.action) && !frame_tx.playground.empty()) {
      std::vector<playground::Request> requests = std::exchange(frame_tx.playground, {});
      if (playground) {
        std::vector<playground::Request>& to = playground->requests();
        to.insert(to.end(), std::make_move_iterator(requests.begin()),
                  std::make_move_iterator(requests.end()));
        dirty = forwarded = true;
      }
    }
    if (routed(q.action) && (changed || dirty || forwarded)) {
      capture_flights();
      if (settle_request) settling = committed_this_frame = true;
      capture_keeps(std::exchange(frame_tx.keeps, {}));
      CommitWhy route{
          static_cast<std::uint16_t>(why.bits & (CommitWhy::kPoll | CommitWhy::kInput))};
      if (dirty) route.bits |= CommitWhy::kDirty;
      route.bits |= CommitWhy::kRoute;
      commit_for(*this, frame_tx, route, frame_why);
      apply_keeps();
      why.bits &= static_cast<std::uint16_t>(~(CommitWhy::kPoll | CommitWhy::kInput));
    }
    if (routed(q.action) && !frame_tx.reveals.empty()) {
      drop_scroll_holds();
      for (const reveal::ScrollReveal& r : std::exchange(frame_tx.reveals, {}))
        reveal_row(r, settling);
    }
    if (key_kind(q.action) && frame_tx.select) {
      const bool quiet = std::exchange(frame_tx.select_from_change, false);
      apply_select_request(*std::exchange(frame_tx.select, std::nullopt), quiet);
    }
    const bool report = layout_report(q.action);
    if (run_action(std::move(q.action), frame_tx)) {
      if (report) {
        why.bits |= CommitWhy::kLayout;
      } else {
        changed = true;
        why.bits |= CommitWhy::kInput;
      }
    }
    if (!frame_tx.pick_reads.empty()) run_pick_reads(frame_tx);
  }

  // 18. Selection changes the actions made are heard at once.
  for (action::Action& a : selection_changes()) {
    if (run_action(std::move(a), frame_tx)) {
      changed = true;
      why.bits |= CommitWhy::kInput;
    }
  }

  // 19. Latching; links open at the end of the frame. A cancel of the pointer asked for while a
  // press is on ends its drags in this frame; what their handlers ask for is latched as well.
  std::vector<open_url::Link> links = std::exchange(frame_tx.links, {});
  latch_requests(frame_tx);
  if (std::exchange(frame_tx.pointer_cancel, false) && pointer_engaged()) {
    cancel_pointer();
    std::vector<action::Queued> later;
    for (action::Queued& q : actions.take()) {
      if (!drag_end(q.action)) {
        later.push_back(std::move(q));
        continue;
      }
      input::time::Scope action_scope = input::time::scope(q.at);
      if (run_action(std::move(q.action), frame_tx)) {
        changed = true;
        why.bits |= CommitWhy::kInput;
      }
    }
    actions.prepend(std::move(later));
    std::move(frame_tx.links.begin(), frame_tx.links.end(), std::back_inserter(links));
    frame_tx.links.clear();
    latch_requests(frame_tx);
  }

  // 20. Deferred file drags run first next frame.
  if (!deferred_actions.actions.empty()) {
    deferred_actions.last_frame = true;
    std::vector<action::Queued> front;
    for (action::Action& a : deferred_actions.actions)
      front.push_back(action::Queued{std::move(a), std::nullopt});
    deferred_actions.actions.clear();
    actions.prepend(std::move(front));
  }

  // 21. Wakes, absolute from the clock.
  schedule_wakes_from(std::exchange(frame_tx.wakes, {}), now);

  // 22. Flights and the caret.
  capture_flights();
  if (applied_caret_check &&
      caret_moved(nodes, [this](const std::vector<types::Node>& list, std::size_t i) {
        return frames::caret_rect(*this, list, static_cast<std::uint32_t>(i));
      }))
    dirty = true;

  // 23. Layout reads, with the streak that bounds commits caused by reads alone.
  bool layout_moved_flag = false;
  if (!layout_seen.reads.empty()) {
    if (scroll_moving(*this)) read_commit_streak = 0;
    if (read_commit_streak <= 3) layout_moved_flag = layout_moved(std::nullopt, nullptr, false);
  }

  // 24. Images whose pixels changed their aspect ratio are laid out again.
  if (watch_image_aspects(*this)) needs_relayout = true;

  // 25. Whether to commit.
  const bool wants_virtual =
      !dirty && !needs_relayout && !settle_request && some_list_wants_window();
  const bool structural = dirty || needs_relayout || settle_request || changed || wants_virtual;
  const bool layout_reason = (why.bits & CommitWhy::kLayout) != 0;
  const bool read_change = layout_moved_flag || layout_reason;
  bool main_commit = false;
  if (structural) {
    read_commit_streak = 0;
    main_commit = true;
  } else if (scroll_moving(*this)) {
    read_commit_streak = 0;
    main_commit = read_change;
  } else if (read_change) {
    ++read_commit_streak;
    main_commit = true;
  }
  if (main_commit) {
    if (settle_request) settling = committed_this_frame = true;
    keys_steady = !changed && !settle_request && !layout_reason && commit_count > 0 && !dirty;
    if (layout_moved_flag) why.bits |= CommitWhy::kRead;
    if (dirty) why.bits |= CommitWhy::kDirty;
    if (needs_relayout) why.bits |= CommitWhy::kRelayout;
    if (settle_request) why.bits |= CommitWhy::kSettle;
    if (wants_virtual) why.bits |= CommitWhy::kVirtual;
    layout_reads_moved = layout_moved_flag;
    capture_keeps(std::exchange(frame_tx.keeps, {}));
    commit_for(*this, frame_tx, why, frame_why);
    layout_reads_moved = false;
    apply_keeps();
  }

  // 26. Keep requests last only until the commit that captures them. Scroll requests move after
  // the commit, re-committing (bounded) while a virtual list wants another window.
  frame_tx.keeps.clear();
  frames::apply_scroll_requests(*this, frame_tx, commit_count != commits_before, settling);

  // 27. The frame's selection request; what handlers hear of it and of the commit waits for the
  // next frame.
  if (frame_tx.select) {
    const bool quiet = std::exchange(frame_tx.select_from_change, false);
    apply_select_request(*std::exchange(frame_tx.select, std::nullopt), quiet);
  }
  for (action::Action& a : selection_changes()) actions.push(std::move(a));

  // 28. Interaction state and live values.
  update_interaction(2);
  const bool live = latch_live(live_changed || (!live_subscriptions.empty() && live_pending));

  // 29. What handlers traced: lines, and samples of their measurement channels.
  if (frame_tx.trace) {
    for (std::string& line : frame_tx.trace->lines) trace_event(std::move(line));
    quarl_motion::trace::MotionTrace* trace = scene.trace();
    for (el::tx::Sample& sample : frame_tx.trace->samples) {
      if (trace != nullptr) trace->channel(sample.name, sample.unit, sample.value);
      event_channels.insert_or_assign(std::move(sample.name),
                                      event_log::Channel{std::move(sample.unit), sample.value});
    }
  }

  // 30. Motion: held for one frame on request.
  motion_held = std::exchange(motion_hold, false);
  const bool running =
      step_motion(committed_this_frame, motion_held || !(time_scale > 0) ? 0.0 : step);
  const std::uint32_t layouts = text ? text->full_layouts() - layouts_before : 0;

  // 31. Virtual lists still settling their windows, for at most 12 frames.
  bool virtual_settling = false;
  if (std::any_of(virtual_lists.begin(), virtual_lists.end(), [&](const auto& entry) {
        return entry.second.end > entry.second.start && wants_window(entry.first, entry.second);
      })) {
    ++virtual_settle_count;
    virtual_settling = virtual_settle_count <= 12;
  } else {
    virtual_settle_count = 0;
  }
  if (live) anim_sources.bits |= 1u << 8;
  if (!(time_scale > 0)) anim_sources.bits = 0;
  if (virtual_settling) anim_sources.bits |= 1u << 9;

  // 32. The result.
  animating = virtual_settling || ((live || running) && time_scale > 0);
  if (interaction) {
    interaction->built(layouts);
    tooling::interaction::send_frame(*interaction, {layouts, frame_why, animating});
  }
  if (!links.empty()) open_url::open_urls(links);
  return animating;
}

}  // namespace quarl::runtime
