/*
 * Carries out what panel handlers ask for. A set-up step marks the panel busy, runs on a worker,
 * and comes back through the panel's handle to clear the mark, re-read local facts and show a
 * toast; copying text ends in a toast too. Shortcuts are handled directly, without a worker.
 */
#include "actions.h"

#include <optional>
#include <utility>

#include "clipboard.h"
#include "launch_agent.h"
#include "settings/settings.h"
#include "setup/agents.h"
#include "setup/claude.h"
#include "setup/prefs.h"
#include "setup/server.h"
#include "workers.h"

namespace oculet_mcp_gui {

void act(Panel& panel, std::uint8_t step, Job job) {
  // A press while another step runs is dropped, not queued.
  if (panel.busy) return;
  panel.busy = step;
  workers::spawn([handle = panel.handle, job = std::move(job)]() mutable {
    setup::Outcome outcome = job();
    handle.update([outcome = std::move(outcome)](Panel& p, quarl::el::tx::Tx& tx) {
      p.busy.reset();
      refresh_local(p);
      toast(p, tx, outcome ? *outcome : outcome.error(), !outcome.has_value());
    });
    // The capture is evaluated on the worker after the outcome has been handed over, so this check
    // cannot delay the toast. `refresh_local` leaves `claude_code` alone, so it is set here.
    handle.update([configured = setup::claude_configured()](Panel& p, quarl::el::tx::Tx&) {
      p.claude_code = configured;
    });
  });
}

void toast(Panel& panel, quarl::el::tx::Tx& tx, std::string text, bool error) {
  // The running count gives two toasts with the same text different numbers.
  ++panel.toasts;
  panel.toast = Toast{std::move(text), panel.now() + kToastLife, panel.toasts, error};
  tx.wake_after(kToastRebuild);
}

void copy(Panel& panel, quarl::el::tx::Tx& tx, std::string_view text, std::string label) {
  if (auto copied = put_on_clipboard(tx, text); copied)
    toast(panel, tx, std::move(label), false);
  else
    toast(panel, tx, std::move(copied.error()), true);
}

bool keys(Panel& panel, const quarl::edit::keys::KeyEvent& key, quarl::el::tx::Tx& tx) {
  if (!key.cmd || key.key.text.size() != 1) return false;
  switch (key.key.text.view()[0]) {
    case ',':
      if (!panel.window) tx.close_window();
      settings::open(std::nullopt);
      return true;
    case 'w':
      tx.close_window();
      return true;
    default:
      return false;
  }
}

void refresh_local(Panel& panel) {
  panel.launch_agent = oculet_mcp::proxy::launch_agent_plist().has_value();
  panel.skill_installed = setup::skill_installed();
  panel.skill_outdated = setup::skill_outdated();
  panel.server = setup::server_binary().has_value();
  panel.claude = setup::claude().has_value();
  panel.codex = setup::configured(setup::Agent::codex);
}

}  // namespace oculet_mcp_gui
