// A stand-in for the panel's platform badge of a connected app, until the panel's own one lands:
// only what the Settings window's rows read of it.
#pragma once

#include <string>

#include "text/icon.h"
#include "watch/watch.h"

namespace oculet_mcp_gui::settings::stand_in {

struct Platform {
  std::string label;
  const quarl::text::icon::IconSource* glyph = nullptr;
  float hue = 0;
  float chroma = 0;
};

// The label (" Simulator" added on simulators, but for Android), glyph and tile tint.
Platform platform(const watch::AppRow& row);

}  // namespace oculet_mcp_gui::settings::stand_in
