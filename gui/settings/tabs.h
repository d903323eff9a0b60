// The Settings window's five pages and the pieces of them that other pages and tests reach.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "el/el.h"
#include "policy.h"
#include "settings/settings.h"
#include "settings/theme.h"
#include "setup/agents.h"
#include "watch/watch.h"

namespace oculet_mcp_gui::settings {

quarl::el::El general(const Settings& state, const Theme& theme);
quarl::el::El ai_tools(const Settings& state, const Theme& theme);
quarl::el::El apps(const Settings& state, const Theme& theme);
quarl::el::El screenshots(const Theme& theme, const Settings& state);
quarl::el::El about(const Settings& state, const Theme& theme);

// "Running · 1 app · 2 agents" for a connected hub.
std::string hub_summary(const watch::HubStatus& hub);

// The AI Tools tab's snippet for `client`, with the server program at `server`.
std::string snippet(Client client, std::string_view server);
// The Add row of one file-configured agent.
quarl::el::El agent_row(const Theme& theme, const Settings& state, setup::Agent agent);

// The Apps tab's start-up snippet; none for a kind without code.
std::optional<std::string_view> harness_snippet(Kind kind);
// One connected app of the Apps tab.
quarl::el::El connected_app(const Theme& theme, const watch::AppRow& app);

// One app of the Screenshots tab's list.
struct ShotApp {
  std::string id;
  std::string name;
  std::optional<std::string_view> platform;  // its policy key, when connected
  friend bool operator==(const ShotApp&, const ShotApp&) = default;
};
// The apps with a rule, merged by id with the connected apps that have a platform key; by id.
std::vector<ShotApp> shot_apps(const Settings& state);
// The platform rows' and the app rows' handlers: set the rule, save, and show how it went.
void set_platform_rule(Settings& state, std::size_t row, oculet_mcp::policy::Rule rule);
// Does nothing when `id` is no longer listed.
void set_app_rule(Settings& state, std::string_view id, std::string_view name,
                  oculet_mcp::policy::Rule rule);

// "Oculet 0.1.7 · oculet-mcp 0.1.7 (pid 42)", or "… · hub not running".
std::string version_text(const watch::HubStatus& hub);

}  // namespace oculet_mcp_gui::settings
