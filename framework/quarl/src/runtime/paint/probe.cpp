// The paint probe: what every presented element looks like this frame, for the motion gate,
// read from the nodes and the motion scene without drawing.
#include "runtime/paint/probe.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "el/visual.h"
#include "motion_gate/check/paint.h"
#include "quarl_base/fx.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/paint/amount_props.h"
#include "runtime/state/focus_order.h"
#include "runtime/state/inherit.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {

namespace {

using motion_gate::check::paint::Colour;
using motion_gate::check::paint::Paint;
using PropId = quarl_motion::props::PropId;

constexpr PropId kFill{64}, kBorder{65}, kText{66}, kHover{67}, kPress{68}, kShadowColour{69};
using paint::kHoverAmount;
using paint::kPressAmount;
constexpr PropId kGradientA{75}, kGradientB{76};
// kStop0 is a base: visual() adds the index of the last gradient stop to it, so the end of a
// three-stop gradient is read under id 82. Ids 80 to 87 are taken by that sum.
constexpr PropId kOutline{77}, kStop0{80}, kShadow{90};

Colour straight(const color::Color& c) { return {c.r, c.g, c.b, c.a}; }

// `top` composited over `under`, straight colours; all 0 when nothing shows.
Colour over(const Colour& under, const Colour& top) {
  // Two half-transparent colours give 0.5 * 0.5 + 0.5 = 0.75 alpha. The division by it turns the
  // mixed channels back to straight ones, so an alpha near 0, or NaN, has to leave first.
  const float a = under[3] * (1 - top[3]) + top[3];
  if (!(a > 0.000001f)) return {};
  Colour out{};
  for (int k = 0; k < 3; ++k) out[k] = (under[k] * under[3] * (1 - top[3]) + top[k] * top[3]) / a;
  out[3] = a;
  return out;
}

}  // namespace

namespace {

// One presented node's values: the animated one where a track runs, its own elsewhere.
class NodeProbe {
 public:
  // The slot is looked up once here, and a node without one counts as having no tracks. Motion
  // state and node are held by reference and must outlive the probe.
  NodeProbe(const MotionState& motion, const types::Node& node)
      : motion_(motion), node_(node), slot_(motion.scene.slot(node.id)) {}

  bool live(PropId prop) const { return slot_ && motion_.scene.has_track(*slot_, prop); }
  // The node's own colour also stands in when a track runs but the scene yields no colour for it.
  color::Color colour(PropId prop, const color::Color& own) const {
    return live(prop) ? motion_.scene.get<color::Color>(node_.id, prop).value_or(own) : own;
  }
  // Without a track the amount is 0, not a value of the node's own. The clamp keeps an
  // overshooting track within 0 to 1, as the result scales an alpha.
  float amount(PropId prop) const {
    return live(prop)
               ? std::clamp(motion_.scene.get<float>(node_.id, prop).value_or(0.0f), 0.0f, 1.0f)
               : 0.0f;
  }

  // The fill under its hover and press tints, the border and the text colour.
  void colours(Paint& p) const {
    const color::Color hover_c = colour(kHover, node_.paint.hover_color);
    const color::Color press_c = colour(kPress, node_.paint.press_color);
    // The mixes are written only where the tint's colour can show or is itself animated; elsewhere
    // they keep the defaults of Paint. `border_mix` takes the press amount.
    if (hover_c.a > 0 || live(kHover)) p.fill_mix = amount(kHoverAmount);
    if (press_c.a > 0 || live(kPress)) p.border_mix = amount(kPressAmount);
    Colour tint{};
    if (p.fill_mix > 0 && hover_c.a > 0) {
      tint = straight(hover_c);
      // The amount scales the tint's alpha: a hover colour of alpha 0.2 at amount 0.5 tints with
      // 0.1.
      tint[3] = hover_c.a * p.fill_mix;
      if (!(tint[3] > 0.000001f)) tint = {};
    }
    // Press goes over hover, and the two together over the fill below; compositing is not
    // symmetric, so the order matters.
    if (const float m = press_c.a * p.border_mix; p.border_mix > 0 && press_c.a > 0) {
      Colour press_tint = straight(press_c);
      press_tint[3] = m;
      tint = over(tint, press_tint);
    }
    p.fill = over(straight(colour(kFill, node_.paint.fill_color)), tint);
    if (node_.paint.border_width > 0)
      p.border = straight(colour(kBorder, node_.paint.border_color));
    if (node_.text) {
      p.text_color = straight(colour(kText, (**node_.text).color));
    } else if (live(kText)) {
      // A text colour track on a node that holds no text is still reported, with a default colour
      // behind it.
      p.text_color = straight(colour(kText, {}));
    }
  }

