// The few element shapes the Settings window's builders share.
#pragma once

#include <string_view>
#include <utility>

#include "el/el.h"
#include "looks.h"
#include "quarl_layout/style.h"
#include "tokens/font.h"
#include "widgets.h"

namespace oculet_mcp_gui::settings::style {

// The app font at `size` and `weight`; a line height of 0 is the font's own.
inline quarl::tok::Font font(float size, float weight, float line_height = 0) {
  quarl::tok::Font f;
  f.size = size;
  f.weight = weight;
  f.line_height = line_height;
  return f;
}

using looks::tnum;

// In the monospaced family.
inline quarl::tok::Font mono(quarl::tok::Font f) {
  f.family.kind = quarl::tok::Family::Kind::SystemMono;
  return f;
}

// The palette's text colour at `alpha`.
inline quarl::color::Color ink(const Palette& p, float alpha) {
  quarl::color::Color c = p.text;
  c.a = alpha;
  return c;
}

// A quiet word in place of a control ("Unavailable", "Not installed").
inline quarl::el::El quiet(const Palette& p, std::string_view text) {
  return quarl::el::text(text).font(font(12, 500)).color(p.quaternary);
}

inline quarl::el::El column() {
  quarl::el::El e;
  e.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  return e;
}

// Children on the cross axis's middle; `both` centres them on the main axis too.
inline quarl::el::El centred(quarl::el::El e, bool both = true) {
  using Align = quarl_layout::style::Align;
  e.style_mut().set_align_items(Align{0, Align::kCenter});
  if (both) e.style_mut().set_justify_content(Align{0, Align::kCenter});
  return e;
}

inline quarl::el::El with_role(quarl::el::El e, std::string_view role) {
  e.set_role(role);
  return e;
}

}  // namespace oculet_mcp_gui::settings::style
