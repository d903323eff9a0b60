// What the Settings window does to the machine: one action at a time on a worker, and the
// uninstall, which ends the app once it has removed it.
#include <utility>

#include "quit.h"
#include "settings/settings.h"
#include "setup/claude.h"
#include "setup/uninstall.h"
#include "workers.h"

namespace oculet_mcp_gui::settings {

void act(Settings& state, Action action) {
  if (state.busy) return;
  state.busy = true;
  state.message.reset();
  workers::spawn([handle = state.handle, action = std::move(action)]() mutable {
    setup::Outcome outcome = action();
    handle.update([outcome = std::move(outcome), configured = setup::claude_configured()](
                      Settings& s, quarl::el::tx::Tx&) {
      s.busy = false;
      s.claude_code = configured;
      refresh(s);
      s.message = outcome ? Message{*outcome, false} : Message{outcome.error(), true};
    });
  });
}

void uninstall(Settings& state) {
  if (state.busy) return;
  state.busy = true;
  workers::spawn([handle = state.handle, pid = state.hub.pid, env = state.machine.env]() mutable {
    setup::Outcome done = setup::uninstall(pid, env);
    // The app has removed itself: it ends here, whatever the main thread is drawing.
    if (done) exit_now(0);
    handle.update([error = std::move(done.error())](Settings& s, quarl::el::tx::Tx&) {
      s.busy = false;
      s.confirm_uninstall = false;
      refresh(s);
      s.message = Message{error, true};
    });
  });
}

}  // namespace oculet_mcp_gui::settings
