// The panel's "Setup" section: what an agent needs before it can use the hub, each row with its
// state and the one action that moves it on.
#pragma once

#include <string_view>

#include "el/el.h"
#include "panel.h"
#include "text/icon.h"
#include "widgets.h"

namespace oculet_mcp_gui {

struct RowIcon {
  const quarl::text::icon::IconSource* glyph = nullptr;
  float hue = 0;
  float chroma = 0;
};

// Steps done and steps there are; `complete` also when there are no agent steps at all.
struct Progress {
  int done = 0;
  int total = 0;
  bool complete = false;
};
Progress progress(const Panel& panel);

quarl::el::El setup_row(const Palette& p, RowIcon icon, std::string_view title,
                        std::string_view subtitle, quarl::el::El trailing);
quarl::el::El setup_list(const Palette& p, const Panel& panel);

}  // namespace oculet_mcp_gui
