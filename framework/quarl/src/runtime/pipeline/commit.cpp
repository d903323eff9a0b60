// The commit: the passes that turn the view's tree into the laid-out node list, and the focus,
// caret and budget work around them; the pass's phases in their order; the phase guard.
#include "runtime/pipeline/commit.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "el/tx.h"
#include "platform/scroll_bars.h"
#include "runtime/commit/apply.h"
#include "runtime/commit/measure.h"
#include "runtime/commit/pass_parts.h"
#include "runtime/commit/remount.h"
#include "runtime/commit/virtual_window.h"
#include "runtime/focus/focus.h"
#include "runtime/pipeline/layout_seen.h"
#include "runtime/pipeline/pipeline.h"
#include "runtime/scroll/caret.h"
#include "runtime/scroll/sticky.h"
#include "runtime/selection/rebind.h"
#include "runtime/state/action.h"
#include "runtime/state/input_click.h"
#include "runtime/state/layout_read.h"
#include "runtime/state/memo.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/scroll.h"
#include "runtime/state/sticky.h"
#include "runtime/state/window.h"
#include "theme/theme.h"
#include "tooling/interaction.h"
#include "tooling/perf_warn.h"

namespace quarl::runtime::commit {

namespace budget = tooling::perf_warn::budget;

namespace {

// The thread's budget bookkeeping.
struct BudgetState {
  std::uint32_t depth = 0;
  std::optional<double> last_print;  // ms on the timing clock
  std::uint64_t suppressed = 0;
};
// Per thread: the over-budget lines share the thread's log, whichever window commits.
BudgetState& budget_state() {
  thread_local BudgetState s;
  return s;
}

// Times one commit; no clock is read unless the budget or the interaction tracker is on.
class CommitTimer {
 public:
  CommitTimer() : budget_ms_(timing().budget()), tracked_(tooling::interaction::ACTIVE) {
    if (budget_ms_ || tracked_) t0_ = timing().now_ms();
    if (budget_ms_ && budget_state().depth++ == 0) budget::times().fill(0);
  }

  // The over-budget line of the outermost commit, then the whole commit's time.
  void finish(const WindowState& rt) {
    if (!budget_ms_) {
      if (tracked_) tooling::interaction::add(timing().now_ms() - *t0_, 1);
      return;
    }
    BudgetState& bs = budget_state();
    const std::uint32_t depth = --bs.depth;
    const std::optional<double> now_budget = timing().budget();
    const double end = timing().now_ms();
    const double elapsed = end - *t0_;
    if (depth == 0 && now_budget && !(*now_budget >= elapsed)) {
      if (bs.last_print && end - *bs.last_print < 1000.0) {
        ++bs.suppressed;
      } else {
        const std::uint64_t held = std::exchange(bs.suppressed, 0);
        bs.last_print = end;
        const std::string line = budget::report(budget::times(), rt.tooling.current_commit_reason,
                                                held, elapsed, *now_budget);
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
      }
    }
    budget::add(elapsed, 1);
    if (tracked_) tooling::interaction::add(elapsed, 1);
  }

