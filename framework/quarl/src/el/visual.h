// The element's cold paint record: paint values that few elements use.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "color/color.h"
#include "el/effect.h"
#include "native_surface/surface.h"
#include "pixels/fit.h"
#include "pixels/pixels.h"
#include "quarl_base/box.h"
#include "quarl_base/geometry.h"
#include "quarl_base/rc.h"
#include "quarl_motion/curve.h"
#include "quarl_motion/transition.h"
#include "shape/shape.h"
#include "system_material/kind.h"
#include "text/icon.h"

namespace quarl::el {

struct Shadow {
  color::Color color;
  std::array<float, 4> geometry{};  // read by the paint step
  bool inset = false;
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

struct Outline {
  color::Color color;
  float width = 0;  // drawn only when above 0
  float offset = 0;
  friend bool operator==(const Outline&, const Outline&) = default;
};

// A system material shown behind an element, with the colour that stands in for it where the
// window cannot show one, and its opacity.
struct SystemMaterial {
  system_material::Kind kind = system_material::Kind::Glass;
  color::Color color;
  float opacity = 1;
  friend bool operator==(const SystemMaterial&, const SystemMaterial&) = default;
};

struct GradientStop {
  float position = 0;  // 0..1
  color::Color color;
  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

struct RadialGradient {
  std::vector<GradientStop> stops;  // sorted by position, 2 to 8
  // The gradient shape; the first word is its kind (1: linear, the angle's bits in the second).
  std::array<std::uint32_t, 5> shape{};
  friend bool operator==(const RadialGradient&, const RadialGradient&) = default;
};

// The stops with non-finite positions dropped, the rest clamped to 0..1 and stably sorted, at most
// eight kept; one stop spans 0..1; none gives none.
std::optional<RadialGradient> normalize_gradient_stops(std::array<std::uint32_t, 5> shape,
                                                       std::span<const GradientStop> stops);

}  // namespace quarl::el

namespace quarl::el::visual {

struct VisualCold {
  // Rebuilt with the elements of every frame: boxed from the thread's pool.
  static constexpr bool kPooled = true;
  std::vector<Shadow> shadows;
  std::optional<float> clip;  // corner radius of the clip
  const text::icon::IconSource* icon = nullptr;
  color::Color icon_tint{};
  bool icon_tint_set = false;
  // The text and icon colour the hover amount blends towards.
  std::optional<color::Color> hover_color;
  float icon_rotation = 0;
  Box<std::pair<color::Color, color::Color>> gradient;
  Box<RadialGradient> angled_gradient;
  Rc<shape::Shape> shape;
  std::optional<std::pair<float, float>> dash;  // (dash, gap)
  std::optional<Outline> outline;
  std::optional<std::array<std::uint8_t, 16>> border_extra;
  std::optional<Edges> border_sides;  // per-side widths in place of the uniform one
  std::optional<Corners> clip_extra;  // per-corner clip radii
  std::optional<pixels::Pixels> image;
  // A native surface (a video) shown over the fill, placed by `fit` (1 cover, else contain) and
  // the alignment, or at one frame pixel per device pixel when `natural`.
  std::optional<native_surface::NativeSurface> surface;
  bool natural = false;
  // Hover transitions: entering hover, leaving hover.
  Rc<std::pair<quarl_motion::curve::Anim, quarl_motion::curve::Anim>> hover_within;
  // How strongly the look follows hover and press (above 0: it changes); hover is tracked even
  // without a look when `hover_tracking` is set.
  float hover_strength = 0;
  float press_strength = 0;
  bool hover_tracking = false;
  // Elements sharing a group name show hover together; an exclusive one takes hover from its
  // ancestors; one following focus shows hover while the ring is on it or inside it.
  Rc<const std::string> hover_group;
  bool exclusive_hover = false;
  bool hover_follows_focus = false;
  bool border_takes_room = false;
  // Further settings the paint step reads.
  std::optional<effect::EffectSlot> effect;
  Box<quarl_motion::transition::Transition> transition;
  std::optional<float> backdrop_blur;
  std::optional<SystemMaterial> material;
  std::optional<std::uint64_t> cache_key;
  // Its children compose as a group: a partly transparent child paints as a layer of its own.
  bool group = false;
  // As a group's child: its opacity at rest and while the group is hovered.
  std::optional<std::array<float, 2>> group_fade;
  pixels::Fit fit = pixels::Fit::Cover;
  pixels::AxisAlign align_x = pixels::AxisAlign::Centre;
  pixels::AxisAlign align_y = pixels::AxisAlign::End;
  // For the motion gate: the findings this element declares as wanted (its ancestors' count too),
  // its paint changing at once, and the curve its changes follow.
  std::uint16_t gate_marks = 0;
  std::uint8_t instant = 0;
  std::optional<quarl_motion::curve::Curve> transition_curve;

  // Out of line: the members' code is generated once, not in every file that copies one.
  VisualCold();
  VisualCold(const VisualCold&);
  VisualCold(VisualCold&&) noexcept;
  VisualCold& operator=(const VisualCold&);
  VisualCold& operator=(VisualCold&&) noexcept;
  ~VisualCold();
};

}  // namespace quarl::el::visual
