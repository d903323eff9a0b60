/*
 * Builds the Settings window and keeps its state current. `window` stores the app's handle in a
 * slot shared by the whole process; `hub_changed` and `open` reach the state through that handle
 * and do nothing until it is set. `refresh` reads the local facts, once when the state is made and
 * again at each `open`.
 */
#include "settings/settings.h"

#include <mutex>
#include <utility>

#include "launch_agent.h"
#include "quarl_base/fatal.h"
#include "settings/view.h"
#include "setup/agents.h"
#include "setup/claude.h"
#include "setup/prefs.h"
#include "updater/updater.h"
#include "workers.h"

namespace oculet_mcp_gui::settings {

namespace {

using quarl::app::AppHandle;

std::optional<AppHandle<Settings>>& slot() {
  static std::optional<AppHandle<Settings>> settings;
  return settings;
}

// Indexed by the value of `Tab`, so the order must follow the enum: `Tab::apps` is 2 and gives
// "Apps".
constexpr std::array<std::string_view, 5> kLabels{"General", "AI Tools", "Apps", "Screenshots",
                                                  "About"};

}  // namespace

std::string_view label(Tab tab) { return kLabels.at(static_cast<std::size_t>(tab)); }

Machine Machine::standard() {
  return Machine{std::make_shared<login_item::Autostart>(), setup::Env::standard()};
}

const std::optional<AppHandle<Settings>>& handle() { return slot(); }

void set_handle(AppHandle<Settings> settings) {
  static std::once_flag once;
  std::call_once(once, [&] { slot().emplace(std::move(settings)); });
}

quarl::windows::WindowSpec<Settings> window(Machine machine, bool headless) {
  quarl::app::Definition<Settings> definition;
  definition.name = "Oculet Settings";
  definition.size = {580, 560};
  definition.families = {"Inter", "Inter"};
  definition.view = view;
  // Never meant to run: `init(factory)` at the end replaces it, and reaching it ends in a fatal
  // error.
  definition.init = []() -> Settings { quarl::fatal("the Settings state comes from its factory"); };
  // As the panel's apps: the height follows the content, and the state outlives the window.
  quarl::app::WindowFlags flags;
  flags.fit_content = true;
  flags.open_at_start = false;
  flags.hide_on_close = true;
  quarl::titlebar::TitleBar bar;
  bar.kind = quarl::titlebar::TitleBar::Kind::Positioned;
  bar.position = {14, 14};
  bar.height = 84;
  quarl::app::App<Settings> app =
      quarl::app::App<Settings>::make(std::move(definition)).flags(flags).titlebar(bar);
  // The handle must be taken here, before `app` is moved into the spec below.
  set_handle(app.handle());
  const AppHandle<Settings> own = app.handle();
  // The factory keeps the machine and copies it into the state it makes. Its string argument is
  // not used.
  auto factory = [own, machine = std::move(machine), headless](const std::optional<std::string>&) {
    Settings state{.handle = own, .machine = machine};
    refresh(state);
    if (headless) {
      state.claude_code = setup::claude_configured();
    } else {
      workers::spawn([handle = AppHandle<Settings>(own)]() mutable {
        // The check runs in the capture, so on the worker; only the assignment is left for the
        // update. Until then `claude_code` stays none, "not yet checked".
        handle.update([configured = setup::claude_configured()](Settings& s, quarl::el::tx::Tx&) {
          s.claude_code = configured;
        });
      });
    }
    return state;
  };
  return quarl::windows::WindowSpec<Settings>::from_app("settings",
                                                        std::move(app).init(std::move(factory)));
}

// Leaves the hub status, the message, `busy` and `claude_code` alone, as they arrive by other
// ways. The loaded policy replaces the one in memory, including a rule whose save failed.
void refresh(Settings& state) {
  state.shots = oculet_mcp::policy::Screenshots::load();
  state.login = state.machine.login_item->status();
  state.show_at_launch = setup::load_prefs();
  state.launch_agent = oculet_mcp::proxy::launch_agent_plist().has_value();
  state.skill_installed = setup::skill_installed();
  state.skill_outdated = setup::skill_outdated();
  for (std::size_t i = 0; i < setup::kAgents.size(); ++i)
    state.agents[i] = setup::configured(setup::kAgents[i]);
  state.auto_updates = updater::checks_automatically();
}

void hub_changed(const watch::HubStatus& status) {
  if (!handle()) return;
  AppHandle<Settings> settings = *handle();
  // The status is copied into the closure, which may outlive the caller's reference.
  settings.update([status](Settings& s, quarl::el::tx::Tx&) { s.hub = status; });
}

void open(std::optional<Tab> tab) {
  if (!handle()) return;
  AppHandle<Settings> settings = *handle();
  settings.update([tab](Settings& s, quarl::el::tx::Tx&) {
    // The tab is set and the facts are read before the window is asked to show.
    if (tab) s.tab = *tab;
    refresh(s);
  });
  settings.open();
  settings.focus();
}

}  // namespace oculet_mcp_gui::settings
