// Presence across a commit: how new nodes enter, how nodes that left the tree leave, how the old
// list is released, how text-edit state passes to the new records, and the content height.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "quarl_base/geometry.h"
#include "quarl_layout/store.h"
#include "quarl_motion/spring.h"
#include "quarl_motion/transition.h"
#include "runtime/state/memo_reuse.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime::presence {

// What decides whether an entering node shows its transition's enter effect.
struct EnterFacts {
  bool snap_all = false;
  bool parent_snap = false;
  bool enters_with_parent = false;
  bool identity = false;  // its transition's enter effect changes nothing
  bool exiting = false;   // it is exiting in the scene now
  bool reduced_motion = false;
  bool unseen = false;  // outside the visible area before and after the commit
  bool live_source = false;
};
bool enters_with_effect(const EnterFacts& f);
// Scale 1 about a centred anchor, full opacity, no offset, no blur.
bool is_identity(const quarl_motion::transition::Transition& t);

// A rectangle by its edges, in window points.
using Edges = quarl::Edges;
// How far past the visible area a node still counts as seen.
inline constexpr float kSeenMargin = 32;
// The part both share; an edge that is not a number leaves the other's.
Edges clipped(const Edges& a, const Edges& b);
// No area: an edge past its opposite one, or not a number.
bool is_empty(const Edges& e);
// A drawn node's screen clip in window points.
Edges screen_clip(const PaintRecord& record, float scale);

// What happens to an old node in a commit.
enum class Leave : std::uint8_t {
  kStays,        // still in the tree
  kNothing,      // the scene no longer holds it
  kUnmount,      // gone at once
  kExit,         // its exit transition runs
  kKeepExiting,  // already exiting under snap-all: left to finish
};
struct LeaveFacts {
  bool in_new_list = false;
  bool in_scene = false;
  bool exiting = false;  // already exiting
  bool parent_survives = false;
  bool parent_enters_with_parent = false;
  bool parent_exiting = false;
  bool snap_all = false;
  bool instant = false;  // the transaction asks for an instant update
  bool drew_nothing = false;
};
Leave decide_leave(const LeaveFacts& f);

// Moves the old record's text-edit state into its successor, then conceals what is secure and not
// shown: the edit's preedit is cleared and its display replaces the shown text, and a secure text
// specification shows bullets; every replaced text is wiped.
void carry_text_edit(types::Node& from, types::Node& to);
void conceal_secure(types::Node& node);

// Drops the old list's nodes (those memo reuse moved out are empty already) and gives the list
// back emptied with its storage kept. `ranges` receives the moved spans' old ranges, sorted; a
// span outside the old list is fatal.
std::vector<types::Node> clear_old_nodes(std::vector<types::Node> old,
                                         const std::vector<memo_reuse::MovedSpan>& spans,
                                         std::vector<std::pair<std::size_t, std::size_t>>& ranges);

// Clears the store's dirty marks and renumbers a sparse slot array against the list's root (the
// first node), writing every moved slot into its node.
void compact_layout(quarl_layout::store::LayoutStore& store, std::vector<types::Node>& list);

// A fitted window height in points, rounded up to whole pixels: max(1, ceil(h * scale - 0.001) /
// scale).
float fitted_height(float height, float scale);
// How the window follows a new fitted height: none is at once, else the spring.
std::optional<quarl_motion::spring::Spring> resize_motion(
    bool snap_all, bool immediate_request, bool reduced_motion,
    std::optional<quarl_motion::spring::Spring> tx_spring, quarl_motion::spring::Spring own);

}  // namespace quarl::runtime::presence

namespace quarl::runtime {

// ---- Reconciliation with the previous frame (`nodes` still holds the old list) ----
// Old rows of dropped virtual keys and their descendants, and the ids the key map knows for
// those keys, leave at once with no exit and lose their growth tracks.
void unmount_dropped_rows(ScrollingState& scrolling, MotionState& motion, LayoutState& layout);
// Enters `list[i]` when it is not in the scene or is exiting there (`readmitted`: a virtual row
// coming back, taken back as it is); whether it entered. One that enters without its effect only
// because it is `unseen` is held in `unseen_held`.
bool enter_node(MotionState& motion, PaintState& paint, const std::vector<types::Node>& list,
                std::uint32_t i, bool snap_all, bool instant, bool unseen, bool readmitted);
// Whether `fresh[i]` lies outside the visible area (the window's visible part, widened by 32
// points, within the node's clip) both where the last build drew it and where it is placed now.
// A node new to the tree counts as drawn beside its nearest drawn ancestor, and as drawn nowhere
// without one. False while no build recorded where the old nodes were.
bool unseen_before_and_after(WindowState& w, std::span<const types::Node> fresh, std::uint32_t i);
// Every old node: a survivor hands its text-edit state to its new record (secure text
// concealed); one that left exits or is unmounted. The drew-nothing marks are computed only when
// some node left.
void retire_old_nodes(
    WindowState& w, std::vector<types::Node>& fresh,
    const std::unordered_map<std::uint64_t, std::uint32_t, quarl::FxHash>& fresh_index,
    bool snap_all, bool instant);
// Virtual-list states whose key path no node has, and travelling and held unseen entries whose
// node is gone.
void prune_exited(ScrollingState& scrolling, LayoutState& layout, PaintState& paint);
// Key-path entries whose id is neither laid out nor kept by a scroll, stack, growth or reveal
// state.
void prune_path_ids(ScrollingState& scrolling, MotionState& motion, LayoutState& layout);

}  // namespace quarl::runtime
