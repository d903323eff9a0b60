// A frame's phases in the order they run. A commit builds a pass: the view makes the tree, flatten
// turns it into nodes and layout slots, solve lays them out, again while a virtual list wants
// another build; apply installs the pass. Each frame then takes the motion step, which ends in the
// paint build. The phases' bodies live in their folders (commit/, motion/, paint/); this is the
// order and the records handed from one to the next.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "el/el.h"
#include "el/tx_fwd.h"
#include "quarl_layout/store.h"
#include "runtime/commit/measured.h"
#include "runtime/commit/memo.h"
#include "runtime/commit/memo_reuse.h"
#include "runtime/state/types.h"

namespace quarl::runtime {
struct WindowState;
}
namespace quarl::runtime::commit {
class Measurement;
}

namespace quarl::runtime::pipeline {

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

// The view (commit/measure.cpp): build number `build` (from 1) of the pass calls the
// application's view, frames it with the caption, repairs duplicate keys and windows the virtual
// lists.
Viewed view(commit::Measurement& pass, const el::tx::Tx& tx, std::uint32_t build);
// Flatten (commit/measure.cpp): the tree into the pass's nodes and layout slots, reusing memoised
// subtrees; the memo scope closes and the pass takes the layout reads replayed in it.
Flattened flatten(commit::Measurement& pass, Viewed&& viewed);
// Solve (commit/measure.cpp): the layout engine runs, pop-ups are kept inside the window, nodes
// are placed and their text laid out.
Solved solve(commit::Measurement& pass, Flattened&& flat);
// View, flatten and solve from build `first_build` + 1 on, until the virtual lists' mounted rows
// are measured and need no further build.
commit::Measured build_pass(commit::Measurement& pass, el::tx::Tx& tx, std::uint32_t first_build);

// Apply (commit/apply.cpp): the built pass becomes the window's current frame.
void apply(WindowState& rt, commit::Measured&& pass, el::tx::Tx& tx);

// What the motion step advances by.
struct MotionStep {
  bool committed = false;  // this frame committed
  double dt = 0;           // seconds, before the time scale
};
// The motion step (motion/step.cpp): clocks, scene, growth and scrolling advance, then the paint
// build, then the reports. Whether the window keeps animating.
bool motion_step(WindowState& rt, const MotionStep& step);
// The paint build (paint/build.cpp): the draw list and each node's drawn box. Whether paint work
// continues.
bool paint_build(WindowState& rt);

}  // namespace quarl::runtime::pipeline
