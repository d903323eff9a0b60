/*
 * Each builder takes or makes an El by value, styles it and returns it, so calls nest: centred
 * runs middle first and then adds the main axis, and keycap and icon_button both start from
 * centred. A press changes nothing directly; it appends a request to the transaction's playground
 * queue.
 */
#include "playground/view/controls.h"

#include <utility>

#include "playground/controls.h"
#include "quarl_layout/style.h"

namespace quarl::playground::view {

using el::El;
using Align = quarl_layout::style::Align;

tok::Font font(float size, float weight) {
  tok::Font f;
  f.size = size;
  f.weight = weight;
  return f;
}

El middle(El e) {
  e.style_mut().set_align_items(Align{0, Align::kCenter});
  return e;
}

El centred(El e) {
  e = middle(std::move(e));
  e.style_mut().set_justify_content(Align{0, Align::kCenter});
  return e;
}

El column() {
  El e;
  e.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  return e;
}

color::Color faint(const tok::Palette& theme) {
  // Alpha is mixed like the colour channels. A channel of 0.6 over a background of 1.0 gives 0.6 +
  // 0.4 * 0.45 = 0.78.
  const auto mix = [](float a, float b) { return a + (b - a) * 0.45f; };
  const color::Color m = theme.text_dim, b = theme.bg;
  return {mix(m.r, b.r), mix(m.g, b.g), mix(m.b, b.b), mix(m.a, b.a)};
}

El keycap(const tok::Palette& theme, std::string_view label) {
  return centred(El())
      .key("cap")
      .h(20)
      .min_w(22)
      .px(6)
      .rounded(4)
      .fill(theme.wash_1)
      .child(el::text(label).font(font(12, 500)).color(theme.text));
}

El icon_button(const tok::Palette& theme, std::string_view key, const text::icon::IconSource& icon,
               std::string_view label, bool active, bool dark, Request request) {
  El b = centred(El()).key(key).size(24, 24).rounded(6);
  if (active) {
    const color::Color on = dark ? theme.wash_2 : theme.wash_1;
    // Hover repeats the resting fill, so an active button keeps its look under the pointer.
    b = std::move(b).fill(on).hover(on);
  } else {
    b = std::move(b).hover(theme.tint_1);
  }
  b = std::move(b)
          .press(theme.tint_2)
          .child(el::icon(icon, 16).color(active ? theme.text : theme.text_dim))
          .label(label)
          .on_press_tx<Controls>([request = std::move(request)](Controls&, el::tx::Tx& tx) {
            tx.playground.push_back(request);
          });
  // An empty label adds no help text, though label() above is called either way.
  if (!label.empty()) b = std::move(b).help(label);
  return b;
}

}  // namespace quarl::playground::view
