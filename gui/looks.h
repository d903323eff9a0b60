// The small element helpers the panel's builders share: colour alphas, the app font, the flex
// shapes they use most, and the spring-driven entrance every appearing part takes.
#pragma once

#include <cstdint>
#include <string_view>

#include "color/color.h"
#include "el/el.h"
#include "quarl_layout/style.h"
#include "quarl_motion/spring.h"
#include "quarl_motion/transition.h"
#include "tokens/font.h"

namespace oculet_mcp_gui::looks {

inline quarl::color::Color with_alpha(quarl::color::Color c, float a) {
  c.a = a;
  return c;
}

// The app's font (Inter) at `size` / `weight`; line height 0 is the text system's default.
inline quarl::tok::Font font(float size, float weight, float line_height = 0) {
  quarl::tok::Font f;
  f.size = size;
  f.weight = weight;
  f.line_height = line_height;
  return f;
}

inline quarl::tok::Font mono(float size, float weight) {
  quarl::tok::Font f = font(size, weight);
  f.family.kind = quarl::tok::Family::Kind::Mono;
  return f;
}

// Tabular digits.
inline quarl::tok::Font tnum(quarl::tok::Font f) {
  f.features = "\"tnum\"";
  return f;
}

// Tinted by `ink` at these alphas while the pointer is over it and while it is pressed.
inline quarl::el::El pressable(quarl::el::El e, quarl::color::Color ink, float hover, float press) {
  return std::move(e).hover(with_alpha(ink, hover)).press(with_alpha(ink, press));
}

// Children centred on the cross axis.
inline quarl::el::El middle(quarl::el::El e) {
  e.style_mut().set_align_items(quarl_layout::style::Align{0, quarl_layout::style::Align::kCenter});
  return e;
}

// Children centred on both axes.
inline quarl::el::El centred(quarl::el::El e) {
  e = middle(std::move(e));
  e.style_mut().set_justify_content(
      quarl_layout::style::Align{0, quarl_layout::style::Align::kCenter});
  return e;
}

inline quarl::el::El column() {
  quarl::el::El e;
  e.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  return e;
}

inline quarl::el::El with_role(quarl::el::El e, std::string_view role) {
  e.set_role(role);
  return e;
}

// Comes and goes from opacity 0 at `scale` about its centre (with `blur`), on a spring of 0.3 s
// and bounce 0.24.
inline quarl_motion::transition::Transition appear(float scale, float blur = 0) {
  using quarl_motion::transition::Transition;
  const quarl_motion::spring::Spring spring(0.3f, 0.24f);
  Transition fade{.enter_spring = spring, .exit_spring = spring};
  fade.enter.opacity = fade.exit.opacity = 0;
  fade.enter.blur = fade.exit.blur = blur;
  Transition grow{.enter_spring = spring, .exit_spring = spring};
  grow.enter.scale = grow.exit.scale = scale;
  return Transition::combined(fade, grow);
}

}  // namespace oculet_mcp_gui::looks
