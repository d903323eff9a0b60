// The app's own icons: outlines on a 24-unit grid, painted in the element's colour.
#pragma once

#include <array>

#include "text/icon.h"

namespace oculet_mcp_gui::glyphs {

using quarl::text::icon::IconSource;

extern const IconSource EYE;
extern const IconSource APPS;
extern const IconSource HAND;
extern const IconSource INFO;
extern const IconSource LOCK;
extern const IconSource ACCESS;
extern const IconSource CAMERA;
extern const IconSource GLINTS;
extern const IconSource LAPTOP;
extern const IconSource PHONE;
extern const IconSource WATCH;
extern const IconSource COPY;
extern const IconSource TERMINAL;
extern const IconSource BOOK;
extern const IconSource POWER;
extern const IconSource BRACES;
extern const IconSource CHECK;
extern const IconSource ALERT;
extern const IconSource CHEVRON;
extern const IconSource GEAR;
extern const IconSource DOC;
extern const IconSource FRAME;
extern const IconSource TOUCH;
extern const IconSource PLAY;
extern const IconSource SPINNER;
extern const IconSource WINDOW;
extern const IconSource CAR;
extern const IconSource VISION;
extern const IconSource TV;

// Every glyph, in the order above.
extern const std::array<const IconSource*, 29> ALL;

}  // namespace oculet_mcp_gui::glyphs
