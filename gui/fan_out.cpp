/*
 * Takes each hub watcher event and passes it to what displays the hub. A status reaches the
 * restart check, the tray item, Settings and then both panels; activity and log lines reach only
 * the panels. Panel state changes inside callbacks given to the panels' handles, and the marks and
 * logs stored there under a target id are dropped when a later status no longer lists that id.
 */
#include "fan_out.h"

#include <chrono>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "el/tx.h"
#include "hub.h"
#include "settings/settings.h"
#include "setup/server.h"
#include "status_item/status_item.h"
#include "workers.h"

namespace oculet_mcp_gui::fan_out {

namespace {

// An activity mark lasts 2.45 s; the row is rebuilt once it lapses.
constexpr std::chrono::nanoseconds kActivityLapse{2'450'000'000};

// The same callable goes to two panels, so it must copy from its captures: moving one out could
// leave the second panel with nothing.
template <class F>
void both(const Panels& panels, const F& update) {
  quarl::app::AppHandle<Panel> a = panels.menu_bar, b = panels.window;
  a.update(update);
  b.update(update);
}

void status(const watch::HubStatus& s, const Panels& panels, std::atomic<bool>& restart_tried,
            const setup::Env& env, const Effects& effects) {
  // The exchange comes last, so the one attempt is spent only when a restart is due: a
  // disconnected or matching hub leaves the flag as it was for a later status.
  if (s.connected && setup::in_app_bundle(env) && s.hub != oculet_mcp::hub::kHubName &&
      !restart_tried.exchange(true))
    effects.restart(s.pid);
  effects.item(s.apps.size(), s.connected);
  settings::hub_changed(s);
  both(panels, [s](Panel& panel, quarl::el::tx::Tx&) {
    std::set<std::string> targets;
    for (const watch::AppRow& app : s.apps) targets.insert(app.target);
    std::erase_if(panel.activity,
                  [&](const auto& entry) { return !targets.contains(entry.first); });
    std::erase_if(panel.logs, [&](const auto& entry) { return !targets.contains(entry.first); });
    panel.status = s;
  });
}

}  // namespace

Effects Effects::standard(const setup::Env& env) {
  return Effects{
      .restart =
          [env](std::uint64_t pid) {
            // The outcome shows in the statuses that follow.
            workers::spawn([pid, env] { (void)setup::restart_hub(pid, env); });
          },
      // Posts to the main queue itself.
      .item = status_item::set_state,
  };
}

void fan_out(watch::Event event, const Panels& panels, std::atomic<bool>& restart_tried,
             const setup::Env& env, const Effects& effects) {
  if (auto* s = std::get_if<watch::event::Status>(&event)) {
    status(s->status, panels, restart_tried, env, effects);
  } else if (auto* ui = std::get_if<watch::event::UiChanged>(&event)) {
    both(panels, [target = std::move(ui->target)](Panel& panel, quarl::el::tx::Tx& tx) {
      panel.activity[target] = panel.now();
      tx.wake_after(kActivityLapse);
    });
  } else if (auto* log = std::get_if<watch::event::Log>(&event)) {
    both(panels, [target = std::move(log->target), line = std::move(log->line)](
                     Panel& panel, quarl::el::tx::Tx&) { panel.logs[target] = line; });
  }
}

}  // namespace oculet_mcp_gui::fan_out
