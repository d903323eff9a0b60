// The motion step: the motion, paint and report phases that follow the latch in every frame, and
// what they ask of the runtime (the node index, finished exits pruned, landed group fades, kept
// nodes and reveals followed), with its colour and track read-outs.
#pragma once

#include "runtime/state/window.h"

namespace quarl::runtime {

// Sorted, each track once.
std::vector<Touched> touched_tracks(const MotionState& motion, const LayoutState& layout);

// ---- The motion step ----
// The part of a frame after the commit, the pipeline's motion, paint and report phases: the
// clock moves by dt times the time scale; the scene, growth and scrolling advance; fully exited
// nodes leave the list; the draw list is built; reports, rewind and text flights follow.
// `committed`: this frame committed. Whether the window keeps animating (`anim_sources` says
// why).
bool step_motion(WindowState& w, bool committed, double dt);
// The node or an ancestor has a moving track, or its growth, list or scroll state still moves.
bool node_still_moving(const ScrollingState& scrolling, const MotionState& motion,
                       const LayoutState& layout, std::uint32_t i);
// Rebuilds the node list without the nodes the scene no longer holds; every per-node map follows.
void prune_finished_exits(WindowState& w);
// The group fades that landed in this frame's motion events: their mark cleared, their
// group-rest track dropped.
void land_finished(MotionState& motion, LayoutState& layout,
                   std::span<const quarl_motion::store::MotionEvent> events);
// Moves scroll offsets so that kept nodes stay where they were drawn; how many moved.
int follow_keeps(ScrollingState& scrolling, MotionState& motion, LayoutState& layout,
                 PaintState& paint);
// Moves the scroller of a pending reveal so that its target shows below the stuck headers, or
// retargets its glide; whether the offset moved.
bool follow_reveal(ScrollingState& scrolling, MotionState& motion, LayoutState& layout,
                   PaintState& paint, const el::hold::Reveal& reveal);
// Drops keeps whose scroller settled, whose element has no scroller, or whose element was pushed
// more than 0.5 below its place in a scroller stuck to its end; and reveals whose scroller
// neither glides nor settles with their target inside it.
void finish_keeps(ScrollingState& scrolling, MotionState& motion, LayoutState& layout,
                  PaintState& paint);
// Some node of a scroller bearing `key`, or inside one, has a running frame or travel track or
// an unsettled growth.
bool scroller_settling(const MotionState& motion, const LayoutState& layout, std::string_view key);
// Catching up before the frame's actions.
void catch_up(ScrollingState& scrolling, MotionState& motion, LayoutState& layout, float dt);

}  // namespace quarl::runtime
