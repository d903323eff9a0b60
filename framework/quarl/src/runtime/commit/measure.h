// One measured pass over a window's runtime: the build loop that calls the view, flattens and
// solves; the relayout of the previous nodes; the solve; the commit that picks, checks and
// applies a pass; and the discard of a pass that will not be applied.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "el/el.h"
#include "el/tx_fwd.h"
#include "el/virtual_rows.h"
#include "quarl_layout/store.h"
#include "runtime/commit/flatten.h"
#include "runtime/commit/measured.h"

namespace quarl::runtime {
struct WindowState;
}
namespace quarl::runtime::pipeline {
struct Solved;
}

namespace quarl::runtime::commit {

// The borrowed view of the runtime one pass works on.
class Measurement {
 public:
  Settings settings;
  WindowState* rt = nullptr;
  std::optional<std::string> focus;
  // The previous frame's rectangles by path, empty until `previous_rects` makes them, and node
  // indices by id, made when flatten first needs them.
  layout_read::LayoutRects rects;
  std::vector<layout_read::LayoutRead> layout_reads;
  bool keys_steady = false;
  bool later_pass = false;
  bool caret_check = false;
  std::unordered_map<types::NodeId, std::size_t, flatten::NodeIdHash> id_to_old;

  // The build loop from build index `first_build`.
  Measured finish_from(el::tx::Tx& tx, std::uint32_t first_build);
  // The pass's result once its tree is laid out and needs no further build.
  Measured measured(pipeline::Solved&& solved);
  // What an element tells its children about the scroll viewport it is.
  struct Viewport {
    std::string_view path;
    types::ScrollViewport mode = types::ScrollViewport::None;
    float bound = 0;
  };
  // Virtual lists (virtual_window.cpp): resolves every virtual stack under `e` against its list
  // state, choosing its window and replacing its children with the mounted rows.
  void window_tree(el::El& e, std::string_view parent_path, std::size_t index,
                   const Viewport& parent, float available, const el::tx::Tx& tx, bool force_all,
                   bool row_flag, std::optional<std::string_view> group);
  void populate_virtual_children(el::El& stack, const std::string& path,
                                 Rc<el::virtual_rows::RowSource> rows, bool row_flag,
                                 std::optional<std::string_view> group);
  // After layout: the mounted rows' heights; whether another build is needed.
  bool measure_virtuals(const std::vector<types::Node>& nodes, bool instant);
  // The previous frame's rectangles by path, made on the first call: the memo scopes only carry
  // them, so a pass whose view reads none pays nothing for them.
  const layout_read::LayoutRects& previous_rects();
  // The index of the previous node at `path`.
  std::optional<std::size_t> committed_node(std::string_view path) const;

  // The remount of virtual rows without the view (remount.cpp).
  enum class Remount : std::uint8_t { Remounted, Retry, Decline };
  std::pair<Remount, std::optional<Measured>> remount_virtuals(el::tx::Tx& tx);

  // Lays the nodes out in place: at most three engine runs.
  void solve(quarl_layout::store::LayoutStore& store, quarl_layout::store::SlotId root,
             std::vector<types::Node>& nodes);
  // The previous nodes laid out at the new viewport without calling the view; none when it gives
  // up.
  std::optional<Measured> relayout();

 private:
  bool indexed_ = false;
  // The pass's result holding the runtime's parts: settings, store, nodes, reads and spans.
  Measured result(quarl_layout::store::LayoutStore&& store, std::vector<types::Node>&& nodes,
                  std::vector<memo_reuse::MovedSpan>&& spans);
};

// The borrowed view, taking and clearing the runtime's keys_steady flag.
Measurement measurement(WindowState& rt, PassMode mode);
// A full pass: the selection by path, then the build loop from 0.
Measured measure_pass(WindowState& rt, el::tx::Tx& tx, PassMode mode);
// The key-cast overlay's pass: always for apply, with the thread's blending flag and scroll-bar
// values set and put back directly, no scope objects (a torn-down thread-local scope is fatal
// there).
Measured measure(WindowState& rt, el::tx::Tx& tx);
// Gives the runtime back what the pass took; nodes and the scene are left as they were.
void discard_measured(WindowState& rt, Measured&& measured);

// After a commit's measured pass: while the reads it registered moved, the pass is discarded and
// measured again, at most three passes in all, the third recorded as it is. Then the seen values
// keep only the registered keys; a pass without reads forgets them all.
Measured settle_layout_reads(WindowState& rt, Measured pass, el::tx::Tx& tx);
// One commit: choose and run a pass, let focus and the caret look at it, apply it.
void commit(WindowState& rt, el::tx::Tx& tx);

// The maximum size (unzoomed points) along its axis of a pop-up of `size` that fits on neither
// side of the anchor's extent [near, far] in a window of `extent`; none when it fits. `zoom` below
// 0.001 counts as 0.001.
std::optional<float> keep_inside_limit(float near, float far, float gap, float size, float zoom,
                                       float extent);

// Why a fast path was refused, or "" when it may run (for tests and tooling).
std::string_view relayout_refusal(const WindowState& rt, const el::tx::Tx& tx);
// What refuses both fast paths (relayout and remount) besides the viewport change, or "".
std::string_view fast_path_refusal(const WindowState& rt, const el::tx::Tx& tx);

// Timing seams: the budget and the clock (milliseconds) the commit reads; the defaults are the
// environment's budget and the steady clock. A test replaces them on its thread.
struct Timing {
  std::function<std::optional<double>()> budget;
  std::function<double()> now_ms;
};
Timing& timing();

}  // namespace quarl::runtime::commit
