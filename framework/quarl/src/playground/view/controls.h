// The playground's small controls: key caps, square icon buttons, and the shapes and colours its
// sidebar builds from.
#pragma once

#include <string_view>

#include "color/color.h"
#include "el/el.h"
#include "playground_base/request.h"
#include "text/icon.h"
#include "tokens/font.h"
#include "tokens/tokens.h"

namespace quarl::playground::view {

// One key cap: at least 22 wide and 20 high, the label centred.
el::El keycap(const tok::Palette& theme, std::string_view label);
// A 24-point square button queueing a copy of `request` at every press; `active` shows it on,
// with the fill of the `dark` appearance.
el::El icon_button(const tok::Palette& theme, std::string_view key,
                   const text::icon::IconSource& icon, std::string_view label, bool active,
                   bool dark, Request request);

// The default family at `size` and `weight`.
tok::Font font(float size, float weight);
// Children centred on the cross axis; on both axes.
el::El middle(el::El e);
el::El centred(el::El e);
el::El column();
// The muted colour moved 45 % of the way to the background.
color::Color faint(const tok::Palette& theme);

}  // namespace quarl::playground::view
