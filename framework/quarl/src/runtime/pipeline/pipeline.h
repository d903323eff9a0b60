// A frame's phases in the order they run, each taking the record of the one before and returning
// its own: latch, then motion, paint and report. The latch commits as often as the frame's input
// asks, and a commit is view, flatten and solve (again while a virtual list wants another build),
// then apply. `frame` and `build_pass` below are the order; view, flatten, solve and apply have
// their bodies in commit/, the build in paint/. Each phase enters its `FramePhase`.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "el/el.h"
#include "el/tx_fwd.h"
#include "open_url/open_url.h"
#include "quarl_layout/store.h"
#include "runtime/commit/measured.h"
#include "runtime/state/anim_source.h"
#include "runtime/state/layout_read.h"
#include "runtime/state/memo.h"
#include "runtime/state/memo_reuse.h"
#include "runtime/state/types.h"
#include "tooling/commit_why.h"

namespace quarl::runtime {
struct WindowState;
}
namespace quarl::runtime::commit {
class Measurement;
}

namespace quarl::runtime::pipeline {

// ---- The commit: view, flatten, solve, apply ----

// The view's tree, with the memo scope it was built in still open (flatten reads and closes it).
struct Viewed {
  memo::Guard memo;
  el::El root;
  std::vector<layout_read::LayoutRead> reads;  // what the view registered
};

// The flattened tree: its nodes and the layout store holding their slots, plus what flatten
// carried over from the previous frame's nodes.
struct Flattened {
  quarl_layout::store::LayoutStore store = quarl_layout::store::LayoutStore::with_capacity(0);
  std::vector<types::Node> nodes;
  quarl_layout::store::SlotId root{};
  std::vector<memo_reuse::MovedSpan> moved_spans;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> moved_paths;  // (old index, new index)
  std::vector<memo_reuse::PendingFlat> pending_memos;
};

// The tree laid out: every node's rectangle and text placed.
struct Solved {
  Flattened tree;
};

// The pass installed: what it leaves for the next one.
struct Applied {
  layout_read::LayoutRects rects;  // its rectangles by key path, whose entries the next pass reuses
};

// The view (measure.cpp): build number `build` (from 1) of the pass calls the
// application's view, frames it with the caption, repairs duplicate keys and windows the virtual
// lists.
Viewed view(commit::Measurement& pass, const el::tx::Tx& tx, std::uint32_t build);
// Flatten (measure.cpp): the tree into the pass's nodes and layout slots, reusing memoised
// subtrees; the memo scope closes and the pass takes the layout reads replayed in it.
Flattened flatten(commit::Measurement& pass, Viewed&& viewed);
// Solve (measure.cpp): the layout engine runs, pop-ups are kept inside the window, nodes
// are placed and their text laid out.
Solved solve(commit::Measurement& pass, Flattened&& flat);
// View, flatten and solve from build `first_build` + 1 on, until the virtual lists' mounted rows
// are measured and need no further build.
commit::Measured build_pass(commit::Measurement& pass, el::tx::Tx& tx, std::uint32_t first_build);
// Apply (commit/apply.cpp): the built pass becomes the window's current frame.
Applied apply(WindowState& rt, commit::Measured&& pass, el::tx::Tx& tx);

// ---- The frame: latch, motion, paint, report ----

// What a frame's clocks advance by, seconds: the whole frame, the part of it before this step
// (a split frame's lead) and the step itself.
struct FrameTime {
  double total = 0;
  double lead = 0;
  double step = 0;
};

// What the latch leaves for the motion step and for the frame's end.
struct Latched {
  bool committed = false;              // this frame committed a settling pass
  double dt = 0;                       // seconds the motion step advances by, before the time scale
  bool live = false;                   // live values were latched: they keep the window animating
  tooling::commit_why::CommitWhy why;  // every reason the frame committed for
  std::uint32_t layouts_before = 0;    // the text system's full layouts as the frame began
  std::vector<open_url::Link> links;   // opened at the end of the frame
};

// The scene, growth and scrolling moved on.
struct Moved {
  Latched latched;
  types::AnimSource sources;  // what keeps animating so far
  bool loops_running = false;
  std::optional<double> delayed_start;  // the motion time a waiting track starts at
};

// The draw list built and the kept nodes held in place.
struct Painted {
  Moved moved;
  bool ongoing = false;  // the build asks for more frames (a tip, a video, a loop)
};

// The motion step's reports queued.
struct Reported {
  Latched latched;
  bool running = false;  // the motion step keeps the window animating
};

// The latch (pipeline/frame_step.cpp): clocks, timers, the application's poll, queued input and
// the requests it made, commits as they are needed, scroll requests, live values.
Latched latch(WindowState& rt, const FrameTime& time);
// Motion (pipeline/motion_step.cpp): the clock, loops, the scene, exits, travels, growth,
// scrolling, word reveals and the scroll watchers.
Moved motion(WindowState& rt, Latched&& latched);
// The motion step's clocks moved by `scaled` seconds of motion time (pipeline/motion_step.cpp).
void advance_clocks(WindowState& rt, double scaled);
// Paint: the build (paint/build.cpp) makes the draw list and each node's drawn box, then `keep`.
Painted paint(WindowState& rt, Moved&& moved);
// The end of paint, for a draw list just built: a stuck end takes over the holds in folding rows,
// the list is built again (at most three times) while keeps move scroll positions, and ended
// keeps go.
Painted keep(WindowState& rt, Painted&& built);
// Report (pipeline/motion_step.cpp): drawn boxes published; scroll edges, visible rows,
// rectangles, drawn layouts and visibility reported; rewind recorded, text flights drawn, the next
// wake asked for.
Reported report(WindowState& rt, Painted&& painted);
// The frame's end (pipeline/frame_step.cpp): virtual lists still settling, what the frame tells
// the tooling, and the links it opens. Whether the window keeps animating.
bool end_frame(WindowState& rt, Reported&& reported);

// One frame, in the phases' order. Whether the window keeps animating.
inline bool frame(WindowState& rt, const FrameTime& time) {
  return end_frame(rt, report(rt, paint(rt, motion(rt, latch(rt, time)))));
}

}  // namespace quarl::runtime::pipeline
