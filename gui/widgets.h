// The colour set of one appearance and the stateless element builders that the panel and the
// Settings window share.
#pragma once

#include <string_view>
#include <vector>

#include "color/color.h"
#include "el/el.h"
#include "text/icon.h"

namespace oculet_mcp_gui {

struct Palette {
  quarl::color::Color text;
  quarl::color::Color secondary;
  quarl::color::Color tertiary;
  quarl::color::Color quaternary;
  quarl::color::Color card;
  quarl::color::Color separator;
  quarl::color::Color accent;
  quarl::color::Color green;
  quarl::color::Color red;
  bool dark = false;
};

Palette palette(bool dark);

// A push button keyed by its label; callers attach the press handler.
quarl::el::El button(const Palette& p, std::string_view label, bool primary);
// A switch track with its knob ("knob"); callers attach the press handler.
quarl::el::El switch_(const Palette& p, bool on);
// A square icon tile in a gradient of the hue.
quarl::el::El tile(const quarl::text::icon::IconSource& glyph, float hue, float chroma, float size);
// The rows in one rounded card, with hairlines indented by `inset` between them.
quarl::el::El group(const Palette& p, std::vector<quarl::el::El> rows, float inset);
// A heading row: the title, flexible space, then `trailing`.
quarl::el::El section(const Palette& p, std::string_view title, quarl::el::El trailing);
// An indeterminate progress mark.
quarl::el::El spinner(const Palette& p, float size);
// A check mark and a short label, in place of a button whose step is done.
quarl::el::El done_mark(const Palette& p, std::string_view label);

}  // namespace oculet_mcp_gui