 private:
  std::optional<double> budget_ms_;
  bool tracked_;
  std::optional<double> t0_;
};

// The playground's requests; a request that changes the stage drops the focus unless it is in the
// playground's side panel and the request keeps that panel.
void apply_playground_requests(WindowState& rt) {
  if (!rt.playground.browser || rt.playground.browser->requests().empty()) return;
  bool stage = false, keeps_side = true;
  for (const playground::Request& q : rt.playground.browser->requests()) {
    const bool replay = std::holds_alternative<playground::request::Replay>(q) ||
                        std::holds_alternative<playground::request::Variant>(q);
    const bool changes = replay || std::holds_alternative<playground::request::Open>(q) ||
                         std::holds_alternative<playground::request::OpenAt>(q) ||
                         std::holds_alternative<playground::request::Close>(q) ||
                         std::holds_alternative<playground::request::Toggle>(q) ||
                         std::holds_alternative<playground::request::Select>(q);
    stage = stage || changes;
    if (changes && !replay) keeps_side = false;
  }
  if (stage && rt.input.focus) {
    bool in_side = false;
    for (std::optional<std::uint32_t> at = rt.layout.index_of(std::string_view(*rt.input.focus));
         at; at = rt.layout.nodes[*at].parent) {
      if (rt.layout.nodes[*at].key == "playground-side") in_side = true;
    }
    if (!(keeps_side && in_side)) set_focus(rt, std::nullopt, false);
  }
  const bool was_open = rt.playground.browser->open();
  if (!rt.playground.browser->apply(rt.state, rt.motion.now)) return;
  rt.layout.memo.clear();
  if (stage) {
    rt.input.pressed.reset();
    rt.input.secondary_pressed.reset();
    rt.input.hovered.reset();
    rt.input.input_click.clear();
    rt.input.held.selecting = false;
  }
  if (was_open) rt.motion.time_scale = rt.playground.browser->speed();
  if (rt.playground.browser->open() && rt.playground.browser->continuous()) {
    rt.requests.pending_wakes.schedule_from({el::tx::Duration::from(std::chrono::nanoseconds(0))},
                                            rt.motion.now);
  }
}

// A reveal that lands at the end of its scroller pins the scroller there.
void pin_revealed_ends(WindowState& rt) {
  for (const sticky::Reveal& r : rt.scrolling.reveals) {
    const std::optional<std::uint32_t> scroller =
        r.reaches_end ? scroller_named(rt.motion, rt.layout, r.scroller_key) : std::nullopt;
    if (!scroller) continue;
    if (const auto st = rt.scrolling.scrolls.find(rt.layout.nodes[*scroller].id.value);
        st != rt.scrolling.scrolls.end())
      st->second.stuck = true;
  }
}

// A pass that starts from the previous one, carrying its layout reads and caret check.
Measurement incremental(WindowState& rt) {
  std::vector<layout_read::LayoutRead> reads = rt.layout.layout_seen.reads;
  Measurement m = measurement(rt, PassMode::Apply);
  m.layout_reads = std::move(reads);
  m.caret_check = rt.layout.applied_caret_check;
  return m;
}

std::optional<Measured> relayout_pass(WindowState& rt) {
  PathSelection selection = selection_by_path(rt);
  std::optional<Measured> pass = incremental(rt).relayout();
  if (pass) pass->selection = std::move(selection);
  return pass;
}

std::optional<Measured> remount_pass(WindowState& rt, el::tx::Tx& tx) {
  std::optional<Measured> pass;
  std::optional<Measurement::Remount> answer;
  {
    const theme::Scope srgb = theme::scope(rt.layout.blend_mode);
    const platform::scroll_bars::Scope bars =
        platform::scroll_bars::scope(scroll_bars_of(rt), rt.scroll_bar_host.id);
    PathSelection selection = selection_by_path(rt);
    auto [kind, measured] = incremental(rt).remount_virtuals(tx);
    answer = kind;
    if (measured) {
      pass = std::move(measured);
      pass->selection = std::move(selection);
    }
  }
  if (answer == Measurement::Remount::Retry) {
    layout_read::refresh_layout_seen(rt.layout, rt.scrolling, rt.input, rt.motion);
    const theme::Scope srgb = theme::scope(rt.layout.blend_mode);
    const platform::scroll_bars::Scope bars =
        platform::scroll_bars::scope(scroll_bars_of(rt), rt.scroll_bar_host.id);
    PathSelection selection = selection_by_path(rt);
    Measurement m = measurement(rt, PassMode::Apply);
    pass = m.finish_from(tx, 1);
    pass->selection = std::move(selection);
  }
  return pass;
}

// A relayout after a viewport change, a remount after a scroll, else a full pass; then the layout
// reads settle.
Measured first_pass(WindowState& rt, el::tx::Tx& tx) {
  const bool force_full = rt.layout.layout_reads_moved || tx.instant || !rt.layout.keys_steady;
  std::optional<Measured> pass;
  if (rt.layout.needs_relayout && !force_full && relayout_refusal(rt, tx).empty()) {
    pass = relayout_pass(rt);
  } else if (!rt.layout.needs_relayout && !force_full && remount::refusal(rt, tx).empty()) {
    pass = remount_pass(rt, tx);
  }
  if (!pass) {
    layout_read::refresh_layout_seen(rt.layout, rt.scrolling, rt.input, rt.motion);
    pass = measure_pass(rt, tx, PassMode::Apply);
  }
  return settle_layout_reads(rt, std::move(*pass), tx);
}

// The focus step after the measure pass; whether the focus changed.
bool sync_focus(WindowState& rt, Measured& pass) { return sync_requested_focus(rt, pass.nodes); }

Measured measure_again(WindowState& rt, Measured&& pass, el::tx::Tx& tx) {
  discard_measured(rt, std::move(pass));
  return settle_layout_reads(rt, measure_pass(rt, tx, PassMode::Apply), tx);
}

// At most two more passes: after a focus change, then after a caret move.
Measured settle_focus_and_caret(WindowState& rt, Measured&& pass, bool focus_changed,
                                el::tx::Tx& tx) {
  if (focus_changed) pass = measure_again(rt, std::move(pass), tx);
  if (pass.caret_check && caret_moved(rt.input, pass.nodes,
                                      [&rt](const std::vector<types::Node>& nodes, std::size_t i) {
                                        return frames::caret_rect(rt.layout, rt.scrolling, rt.input,
                                                                  nodes,
                                                                  static_cast<std::uint32_t>(i));
                                      })) {
    rt.input.caret_reveal = true;  // the frame brings the moved caret into view
    pass = measure_again(rt, std::move(pass), tx);
  }
  return std::move(pass);
}

// Applies the pass, keeps the memo entries this commit used and lets the text selection and the
// focused rows follow the new nodes.
void install_pass(WindowState& rt, Measured&& measured, el::tx::Tx& tx) {
  {
    Measured pass = std::move(measured);
    spare_rects() = pipeline::apply(rt, std::move(pass), tx).rects;
  }
  rt.layout.memo.keep_since(rt.layout.commit_stamp);
  selectable::prune_text_selection(rt);
  virtual_window::note_focused_rows(rt);
  note_drawn_rows(rt.scrolling, rt.layout, rt.paint);
}

}  // namespace

void commit(WindowState& rt, el::tx::Tx& tx) {
  CommitTimer timer;
  apply_playground_requests(rt);
  // The memo snapshot, the counters and the stamp memo entries of this commit carry.
  memo::snapshot::Guard snapshot = memo::snapshot::enter();
  rt.layout.last_commit_at = rt.motion.now;
  rt.layout.commit_stamp = rt.layout.memo.generation + 1;
  pin_revealed_ends(rt);
  Measured pass = first_pass(rt, tx);
  const bool focus_changed = sync_focus(rt, pass);
  install_pass(rt, settle_focus_and_caret(rt, std::move(pass), focus_changed, tx), tx);
  timer.finish(rt);
}

}  // namespace quarl::runtime::commit

