#include "settings/settings.h"

#include <mutex>
#include <utility>

#include "el/el.h"
#include "runtime/state/app_state.h"

namespace oculet_mcp_gui::settings {

namespace {

std::optional<quarl::app::AppHandle<Settings>>& slot() {
  static std::optional<quarl::app::AppHandle<Settings>> settings;
  return settings;
}

std::once_flag& once() {
  static std::once_flag flag;
  return flag;
}

quarl::el::El view(Settings&, const quarl::runtime::ViewContext&) {
  return quarl::el::El().key("root").padding(16).child(quarl::el::text("Settings").key("title"));
}

}  // namespace

const std::optional<quarl::app::AppHandle<Settings>>& handle() { return slot(); }

void set_handle(quarl::app::AppHandle<Settings> settings) {
  std::call_once(once(), [&] { slot().emplace(std::move(settings)); });
}

quarl::windows::WindowSpec<Settings> window() {
  quarl::app::Definition<Settings> definition;
  definition.name = "Settings";
  definition.size = {560, 420};
  definition.view = view;
  definition.init = [] { return Settings{}; };
  quarl::app::WindowFlags flags;
  flags.fit_content = true;
  flags.open_at_start = false;
  flags.hide_on_close = true;
  quarl::app::App<Settings> app =
      quarl::app::App<Settings>::make(std::move(definition)).flags(flags);
  set_handle(app.handle());
  return quarl::windows::WindowSpec<Settings>::from_app("settings", std::move(app));
}

void open(std::optional<Tab> tab) {
  const auto& settings = handle();
  if (!settings) return;
  auto h = *settings;
  if (tab) h.update([t = *tab](Settings& s, quarl::el::tx::Tx&) { s.tab = t; });
  h.open();
  h.focus();
}

void hub_changed(const watch::HubStatus&) {}

}  // namespace oculet_mcp_gui::settings
