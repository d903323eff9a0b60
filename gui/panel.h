// The status panel's app state, one value per panel app (the menu-bar panel and the panel window),
// and the apps that hold them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/app.h"
#include "el/el.h"
#include "runtime/state/app_state.h"
#include "watch/watch.h"

namespace oculet_mcp_gui {

using Instant = std::chrono::steady_clock::time_point;

struct Toast {
  std::string text;
  Instant until;
  std::uint64_t id = 0;
  bool error = false;
};

// Setup steps, as `Panel::busy` names the one running.
namespace step {
inline constexpr std::uint8_t kStartHub = 0, kClaudeCode = 1, kCodex = 2, kSkill = 3,
                              kLaunchAgent = 4;
}  // namespace step

struct Panel {
  watch::HubStatus status;
  std::map<std::string, Instant> activity;
  std::map<std::string, std::string> logs;
  std::optional<Toast> toast;
  std::uint64_t toasts = 0;
  quarl::app::AppHandle<Panel> handle;
  bool window = false;  // the panel window ("window"), not the menu-bar panel ("panel")
  bool show_setup = false;
  std::optional<std::uint8_t> busy;
  bool launch_agent = false;
  bool claude = false;
  bool skill_installed = false;
  bool skill_outdated = false;
  bool server = false;
  std::optional<bool> codex;
  // Outer none: not yet checked; inner none: Claude Code was not found.
  std::optional<std::optional<bool>> claude_code;
  // The window's clock, against which toasts and activity marks are read: the runtime's seconds
  // as the frame hook last read them, moved on by `steady` since (so that headless runs follow
  // their virtual time). `wall` dates how long apps have been connected.
  std::function<Instant()> steady = std::chrono::steady_clock::now;
  double frame_clock = 0;
  Instant frame_read = std::chrono::steady_clock::now();
  std::function<std::chrono::system_clock::time_point()> wall = std::chrono::system_clock::now;
  Instant now() const {
    return Instant{} +
           std::chrono::duration_cast<Instant::duration>(
               std::chrono::duration<double>(frame_clock)) +
           (steady() - frame_read);
  }
  Instant looked{};  // when the frame hook last read `now`
};

// An activity mark shows for 2.4 s.
inline constexpr std::chrono::nanoseconds kActiveFor{2'400'000'000};

// The frame hook, given the runtime's clock: whether a toast or an activity mark has lapsed since
// it last looked, so that the view drops it (the wakes that toasts and marks ask for bring it
// round).
bool lapsed(Panel& panel, double clock);

// The panel's view, for both forms.
quarl::el::El view(const Panel& panel, const quarl::runtime::ViewContext& cx);

// The panel window's handle, set once in `main`.
const std::optional<quarl::app::AppHandle<Panel>>& window_handle();
void set_window_handle(quarl::app::AppHandle<Panel> handle);

// One panel app: "Oculet", 360 x 420, in Inter; `window` picks the panel window's form.
quarl::app::App<Panel> panel_app(bool window);

// The panel window on the primary screen, centred 120 points below its top, opened and focused.
void bring_window();

}  // namespace oculet_mcp_gui