namespace quarl::runtime {

bool may_enter(FramePhase current, FramePhase next) {
  if (current == FramePhase::kNone || current == next) return true;
  const auto commits = [](FramePhase p) {
    return p >= FramePhase::kView && p <= FramePhase::kApply;
  };
  return commits(next) && (current == FramePhase::kLatch || commits(current));
}

InPhase::InPhase(WindowState& rt, FramePhase next) : at_(rt.frame_phase), before_(rt.frame_phase) {
  assert(may_enter(before_, next) && "a phase's records written outside the phase");
  at_ = next;
}

}  // namespace quarl::runtime

namespace quarl::runtime::pipeline {

commit::Measured build_pass(commit::Measurement& pass, el::tx::Tx& tx, std::uint32_t first_build) {
  WindowState& rt = *pass.rt;
  for (std::uint32_t build = first_build + 1;; ++build) {
    Viewed viewed = [&] {
      const InPhase in(rt, FramePhase::kView);
      return view(pass, tx, build);
    }();
    Flattened flat = [&] {
      const InPhase in(rt, FramePhase::kFlatten);
      return flatten(pass, std::move(viewed));
    }();
    Solved solved = [&] {
      const InPhase in(rt, FramePhase::kSolve);
      return solve(pass, std::move(flat));
    }();
    if (!pass.measure_virtuals(solved.tree.nodes, tx.instant))
      return pass.measured(std::move(solved));
    // The mounted rows changed the lists' windows: the runtime takes its parts back and the view
    // runs again.
    Flattened& tree = solved.tree;
    commit::virtual_window::give_back(rt, std::move(tree.nodes), std::move(tree.store),
                                      std::move(tree.moved_spans), std::move(tree.moved_paths),
                                      std::move(tree.pending_memos));
  }
}

Applied apply(WindowState& rt, commit::Measured&& pass, el::tx::Tx& tx) {
  const InPhase in(rt, FramePhase::kApply);
  // Apply installs all but the rectangles, which stay for the next pass.
  Applied applied{std::exchange(pass.rects, {})};
  commit::apply(rt, std::move(pass), tx, set_focus);
  return applied;
}

}  // namespace quarl::runtime::pipeline
