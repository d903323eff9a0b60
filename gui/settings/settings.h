// The Settings window: its app state, the window spec, and the entry points the panel, the fan-out
// and the window's own handlers reach it through.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "login_item/login_item.h"
#include "policy.h"
#include "setup/env.h"
#include "setup/run.h"
#include "watch/watch.h"
#include "window/declared.h"

namespace oculet_mcp_gui::settings {

enum class Tab : std::uint8_t { general = 0, ai_tools = 1, apps = 2, screenshots = 3, about = 4 };
inline constexpr std::array<Tab, 5> kTabs{Tab::general, Tab::ai_tools, Tab::apps, Tab::screenshots,
                                          Tab::about};
// The label doubles as the title band's heading and as part of element keys.
std::string_view label(Tab tab);

// The Apps tab's project kinds and the AI Tools tab's agents, as their segmented controls offer.
enum class Kind : std::uint8_t { xcode = 0, expo = 1, no_code = 2 };
enum class Client : std::uint8_t { claude_code = 0, claude_desktop = 1, cursor = 2, codex = 3 };

using Instant = std::chrono::steady_clock::time_point;

// The outcome line of the last action.
struct Message {
  std::string text;
  bool error = false;
  friend bool operator==(const Message&, const Message&) = default;
};

// The code block copied last, and when.
struct Copied {
  std::string_view key;
  Instant at;
};

// What the window reaches the machine through: the login-item service (the autostart entry in the
// program, a recording stand-in in tests) and the set-up operations' executable and clock.
struct Machine {
  std::shared_ptr<login_item::Service> login_item;
  setup::Env env;

  static Machine standard();
};

struct Settings {
  quarl::app::AppHandle<Settings> handle;
  watch::HubStatus hub;
  Tab tab = Tab::general;
  Kind kind = Kind::xcode;
  Client client = Client::claude_code;
  std::optional<Message> message;
  std::optional<Copied> copied;
  bool busy = false;  // an action or the uninstall runs
  bool confirm_uninstall = false;
  oculet_mcp::policy::Screenshots shots;
  bool show_at_launch = true;
  bool launch_agent = false;
  bool skill_installed = false;
  bool skill_outdated = false;
  // Claude Desktop, Cursor, Codex: none when the agent is not installed.
  std::array<std::optional<bool>, 3> agents;
  std::optional<bool> auto_updates;  // none without an update controller
  login_item::Status login = login_item::Status::off;
  // Outer none: not yet checked; inner none: Claude Code was not found.
  std::optional<std::optional<bool>> claude_code;
  Machine machine;
};

// The Settings app's handle, set once (the first store wins) by `window`.
const std::optional<quarl::app::AppHandle<Settings>>& handle();
void set_handle(quarl::app::AppHandle<Settings> settings);

// The Settings window's spec ("settings"); sets the handle. A headless run checks Claude Code
// before its first frame, the program on a worker.
quarl::windows::WindowSpec<Settings> window(Machine machine = Machine::standard(),
                                            bool headless = false);

// Re-reads the screenshot policy and the local facts; starts no process. Main thread only.
void refresh(Settings& state);

// The hub's new status, from any thread; dropped without the handle.
void hub_changed(const watch::HubStatus& status);

// Shows the window at `tab` (none: the last one), refreshed; nothing without the handle.
void open(std::optional<Tab> tab);

using Action = std::function<setup::Outcome()>;

// Runs `action` on a worker unless one runs; its outcome comes back as the outcome line, with
// Claude Code's state checked again and the local facts re-read.
void act(Settings& state, Action action);

// Removes everything on a worker; success ends the process with status 0, a failure shows why.
void uninstall(Settings& state);

}  // namespace oculet_mcp_gui::settings
