#include "runtime/motion/live_values.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "color/color.h"
#include "el/text_spec.h"
#include "live/bound.h"
#include "live/source.h"
#include "quarl_motion/curve.h"
#include "quarl_motion/scene/presented.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_motion/spring.h"
#include "quarl_motion/value.h"
#include "runtime/state/layout.h"
#include "runtime/state/motion.h"
#include "runtime/state/types.h"
#include "text/text_system.h"

namespace quarl::runtime::frames {
namespace {

namespace scene = quarl_motion::scene;
namespace value = quarl_motion::value;

// The paint channel the trim binding drives: the start and end of the drawn part.
constexpr quarl_motion::props::PropId kTrim{95};

// The spring a binding's setting stands for; none when it is off.
std::optional<quarl_motion::spring::Spring> spring_of(const live::BoundSpring& s) {
  if (!s.enabled) return std::nullopt;
  return quarl_motion::spring::Spring(s.duration, s.bounce);
}

// One reading applied to one property. Only f32 values fall: a falling one takes spring B when
// that is on. A timed change first springs to its start, then runs to its target over its length.
template <class T, class Decode>
void apply(scene::Scene& s, quarl_motion::props::NodeId id, quarl_motion::props::PropId prop,
           std::uint8_t value_class, const live::Bound& bound, const live::Reading& r,
           Decode decode) {
  const auto spring_a = spring_of(bound.spring_a());
  const auto spring_b = spring_of(bound.spring_b());
  switch (r.kind) {
    case live::Reading::Kind::Set:
      s.set(id, prop, value_class, decode(r.first));
      return;
    case live::Reading::Kind::Changed: {
      const T next = decode(r.first);
      auto spring = spring_a;
      if constexpr (std::is_same_v<T, float>) {
        const std::optional<float> now = s.get<float>(id, prop);
        if (spring_b && now && *now > next) spring = spring_b;
      }
      if (spring) {
        s.animate(id, prop, value_class, next, *spring);
      } else {
        s.set(id, prop, value_class, next);
      }
      return;
    }
    case live::Reading::Kind::Timed: {
      const T target = decode(r.second);
      if (!spring_a) {
        s.set(id, prop, value_class, target);
        return;
      }
      s.animate(id, prop, value_class, decode(r.first), *spring_a);
      const float seconds = std::max(static_cast<float>(r.time), 0.0001f);
      quarl_motion::curve::Anim run;
      run.curve = spring_b.value_or(*spring_a).with_duration(seconds);
      s.animate(id, prop, value_class, target, run);
      return;
    }
    case live::Reading::Kind::None:
      return;
  }
}

value::Rect frame_of(const live::Lanes& v) {
  return {v[0], v[1], std::max(v[2], 0.0f), std::max(v[3], 0.0f)};
}

// A frame lands where it is set; a change rides spring A's travel when that is on.
void apply_frame(scene::Scene& s, quarl_motion::props::NodeId id, const live::Bound& bound,
                 const live::Reading& r) {
  const auto spring_a = spring_of(bound.spring_a());
  if (r.kind == live::Reading::Kind::Changed && spring_a) {
    scene::LayoutAnim travel;
    travel.x.curve = travel.y.curve = quarl_motion::curve::Curve(*spring_a);
    travel.travel = true;
    s.set_frame_drawn(id, frame_of(r.first), travel);
    return;
  }
  s.land_frame(id, frame_of(r.kind == live::Reading::Kind::Timed ? r.second : r.first));
}

// The binding's property, with the value class the store keeps with its track.
void put(types::Node& n, scene::Scene& s, const live::Bound& bound, const live::Reading& r) {
  const auto id = n.id;
  switch (bound.target()) {
    case live::Target::kOpacity:
      apply<float>(s, id, scene::kOpacity, 3, bound, r,
                   [](const live::Lanes& v) { return std::clamp(v[0], 0.0f, 1.0f); });
      break;
    case live::Target::kOffset:
      apply<value::Vec2>(s, id, scene::kOffset, 0, bound, r, [](const live::Lanes& v) {
        return value::Vec2{v[0], v[1]};
      });
      break;
    case live::Target::kScale:
      apply<float>(s, id, scene::kScale, 1, bound, r,
                   [](const live::Lanes& v) { return std::max(v[0], 0.0f); });
      break;
    case live::Target::kFill: {
      const live::Lanes& own = r.kind == live::Reading::Kind::Timed ? r.second : r.first;
      n.paint.fill_color = color::Color{own[0], own[1], own[2], own[3]};
      apply<value::Color>(s, id, scene::kFill, 5, bound, r, [](const live::Lanes& v) {
        return value::Color{v[0], v[1], v[2], v[3]};
      });
      break;
    }
    case live::Target::kFrame:
      apply_frame(s, id, bound, r);
      break;
    case live::Target::kBlur:
      apply<float>(s, id, scene::kBlur, 4, bound, r,
                   [](const live::Lanes& v) { return std::max(v[0], 0.0f); });
      break;
    case live::Target::kTrim:
      // Two components, as the painter reads them.
      apply<value::Vec2>(s, id, kTrim, 9, bound, r, [](const live::Lanes& v) {
        return value::Vec2{v[0], v[1]};
      });
      break;
  }
}

// A live text that differs from the shown one replaces it and is laid out again.
bool latch_text(types::Node& n, LayoutState& layout) {
  const auto text = (*n.text)->live->read(n.cold.make_mut().live_text_version);
  if (!text || **text == (*n.text)->source_text()) return false;
  el::text_spec::TextSpec& spec = n.text->make_mut();
  spec.replace_content(**text);
  spec.apply_case();
  n.text_layout = layout.text->layout_live(spec.content.view(), spec.font, layout.scale);
  return true;
}

}  // namespace

bool latch_live(MotionState& motion, LayoutState& layout, bool pending) {
  if (!pending || motion.live_subscriptions.empty() ||
      (motion.live_wake && !motion.live_wake->is_visible()))
    return false;
  bool changed = false;
  bool blending = false;
  for (types::Node& n : layout.nodes) {
    if (n.text && (*n.text)->live && layout.text) changed = latch_text(n, layout) || changed;
    if (n.cold.is_none() || !n.cold->live || !motion.scene.contains(n.id)) continue;
    for (live::Bound& bound : *n.cold->live) {
      const live::Reading r = bound.read(motion.live_token, motion.now);
      if (r.kind == live::Reading::Kind::None) continue;
      changed = true;
      blending = blending || r.blending;
      put(n, motion.scene, bound, r);
    }
  }
  motion.live_pending = blending;
  return changed;
}

}  // namespace quarl::runtime::frames
