/*
 * Defines the app behind both forms of the panel and keeps the handle through which the window
 * form is raised. panel_app() wires the hooks: focus refreshes the local state, frames go through
 * lapsed(), and a reopen request ends in bring_window(). That last one works only after
 * set_window_handle() has filled the slot.
 */
#include "panel.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "actions.h"
#include "quarl_base/fatal.h"
#include "windows/options.h"

namespace oculet_mcp_gui {

namespace {

using quarl::app::App;
using quarl::app::AppHandle;

std::optional<AppHandle<Panel>>& window_slot() {
  static std::optional<AppHandle<Panel>> handle;
  return handle;
}

// Losing focus closes the menu-bar panel, while the panel window stays open.
void on_focus(Panel& panel, bool focused, quarl::el::tx::Tx& tx) {
  if (focused)
    refresh_local(panel);
  else if (!panel.window)
    tx.close_window();
}

bool on_reopen(Panel&, bool) {
  bring_window();
  return true;
}

}  // namespace

bool lapsed(Panel& panel, double clock) {
  // Both clock fields must be set before now() is called, since it adds the steady time passed
  // since frame_read to frame_clock.
  panel.frame_clock = clock;
  panel.frame_read = panel.steady();
  const Instant now = panel.now(), last = std::exchange(panel.looked, now);
  // The interval excludes its start and includes its end, so an expiry is reported by one look
  // only. With last = 10.0 and now = 10.5, a toast until 10.5 counts; on the next look last is
  // 10.5 and it no longer does.
  const auto passed = [&](Instant at) { return last < at && at <= now; };
  if (panel.toast && passed(panel.toast->until)) return true;
  return std::any_of(panel.activity.begin(), panel.activity.end(),
                     [&](const auto& mark) { return passed(mark.second + kActiveFor); });
}

const std::optional<AppHandle<Panel>>& window_handle() { return window_slot(); }

void set_window_handle(AppHandle<Panel> handle) {
  static std::once_flag once;
  // The first handle stays for the life of the process; later calls are ignored.
  std::call_once(once, [&] { window_slot().emplace(std::move(handle)); });
}

void bring_window() {
  if (!window_slot()) return;
  using namespace quarl::windows;
  AppHandle<Panel> window = *window_slot();
  window.place(
      PlaceRequest::make(screen::Main{}, anchor::Edge{HAlign::Centre, VSide::Top, 0, 120}));
  window.open();
  window.focus();
}

App<Panel> panel_app(bool window) {
  quarl::app::Definition<Panel> definition;
  definition.name = "Oculet";
  definition.size = {360, 420};
  // Narrower than the host's default least size; the height follows the content.
  definition.fallback_min = std::array<float, 2>{360, 120};
  definition.view = view;
  definition.families = {"Inter", "Inter"};
  // The factory given to init() below makes the state instead, because a Panel needs the handle,
  // which exists only once the App has been made.
  definition.init = []() -> Panel { quarl::fatal("the panel's state comes from its factory"); };
  quarl::app::WindowFlags flags;
  // A window comes and goes; its state lives as long as the process.
  flags.fit_content = true;
  flags.open_at_start = false;
  flags.hide_on_close = true;
  App<Panel> app = App<Panel>::make(std::move(definition)).flags(flags);
  const AppHandle<Panel> handle = app.handle();
  return std::move(app)
      .init([handle, window](const std::optional<std::string>&) {
        Panel panel{.handle = handle, .window = window};
        refresh_local(panel);
        return panel;
      })
      .on_focus(on_focus)
      .on_frame([](Panel& panel, quarl::el::tx::Tx&, double clock) { return lapsed(panel, clock); })
      .on_reopen(on_reopen);
}

}  // namespace oculet_mcp_gui
