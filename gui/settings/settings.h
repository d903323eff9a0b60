// The Settings window's entry points as the panel and the fan-out reach them. The window itself
// is a plain one until its tabs are built.
#pragma once

#include <cstdint>
#include <optional>

#include "app/app.h"
#include "watch/watch.h"
#include "window/declared.h"

namespace oculet_mcp_gui::settings {

enum class Tab : std::uint8_t { general, ai_tools, apps, screenshots, about };

struct Settings {
  std::optional<Tab> tab;
};

// The Settings app's handle, set once by `window`.
const std::optional<quarl::app::AppHandle<Settings>>& handle();
void set_handle(quarl::app::AppHandle<Settings> settings);

// The Settings window's spec ("settings"); sets the handle.
quarl::windows::WindowSpec<Settings> window();

// Opens the Settings window at `tab` (none: as it was); nothing without the handle.
void open(std::optional<Tab> tab);

// The hub's new status; the window does not follow the hub yet.
void hub_changed(const watch::HubStatus& status);

}  // namespace oculet_mcp_gui::settings
