#include "widgets.h"

#include <numbers>
#include <utility>

#include "glyphs/glyphs.h"
#include "looks.h"
#include "quarl_layout/style.h"
#include "quarl_motion/looping.h"
#include "tokens/font.h"
#include "tokens/tokens.h"

namespace oculet_mcp_gui {

namespace {

using quarl::color::Color;
using quarl::el::El;
using Align = quarl_layout::style::Align;
using looks::centred;
using looks::column;
using looks::font;
using looks::middle;
using looks::with_alpha;

}  // namespace

Palette palette(bool dark) {
  const float ink = dark ? 1 : 0;
  const auto ink_at = [ink](float a) { return Color{ink, ink, ink, a}; };
  return Palette{
      .text = ink_at(1),
      .secondary = ink_at(0.86f),
      .tertiary = ink_at(dark ? 0.56f : 0.52f),
      .quaternary = ink_at(dark ? 0.32f : 0.28f),
      .card = dark ? Color{1, 1, 1, 0.065f} : Color{1, 1, 1, 0.62f},
      .separator = ink_at(dark ? 0.10f : 0.08f),
      .accent = quarl::tok::accent(0, dark),
      .green =
          dark ? quarl::color::oklch(0.76f, 0.17f, 150) : quarl::color::oklch(0.62f, 0.17f, 150),
      .red = dark ? quarl::color::oklch(0.70f, 0.19f, 25) : quarl::color::oklch(0.58f, 0.21f, 27),
      .dark = dark,
  };
}

El button(const Palette& p, std::string_view label, bool primary) {
  El b = centred(El());
  b.set_role("button");
  return std::move(b)
      .key(std::string("button-").append(label))
      .h(24)
      .px(12)
      .rounded(12)
      .press_scale(0.97f)
      .fill(primary ? p.accent : with_alpha(p.text, p.dark ? 0.12f : 0.07f))
      .hover(Color{1, 1, 1, primary ? 0.14f : 0.06f})
      .press(Color{0, 0, 0, 0.10f})
      .child(quarl::el::text(label)
                 .font(font(12, 590))
                 .color(primary ? Color{1, 1, 1, 1} : p.secondary));
}

El switch_(const Palette& p, bool on) {
  El knob = El().key("knob")
                .size(16, 16)
                .rounded(8)
                .fill({1, 1, 1, 1})
                .box_shadow({{0, 0, 0, 0.3f}, {0, 0.5f, 3, 0}, false});
  El track = middle(El());
  track.style_mut().set_justify_content(Align{0, on ? Align::kFlexEnd : Align::kFlexStart});
  track.set_role("switch");
  track.a11y_mut().toggled = on ? quarl::el::a11y::Toggled::On : quarl::el::a11y::Toggled::Off;
  return std::move(track)
      .size(32, 18)
      .rounded(9)
      .px(1)
      .fill(on ? p.accent : with_alpha(p.text, p.dark ? 0.2f : 0.11f))
      .child(std::move(knob));
}

El tile(const quarl::text::icon::IconSource& glyph, float hue, float chroma, float size) {
  return centred(El())
      .size(size, size)
      .rounded(0.26f * size)
      .gradient(quarl::color::oklch(0.74f, chroma, hue), quarl::color::oklch(0.6f, chroma, hue + 8))
      .border({0, 0, 0, 0.08f}, 0.5f)
      .child(quarl::el::icon(glyph, 0.62f * size).color({1, 1, 1, 1}));
}

El group(const Palette& p, std::vector<El> rows, float inset) {
  El card = column().w_full().rounded(12).clip_rounded(12).fill(p.card).border(p.separator, 0.5f);
  const std::size_t n = rows.size();
  for (std::size_t i = 0; i < n; ++i) {
    card = std::move(card).child(std::move(rows[i]));
    if (i + 1 == n) continue;
    card = std::move(card).child(
        El().w_full().child(El().w(inset)).child(El().h(0.5f).grow(1).fill(p.separator)));
  }
  return card;
}

El section(const Palette& p, std::string_view title, El trailing) {
  El heading = quarl::el::text(title).font(font(12, 650)).color(p.tertiary);
  heading.set_role("heading");
  return middle(El())
      .w_full()
      .px(4)
      .child(std::move(heading))
      .child(quarl::el::spacer())
      .child(std::move(trailing));
}

El spinner(const Palette& p, float size) {
  quarl_motion::looping::LoopSpec spin;
  spin.variant = quarl_motion::looping::LoopSpec::Spin{};
  spin.period = 0.8;
  return centred(El())
      .size(size, size)
      .label("Working")
      .child(quarl::el::icon(glyphs::SPINNER, size).color(p.tertiary).looping(spin));
}

El done_mark(const Palette& p, std::string_view label) {
  return middle(El())
      .gap(4)
      .child(quarl::el::icon(glyphs::CHECK, 14).color(p.green))
      .child(quarl::el::text(label).font(font(12, 560)).color(p.tertiary));
}

}  // namespace oculet_mcp_gui
