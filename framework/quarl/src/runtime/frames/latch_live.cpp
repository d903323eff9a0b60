/*
 * Copies the readings of live bindings straight into the motion scene. latch_live walks the
 * layout's nodes that have bindings and are in the scene, reads each binding at motion.now and
 * hands the value to put, which limits it to the property's range and writes it. The result says
 * whether a property was written, while motion.live_pending records separately whether a reading
 * is still blending.
 */
#include "runtime/frames/latch_live.h"

#include <algorithm>

#include "live/bound.h"
#include "live/source.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_motion/value.h"
#include "runtime/state/layout.h"
#include "runtime/state/motion.h"
#include "runtime/types.h"

namespace quarl::runtime::frames {
namespace {

namespace scene = quarl_motion::scene;
namespace value = quarl_motion::value;

// The paint channel the trim binding drives.
constexpr quarl_motion::props::PropId kTrim{95};

// Sets the bound property to the reading's value (a timed change's target). Opacity keeps to
// 0..1; scale, blur and frame sizes never go below 0.
void put(scene::Scene& s, quarl_motion::props::NodeId id, live::Target target,
         const live::Lanes& v) {
  switch (target) {
    case live::Target::kOpacity:
      s.set(id, scene::kOpacity, 0, std::clamp(v[0], 0.0f, 1.0f));
      break;
    case live::Target::kOffset:
      s.set(id, scene::kOffset, 0, value::Vec2{v[0], v[1]});
      break;
    case live::Target::kScale:
      s.set(id, scene::kScale, 0, std::max(v[0], 0.0f));
      break;
    case live::Target::kFill:
      s.set(id, scene::kFill, 0, value::Color{v[0], v[1], v[2], v[3]});
      break;
    case live::Target::kFrame:
      // Only the size is floored, the origin may be negative: {-5, 3, -2, 10} is written as {-5,
      // 3, 0, 10}.
      s.set(id, scene::kFrame, 0,
            value::Rect{v[0], v[1], std::max(v[2], 0.0f), std::max(v[3], 0.0f)});
      break;
    case live::Target::kBlur:
      s.set(id, scene::kBlur, 0, std::max(v[0], 0.0f));
      break;
    case live::Target::kTrim:
      s.set(id, kTrim, 0, v[0]);
      break;
  }
}

}  // namespace

bool latch_live(MotionState& motion, LayoutState& layout, bool pending) {
  // Leaving here keeps live_pending as it was, so blending noted by an earlier pass is not
  // forgotten.
  if (!pending || motion.live_subscriptions.empty() ||
      (motion.live_wake && !motion.live_wake->is_visible()))
    return false;
  bool changed = false;
  bool blending = false;
  for (types::Node& n : layout.nodes) {
    if (n.cold.is_none() || !n.cold->live || !motion.scene.contains(n.id)) continue;
    for (live::Bound& bound : *n.cold->live) {
      const live::Reading r = bound.read(motion.live_token, motion.now);
      if (r.kind == live::Reading::Kind::None) continue;
      changed = true;
      blending = blending || r.blending;
      put(motion.scene, n.id, bound.target(),
          r.kind == live::Reading::Kind::Timed ? r.second : r.first);
    }
  }
  // Assigned, not or-ed with the old value, so a full pass in which nothing blends clears it.
  motion.live_pending = blending;
  return changed;
}

}  // namespace quarl::runtime::frames
