// The panel's bottom bar: which hub it talks to, and Settings, Hub Log and Quit.
#pragma once

#include <string>

#include "el/el.h"
#include "panel.h"
#include "widgets.h"

namespace oculet_mcp_gui {

// "oculet-mcp 0.1.7 · pid 4242" for a connected hub that names itself, else the app's own version.
std::string version_text(const watch::HubStatus& status);

quarl::el::El footer(const Palette& p, const Panel& panel);

}  // namespace oculet_mcp_gui
