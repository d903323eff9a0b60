// Snap or animate, and the curves of geometry motion.
#include "runtime/motion/reconcile.h"

#include <algorithm>
#include <cmath>

#include "quarl_motion/scene/scene.h"
#include "runtime/state/motion.h"

namespace quarl::runtime {

namespace reconcile {

using quarl_motion::curve::Anim;
using quarl_motion::spring::Spring;

Anim layout_curve(float duration, float bounce) {
  Anim a;
  a.curve = quarl_motion::curve::Curve(Spring(duration, bounce));
  return a;
}

Spring half_spring(float duration, float bounce) {
  // A duration of 0.5 gives 0.25 s, while 0.15 would give 0.075 and is held at 0.1 s.
  return Spring(std::max(duration * 0.5f, 0.1f), bounce);
}

quarl_motion::scene::LayoutAnim layout_anim(const Anim& curve, Spring half, bool instant_x,
                                            bool instant_y, bool width_leads) {
  quarl_motion::scene::LayoutAnim a;
  a.x = curve;
  a.y = curve;
  if (instant_x) a.x.curve = quarl_motion::curve::Still{};
  if (instant_y) a.y.curve = quarl_motion::curve::Still{};
  // With a still curve the edges stay unset, so no separate size motion is requested.
  if (curve.curve.kind() != quarl_motion::curve::Curve::Kind::kStill) {
    // The copy keeps the request's other settings and swaps only its curve for the half spring.
    Anim size = curve;
    size.curve = quarl_motion::curve::Curve(half);
    a.edges.emplace(curve, size);
  }
  return width_leads ? a.width_leads() : a;
}

bool slides_content(float shift) { return std::fabs(shift) > 1.0f / 64.0f; }

// With 12 words under way the step is 0.02 - 0.0145 * 0.5 = 0.01275 s; the cap at 1 stops it from
// shrinking further, or turning negative, for long texts.
double word_stagger(double under_way) { return 0.02 - 0.0145 * std::min(1.0, under_way / 24.0); }

float word_reveal_duration(float duration, bool reduced_motion) {
  return reduced_motion ? 0.15f : duration;
}

void snap_or_animate(MotionState& motion, quarl_motion::props::NodeId id,
                     quarl_motion::props::PropId prop, std::uint8_t unit, bool snap,
                     const std::optional<Anim>& curve, float target, float shown_when_new,
                     float duration, float bounce) {
  quarl_motion::scene::Scene& scene = motion.scene;
  // Snapping comes before the heading check, so it writes the value even when a track already runs
  // to the same target.
  if (snap) {
    scene.set(id, prop, unit, target);
    return;
  }
  // A track already heading there keeps running: an unchanged commit never restarts it.
  if (const auto heading = scene.store().target<float>(id, prop); heading && *heading == target)
    return;
  // The starting value has to be in the scene before animate is called, so that a new property
  // moves from shown_when_new. A property that already has a value keeps it and moves from there.
  if (!scene.get<float>(id, prop)) scene.set(id, prop, unit, shown_when_new);
  scene.animate(id, prop, unit, target, curve ? *curve : layout_curve(duration, bounce));
}

}  // namespace reconcile

}  // namespace quarl::runtime
