// The curves and thresholds apply's geometry and paint motion is built from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "quarl_motion/curve.h"
#include "quarl_motion/scene/presented.h"
#include "quarl_motion/spring.h"
#include "runtime/state/fwd.h"

namespace quarl::runtime::reconcile {

// The layout spring as a motion request: the spring, or the still curve for the instant spring
// (1e-6 s, bounce 0).
quarl_motion::curve::Anim layout_curve(float duration, float bounce);
// The spring of the size part of layout motion: half the duration, never below 0.1 s.
quarl_motion::spring::Spring half_spring(float duration, float bounce);
// The frame's layout animation: the layout curve on x and y (still on an instant axis), the
// leading edge with it and the trailing edge with the half spring, and for a width-leads node the
// horizontal spring at 0.78 of its duration.
quarl_motion::scene::LayoutAnim layout_anim(const quarl_motion::curve::Anim& curve,
                                            quarl_motion::spring::Spring half, bool instant_x,
                                            bool instant_y, bool width_leads);
// Whether a parent's shift moves its first child's content as a slide (more than 1/64 point).
bool slides_content(float shift);
// Seconds between successive new words when `under_way` words are revealing (the words still
// being revealed, the new words and the elapsed reveal time in steps of 0.0055 s): 0.02 s,
// falling to 0.0055 s from 24 on.
double word_stagger(double under_way);
// Reveal length of each word: its own, or 0.15 s under reduced motion.
float word_reveal_duration(float duration, bool reduced_motion);
// A property set at once, or animated to `target` (from `shown_when_new` when the scene has no
// value yet) unless a track already heads there; with no curve, the spring (duration, bounce).
void snap_or_animate(MotionState& motion, quarl_motion::props::NodeId id,
                     quarl_motion::props::PropId prop, std::uint8_t unit, bool snap,
                     const std::optional<quarl_motion::curve::Anim>& curve, float target,
                     float shown_when_new, float duration, float bounce);

}  // namespace quarl::runtime::reconcile