  // What the node's visual adds: its first outer shadow, gradient, outline, effect and backdrop.
  void visual(Paint& p, const el::visual::VisualCold& visual) const {
    const auto first = std::find_if(visual.shadows.begin(), visual.shadows.end(),
                                    [](const el::Shadow& s) { return !s.inset; });
    if (first != visual.shadows.end()) {
      std::array<float, 4> g = first->geometry;  // offset x, offset y, blur, spread
      // One track animates all four numbers as a rectangle, its w being the blur and its h the
      // spread. Only the blur is held at 0 or more, since offsets and spread may be negative.
      if (live(kShadow)) {
        if (const auto v = motion_.scene.get<quarl_motion::value::Rect>(node_.id, kShadow))
          g = {v->x, v->y, std::max(v->w, 0.0f), v->h};
      }
      p.shadow = straight(colour(kShadowColour, first->color));
      // One number for how far the shadow reaches: offsets 0 and 4, blur 12 and spread -2 give 4 +
      // 12 + 2 = 18.
      p.shadow_blur = std::max(std::fabs(g[0]), std::fabs(g[1])) + g[2] + std::fabs(g[3]);
    }
    // The two-colour gradient wins when both kinds are set. Of an angled one, only the first and
    // last stops are reported.
    if (visual.gradient) {
      p.gradient_from = straight(colour(kGradientA, visual.gradient->first));
      p.gradient_to = straight(colour(kGradientB, visual.gradient->second));
    } else if (visual.angled_gradient && !visual.angled_gradient->stops.empty()) {
      const auto& stops = visual.angled_gradient->stops;
      const std::size_t last = stops.size() - 1;
      p.gradient_from = straight(colour(kStop0, stops[0].color));
      // Only stops 0 to 7 have an id for animation, so with nine stops the end colour is the
      // stop's own.
      const color::Color end =
          last <= 7 ? colour(PropId{static_cast<decltype(kStop0.value)>(kStop0.value + last)},
                             stops[last].color)
                    : stops[last].color;
      p.gradient_to = straight(end);
    }
    if (visual.outline && visual.outline->width > 0)
      p.outline = straight(colour(kOutline, visual.outline->color));
    if (visual.effect) {
      // Copies the leading 16 bytes of the effect's data as four floats, so the data must hold at
      // least that many.
      std::array<float, 4> params;
      std::memcpy(params.data(), visual.effect->data.data(), sizeof params);
      p.effect = params;
    }
    p.backdrop_blur = visual.backdrop_blur.value_or(0);
  }

 private:
  const MotionState& motion_;
  const types::Node& node_;
  std::optional<std::uint32_t> slot_;
};

}  // namespace

motion_gate::check::paint::PaintMap paints(const MotionState& motion, const LayoutState& layout,
                                           const PaintState& paint) {
  motion_gate::check::paint::PaintMap out;
  // Where layered nodes paint apart from their tree position, the place in that order.
  std::unordered_map<std::uint64_t, std::uint32_t, FxHash> painted_at;
  // A node listed twice keeps its first place.
  for (std::uint32_t k = 0; k < paint.layer_order.size(); ++k)
    painted_at.try_emplace(paint.layer_order[k], k);
  for (std::uint32_t i = 0; i < layout.nodes.size(); ++i) {
    const types::Node& node = layout.nodes[i];
    if (!motion.scene.presented(node.id)) continue;
    const NodeProbe probe(motion, node);
    const bool has_visual = node.paint.visual.is_some();
    const el::visual::VisualCold& visual = *node.paint.visual;
    Paint p;
    if (has_visual && visual.image) p.image = visual.image->signature();

    // The walk starts at the node itself and goes up to the root, so a mark on a container holds
    // for everything inside it.
    for (std::optional<std::uint32_t> at = i; at; at = layout.nodes[*at].parent)
      p.inherited_flags |= layout.nodes[*at].paint.visual->gate_marks;
    probe.colours(p);
    if (has_visual) probe.visual(p, visual);
    const auto shown = motion.scene.presented(node.id);
    // The first corner stands for all four, in the animated and the static case alike.
    p.radius = shown ? shown->radius.r0 : node.paint.radii[0];
    p.border_width = node.paint.border_width;
    p.blur = shown ? shown->blur : 0;
    // Nodes outside the layer order use their index in the node list as their place.
    const auto at = painted_at.find(node.id.value);
    p.z_order = at != painted_at.end() ? at->second : i;
    p.at_once = motion_gate::check::paint::at_once(
        visual.instant != 0, motion_gate::check::paint::against_reference(visual.transition_curve));
    p.unjudged = node.class_byte;
    // Exiting is part of the key, so an element on its way out and a new one at the same path are
    // both kept.
    out.try_emplace({node.path, subtree_exiting(motion, layout, i)}, p);
  }
  return out;
}

}  // namespace quarl::runtime
