// One connected app in the panel's list: its platform tile, name, details, last log line and
// activity; pressing it copies the app's target id.
#pragma once

#include <string>
#include <string_view>

#include "color/color.h"
#include "el/el.h"
#include "panel.h"
#include "text/icon.h"
#include "watch/watch.h"
#include "widgets.h"

namespace oculet_mcp_gui {

struct Platform {
  std::string label;
  const quarl::text::icon::IconSource* glyph = nullptr;
  float hue = 0;
  float chroma = 0;
};

// The row's platform badge: its label (" Simulator" added on simulators, but for Android), glyph
// and tile tint.
Platform platform(const watch::AppRow& row);
// A toolkit's display name; one not known is shown as it is.
std::string toolkit(std::string_view name);
// A 13-point status dot, with a pulsing halo while `live`.
quarl::el::El live_dot(quarl::color::Color colour, bool live);
// "iOS Simulator · UIKit, SwiftUI · 2 min": the platform, the toolkits and how long ago the app
// connected by `wall`, when it says.
std::string details(const watch::AppRow& row, std::chrono::system_clock::time_point wall);
// Text for one line: control characters read as spaces, and at most `limit` bytes (cut between
// characters, with "…").
std::string one_line(std::string_view text, std::size_t limit);

quarl::el::El app_row(const Palette& p, const Panel& panel, const watch::AppRow& row);

}  // namespace oculet_mcp_gui
