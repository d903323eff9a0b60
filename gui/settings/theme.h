// The Settings window's colour set for one appearance, built afresh by every view.
#pragma once

#include "color/color.h"
#include "widgets.h"

namespace oculet_mcp_gui::settings {

struct Theme {
  quarl::color::Color window;  // the whole window's background
  quarl::color::Color bar;     // the title band
  quarl::color::Color card;    // section cards
  quarl::color::Color track;   // segmented controls and code boxes
  Palette palette;             // the panel's, with an opaque separator
};

Theme theme(bool dark);

}  // namespace oculet_mcp_gui::settings
